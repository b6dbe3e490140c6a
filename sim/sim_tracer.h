// The tracer unit of a simulated adapter: the event FIFO behind its read gateway, the mode
// and activation bits, and an event source that produces events at a steady rate.
//
// The unit keeps no state of its own between accesses: what the FIFO holds is a function of
// the time since the unit was last started, so every process that opens the device sees the
// same events. The built-in devices come up with the tracer running in FIFO mode and a full
// FIFO, so a snapshot finds events at once.
#ifndef SIM_SIM_TRACER_H
#define SIM_SIM_TRACER_H

#include <stdint.h>

#include "sim/sim_config.h"
#include "sim/sim_device.h"

namespace sim
{

// Where the unit sits and how fast it produces events.
constexpr uint32_t kTracerBase = 0xe6200;
constexpr uint32_t kTracerSize = 0x100;
constexpr uint32_t kTracerFifoRows = 1024;
constexpr uint64_t kTracerEventPeriodNs = 500000;  // 2000 events per second
constexpr uint64_t kTracerTicksPerEvent = 8;
// Every eighth event is a timestamp event; the others cycle through these event ids.
constexpr uint32_t kTracerTsEventId = 255;
constexpr uint32_t kTracerEventIds[] = {0x10, 0x11, 0x12};

// Writing the marker to the sync address makes the unit emit a sync event (ITRACE enabled).
constexpr uint32_t kTracerSyncAddr = 0xe000c;
constexpr uint32_t kTracerItraceEn = 0xe001c;
constexpr uint32_t kTracerSyncMarker = 0x19283746;
constexpr uint32_t kTracerSyncEventId = 0x40;

// The value of the k-th event the source produced (k counts from 0 since the last start); the
// first sync_count events are the sync events written since then.
uint64_t tracer_event_value(uint64_t k, uint64_t sync_count);

class TracerUnit : public Unit
{
  public:
    const char *name() const override { return "tracer"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

    // Events produced since the last start (frozen while the unit is stopped).
    static uint64_t produced(Device &dev);

  private:
    static bool ensure_started(Device &dev);
};

// Attaches the unit to the adapters whose tracer block sits at kTracerBase.
void attach_tracer(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

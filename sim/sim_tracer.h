// The tracer unit of a simulated adapter or switch: the event FIFO behind its read gateway, the
// mode and activation bits, the host-memory buffer of memory mode with its chunk index and write
// limit, and an event source that produces events at a steady rate.
//
// What the FIFO holds is a function of the time since the unit was last started, so every
// process that opens the device sees the same events. In memory mode the unit writes whole
// chunks into the host memory its memory gateways reach (an adapter's through its memory key, a
// switch's through the page list its firmware leaves in host memory), and keeps in its registers
// how many chunks it wrote and how many the write limit made it drop; the first event it writes
// after a drop carries the lost bit. The adapters come up with the tracer running in memory
// mode, with a full FIFO and a host buffer of 2048 events that holds the same 1024 events, so a
// snapshot finds events at once; the switches come up running in FIFO mode.
//
// Configuration line (sim_config.h):
//   tracer LABEL [rate=N] [events_per_row=1|2|4] [clock=real|manual]
// rate is the source's events per second (default 2000); events_per_row the FIFO row width
// (default the model's own); clock=manual paces the source by a clock that stands still until a
// test advances it (sim_clock.h), the default the real clock. Halvor5, Sevrin and the Dravon
// switches (Dravon, Marlow2, Marlow3) carry the unit out of the box; the line also gives it to
// the Halvor6 family (Halvor6, Halvor6VE, Halvor6LE, Halvor7, Sevrin2). The Halvor6 family and
// the switches give their events the ids a configuration assigns at run time (sim_tracer_filter.h).
#ifndef SIM_SIM_TRACER_H
#define SIM_SIM_TRACER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/sim_device.h"
#include "sim/sim_tracer_filter.h"

namespace sim
{

struct DeviceSpec;

struct TracerSetup {
    bool configured = false;      // a tracer line named the device
    uint64_t rate = 2000;         // events per second
    uint32_t events_per_row = 0;  // 0: the model's width
    bool manual_clock = false;    // the source's time moves only when a test advances it
};

bool is_tracer_directive(const std::string &keyword);
// "tracer LABEL [rate=N] [events_per_row=N] [clock=real|manual]", the label already matched.
bool parse_tracer_directive(const std::vector<std::string> &w, TracerSetup &setup, std::string &err);

// Where the built-in adapter's unit sits, and its default pace.
constexpr uint32_t kTracerBase = 0xe6200;
constexpr uint32_t kTracerSize = 0x100;
constexpr uint32_t kTracerFifoRows = 1024;
constexpr uint64_t kTracerDefaultRate = 2000;
// Timestamps count core clock cycles (sim_core_clock.h): an event every this many at the default
// pace.
constexpr uint64_t kTracerTicksPerEvent = 125000;
constexpr uint32_t kTracerChunkEvents = 8;  // events the unit writes to host memory at a time
// Every eighth event is a timestamp event; the others cycle through the source's three kinds,
// with these ids on the units whose ids are fixed.
constexpr uint32_t kTracerTsEventId = 255;
constexpr uint32_t kTracerEventIds[kTracerSourceKinds] = {0x10, 0x11, 0x12};
// The ids the firmware of a unit with run-time ids gives the three kinds at power-up.
constexpr uint32_t kTracerFirstRunTimeId = 32;

// Writing the marker to the sync address makes the unit emit a sync event (ITRACE enabled).
constexpr uint32_t kTracerSyncMarker = 0x19283746;
constexpr uint32_t kTracerSyncEventId = 0x40;
constexpr uint64_t kTracerLostBit = 1ull << 63;

// The value of the k-th event the source produced (k counts from 0 since the last start), the
// source's kinds carrying the ids given; the first sync_count events are the sync events written
// since then.
uint64_t tracer_event_value(uint64_t k, uint64_t sync_count,
                            const uint32_t ids[kTracerSourceKinds] = kTracerEventIds);

// Where a switch's firmware keeps the host buffer: the page list at this physical address, page
// i of the buffer at kTracerPagesBase + i * kTracerPageStride.
constexpr uint64_t kTracerPageList = 0x3f000000;
constexpr uint64_t kTracerPagesBase = 0x40000000;
constexpr uint64_t kTracerPageStride = 0x2000;
constexpr uint32_t kTracerPageSize = 4096;

// What differs between the models' units, from the register tables of each family (offsets from
// the unit's base unless said otherwise).
struct TracerModel {
    const char *models[4];  // the model names that carry it (null after the last)
    uint32_t base;
    uint32_t rows;
    uint32_t per_row;
    uint32_t count_width;                        // the event-count field, from bit 1 at +0x1c
    uint32_t write_ptr_offset, write_ptr_width;  // the row written next, at +0x20
    uint32_t gw_row_offset, gw_row_width;        // the row field of the gateway's control word
    uint32_t gw_data;                            // the gateway's data words
    uint32_t target_reg, target_bit;  // set: events go to the network (adapters) or to the other target
    uint32_t key;                     // the memory key word; 0: the host buffer is reached through
                                      // the page list at the TLB words (+0x24, +0x28)
    uint32_t sync_addr, itrace_en;    // cr-space addresses
    bool builtin;                     // carries the unit without a tracer line
    bool power_up_memory;             // comes up in memory mode, else in FIFO mode
    TracerEvents events;
};

class TracerUnit : public Unit
{
  public:
    // device_dir: where a manual clock keeps its time (Device::dir()).
    TracerUnit(const TracerModel &model, const TracerSetup &setup, const std::string &device_dir);
    const char *name() const override { return "tracer"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;
    // The gateway's data words, latched by the row's request, come as one block.
    bool read_block(Device &dev, uint32_t space, uint32_t addr, void *buf, size_t bytes) override;

    // Positions of the source's stream produced since the last start (frozen while the unit is
    // stopped); what the unit emits of them is what its enables and filters let through.
    uint64_t produced(Device &dev);

  private:
    uint32_t reg(uint32_t offset) const { return model_.base + offset; }
    bool ensure_started(Device &dev);
    bool power_up(Device &dev);
    bool restart(Device &dev, uint64_t start, bool running);
    bool memory_mode(Device &dev);
    // The host buffer as the firmware left it: the switches' page list, written once per process.
    bool prepare_host(Device &dev);
    void host_write(Device &dev, uint32_t key, uint64_t offset, const uint8_t *bytes, size_t len);
    // Writes the chunks produced since the last access into host memory, as far as the write
    // limit lets the unit.
    bool sync_memory(Device &dev);
    bool fill_ring(Device &dev);
    // The events emitted since the last start, and the e-th of them: the first `syncs` positions
    // are sync events, the source's own then pass the unit's filters.
    struct Emitted {
        uint64_t count = 0;
        uint32_t syncs = 0;
        TracerFilter filter;
    };
    bool emitted(Device &dev, Emitted &out);
    uint64_t position_at(const Emitted &em, uint64_t e) const;
    uint64_t event_at(const Emitted &em, uint64_t e) const;
    // Writes chunk `source` of the emitted events into slot `slot`; with `lost` the first event
    // that is neither a timestamp nor a sync event carries the lost bit. Whether one did.
    bool write_chunk(Device &dev, uint32_t slot, uint64_t source, const Emitted &em, uint32_t key, bool lost);
    bool read_gateway_row(Device &dev, uint32_t space, uint32_t value);
    // The writes the unit acts on: the active word, the chunk pointer, the sync address.
    bool write_active(Device &dev, uint32_t space, uint32_t addr, uint32_t value);
    bool write_chunk_index(Device &dev, uint32_t space, uint32_t addr, uint32_t value);
    bool write_sync(Device &dev, uint32_t space, uint32_t addr, uint32_t value);

    TracerModel model_;
    uint32_t per_row_;
    uint64_t period_ns_;
    Clock clock_;
    bool host_prepared_ = false;  // host memory is the process's own: prepared from the state once
    bool ring_filled_ = false;
    TracerFilter filter_;  // the last enables and filters read, for every access to copy
};

// Attaches the unit to the models that carry it (see above).
void attach_tracer(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

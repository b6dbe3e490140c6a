// The event enables and filters of the simulated adapters' tracer unit (Halvor5 and Sevrin), and
// which of the event source's events they let through. Written from the adapters' register tables:
//
//   event 0x10 (command started)  enable 0xe6400 bit 1, unit filter
//   event 0x11 (command ended)    enable 0xe6400 bit 2, unit filter
//   event 0x12 (PCI access)       enables 0xe6400 bit 3 and 0xe6404 bit 7, source filter
//   unit filter    0xe6440: the unit in bits 0..5, on at bit 8
//   source filter  0xe6444: the PCI function in bits 0..7, on at bit 31
//
// The source's command events come from unit 3; its PCI accesses come from function 0 and 1 in
// turn, a group of eight events at a time. An event passes when all its enables are set and its
// filter, if on, names its unit or function; timestamp events always pass. The source produces
// at its pace whatever passes, so the unit emits fewer events when some are filtered out.
#ifndef SIM_SIM_TRACER_FILTER_H
#define SIM_SIM_TRACER_FILTER_H

#include <stdint.h>

#include "sim/sim_device.h"

namespace sim
{

// Where the source's own events and their attributes come from (sim_tracer.h).
uint32_t tracer_source_event_id(uint64_t position);
constexpr uint32_t kTracerSourceUnit = 3;
uint32_t tracer_source_function(uint64_t position);

class TracerFilter
{
  public:
    // The enable bits of the source's events, as the firmware sets them at power-up.
    static bool enable_all(Device &dev);
    // Reads the enables and filters; false when the device could not be read. The passing
    // positions are worked out again only when a word changed since the last load.
    bool load(Device &dev);
    // Positions below `position` of the source's stream that pass.
    uint64_t passed_before(uint64_t position) const;
    // The position of the m-th event (from 0) that passes.
    uint64_t position_of(uint64_t m) const;

  private:
    static constexpr uint32_t kPeriod = 48;  // the source's ids and functions repeat
    bool passes(uint64_t position, const uint32_t words[4]) const;
    uint32_t offsets_[kPeriod] = {};  // the passing positions of a period
    uint32_t count_ = 0;
    uint32_t words_[4] = {};  // the words the offsets were worked out from, once count_ is set
};

}  // namespace sim

#endif

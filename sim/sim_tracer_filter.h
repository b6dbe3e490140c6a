// The event enables and filters of a simulated tracer unit, and which of the event source's
// events they let through. The source produces three kinds of events besides its timestamp
// events; each model's row (sim_tracer.cpp) says how its unit enables them, written from the
// model's register tables:
//
//   fixed ids (Halvor5, Sevrin): each kind has its own event id and one or two enable bits,
//     event 0x10 (command started)  enable 0xe6400 bit 1, unit filter
//     event 0x11 (command ended)    enable 0xe6400 bit 2, unit filter
//     event 0x12 (PCI access)       enables 0xe6400 bit 3 and 0xe6404 bit 7, source filter
//   run-time ids (the Halvor6 family, the Dravon switches): each kind has an id register A whose
//     bits 0..7 hold the event id the unit gives it, and its enable at bit 0 of A + 4.
//
// The filters are two words: the unit filter (the unit in bits 0..5, on at bit 8) and the source
// filter (the PCI function or port in bits 0..7, on at bit 31). The source's events of a unit
// come from unit 3; those of a source from function (port) 0 and 1 in turn, a group of eight
// positions at a time. An event passes when its enables are set and its filter, if on, names its
// unit or source; timestamp events always pass. The source produces at its pace whatever passes,
// so the unit emits fewer events when some are filtered out.
#ifndef SIM_SIM_TRACER_FILTER_H
#define SIM_SIM_TRACER_FILTER_H

#include <stdint.h>

#include "sim/sim_device.h"

namespace sim
{

constexpr uint32_t kTracerSourceKinds = 3;
constexpr uint32_t kTracerSourceUnit = 3;

// Which of the source's kinds the event at a position is, and the function (port) it comes
// from; a position that is a multiple of 8 holds a timestamp event instead.
uint32_t tracer_source_kind(uint64_t position);
uint32_t tracer_source_function(uint64_t position);

enum class SourceFilter { UNIT, SOURCE };

// How a unit enables one kind of the source's events.
struct SourceEventControl {
    uint32_t id;           // fixed ids: the kind's event id; run-time ids: the id register
    uint32_t enable_word;  // fixed ids: the enable bits' words (0: none)
    uint32_t enable_mask;
    uint32_t enable2_word;
    uint32_t enable2_mask;
    SourceFilter filter;
};

struct TracerEvents {
    bool run_time_ids;
    SourceEventControl kinds[kTracerSourceKinds];
    uint32_t unit_filter_word;
    uint32_t source_filter_word;
};

class TracerFilter
{
  public:
    // The enables of the source's events as the firmware sets them at power-up; with run-time
    // ids the firmware hands out the ids first_id, first_id + 1, ...
    static bool enable_all(Device &dev, const TracerEvents &events, uint32_t first_id);
    // Reads the enables, ids and filters; false when the device could not be read. The passing
    // positions are worked out again only when a word changed since the last load.
    bool load(Device &dev, const TracerEvents &events);
    // Positions below `position` of the source's stream that pass.
    uint64_t passed_before(uint64_t position) const;
    // The position of the m-th event (from 0) that passes.
    uint64_t position_of(uint64_t m) const;
    // The event id the unit gives the kind.
    uint32_t id_of(uint32_t kind) const { return ids_[kind]; }

  private:
    static constexpr uint32_t kPeriod = 48;  // the source's kinds and functions repeat
    static constexpr uint32_t kWords = 2 * kTracerSourceKinds + 2;
    bool passes(uint64_t position, const TracerEvents &events, const uint32_t words[kWords]) const;
    uint32_t offsets_[kPeriod] = {};  // the passing positions of a period
    uint32_t count_ = 0;
    uint32_t ids_[kTracerSourceKinds] = {};
    uint32_t words_[kWords] = {};  // the words the offsets were worked out from, once count_ is set
};

}  // namespace sim

#endif

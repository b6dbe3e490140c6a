// An event word's fields as the selected event layout places them: taken once per call into
// shifts and masks, so the per-event tests are on local values instead of the process-wide
// layout. Inline, as the parser tests every event with them.
#pragma once

#include <cstdint>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_event.h"
#include "tracer/trc_event_db.h"

namespace trc_parser
{

// One field of the event word as a shift and a mask; an absent field reads 0.
struct bit_field {
    uint32_t shift;
    uint64_t mask;
    uint64_t of(uint64_t v) const { return (v >> shift) & mask; }
};

inline bit_field make_field(uint32_t offset, uint32_t width)
{
    if (width == 0 || offset >= 64) {
        return {0, 0};
    }
    return {offset, width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1};
}

// The selected event layout, taken once per call: the per-event tests are then shifts and
// masks on local values instead of reads of the process-wide layout.
struct event_bits {
    bool valid;  // a layout is selected
    uint32_t device_type;
    uint32_t data_offset;
    bit_field id;
    bit_field short_ts;
    bit_field lost;
    bit_field unrel;
    bit_field full_high;
    bit_field full_low;
    uint32_t full_high_shift;
    uint32_t ts_id_shift;
    uint32_t ts_id;

    bool invalid(uint64_t v) const { return !valid || v == UINT64_MAX; }
    uint32_t event_id(uint64_t v) const { return static_cast<uint32_t>(id.of(v)); }
    bool is_ts(uint64_t v) const { return !invalid(v) && (event_id(v) >> ts_id_shift) == ts_id; }
    uint64_t full_ts(uint64_t v) const { return (full_high.of(v) << full_high_shift) | full_low.of(v); }
    uint32_t short_of(uint64_t v) const { return static_cast<uint32_t>(short_ts.of(v)); }
    // The timestamp event's part of an event's full timestamp: its cycle above the short one's
    // seven bits, and its short timestamp, which an event's short one passes when it wrapped.
    uint64_t ts_base(uint64_t ts_event) const { return full_ts(ts_event) & ~uint64_t{0x7f}; }
    uint64_t calc_full_ts(uint64_t v, uint64_t base, uint32_t ts_short) const
    {
        uint64_t full = base | short_of(v);
        return short_of(v) > ts_short ? full - 128 : full;
    }
    uint64_t calc_full_ts(uint64_t v, uint64_t ts_event) const
    {
        return calc_full_ts(v, ts_base(ts_event), short_of(ts_event));
    }
    uint64_t data_field(uint64_t v, uint32_t offset, uint32_t width) const
    {
        return width == 64 ? v : trc_event_bits_of(v, data_offset + offset, width);
    }
    // The same for a field whose mask was made at load.
    uint64_t field_value(uint64_t v, const trc_event_field &f) const
    {
        if (f.hex_width == 0) {
            return data_field(v, f.offset, f.len);
        }
        uint32_t at = data_offset + f.offset;
        return f.len == 64 ? v : at < 64 ? (v >> at) & f.mask : 0;
    }
};

inline event_bits current_bits(uint32_t ts_event_id)
{
    const trc_event_format_state &f = trc_event_format;
    const trc_event_layout &l = f.layout;
    event_bits b = {};
    b.valid = f.event_size != 0;
    b.device_type = f.device_type;
    b.data_offset = l.data_offset;
    b.id = make_field(l.id_offset, l.id_width);
    b.short_ts = make_field(l.ts_offset, 7);
    b.lost = make_field(l.lost_offset, 1);
    b.unrel = make_field(l.unrel_pos, 1);
    if (l.ts_offset == 0) {
        // Old layouts: everything below the event id, short timestamp included.
        b.full_high = make_field(0, l.id_offset);
        b.full_low = make_field(0, 0);
        b.full_high_shift = 0;
    } else {
        b.full_high = make_field(l.data_offset, l.data_width - 1);
        b.full_low = make_field(l.ts_offset, 8);
        b.full_high_shift = 8;
    }
    // The layout says which lowest id bits a timestamp event id ignores.
    b.ts_id_shift = l.ts_id_shift;
    b.ts_id = ts_event_id >> l.ts_ref_shift;
    return b;
}

inline bool is_sync(const event_bits &bits, const trc_event &event)
{
    // The marker in the low data word is needed in any case; the full test only runs then.
    return bits.data_field(event.value, 0, 32) == TRC_SYNC_MARKER && trc_abstract_hw_is_sync_event(&event);
}

}  // namespace trc_parser

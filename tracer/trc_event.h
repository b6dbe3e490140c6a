// Event records: one 64-bit word per tracer event, and the per-device-type bit layout (short
// timestamp, lost bit, data, event id, unreliable position) through which it is read. The
// layout is process-wide: initialising an event selects its device type's layout.
#pragma once

#include <cstdint>
#include <cstdio>

/* The value of an event; in memory and in dump files its 8 bytes, least significant first. */
typedef struct trc_event {
    uint64_t value;
} trc_event;

#define TRC_EVENT_SIZE 8

/* 1 when the device type has a bit layout. */
int trc_event_has_format(uint32_t device_type);

/* Each selects the device type's layout; TRC_RET_DEV_ERR for a type without one (the event is
 * then left untouched). */
int trc_event_init_from_buf(trc_event *event, const uint8_t *buf, uint32_t device_type);
int trc_event_init_from_u64(trc_event *event, uint64_t value, uint32_t device_type);
int trc_event_set_invalid(trc_event *event, uint32_t device_type);

void trc_event_copy(trc_event *dst, const trc_event *src);
void trc_event_swap(trc_event *a, trc_event *b);
void trc_event_reverse_bytes(trc_event *event);

/* The bit layout of the selected device type; the accessors below read events through it and
 * are inline, as the parser calls them for every event. */
typedef struct trc_event_layout {
    uint32_t ts_offset = 0;
    uint32_t lost_offset = 0;
    uint32_t data_offset = 0;
    uint32_t data_width = 0;
    uint32_t id_offset = 0;
    uint32_t id_width = 0;
    uint32_t unrel_pos = 0;
    /* A timestamp event's id shifted right by ts_id_shift equals the device's timestamp event
     * id shifted right by ts_ref_shift. */
    uint32_t ts_id_shift = 0;
    uint32_t ts_ref_shift = 0;
} trc_event_layout;

typedef struct trc_event_format_state {
    uint32_t device_type;
    uint32_t event_size; /* 0 until a layout is selected */
    trc_event_layout layout;
} trc_event_format_state;

extern trc_event_format_state trc_event_format;

/* Widths of 64 and more take everything from the offset up; offsets past the word read 0. */
inline uint64_t trc_event_bits_of(uint64_t value, uint32_t offset, uint32_t width)
{
    if (width == 0 || offset >= 64) {
        return 0;
    }
    value >>= offset;
    return width >= 64 ? value : value & ((uint64_t{1} << width) - 1);
}

inline uint64_t trc_event_get_field_64(const trc_event *event, uint32_t offset, uint32_t width)
{
    return width == 64 ? event->value : trc_event_bits_of(event->value, offset, width);
}

inline uint64_t trc_event_get_field(const trc_event *event, uint32_t offset, uint32_t width)
{
    return trc_event_get_field_64(event, offset, width);
}

inline uint64_t trc_event_get_data_field(const trc_event *event, uint32_t offset, uint32_t width)
{
    return trc_event_get_field_64(event, trc_event_format.layout.data_offset + offset, width);
}

inline uint32_t trc_event_get_event_id(const trc_event *event)
{
    const trc_event_layout &l = trc_event_format.layout;
    return static_cast<uint32_t>(trc_event_bits_of(event->value, l.id_offset, l.id_width));
}

inline uint32_t trc_event_get_lost_bit(const trc_event *event)
{
    return static_cast<uint32_t>(trc_event_bits_of(event->value, trc_event_format.layout.lost_offset, 1));
}

/* The 7-bit short timestamp. */
inline uint32_t trc_event_get_ts(const trc_event *event)
{
    return static_cast<uint32_t>(trc_event_bits_of(event->value, trc_event_format.layout.ts_offset, 7));
}

inline uint32_t trc_event_get_ts_unrel_bit(uint64_t value)
{
    return static_cast<uint32_t>(trc_event_bits_of(value, trc_event_format.layout.unrel_pos, 1));
}

inline uint64_t trc_event_get_full_ts(const trc_event *event)
{
    const trc_event_layout &l = trc_event_format.layout;
    if (l.ts_offset == 0) {
        // Old layouts: everything below the event id, short timestamp included.
        return trc_event_bits_of(event->value, 0, l.id_offset);
    }
    return (trc_event_bits_of(event->value, l.data_offset, l.data_width - 1) << 8) |
           trc_event_bits_of(event->value, l.ts_offset, 8);
}

inline int trc_event_is_invalid(const trc_event *event)
{
    return trc_event_format.event_size == 0 || event->value == UINT64_MAX;
}

inline int trc_event_is_ts(const trc_event *event, uint32_t ts_event_id)
{
    if (trc_event_is_invalid(event)) {
        return 0;
    }
    const trc_event_layout &l = trc_event_format.layout;
    return (trc_event_get_event_id(event) >> l.ts_id_shift) == (ts_event_id >> l.ts_ref_shift);
}

inline uint32_t trc_event_get_device_type(const trc_event *event)
{
    return trc_event_format.device_type;
}

const uint8_t *trc_event_get_data_buf(const trc_event *event);

inline uint32_t trc_event_get_event_size(const trc_event *event)
{
    return trc_event_format.event_size;
}

/* Width of the data field of the current layout. */
uint32_t trc_event_get_data_width();

/* "0x" and the 16 upper-case hex digits of the value; 0, 1 or 5. */
int trc_event_print_raw_str(const trc_event *event, FILE *stream);
/* The same text into a buffer of at least 19 bytes; the length written (18). */
int trc_event_format_raw_str(const trc_event *event, char *text);

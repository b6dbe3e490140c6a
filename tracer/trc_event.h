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

uint64_t trc_event_get_field_64(const trc_event *event, uint32_t offset, uint32_t width);
uint64_t trc_event_get_field(const trc_event *event, uint32_t offset, uint32_t width);
uint64_t trc_event_get_data_field(const trc_event *event, uint32_t offset, uint32_t width);
uint32_t trc_event_get_event_id(const trc_event *event);
uint32_t trc_event_get_lost_bit(const trc_event *event);
uint32_t trc_event_get_ts(const trc_event *event);
uint32_t trc_event_get_ts_unrel_bit(uint64_t value);
uint64_t trc_event_get_full_ts(const trc_event *event);
int trc_event_is_ts(const trc_event *event, uint32_t ts_event_id);
int trc_event_is_invalid(const trc_event *event);
uint32_t trc_event_get_device_type(const trc_event *event);
const uint8_t *trc_event_get_data_buf(const trc_event *event);
uint32_t trc_event_get_event_size(const trc_event *event);
/* Width of the data field of the current layout. */
uint32_t trc_event_get_data_width();

/* "0x" and the 16 upper-case hex digits of the value; 0, 1 or 5. */
int trc_event_print_raw_str(const trc_event *event, FILE *stream);
/* The same text into a buffer of at least 19 bytes; the length written (18). */
int trc_event_format_raw_str(const trc_event *event, char *text);

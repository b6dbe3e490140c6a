#include "tracer/trc_event.h"

#include <cstring>

#include "tracer/trc_common.h"
#include "tracer/trc_log.h"

// Events are kept as host words whose bytes are the file's bytes; that needs a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "events are stored least significant byte first");

namespace
{

struct event_layout {
    uint32_t ts_offset;
    uint32_t lost_offset;
    uint32_t data_offset;
    uint32_t data_width;
    uint32_t id_offset;
    uint32_t id_width;
    uint32_t unrel_pos;
};

struct event_format {
    uint32_t device_type;
    uint32_t event_size; /* 0 until a layout is selected */
    event_layout layout;
};

constexpr uint32_t kShortTsWidth = 7;

const event_layout kLegacyLayout = {0, 7, 8, 48, 56, 8, 55};
const event_layout kPlLayout = {0, 7, 8, 48, 55, 9, 54};
const event_layout kAdapterLayout = {56, 63, 0, 48, 48, 8, 55};
const event_layout kGldLayout = {56, 63, 0, 46, 46, 10, 45};
const event_layout kTrvLayout = {56, 63, 0, 45, 45, 11, 45};

event_format trc_event_format;

const event_layout *layout_of(uint32_t device_type)
{
    switch (device_type) {
        case TRC_DEV_HV2:
        case TRC_DEV_HV3:
        case TRC_DEV_HV3PLUS:
            return &kLegacyLayout;
        case TRC_DEV_PL:
            return &kPlLayout;
        case TRC_DEV_GLD:
        case TRC_DEV_GLD2:
            return &kGldLayout;
        case TRC_DEV_TRV:
            return &kTrvLayout;
        default:
            return (device_type == TRC_DEV_OVK || device_type == TRC_DEV_HV4 ||
                    (device_type >= TRC_DEV_HV4LE && device_type <= TRC_DEV_HV7))
                       ? &kAdapterLayout
                       : nullptr;
    }
}

int init_event_format(uint32_t device_type)
{
    const event_layout *layout = layout_of(device_type);
    if (layout == nullptr) {
        return TRC_RET_DEV_ERR;
    }
    trc_event_format.device_type = device_type;
    trc_event_format.event_size = trc_get_device_event_size(device_type);
    trc_event_format.layout = *layout;
    return TRC_RET_OK;
}

// Widths of 64 and more take everything from the offset up; offsets past the word read 0.
inline uint64_t bits_of(uint64_t value, uint32_t offset, uint32_t width)
{
    if (width == 0 || offset >= 64) {
        return 0;
    }
    value >>= offset;
    return width >= 64 ? value : value & ((uint64_t{1} << width) - 1);
}

}  // namespace

int trc_event_has_format(uint32_t device_type)
{
    return layout_of(device_type) != nullptr;
}

int trc_event_init_from_buf(trc_event *event, const uint8_t *buf, uint32_t device_type)
{
    int rc = init_event_format(device_type);
    if (rc == TRC_RET_OK) {
        memcpy(&event->value, buf, TRC_EVENT_SIZE);
    }
    return rc;
}

int trc_event_init_from_u64(trc_event *event, uint64_t value, uint32_t device_type)
{
    int rc = init_event_format(device_type);
    if (rc == TRC_RET_OK) {
        event->value = value;
    }
    return rc;
}

int trc_event_set_invalid(trc_event *event, uint32_t device_type)
{
    int rc = init_event_format(device_type);
    if (rc == TRC_RET_OK) {
        event->value = UINT64_MAX;
    }
    return rc;
}

void trc_event_copy(trc_event *dst, const trc_event *src)
{
    *dst = *src;
}

void trc_event_swap(trc_event *a, trc_event *b)
{
    trc_event tmp = *a;
    *a = *b;
    *b = tmp;
}

void trc_event_reverse_bytes(trc_event *event)
{
    event->value = __builtin_bswap64(event->value);
}

uint64_t trc_event_get_field_64(const trc_event *event, uint32_t offset, uint32_t width)
{
    return width == 64 ? event->value : bits_of(event->value, offset, width);
}

uint64_t trc_event_get_field(const trc_event *event, uint32_t offset, uint32_t width)
{
    return trc_event_get_field_64(event, offset, width);
}

uint64_t trc_event_get_data_field(const trc_event *event, uint32_t offset, uint32_t width)
{
    return trc_event_get_field_64(event, trc_event_format.layout.data_offset + offset, width);
}

uint32_t trc_event_get_event_id(const trc_event *event)
{
    return static_cast<uint32_t>(
        bits_of(event->value, trc_event_format.layout.id_offset, trc_event_format.layout.id_width));
}

uint32_t trc_event_get_lost_bit(const trc_event *event)
{
    return static_cast<uint32_t>(bits_of(event->value, trc_event_format.layout.lost_offset, 1));
}

uint32_t trc_event_get_ts(const trc_event *event)
{
    return static_cast<uint32_t>(bits_of(event->value, trc_event_format.layout.ts_offset, kShortTsWidth));
}

uint32_t trc_event_get_ts_unrel_bit(uint64_t value)
{
    return static_cast<uint32_t>(bits_of(value, trc_event_format.layout.unrel_pos, 1));
}

uint64_t trc_event_get_full_ts(const trc_event *event)
{
    const event_layout &l = trc_event_format.layout;
    if (l.ts_offset == 0) {
        // Old layouts: everything below the event id, short timestamp included.
        return bits_of(event->value, 0, l.id_offset);
    }
    return (bits_of(event->value, l.data_offset, l.data_width - 1) << 8) |
           bits_of(event->value, l.ts_offset, 8);
}

int trc_event_is_ts(const trc_event *event, uint32_t ts_event_id)
{
    if (trc_event_is_invalid(event)) {
        return 0;
    }
    uint32_t id = trc_event_get_event_id(event);
    switch (trc_event_format.device_type) {
        case TRC_DEV_PL:
            return (id >> 1) == (ts_event_id >> 1);
        case TRC_DEV_TRV:
            return (id >> 1) == ts_event_id;
        default:
            return id == ts_event_id;
    }
}

int trc_event_is_invalid(const trc_event *event)
{
    return trc_event_format.event_size == 0 || event->value == UINT64_MAX;
}

uint32_t trc_event_get_device_type(const trc_event *event)
{
    return trc_event_format.device_type;
}

const uint8_t *trc_event_get_data_buf(const trc_event *event)
{
    return reinterpret_cast<const uint8_t *>(&event->value);
}

uint32_t trc_event_get_event_size(const trc_event *event)
{
    return trc_event_format.event_size;
}

uint32_t trc_event_get_data_width()
{
    return trc_event_format.layout.data_width;
}

int trc_event_format_raw_str(const trc_event *event, char *text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < 16; i++) {
        text[2 + i] = kDigits[(event->value >> (60 - 4 * i)) & 0xf];
    }
    text[18] = '\0';
    return 18;
}

int trc_event_print_raw_str(const trc_event *event, FILE *stream)
{
    if (event == nullptr || stream == nullptr) {
        trc_set_last_error("Uninitialized objects passed to: %s", __func__);
        return TRC_RET_INVALID_OBJ_ERR;
    }
    char text[19];
    trc_event_format_raw_str(event, text);
    if (fputs(text, stream) < 0) {
        trc_set_last_error("Failed to write event raw data to output stream");
        return TRC_RET_IO_ERR;
    }
    return TRC_RET_OK;
}

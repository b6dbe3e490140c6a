#include "tracer/trc_event.h"

#include <cstring>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

// Events are kept as host words whose bytes are the file's bytes; that needs a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "events are stored least significant byte first");

trc_event_format_state trc_event_format;

namespace
{

using event_layout = trc_event_layout;

// The layouts by the kind each device type's row names. On pl and trv a timestamp event's id
// ignores its lowest bit; on pl the device's timestamp id does too.
const struct {
    trc_event_layout_kind kind;
    event_layout layout;
} kLayouts[] = {
    {TRC_EVENTS_LEGACY,
     {.ts_offset = 0,
      .lost_offset = 7,
      .data_offset = 8,
      .data_width = 48,
      .id_offset = 56,
      .id_width = 8,
      .unrel_pos = 55}},
    {TRC_EVENTS_PL,
     {.ts_offset = 0,
      .lost_offset = 7,
      .data_offset = 8,
      .data_width = 48,
      .id_offset = 55,
      .id_width = 9,
      .unrel_pos = 54,
      .ts_id_shift = 1,
      .ts_ref_shift = 1}},
    {TRC_EVENTS_ADAPTER,
     {.ts_offset = 56,
      .lost_offset = 63,
      .data_offset = 0,
      .data_width = 48,
      .id_offset = 48,
      .id_width = 8,
      .unrel_pos = 55}},
    {TRC_EVENTS_GLD,
     {.ts_offset = 56,
      .lost_offset = 63,
      .data_offset = 0,
      .data_width = 46,
      .id_offset = 46,
      .id_width = 10,
      .unrel_pos = 45}},
    {TRC_EVENTS_TRV,
     {.ts_offset = 56,
      .lost_offset = 63,
      .data_offset = 0,
      .data_width = 45,
      .id_offset = 45,
      .id_width = 11,
      .unrel_pos = 45,
      .ts_id_shift = 1}},
};

const event_layout *layout_of(uint32_t device_type)
{
    trc_event_layout_kind kind = trc_dev_type_row_of(device_type)->events;
    for (const auto &row : kLayouts) {
        if (row.kind == kind) {
            return &row.layout;
        }
    }
    return nullptr;
}

int init_event_format(uint32_t device_type)
{
    // Every event of a dump selects the same layout; only a change of type looks it up again.
    if (trc_event_format.event_size != 0 && trc_event_format.device_type == device_type) {
        return TRC_RET_OK;
    }
    const event_layout *layout = layout_of(device_type);
    if (layout == nullptr) {
        return TRC_RET_DEV_ERR;
    }
    trc_event_format.device_type = device_type;
    trc_event_format.event_size = trc_get_device_event_size(device_type);
    trc_event_format.layout = *layout;
    return TRC_RET_OK;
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

const uint8_t *trc_event_get_data_buf(const trc_event *event)
{
    return reinterpret_cast<const uint8_t *>(&event->value);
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

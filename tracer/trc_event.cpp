#include "tracer/trc_event.h"

#include <cstring>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

// Events are kept as host words whose bytes are the file's bytes; that needs a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "events are stored least significant byte first");

trc_event_format_state trc_event_format;

static_assert(TRC_EVENT_TS_TYPE_PL == TRC_DEV_PL && TRC_EVENT_TS_TYPE_TRV == TRC_DEV_TRV,
              "the inline timestamp test names the device types");

namespace
{

using event_layout = trc_event_layout;

const event_layout kLegacyLayout = {0, 7, 8, 48, 56, 8, 55};
const event_layout kPlLayout = {0, 7, 8, 48, 55, 9, 54};
const event_layout kAdapterLayout = {56, 63, 0, 48, 48, 8, 55};
const event_layout kGldLayout = {56, 63, 0, 46, 46, 10, 45};
const event_layout kTrvLayout = {56, 63, 0, 45, 45, 11, 45};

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

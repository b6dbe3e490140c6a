// Heartbeat LEDs of the embedded processors and the boot stage.
#include <stdlib.h>

#include "device_services/dev_mng.h"
#include "device_services/dev_mng_internal.h"
#include "device_services/icmd_orvik.h"
#include "device_services/icmd_status.h"
#include "layouts/orvik/orvik_layouts.h"

struct dm_led {
    const char *name;
    uint32_t address;  // kViaIcmd: the firmware's heartbeat command
    uint32_t bit;
    uint32_t heartbeat;
    uint32_t unchanged;
    uint32_t last;
};

namespace
{

constexpr uint32_t kViaIcmd = 0xffffffffu;
constexpr uint32_t kStuckReads = 16;

// Process-wide on purpose: the history of a LED outlives the context that read it.
dm_led g_halvor2_leds[] = {
    {"SX0 iRISC heart-led", 0xf0018, 0, 1, 0, 0}, {"SX1 iRISC heart-led", 0xf0018, 1, 1, 0, 0},
    {"RX0 iRISC heart-led", 0xf0018, 2, 1, 0, 0}, {"RX1 iRISC heart-led", 0xf0018, 3, 1, 0, 0},
    {"TPT iRISC heart-led", 0xf0018, 4, 1, 0, 0}, {"LDB iRISC heart-led", 0xf0018, 5, 1, 0, 0},
};
dm_led g_halvor3_leds[] = {
    {"SX0 iRISC heart-led", 0xf0018, 6, 1, 0, 0}, {"SX1 iRISC heart-led", 0xf0018, 7, 1, 0, 0},
    {"RX0 iRISC heart-led", 0xf0018, 2, 1, 0, 0}, {"RX1 iRISC heart-led", 0xf0018, 3, 1, 0, 0},
    {"TPT iRISC heart-led", 0xf0018, 4, 1, 0, 0}, {"LDB iRISC heart-led", 0xf0018, 5, 1, 0, 0},
};
dm_led g_pellam_leds[] = {
    {"Core iRISC heart-led", 0x60070, 0, 1, 0, 0},
    {"Phy iRISC heart-led", 0x60070, 1, 1, 0, 0},
    {"Iron iRISC heart-led", 0x60070, 2, 1, 0, 0},
    {"RESERVED iRISC heart-led", 0x60070, 3, 1, 0, 0},
};

#define ICMD_LEDS                                                                                   \
    {                                                                                               \
        {"IRISC0 heart-led", kViaIcmd, 0, 1, 0, 0}, {"IRON heart-led", kViaIcmd, 1, 1, 0, 0},       \
            {"IRISC2 heart-led", kViaIcmd, 2, 1, 0, 0}, {"IRISC3 heart-led", kViaIcmd, 3, 1, 0, 0}, \
            {"IRISC4 heart-led", kViaIcmd, 4, 1, 0, 0}, {"IRISC5 heart-led", kViaIcmd, 5, 1, 0, 0}, \
            {"IRISC6 heart-led", kViaIcmd, 6, 1, 0, 0}, {"IRISC7 heart-led", kViaIcmd, 7, 1, 0, 0}, \
    }

// One table per model of the firmware-read group, so each keeps its own history.
dm_led g_icmd_leds[13][8] = {ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS,
                             ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS, ICMD_LEDS};

// The LED table each model reads; Halvor3 and Halvor3Plus share one history.
const struct {
    device_type_id type;
    dm_led *leds;
    uint32_t count;
} kLedModels[] = {
    {.type = DeviceHalvor2, .leds = g_halvor2_leds, .count = 6},
    {.type = DeviceHalvor3, .leds = g_halvor3_leds, .count = 6},
    {.type = DeviceHalvor3Plus, .leds = g_halvor3_leds, .count = 6},
    {.type = DevicePellam, .leds = g_pellam_leds, .count = 4},
    {.type = DeviceOrvik, .leds = g_icmd_leds[0], .count = 8},
    {.type = DeviceGorland, .leds = g_icmd_leds[1], .count = 8},
    {.type = DeviceMarlow, .leds = g_icmd_leds[2], .count = 8},
    {.type = DeviceDravon, .leds = g_icmd_leds[3], .count = 8},
    {.type = DeviceHalvor4, .leds = g_icmd_leds[4], .count = 8},
    {.type = DeviceHalvor4LE, .leds = g_icmd_leds[5], .count = 8},
    {.type = DeviceHalvor5, .leds = g_icmd_leds[6], .count = 8},
    {.type = DeviceHalvor6, .leds = g_icmd_leds[7], .count = 8},
    {.type = DeviceSevrin, .leds = g_icmd_leds[8], .count = 8},
    {.type = DeviceGorland2, .leds = g_icmd_leds[9], .count = 8},
    {.type = DeviceMarlow2, .leds = g_icmd_leds[10], .count = 8},
    {.type = DeviceHalvor6VE, .leds = g_icmd_leds[11], .count = 8},
    {.type = DeviceHalvor6LE, .leds = g_icmd_leds[12], .count = 8},
};

bool uses_firmware(uint32_t type)
{
    device_type_id t = device_type_id(type);
    return devtype_is_new_adapter(t) || devtype_is_new_switch(t);
}

}  // namespace

void dm_select_leds(dev_mng *ctx)
{
    if (const auto *model = devtype_row_of(kLedModels, ctx->type_id)) {
        ctx->leds = model->leds;
        ctx->led_count = model->count;
    }
}

dm_status dm_get_led_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->leds == nullptr) {
        dm_set_error("Failed to initialize status leds");
        return DM_NOT_SUPPORTED;
    }
    *count = ctx->led_count;
    return DM_OK;
}

const char *dm_get_led_name(dev_mng *ctx, int index)
{
    if (ctx == nullptr || ctx->leds == nullptr || index < 0 || uint32_t(index) >= ctx->led_count) {
        return nullptr;
    }
    return ctx->leds[index].name;
}

const char *dm_led_name(dev_mng *ctx, unsigned index)
{
    return index > 0x7fffffffu ? nullptr : dm_get_led_name(ctx, int(index));
}

uint32_t *dm_led_status(dev_mng *ctx)
{
    if (ctx == nullptr) {
        dm_set_error("NULL pointer was passed to dm_led_status_t.");
        return nullptr;
    }
    if (ctx->leds == nullptr) {
        dm_set_error("Unsupported leds status");
        return nullptr;
    }
    uint32_t previous = 0, value = 0;
    for (uint32_t i = 0; i < ctx->led_count; i++) {
        dm_led &led = ctx->leds[i];
        if (i == 0 || led.address != previous) {
            if (ctx->device == nullptr) {
                value = uint32_t(rand());
            } else if (uses_firmware(ctx->type_id)) {
                orvik_icmd_get_irisc_heart_beat beat{};
                icmd_cmd_status st = icmd_orvik_get_irisc_heart_beat(ctx->device, &beat);
                if (st != ICMD_STATUS_OK) {
                    dm_set_error("Command failed, status: 0x%x", unsigned(st));
                    return nullptr;
                }
                value = beat.irisc_heart_beat;
            } else if (mread4(ctx->device, led.address, &value) != 4) {
                dm_set_error("Failed to read from 0x%X", led.address);
                return nullptr;
            }
        }
        previous = led.address;
        uint32_t bit = (value >> led.bit) & 1;
        uint32_t state = 1 - bit;
        if (bit != led.last) {
            led.unchanged = 0;
        } else if (++led.unchanged >= kStuckReads && led.heartbeat) {
            state = DM_LED_STUCK;
        }
        led.last = bit;
        ctx->led_state[i] = state;
    }
    return ctx->led_state;
}

dm_status dm_get_boot_stage(dev_mng *ctx, uint32_t *stage)
{
    if (ctx->device == nullptr) {
        *stage = uint32_t(rand() >> 24) & 0xff;
        return DM_OK;
    }
    if (uses_firmware(ctx->type_id)) {
        orvik_icmd_get_boot_stage boot{};
        icmd_cmd_status st = icmd_orvik_get_boot_stage(ctx->device, &boot);
        if (st != ICMD_STATUS_OK) {
            dm_set_error("Get boot stage command failed, status: 0x%x", unsigned(st));
            return DM_GENERAL_ERROR;
        }
        *stage = boot.boot_stage;
        return DM_OK;
    }
    uint32_t word = 0;
    if (mread4(ctx->device, ctx->status_word_addr, &word) != 4) {
        if (ctx->status_word_addr == 0) {
            dm_set_error("Device Not Supported");
            return DM_NOT_SUPPORTED;
        }
        dm_set_error("Failed to read from kvt device");
        return DM_KVT_ACCESS_ERROR;
    }
    *stage = word >> 24;
    return DM_OK;
}

// The core clock's free-running counter, the measured and configured core frequencies and the
// device uptime.
#include <stdlib.h>

#include "device_services/dev_mng.h"
#include "device_services/dev_mng_internal.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"

namespace
{

bool read_word(dev_mng *ctx, uint32_t addr, uint32_t *value)
{
    if (mread4(ctx->device, addr, value) != 4) {
        dm_set_error("Failed to read from kvt device");
        return false;
    }
    return true;
}

constexpr dm_counter_words kOldAdapterCounter = {0xf00b8, 0xf00bc};
constexpr dm_counter_words kNewAdapterCounter = {0xe3a20, 0xe3a24};
constexpr dm_counter_words kSwitchCounter = {0xa2028, 0xa202c};
constexpr dm_counter_words kDravonCounter = {0xa3a20, 0xa3a24};

constexpr dm_pll kHalvor3Pll = {.formula = DM_PLL_OLD,
                                .reference = 312.5,
                                .strap = 0xf0594,
                                .word = 0xf0200,
                                .bit25_reference = 200.0,
                                .ratio = 0xf107c,
                                .halved = true};
constexpr dm_pll kNewAdapterPll = {.formula = DM_PLL_NEW_ADAPTER, .reference = 156.25, .word = 0xf0200};
constexpr dm_pll kSwitchPll = {.formula = DM_PLL_NONE_QUIETLY};

const dm_clock_model kModels[] = {
    {.type = DeviceHalvor2,
     .counter = kOldAdapterCounter,
     .pll = {.formula = DM_PLL_OLD, .reference = 156.25, .word = 0x1fb78}},
    {.type = DeviceHalvor3, .counter = kOldAdapterCounter, .pll = kHalvor3Pll},
    {.type = DeviceHalvor3Plus, .counter = kOldAdapterCounter, .pll = kHalvor3Pll},
    {.type = DevicePellam,
     .counter = {0xf0128, 0xf012c},
     .pll = {.formula = DM_PLL_OLD, .reference = 312.5, .strap = 0xf0294, .word = 0xf0200, .halved = true}},
    {.type = DeviceOrvik,
     .counter = {0xe2600, 0xe2604},
     .pll = {.formula = DM_PLL_NEW_ADAPTER, .reference = 312.5, .word = 0xf0200}},
    {.type = DeviceHalvor4, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceHalvor4LE, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceHalvor5, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceHalvor6, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceSevrin, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceHalvor6VE, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceHalvor6LE, .counter = kNewAdapterCounter, .pll = kNewAdapterPll},
    {.type = DeviceSevrin2, .counter = kNewAdapterCounter},
    {.type = DeviceHalvor7, .counter = kNewAdapterCounter},
    {.type = DeviceFpgaKeldar, .counter = kNewAdapterCounter},
    {.type = DeviceDummy, .counter = kNewAdapterCounter},
    {.type = DeviceCalvexIV, .counter = kSwitchCounter},
    {.type = DeviceGorland, .counter = kSwitchCounter, .pll = kSwitchPll},
    {.type = DeviceMarlow, .counter = kSwitchCounter, .pll = kSwitchPll},
    {.type = DeviceGorland2, .counter = kSwitchCounter, .pll = kSwitchPll},
    {.type = DeviceDravon, .counter = kDravonCounter, .pll = kSwitchPll},
    {.type = DeviceMarlow2, .counter = kDravonCounter, .pll = kSwitchPll},
    {.type = DeviceMarlow3, .counter = kDravonCounter},
};

const dm_clock_model kNoClock = {};

// The new adapters' PLL: a bypass bit, or multiplier and two dividers.
dm_status new_adapter_freq(dev_mng *ctx, const dm_pll &p, uint32_t pll, double *mhz)
{
    double reference = p.reference;
    uint32_t clock = 0;
    if (!read_word(ctx, 0xf001c, &clock)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if ((clock & (1u << 5)) != 0 && (clock & (1u << 2)) == 0) {
        reference = 78.125;
    }
    if (pll & (1u << 6)) {
        *mhz = reference;
    } else if (pll & (1u << 10)) {
        *mhz =
            reference * (((pll >> 11) & 0x3f) + 1) / ((((pll >> 17) & 0xf) + 1) * (((pll >> 21) & 0xf) + 1));
    } else {
        *mhz = reference * 4.125;
    }
    return DM_OK;
}

// The older PLL: multiplier, divider and post-divider, then the model's ratio and halving.
dm_status old_freq(dev_mng *ctx, const dm_pll &p, uint32_t pll, double *mhz)
{
    double reference = p.bit25_reference != 0 && (pll & (1u << 25)) != 0 ? p.bit25_reference : p.reference;
    double value = (((pll >> 8) & 0x7f) + 1) /
                   ((((pll >> 19) & 0x1f) + 1) * double(1u << ((pll >> 17) & 3))) * reference;
    if (p.ratio != 0) {
        uint32_t s = 0;
        if (!read_word(ctx, p.ratio, &s)) {
            return DM_KVT_ACCESS_ERROR;
        }
        if (s & (1u << 31)) {
            uint32_t divisor = (s >> 16) & 0xfff;
            if (divisor == 0) {
                dm_set_error("Failed to compute the configured frequency: the clock divider reads 0");
                return DM_GENERAL_ERROR;
            }
            value = value * (s & 0xfff) / divisor;
        }
    }
    if (p.halved && ctx->measured_freq_mhz != 0.0 && value > 1.5 * ctx->measured_freq_mhz) {
        value *= 0.5;
    }
    *mhz = value;
    return DM_OK;
}

}  // namespace

const dm_clock_model &dm_clock_model_of(uint32_t type)
{
    const dm_clock_model *model = devtype_row_of(kModels, type);
    return model != nullptr ? *model : kNoClock;
}

dm_status dm_read_free_counter(dev_mng *ctx, uint64_t *counter)
{
    if (ctx->device == nullptr) {
        *counter = uint64_t(rand());
        return DM_OK;
    }
    dm_counter_words w = dm_clock_model_of(ctx->type_id).counter;
    if (w.high == 0) {
        dm_set_error("Core frequency calculator isn't supported in this device");
        return DM_NOT_SUPPORTED;
    }
    uint32_t h1 = 0, low = 0, h2 = 0;
    if (!read_word(ctx, w.high, &h1) || !read_word(ctx, w.low, &low) || !read_word(ctx, w.high, &h2)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (uint32_t(h1 + 1) < h2) {
        *counter = 0;
        dm_set_error("Can't read free counter, 2 wraparunds while reading can't be handeled");
        return DM_KVT_ACCESS_ERROR;
    }
    if (uint32_t(h1 + 1) == h2) {
        // The low word wrapped between the reads: it belongs with the second high word.
        if (!read_word(ctx, w.low, &low)) {
            return DM_KVT_ACCESS_ERROR;
        }
        *counter = uint64_t(h2) << 32 | low;
        return DM_OK;
    }
    *counter = uint64_t(h1) << 32 | low;
    return DM_OK;
}

dm_status dm_get_core_freq(dev_mng *ctx, double *mhz)
{
    if (ctx->device == nullptr) {
        *mhz = rand() % 100;
        return DM_OK;
    }
    uint64_t t1 = dm_now_us();
    uint64_t c = 0;
    dm_status rc = dm_read_free_counter(ctx, &c);
    if (rc != DM_OK) {
        return rc;
    }
    uint64_t t2 = dm_now_us();
    uint64_t t = t1 + (t2 - t1) / 2;
    double value = 0.0;
    if (ctx->sample_counter != 0) {
        // Two samples in the same microsecond measure nothing.
        if (t == ctx->sample_time_us) {
            dm_set_error("Failed to measure the core frequency: no time passed since the previous sample");
            return DM_GENERAL_ERROR;
        }
        value = double(c - ctx->sample_counter) / double(t - ctx->sample_time_us);
    }
    ctx->measured_freq_mhz = value;
    ctx->sample_time_us = t;
    ctx->sample_counter = c;
    *mhz = value;
    return DM_OK;
}

dm_status dm_get_configured_core_freq(dev_mng *ctx, double *mhz)
{
    if (ctx->device == nullptr) {
        *mhz = rand() % 100;
        return DM_OK;
    }
    const dm_pll &p = dm_clock_model_of(ctx->type_id).pll;
    if (p.formula == DM_PLL_NONE_QUIETLY) {
        return DM_GENERAL_ERROR;
    }
    if (p.formula == DM_PLL_NONE) {
        dm_set_error("Configured frequency isn't supported in this device");
        return DM_NOT_SUPPORTED;
    }
    uint32_t pll = 0;
    uint32_t strap = 0;
    if (p.strap != 0 && !read_word(ctx, p.strap, &strap)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (p.strap != 0 && (strap & (1u << 30)) != 0) {
        pll = strap;
    } else if (!read_word(ctx, p.word, &pll)) {
        return DM_KVT_ACCESS_ERROR;
    }
    return p.formula == DM_PLL_NEW_ADAPTER ? new_adapter_freq(ctx, p, pll, mhz) : old_freq(ctx, p, pll, mhz);
}

int dm_is_configured_freq_supported(dev_mng *ctx)
{
    double mhz = 0;
    return dm_get_configured_core_freq(ctx, &mhz) == DM_OK ? 1 : 0;
}

dm_status dm_get_uptime_ext(dev_mng *ctx, uint64_t *us, int prefer_fw)
{
    double f = 0.0;
    dm_status rc;
    if (!dm_is_configured_freq_supported(ctx)) {
        if (prefer_fw && ctx->device != nullptr) {
            reg_access_hca_mgir mgir{};
            if (reg_access_mgir(ctx->device, 1, &mgir) == 0) {
                *us = uint64_t(mgir.hw_info.uptime) * 1000000u;
                return DM_OK;
            }
        }
        rc = dm_get_core_freq(ctx, &f);
    } else {
        rc = dm_get_configured_core_freq(ctx, &f);
    }
    if (rc != DM_OK) {
        return rc;
    }
    uint64_t c = 0;
    if ((rc = dm_read_free_counter(ctx, &c)) != DM_OK) {
        return rc;
    }
    // A fresh context has measured nothing yet: its frequency of 0 gives no uptime.
    if (!(f > 0.0)) {
        dm_set_error("Failed to compute the uptime: the core frequency is unknown");
        return DM_GENERAL_ERROR;
    }
    double value = double(c) / f;
    *us = value >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(value);
    return DM_OK;
}

dm_status dm_get_uptime(dev_mng *ctx, uint64_t *us)
{
    return dm_get_uptime_ext(ctx, us, 0);
}

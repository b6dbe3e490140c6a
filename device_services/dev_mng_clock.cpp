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

struct CounterWords {
    uint32_t high, low;
};

bool counter_words(uint32_t type, CounterWords *w)
{
    device_type_id t = device_type_id(type);
    if (t == DeviceOrvik) {
        *w = {0xe2600, 0xe2604};
    } else if (t == DeviceDravon || t == DeviceMarlow2 || t == DeviceMarlow3) {
        *w = {0xa3a20, 0xa3a24};
    } else if (devtype_is_new_adapter(t)) {
        *w = {0xe3a20, 0xe3a24};
    } else if (devtype_is_new_switch(t)) {
        *w = {0xa2028, 0xa202c};
    } else if (devtype_is_pellam(t)) {
        *w = {0xf0128, 0xf012c};
    } else if (devtype_is_old_adapter(t)) {
        *w = {0xf00b8, 0xf00bc};
    } else {
        return false;
    }
    return true;
}

// The PLL word and the reference clock of the configured frequency, per type.
struct PllSource {
    uint32_t type;
    double reference;
    uint32_t strap;  // 0: none
    uint32_t pll;
};
const PllSource kPllSources[] = {
    {7, 156.25, 0, 0x1fb78},       {10, 312.5, 0xf0294, 0xf0200}, {11, 312.5, 0xf0594, 0xf0200},
    {13, 312.5, 0xf0594, 0xf0200}, {12, 312.5, 0, 0xf0200},       {17, 156.25, 0, 0xf0200},
    {18, 156.25, 0, 0xf0200},      {19, 156.25, 0, 0xf0200},      {20, 156.25, 0, 0xf0200},
    {21, 156.25, 0, 0xf0200},      {38, 156.25, 0, 0xf0200},      {39, 156.25, 0, 0xf0200},
};
const uint32_t kSwitchesWithoutPll[] = {14, 15, 16, 24, 35};

}  // namespace

dm_status dm_read_free_counter(dev_mng *ctx, uint64_t *counter)
{
    if (ctx->device == nullptr) {
        *counter = uint64_t(rand());
        return DM_OK;
    }
    CounterWords w{};
    if (!counter_words(ctx->type_id, &w)) {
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
    uint32_t type = ctx->type_id;
    for (uint32_t t : kSwitchesWithoutPll) {
        if (t == type) {
            return DM_GENERAL_ERROR;
        }
    }
    const PllSource *src = nullptr;
    for (const PllSource &s : kPllSources) {
        if (s.type == type) {
            src = &s;
        }
    }
    if (src == nullptr) {
        dm_set_error("Configured frequency isn't supported in this device");
        return DM_NOT_SUPPORTED;
    }
    double reference = src->reference;
    uint32_t pll = 0;
    uint32_t strap = 0;
    if (src->strap != 0 && !read_word(ctx, src->strap, &strap)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (src->strap != 0 && (strap & (1u << 30)) != 0) {
        pll = strap;
    } else if (!read_word(ctx, src->pll, &pll)) {
        return DM_KVT_ACCESS_ERROR;
    }
    if (devtype_is_new_adapter(device_type_id(type))) {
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
            *mhz = reference * (((pll >> 11) & 0x3f) + 1) /
                   ((((pll >> 17) & 0xf) + 1) * (((pll >> 21) & 0xf) + 1));
        } else {
            *mhz = reference * 4.125;
        }
        return DM_OK;
    }
    bool halvor3 = type == DeviceHalvor3 || type == DeviceHalvor3Plus;
    if (halvor3 && (pll & (1u << 25)) != 0) {
        reference = 200.0;
    }
    double value = (((pll >> 8) & 0x7f) + 1) /
                   ((((pll >> 19) & 0x1f) + 1) * double(1u << ((pll >> 17) & 3))) * reference;
    if (halvor3) {
        uint32_t s = 0;
        if (!read_word(ctx, 0xf107c, &s)) {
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
    if (type != DeviceHalvor2 && ctx->measured_freq_mhz != 0.0 && value > 1.5 * ctx->measured_freq_mhz) {
        value *= 0.5;
    }
    *mhz = value;
    return DM_OK;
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

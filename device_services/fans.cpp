#include "device_services/fans.h"

#include <math.h>
#include <stdlib.h>

#include "device_services/devtype.h"

namespace
{

constexpr fans_cr_field kWordA{0xf0508, 0, 16};
constexpr fans_cr_field kWordB{0xf050c, 0, 32};
constexpr fans_cr_field kWordC{0xf0500, 0, 32};
constexpr fans_cr_field kPrescale{0xf01a4, 12, 4};
constexpr fans_cr_field kState{0xf01a8, 0, 10};
constexpr fans_cr_field kEnable{0xf01a8, 31, 1};
constexpr fans_cr_field kPwm[] = {
    {0xf01a0, 24, 8}, {0xf01a0, 16, 8}, {0xf01a0, 8, 8}, {0xf01a0, 0, 8}, {0xf01a4, 24, 8}};
constexpr fans_cr_field kTach[] = {{0xf01b0, 24, 8}, {0xf01b0, 16, 8}, {0xf01b0, 8, 8}, {0xf01b0, 0, 8},
                                   {0xf01b4, 24, 8}, {0xf01b4, 16, 8}, {0xf01b4, 8, 8}, {0xf01b4, 0, 8},
                                   {0xf01b8, 24, 8}, {0xf01b8, 16, 8}};
constexpr fans_cr_field kPllF{0xf0200, 8, 7};
constexpr fans_cr_field kPllR{0xf0200, 19, 5};
constexpr fans_cr_field kPllOd{0xf0200, 17, 2};
constexpr uint32_t kFanCount = 10, kPwmCount = 5;

// Halves round up.
uint32_t round_half_up(double x)
{
    double lo = floor(x), hi = ceil(x);
    return uint32_t(x - lo >= hi - x ? hi : lo);
}

int check(fans *f)
{
    return f == nullptr || f->type_id != DevicePellam ? FANS_NOT_SUPPORTED : FANS_OK;
}

int read_field(fans *f, fans_cr_field field, uint32_t *value)
{
    return fans_cr_field_read(f->device, field, value) ? FANS_OK : FANS_CR_ERROR;
}

int write_field(fans *f, fans_cr_field field, uint32_t value)
{
    return fans_cr_field_write(f->device, field, value) ? FANS_OK : FANS_CR_ERROR;
}

int core_hz(fans *f, double *hz)
{
    if (!f->pll_cached) {
        if (read_field(f, kPllR, &f->pll_r) != FANS_OK || read_field(f, kPllF, &f->pll_f) != FANS_OK ||
            read_field(f, kPllOd, &f->pll_od) != FANS_OK) {
            return FANS_CR_ERROR;
        }
        f->pll_cached = 1;
    }
    *hz = float((f->pll_f + 1.0) * 312500000.0 / ((f->pll_r + 1.0) * double(1u << f->pll_od)));
    return FANS_OK;
}

}  // namespace

fans *fans_create(mfile *device)
{
    device_type_id type = DeviceEndOfTable;
    uint32_t hw = 0, rev = 0;
    if (devtype_detect(device, &type, &hw, &rev) != DEVTYPE_OK) {
        return nullptr;
    }
    auto *f = static_cast<fans *>(calloc(1, sizeof(fans)));
    if (f != nullptr) {
        f->device = device;
        f->type_id = type;
    }
    return f;
}

void fans_destroy(fans *f)
{
    free(f);
}

int fans_get_fan_count_for_type(uint32_t type_id, uint32_t *n)
{
    if (type_id != DevicePellam) {
        return FANS_NOT_SUPPORTED;
    }
    *n = kFanCount;
    return FANS_OK;
}

int fans_get_pwm_count_for_type(uint32_t type_id, uint32_t *n)
{
    if (type_id != DevicePellam) {
        return FANS_NOT_SUPPORTED;
    }
    *n = kPwmCount;
    return FANS_OK;
}

int fans_get_fan_count(fans *f, uint32_t *n)
{
    return f == nullptr ? FANS_NOT_SUPPORTED : fans_get_fan_count_for_type(f->type_id, n);
}

int fans_get_pwm_count(fans *f, uint32_t *n)
{
    return f == nullptr ? FANS_NOT_SUPPORTED : fans_get_pwm_count_for_type(f->type_id, n);
}

uint32_t fans_tach_to_rpm(double hz, uint32_t tach, uint32_t prescale)
{
    double x = hz / ((tach + 1) * 2.0 * double(1u << (2 * prescale))) * 60.0 * 0.5;
    return round_half_up(x);
}

uint32_t fans_raw_to_percent(uint32_t raw)
{
    return 100 - round_half_up(raw * 100.0 / 255.0);
}

uint32_t fans_percent_to_raw(uint32_t percent)
{
    return 255 - round_half_up(percent * 255.0 / 100.0);
}

int fans_get_speed(fans *f, uint32_t fan, uint32_t *rpm)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    if (fan >= kFanCount) {
        return FANS_BAD_INDEX;
    }
    double hz = 0;
    uint32_t prescale = 0, tach = 0;
    if ((rc = core_hz(f, &hz)) != FANS_OK || (rc = read_field(f, kPrescale, &prescale)) != FANS_OK ||
        (rc = read_field(f, kTach[fan], &tach)) != FANS_OK) {
        return rc;
    }
    *rpm = fans_tach_to_rpm(hz, tach, prescale);
    return FANS_OK;
}

int fans_get_all_speeds(fans *f, uint32_t *rpm)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    uint32_t prescale = 0;
    uint32_t words[3] = {};
    double hz = 0;
    if ((rc = read_field(f, kPrescale, &prescale)) != FANS_OK || (rc = core_hz(f, &hz)) != FANS_OK) {
        return rc;
    }
    if (mread4_block(f->device, kTach[0].address, words, sizeof(words)) != int(sizeof(words))) {
        return FANS_CR_ERROR;
    }
    for (uint32_t i = 0; i < kFanCount; i++) {
        uint32_t tach = (words[i / 4] >> kTach[i].offset) & 0xff;
        // A prescale of 0 may only mean the first read raced the configuration: read it again.
        if (prescale == 0 && (rc = read_field(f, kPrescale, &prescale)) != FANS_OK) {
            return rc;
        }
        rpm[i] = fans_tach_to_rpm(hz, tach, prescale);
    }
    return FANS_OK;
}

int fans_get_pwm(fans *f, uint32_t pwm, uint32_t *percent)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    if (pwm >= kPwmCount) {
        return FANS_BAD_INDEX;
    }
    uint32_t raw = 0;
    if ((rc = read_field(f, kPwm[pwm], &raw)) != FANS_OK) {
        return rc;
    }
    *percent = fans_raw_to_percent(raw);
    return FANS_OK;
}

int fans_get_all_pwms(fans *f, uint32_t *percent)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    uint32_t words[2] = {};
    if (mread4_block(f->device, kPwm[0].address, words, sizeof(words)) != int(sizeof(words))) {
        return FANS_CR_ERROR;
    }
    for (uint32_t i = 0; i < kPwmCount; i++) {
        uint32_t word = kPwm[i].address == kPwm[0].address ? words[0] : words[1];
        percent[i] = fans_raw_to_percent((word >> kPwm[i].offset) & 0xff);
    }
    return FANS_OK;
}

int fans_set_pwm(fans *f, uint32_t pwm, uint32_t percent)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    if (pwm >= kPwmCount) {
        return FANS_BAD_INDEX;
    }
    // A level above 100 percent would wrap the raw value; the controller holds 0..100.
    if (percent > 100) {
        return FANS_BAD_INDEX;
    }
    return write_field(f, kPwm[pwm], fans_percent_to_raw(percent));
}

int fans_get_enable(fans *f, uint32_t *bit)
{
    int rc = check(f);
    return rc != FANS_OK ? rc : read_field(f, kEnable, bit);
}

int fans_set_enable(fans *f, int on)
{
    int rc = check(f);
    return rc != FANS_OK ? rc : write_field(f, kEnable, on ? 1 : 0);
}

int fans_get_state(fans *f, uint32_t *state)
{
    int rc = check(f);
    return rc != FANS_OK ? rc : read_field(f, kState, state);
}

int fans_set_state(fans *f, uint32_t state)
{
    int rc = check(f);
    return rc != FANS_OK ? rc : write_field(f, kState, state & 0x3ff);
}

int fans_is_configured(fans *f, int *yes)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    uint32_t c = 0, b = 0, prescale = 0;
    if (read_field(f, kWordC, &c) != FANS_OK || read_field(f, kWordB, &b) != FANS_OK ||
        read_field(f, kPrescale, &prescale) != FANS_OK) {
        return FANS_CR_ERROR;
    }
    *yes = c == 0 && b == 0x15000 && (prescale == 6 || prescale == 7);
    return FANS_OK;
}

int fans_configure(fans *f)
{
    int rc = check(f);
    if (rc != FANS_OK) {
        return rc;
    }
    const struct {
        fans_cr_field field;
        uint32_t value;
    } steps[] = {{kWordA, 54319}, {kWordB, 0x15000}, {kPrescale, 7},
                 {kWordC, 0},     {kEnable, 1},      {kState, 938}};
    for (const auto &s : steps) {
        if ((rc = write_field(f, s.field, s.value)) != FANS_OK) {
            return rc;
        }
    }
    return FANS_OK;
}

int fans_cr_field_read(mfile *device, fans_cr_field field, uint32_t *value)
{
    uint32_t word = 0;
    if (mread4(device, field.address, &word) != 4) {
        return 0;
    }
    if (field.width >= 32) {
        *value = word;
    } else if (field.width == 0) {
        *value = 0;
    } else {
        *value = (word >> field.offset) & (0xffffffffu >> (32 - field.width));
    }
    return 1;
}

int fans_cr_field_write(mfile *device, fans_cr_field field, uint32_t value)
{
    uint32_t word = 0;
    if (mread4(device, field.address, &word) != 4) {
        return 0;
    }
    if (field.width >= 32) {
        word = value;
    } else if (field.width != 0) {
        uint32_t mask = (0xffffffffu >> (32 - field.width)) << field.offset;
        word = (word & ~mask) | ((value << field.offset) & mask);
    }
    return mwrite4(device, field.address, word) == 4 ? 1 : 0;
}

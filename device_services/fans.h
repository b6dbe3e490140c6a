// The fan controller of Pellam switches: fan speeds from the tachometers, PWM levels in percent,
// and the controller's configuration, all in cr-space fields.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"

enum fans_status {
    FANS_OK = 0,
    FANS_NOT_SUPPORTED = -1280,
    FANS_BAD_INDEX = -1279,
    FANS_CR_ERROR = -1278,
};

// One cr-space field: word address, bit offset, width (32: the whole word).
struct fans_cr_field {
    uint32_t address;
    uint32_t offset;
    uint32_t width;
};

struct fans {
    mfile *device;  // not owned
    uint32_t type_id;
    uint32_t pll_f, pll_r, pll_od;
    uint8_t pll_cached;
};

fans *fans_create(mfile *device);
void fans_destroy(fans *f);

int fans_get_fan_count(fans *f, uint32_t *n);
int fans_get_pwm_count(fans *f, uint32_t *n);
int fans_get_fan_count_for_type(uint32_t type_id, uint32_t *n);
int fans_get_pwm_count_for_type(uint32_t type_id, uint32_t *n);

int fans_get_speed(fans *f, uint32_t fan, uint32_t *rpm);
int fans_get_all_speeds(fans *f, uint32_t *rpm);
int fans_get_pwm(fans *f, uint32_t pwm, uint32_t *percent);
int fans_get_all_pwms(fans *f, uint32_t *percent);
int fans_set_pwm(fans *f, uint32_t pwm, uint32_t percent);
int fans_get_enable(fans *f, uint32_t *bit);
int fans_set_enable(fans *f, int on);
int fans_get_state(fans *f, uint32_t *state);
int fans_set_state(fans *f, uint32_t state);
int fans_is_configured(fans *f, int *yes);
int fans_configure(fans *f);

// 1 on success, 0 when the word cannot be read (or written).
int fans_cr_field_read(mfile *device, fans_cr_field field, uint32_t *value);
int fans_cr_field_write(mfile *device, fans_cr_field field, uint32_t value);

// The conversions, for tests: tachometer count and prescale to rpm, raw PWM to percent and back.
uint32_t fans_tach_to_rpm(double core_hz, uint32_t tach, uint32_t prescale);
uint32_t fans_raw_to_percent(uint32_t raw);
uint32_t fans_percent_to_raw(uint32_t percent);

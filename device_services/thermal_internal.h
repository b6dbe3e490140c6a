// What the thermal library's two halves share.
#pragma once

#include <stdint.h>

#include "device_services/thermal.h"

void td_set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// One cr-space word; a failed access sets the error text and answers TD_CR_ERROR.
int td_cr_read(td_object *object, uint32_t addr, uint32_t *value);
int td_cr_write(td_object *object, uint32_t addr, uint32_t value);
// Replaces bits lo..lo+width-1 of a word with value, keeping the others.
int td_write_bits(td_object *object, uint32_t addr, unsigned lo, unsigned width, uint32_t value);
void td_sleep_ms(long ms);

// Protection bits A and B of an old-generation 11-bit block.
struct td_old_protection {
    uint32_t type;
    int diode;
    uint32_t word, bit_a, bit_b;
};
// Null when the type's diode has no protection bits.
const td_old_protection *td_old_protection_of(uint32_t type_id, int diode);
// The Pellam YU diode's protection value.
constexpr uint32_t TD_PELLAM_YU_WORD = 0xf0728;

int td_adc_to_celsius_new(const td_object *object, int diode, uint32_t adc, uint32_t flags, int *valid);
int td_load_new_calibration(td_object *object);
int td_read_diode_new(td_object *object, int diode, int flag, td_hw_detail *detail);

// New-generation control of one diode (the operation codes of the control half); -2 when the
// diode has no block.
int td_control_new(td_object *object, int diode, int op, int enable, float celsius, int probe);
int td_protection_bits(td_object *object, uint32_t type_id, int diode, uint32_t value);

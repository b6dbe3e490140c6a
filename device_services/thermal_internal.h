// What the thermal library's two halves share.
#pragma once

#include <stdint.h>

#include "device_services/thermal.h"

void td_set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int td_adc_to_celsius_new(const td_object *object, int diode, uint32_t adc, uint32_t flags, int *valid);
int td_load_new_calibration(td_object *object);
int td_read_diode_new(td_object *object, int diode, int flag, td_hw_detail *detail);

// New-generation control of one diode (the operation codes of the control half); -2 when the
// diode has no block.
int td_control_new(td_object *object, int diode, int op, int enable, float celsius, int probe);
int td_protection_bits(td_object *object, uint32_t type_id, int diode, uint32_t value);

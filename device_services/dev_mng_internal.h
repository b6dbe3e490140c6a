// What the device monitoring context's files share.
#pragma once

#include <stdint.h>

#include "device_services/dev_mng.h"

// Writes dm_last_error, cut at its size.
void dm_set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The time of day in microseconds since the epoch.
uint64_t dm_now_us();
// Points a new context at its type's LED table; a type without one keeps none.
void dm_select_leds(dev_mng *ctx);

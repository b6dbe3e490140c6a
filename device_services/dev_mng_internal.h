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

// The feature flags of a context for a type.
uint32_t dm_features_of(uint32_t type);

// The free-running counter's two words, the high one first; 0: no counter.
struct dm_counter_words {
    uint32_t high, low;
};

// How the configured frequency is computed from the PLL word.
enum dm_pll_formula : uint8_t {
    DM_PLL_NONE = 0,      // "Configured frequency isn't supported in this device"
    DM_PLL_NONE_QUIETLY,  // a failure that leaves the last text alone (the switches)
    DM_PLL_OLD,           // multiplier, divider and post-divider fields
    DM_PLL_NEW_ADAPTER,   // a bypass bit, or multiplier and two dividers; 78.125 MHz by a strap
};

struct dm_pll {
    dm_pll_formula formula = DM_PLL_NONE;
    double reference = 0;        // MHz
    uint32_t strap = 0;          // read first; its bit 30 makes it the PLL word. 0: none
    uint32_t word = 0;           // the PLL word
    double bit25_reference = 0;  // the reference when bit 25 of the PLL word is set; 0: none
    uint32_t ratio = 0;          // a word whose bit 31 scales the result by its two fields; 0: none
    bool halved = false;         // a result above 1.5 x the measured frequency is halved
};

// What the core clock readings need of a model.
struct dm_clock_model {
    device_type_id type = DeviceEndOfTable;
    dm_counter_words counter = {0, 0};
    dm_pll pll = {};
};
// The row of a type; a type without one has neither counter nor PLL.
const dm_clock_model &dm_clock_model_of(uint32_t type);

// Where a switch's port mapping comes from (Pellam's scratchpad, or an access register per local
// port) and how its link LEDs are read (Pellam's LED block, or the firmware port by port).
struct dm_port_map {
    int (*read)(dev_mng *ctx);
    dm_status (*links)(dev_mng *ctx, uint32_t last_port, uint64_t *physical, uint64_t *logical);
    uint32_t last_port;  // local ports 1..last_port
    uint32_t port_type;  // what every port is (1 Ethernet, 2 InfiniBand); 0: each record says
};
// The switch's port mapping, or null for a type without one.
const dm_port_map *dm_port_map_of(uint32_t type);

// What the thermal library's files share.
#pragma once

#include <stdint.h>

#include "device_services/devtype.h"
#include "device_services/thermal.h"

void td_set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// One cr-space word; a failed access sets the error text and answers TD_CR_ERROR.
int td_cr_read(td_object *object, uint32_t addr, uint32_t *value);
int td_cr_write(td_object *object, uint32_t addr, uint32_t value);
// Replaces bits lo..lo+width-1 of a word with value, keeping the others.
int td_write_bits(td_object *object, uint32_t addr, unsigned lo, unsigned width, uint32_t value);
void td_sleep_ms(long ms);
// A single diode index must name one of the fifteen; anything else is refused, not looked up.
inline bool td_valid_diode(int diode)
{
    return diode >= 0 && diode < TD_DIODE_COUNT;
}

// How an old-generation model's A/D blocks hold their values.
enum td_old_blocks : uint8_t {
    TD_OLD_10BIT,  // value, threshold and probe words of their own (Halvor2, CalvexIV)
    TD_OLD_11BIT,  // protect mode and probe selection in the base word (Pellam, the Halvor3 family)
};

// A model's default line: degrees from an A/D value, and the A/D value of a temperature.
struct td_old_line {
    int (*celsius)(const td_object *object, int diode, uint32_t adc);
    int (*adc)(const td_object *object, int diode, double celsius);
};

// The Pellam YU diode's protection value.
constexpr uint32_t TD_PELLAM_YU_WORD = 0xf0728;

// One row per old-generation model.
struct td_old_model {
    device_type_id type;
    td_old_blocks blocks;
    int (*load)(td_object *object) = nullptr;  // the fuse calibration at open; null: none
    td_old_line line;
    uint32_t yu_word = 0;  // the YU diode's (3) protection value, beside its block's; 0: none
};
// Null for a type that is not of the old generation.
const td_old_model *td_old_model_of(uint32_t type_id);

// Protection bits A and B of an old-generation 11-bit block.
struct td_old_protection {
    device_type_id type;
    int diode;
    uint32_t word, bit_a, bit_b;
};
// Null when the type's diode has no protection bits.
const td_old_protection *td_old_protection_of(uint32_t type_id, int diode);

// The entry of a model's diode in a table keyed by model and diode, or null.
template <typename Entry, size_t N>
const Entry *td_diode_entry_of(const Entry (&table)[N], uint32_t type_id, int diode)
{
    for (const Entry &e : table) {
        if (e.type == type_id && e.diode == diode) {
            return &e;
        }
    }
    return nullptr;
}

int td_adc_to_celsius_new(const td_object *object, int diode, uint32_t adc, uint32_t flags, int *valid);
int td_load_new_calibration(td_object *object);
int td_read_diode_new(td_object *object, int diode, int flag, td_hw_detail *detail);

// The control operations of a diode's A/D block, and what they take besides the diode.
enum class td_op { ClearDone, Restart, SetThreshold, ProtectionOff, SetProbe, Configure, IsBusy };
struct td_op_args {
    int enable;     // SetThreshold: protect once the threshold is set
    float celsius;  // SetThreshold
    int probe;      // SetProbe
};

// New-generation control of one diode; -2 when the diode has no block.
int td_control_new(td_object *object, int diode, td_op op, const td_op_args &args);
// The number of new-generation diodes a type has, or -2 when it has no row.
int td_new_diode_count(uint32_t type_id);
int td_protection_bits(td_object *object, uint32_t type_id, int diode, uint32_t value);

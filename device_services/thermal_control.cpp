// The diode control operations: their common rules, and the old generation's blocks
// (configuration, probe selection, thresholds, protection, sampling) written as cr-space words.
#include "device_services/devtype.h"
#include "device_services/thermal.h"
#include "device_services/thermal_internal.h"

namespace
{

// A bit of one word that a model's diode has.
struct BitAt {
    // type and diode are the key that td_diode_entry_of compares, so a table's entries need both
    // members under these names. word is a cr-space address, bit a position inside that word.
    device_type_id type;
    int diode;
    uint32_t word, bit;
};

// The 11-bit blocks' restart control fields.
const BitAt kRestart[] = {
    {.type = DevicePellam, .diode = 2, .word = 0xf0200, .bit = 4},
    {.type = DevicePellam, .diode = 5, .word = 0xf00b0, .bit = 6},
    {.type = DevicePellam, .diode = 7, .word = 0xf00b0, .bit = 13},
    {.type = DeviceHalvor3, .diode = 2, .word = 0x1fb78, .bit = 4},
    {.type = DeviceHalvor3, .diode = 12, .word = 0xf0030, .bit = 0},
    {.type = DeviceHalvor3Plus, .diode = 2, .word = 0x1fb78, .bit = 4},
    {.type = DeviceHalvor3Plus, .diode = 12, .word = 0xf0030, .bit = 0},
};

// The 10-bit blocks' sampling words.
const BitAt kSampling[] = {
    {.type = DeviceHalvor2, .diode = 0, .word = 0x105c0, .bit = 0},
    {.type = DeviceHalvor2, .diode = 1, .word = 0x10dc0, .bit = 0},
    {.type = DeviceHalvor2, .diode = 2, .word = 0xf3c00, .bit = 0},
    {.type = DeviceCalvexIV, .diode = 2, .word = 0xf3980, .bit = 0},
    {.type = DeviceCalvexIV, .diode = 4, .word = 0xb780, .bit = 0},
    {.type = DeviceCalvexIV, .diode = 6, .word = 0x23780, .bit = 0},
};

// The input bit of diode 2's 11-bit block.
const BitAt kInput[] = {
    {.type = DevicePellam, .diode = 2, .word = 0xeca90, .bit = 14},
    {.type = DeviceHalvor3, .diode = 2, .word = 0xf2690, .bit = 14},
    {.type = DeviceHalvor3Plus, .diode = 2, .word = 0xf2690, .bit = 14},
};

bool is_11bit(uint32_t type)
{
    const td_old_model *model = td_old_model_of(type);
    return model != nullptr && model->blocks == TD_OLD_11BIT;
}

bool is_10bit(uint32_t type)
{
    const td_old_model *model = td_old_model_of(type);
    return model != nullptr && model->blocks == TD_OLD_10BIT;
}

// A shift by 32 on a 32-bit value is undefined in C++, so the full width has its own branch.
// mask_of(7, 3) is 7 << 7 = 0x380, and mask_of(10, 3) is 0x1c00.
uint32_t mask_of(unsigned lo, unsigned width)
{
    return (width >= 32 ? 0xffffffffu : ((1u << width) - 1)) << lo;
}

// A diode without a protection entry counts as done, so the threshold and protection-off steps go
// on for it. The two bits go out in separate writes, A before B; if the second fails, A already
// holds the new value.
int set_protection(td_object *obj, int d, uint32_t value)
{
    const td_old_protection *p = td_old_protection_of(obj->type_id, d);
    if (p == nullptr) {
        return TD_OK;
    }
    if (td_write_bits(obj, p->word, p->bit_a, 1, value) != TD_OK) {
        return TD_CR_ERROR;
    }
    return td_write_bits(obj, p->word, p->bit_b, 1, value);
}

int set_probe_old(td_object *obj, int d, uint32_t base, int p)
{
    uint32_t type = obj->type_id;
    if (type == DeviceCalvexIV || (type == DeviceHalvor2 && d == 2)) {
        return TD_NOT_SUPPORTED;
    }
    if (type == DeviceHalvor2) {
        return td_write_bits(obj, base + 24, 3, 5, uint32_t(p) & 0x1f);
    }
    if (td_write_bits(obj, base, 4, 4, uint32_t(p) & 0xf) != TD_OK) {
        return TD_CR_ERROR;
    }
    uint32_t w = 0;
    if (td_cr_read(obj, base + 4, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    w &= ~mask_of(7, 3);
    // Bits 7..9 have just been cleared, so they end as 2 on Pellam with a nonzero probe, 1 on
    // Pellam's diode 3 with probe 0, and 0 otherwise.
    if (type == DevicePellam && p != 0) {
        w |= 1u << 8;
    } else if (type == DevicePellam && d == 3) {
        w |= 1u << 7;
    }
    // Probes 6 and 7 keep whatever bits 10..12 held; for other probes the field goes back to 0.
    if (p != 6 && p != 7) {
        w &= ~mask_of(10, 3);
    }
    return td_cr_write(obj, base + 4, w);
}

// The base word is read once, changed in memory and written in one go, and only then is probe 0
// selected. A failed read of a neighbouring word returns before that write, so the block stays as
// it was.
int configure_old(td_object *obj, int d, uint32_t base)
{
    uint32_t type = obj->type_id;
    uint32_t w = 0;
    if (td_cr_read(obj, base, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (is_10bit(type)) {
        // Bits 1..4 and 8 are cleared, then bits 0, 5 and 7 are set, and bit 4 comes back for
        // diode 3 alone. The clear has to come first, since bit 4 is in both steps.
        w &= ~(mask_of(1, 4) | 1u << 8);
        w |= 1u | 1u << 5 | 1u << 7 | (d == 3 ? 1u << 4 : 0);
    } else {
        w = (w & ~mask_of(1, 3)) | 1u;
        uint32_t field = (w >> 10) & 7;
        if (d == 2) {
            const BitAt *in = td_diode_entry_of(kInput, type, d);
            uint32_t iw = 0;
            if (in != nullptr && td_cr_read(obj, in->word, &iw) != TD_OK) {
                return TD_CR_ERROR;
            }
            field = in != nullptr ? (iw >> in->bit) & 1 : 0;
        } else if (d == 3) {
            field = 0;
        } else {
            uint32_t v = 0;
            if (td_cr_read(obj, base + 8, &v) != TD_OK) {
                return TD_CR_ERROR;
            }
            // While bit 11 of this word, the one is_busy_old tests, is clear, the field in bits
            // 10..12 switches: 1 becomes 5 and other values become 1. Starting from 0, two
            // configure runs in that state give 1, then 5. With the bit set the field stays as
            // read.
            if ((v & (1u << 11)) == 0) {
                field = field == 1 ? 5 : 1;
            }
        }
        w = (w & ~mask_of(10, 3)) | field << 10;
    }
    if (td_cr_write(obj, base, w) != TD_OK) {
        return TD_CR_ERROR;
    }
    int rc = set_probe_old(obj, d, base, 0);
    // A block without probe selection is configured all the same.
    return rc == TD_NOT_SUPPORTED ? TD_OK : rc;
}

// The 10-bit path writes the value and its enable together. The 11-bit path takes protection down,
// changes the block and raises protection again only if enable is nonzero, so enable 0 leaves it
// off.
int set_threshold_old(td_object *obj, int d, uint32_t base, int enable, float celsius)
{
    uint32_t type = obj->type_id;
    bool probe = td_is_probe_mode(obj->device, type, d) != 0;
    if (is_10bit(type)) {
        if (td_write_bits(obj, base, 6, 1, 1) != TD_OK) {
            return TD_CR_ERROR;
        }
        // In probe mode the argument is scaled by a fixed factor and truncated, without the
        // diode's line: 1.0 gives 745. The write below keeps ten bits, so the product has to stay
        // at 1023 or below.
        uint32_t raw = probe ? uint32_t(int(celsius * 745.156))
                             : uint32_t(td_celsius_to_adc(obj, d, 0xffffffffu, celsius));
        return td_write_bits(obj, base + 12, 0, 11, (raw & 0x3ff) | (enable ? 1u << 10 : 0));
    }
    if (set_protection(obj, d, 0) != TD_OK) {
        return TD_CR_ERROR;
    }
    td_sleep_ms(10);
    if (td_write_bits(obj, base, 8, 1, 0) != TD_OK) {
        return TD_CR_ERROR;
    }
    uint32_t raw = probe ? uint32_t(int(celsius * 853.242321))
                         : uint32_t(td_celsius_to_adc(obj, d, 0xffffffffu, celsius));
    // Writing bits 0..10 leaves bit 11 of the same word alone, which clear_done_old and
    // is_busy_old use.
    if (td_write_bits(obj, base + 8, 0, 11, raw) != TD_OK) {
        return TD_CR_ERROR;
    }
    // Where the model has a YU word, diode 3's threshold is kept in two places, and both must get
    // the same value.
    uint32_t yu_word = td_old_model_of(type)->yu_word;
    if (yu_word != 0 && d == 3 && td_write_bits(obj, yu_word, 0, 11, raw) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (enable) {
        td_sleep_ms(10);
        return set_protection(obj, d, 1);
    }
    return TD_OK;
}

int clear_done_old(td_object *obj, uint32_t base)
{
    if (!is_11bit(obj->type_id)) {
        return TD_NOT_SUPPORTED;
    }
    if (td_write_bits(obj, base + 8, 11, 1, 0) != TD_OK) {
        return TD_CR_ERROR;
    }
    td_sleep_ms(15);
    return TD_OK;
}

// The 10-bit blocks restart their sampling logic, the 11-bit ones clear a control field.
int restart_old(td_object *obj, int d)
{
    uint32_t type = obj->type_id;
    if (is_10bit(type)) {
        const BitAt *s = td_diode_entry_of(kSampling, type, d);
        if (s == nullptr) {
            return TD_NOT_SUPPORTED;
        }
        if (td_write_bits(obj, s->word, 1, 1, 1) != TD_OK) {
            return TD_CR_ERROR;
        }
        return td_write_bits(obj, s->word + 28, 0, 10, 1);
    }
    const BitAt *r = td_diode_entry_of(kRestart, type, d);
    return r == nullptr ? TD_NOT_SUPPORTED : td_write_bits(obj, r->word, r->bit, 1, 0);
}

// This undoes set_threshold_old in reverse order: the enable goes first, then after 10 ms the bit
// that setting a threshold had put to 1 (bit 6) or to 0 (bit 8) is flipped back. The stored
// threshold itself is not touched.
int protection_off_old(td_object *obj, int d, uint32_t base)
{
    if (is_10bit(obj->type_id)) {
        if (td_write_bits(obj, base + 12, 10, 1, 0) != TD_OK) {
            return TD_CR_ERROR;
        }
        td_sleep_ms(10);
        return td_write_bits(obj, base, 6, 1, 0);
    }
    if (set_protection(obj, d, 0) != TD_OK) {
        return TD_CR_ERROR;
    }
    td_sleep_ms(10);
    return td_write_bits(obj, base, 8, 1, 1);
}

// 1 while the measurement runs; only Pellam's blocks tell it.
int is_busy_old(td_object *obj, uint32_t base)
{
    if (obj->type_id != DevicePellam) {
        return TD_NOT_SUPPORTED;
    }
    uint32_t v = 0;
    if (td_cr_read(obj, base + 8, &v) != TD_OK) {
        // A failed read answers 3 so that it can't be mistaken for idle (0) or busy (1); run uses
        // 2 for a missing object or device.
        return 3;
    }
    return (v & (1u << 11)) == 0 ? 1 : 0;
}

int run_old(td_object *obj, int d, td_op op, const td_op_args &a)
{
    uint32_t type = obj->type_id;
    uint32_t base = td_old_diode_address(type, d);
    // An address of 0 means the diode has no block. The model test also guards the operations
    // below, since set_threshold_old follows the model pointer without a null check.
    if (base == 0 || !(is_10bit(type) || is_11bit(type))) {
        return TD_NOT_SUPPORTED;
    }
    switch (op) {
        case td_op::ClearDone:
            return clear_done_old(obj, base);
        case td_op::Restart:
            return restart_old(obj, d);
        case td_op::SetThreshold:
            return set_threshold_old(obj, d, base, a.enable, a.celsius);
        case td_op::ProtectionOff:
            return protection_off_old(obj, d, base);
        case td_op::SetProbe:
            return set_probe_old(obj, d, base, a.probe);
        case td_op::Configure:
            return configure_old(obj, d, base);
        case td_op::IsBusy:
            return is_busy_old(obj, base);
    }
    return TD_NOT_SUPPORTED;
}

// What FW mode answers without touching the device.
int fw_answer(td_op op)
{
    return op == td_op::ClearDone || op == td_op::Restart || op == td_op::Configure ? TD_OK
                                                                                    : TD_NOT_SUPPORTED;
}

int run(td_object *obj, int diode, td_op op, const td_op_args &a)
{
    if (obj == nullptr || obj->device == nullptr) {
        return op == td_op::IsBusy ? 2 : TD_BAD_ARG;
    }
    // FW mode is settled before the index is checked, so a diode number out of range is not
    // refused there.
    if (obj->mode == TD_MODE_FW) {
        return fw_answer(op);
    }
    if (diode != TD_ALL_DIODES && (diode < 0 || diode >= TD_DIODE_COUNT)) {
        td_set_error("Diode index %d doesnt exist", diode);
        return TD_NO_SUCH_DIODE;
    }
    device_type_id t = device_type_id(obj->type_id);
    bool is_new = devtype_is_new_adapter(t) || devtype_is_new_switch(t);
    auto one = [&](int d) { return is_new ? td_control_new(obj, d, op, a) : run_old(obj, d, op, a); };
    if (diode != TD_ALL_DIODES) {
        return one(diode);
    }
    // With TD_ALL_DIODES a diode that lacks the operation is skipped, while any result other than
    // TD_OK and TD_NOT_SUPPORTED stops the loop and leaves the later diodes untouched. If no diode
    // supports the operation, the answer is still TD_OK.
    for (int d = 0; d < TD_DIODE_COUNT; d++) {
        int rc = one(d);
        if (rc != TD_OK && rc != TD_NOT_SUPPORTED) {
            return rc;
        }
    }
    return TD_OK;
}

}  // namespace

int td_diode_clear_done(td_object *object, int diode)
{
    return run(object, diode, td_op::ClearDone, {});
}

int td_diode_restart(td_object *object, int diode)
{
    return run(object, diode, td_op::Restart, {});
}

int td_diode_set_threshold(td_object *object, int diode, int enable, float celsius)
{
    return run(object, diode, td_op::SetThreshold, {enable, celsius, 0});
}

int td_diode_protection_off(td_object *object, int diode)
{
    return run(object, diode, td_op::ProtectionOff, {});
}

int td_diode_set_probe(td_object *object, int diode, int probe)
{
    return run(object, diode, td_op::SetProbe, {0, 0.0f, probe});
}

int td_diode_configure(td_object *object, int diode)
{
    return run(object, diode, td_op::Configure, {});
}

int td_diode_is_busy(td_object *object, int diode)
{
    return run(object, diode, td_op::IsBusy, {});
}

int td_not_implemented()
{
    return TD_NOT_IMPLEMENTED;
}

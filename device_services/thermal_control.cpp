// Control of the old-generation diode blocks: configuration, probe selection, thresholds,
// protection and the sampling logic, written as cr-space words.
#include "device_services/devtype.h"
#include "device_services/thermal.h"
#include "device_services/thermal_internal.h"

namespace
{

struct BitAt {
    uint32_t type;
    int diode;
    uint32_t word, bit;
};

const BitAt kRestart[] = {
    {10, 2, 0xf0200, 4},  {10, 5, 0xf00b0, 6}, {10, 7, 0xf00b0, 13}, {11, 2, 0x1fb78, 4},
    {11, 12, 0xf0030, 0}, {13, 2, 0x1fb78, 4}, {13, 12, 0xf0030, 0},
};

const BitAt kSampling[] = {
    {7, 0, 0x105c0, 0}, {7, 1, 0x10dc0, 0}, {7, 2, 0xf3c00, 0},
    {8, 2, 0xf3980, 0}, {8, 4, 0xb780, 0},  {8, 6, 0x23780, 0},
};

const BitAt kInput[] = {{10, 2, 0xeca90, 14}, {11, 2, 0xf2690, 14}, {13, 2, 0xf2690, 14}};

template <typename T, size_t N>
const T *find_entry(const T (&table)[N], uint32_t type, int diode)
{
    for (const T &e : table) {
        if (e.type == type && e.diode == diode) {
            return &e;
        }
    }
    return nullptr;
}

bool is_11bit(uint32_t type)
{
    return type == 10 || type == 11 || type == 13;
}

bool is_10bit(uint32_t type)
{
    return type == 7 || type == 8;
}

uint32_t mask_of(unsigned lo, unsigned width)
{
    return (width >= 32 ? 0xffffffffu : ((1u << width) - 1)) << lo;
}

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

enum class Op { ClearDone, Restart, SetThreshold, ProtectionOff, SetProbe, Configure, IsBusy };

struct Args {
    int enable;
    float celsius;
    int probe;
};

int set_probe_old(td_object *obj, int d, uint32_t base, int p)
{
    uint32_t type = obj->type_id;
    if (type == 8 || (type == 7 && d == 2)) {
        return TD_NOT_SUPPORTED;
    }
    if (type == 7) {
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
    if (type == 10 && p != 0) {
        w |= 1u << 8;
    } else if (type == 10 && d == 3) {
        w |= 1u << 7;
    }
    if (p != 6 && p != 7) {
        w &= ~mask_of(10, 3);
    }
    return td_cr_write(obj, base + 4, w);
}

int configure_old(td_object *obj, int d, uint32_t base)
{
    uint32_t type = obj->type_id;
    uint32_t w = 0;
    if (td_cr_read(obj, base, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (is_10bit(type)) {
        w &= ~(mask_of(1, 4) | 1u << 8);
        w |= 1u | 1u << 5 | 1u << 7 | (d == 3 ? 1u << 4 : 0);
    } else {
        w = (w & ~mask_of(1, 3)) | 1u;
        uint32_t field = (w >> 10) & 7;
        if (d == 2) {
            const BitAt *in = find_entry(kInput, type, d);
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

int set_threshold_old(td_object *obj, int d, uint32_t base, int enable, float celsius)
{
    uint32_t type = obj->type_id;
    bool probe = td_is_probe_mode(obj->device, type, d) != 0;
    if (is_10bit(type)) {
        if (td_write_bits(obj, base, 6, 1, 1) != TD_OK) {
            return TD_CR_ERROR;
        }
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
    if (td_write_bits(obj, base + 8, 0, 11, raw) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (type == 10 && d == 3 && td_write_bits(obj, TD_PELLAM_YU_WORD, 0, 11, raw) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (enable) {
        td_sleep_ms(10);
        return set_protection(obj, d, 1);
    }
    return TD_OK;
}

int run_old(td_object *obj, int d, Op op, const Args &a)
{
    uint32_t type = obj->type_id;
    uint32_t base = td_old_diode_address(type, d);
    if (base == 0 || !(is_10bit(type) || is_11bit(type))) {
        return TD_NOT_SUPPORTED;
    }
    switch (op) {
        case Op::ClearDone:
            if (!is_11bit(type)) {
                return TD_NOT_SUPPORTED;
            }
            if (td_write_bits(obj, base + 8, 11, 1, 0) != TD_OK) {
                return TD_CR_ERROR;
            }
            td_sleep_ms(15);
            return TD_OK;
        case Op::Restart:
            if (is_10bit(type)) {
                const BitAt *s = find_entry(kSampling, type, d);
                if (s == nullptr) {
                    return TD_NOT_SUPPORTED;
                }
                if (td_write_bits(obj, s->word, 1, 1, 1) != TD_OK) {
                    return TD_CR_ERROR;
                }
                return td_write_bits(obj, s->word + 28, 0, 10, 1);
            } else {
                const BitAt *r = find_entry(kRestart, type, d);
                return r == nullptr ? TD_NOT_SUPPORTED : td_write_bits(obj, r->word, r->bit, 1, 0);
            }
        case Op::SetThreshold:
            return set_threshold_old(obj, d, base, a.enable, a.celsius);
        case Op::ProtectionOff:
            if (is_10bit(type)) {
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
        case Op::SetProbe:
            return set_probe_old(obj, d, base, a.probe);
        case Op::Configure:
            return configure_old(obj, d, base);
        case Op::IsBusy: {
            if (type != 10) {
                return TD_NOT_SUPPORTED;
            }
            uint32_t v = 0;
            if (td_cr_read(obj, base + 8, &v) != TD_OK) {
                return 3;
            }
            return (v & (1u << 11)) == 0 ? 1 : 0;
        }
    }
    return TD_NOT_SUPPORTED;
}

// What FW mode answers without touching the device.
int fw_answer(Op op)
{
    return op == Op::ClearDone || op == Op::Restart || op == Op::Configure ? TD_OK : TD_NOT_SUPPORTED;
}

int run(td_object *obj, int diode, Op op, const Args &a)
{
    if (obj == nullptr || obj->device == nullptr) {
        return op == Op::IsBusy ? 2 : TD_BAD_ARG;
    }
    if (obj->mode == TD_MODE_FW) {
        return fw_answer(op);
    }
    if (diode != TD_ALL_DIODES && (diode < 0 || diode >= TD_DIODE_COUNT)) {
        td_set_error("Diode index %d doesnt exist", diode);
        return TD_NO_SUCH_DIODE;
    }
    device_type_id t = device_type_id(obj->type_id);
    bool is_new = devtype_is_new_adapter(t) || devtype_is_new_switch(t);
    auto one = [&](int d) {
        return is_new ? td_control_new(obj, d, int(op), a.enable, a.celsius, a.probe)
                      : run_old(obj, d, op, a);
    };
    if (diode != TD_ALL_DIODES) {
        return one(diode);
    }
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
    return run(object, diode, Op::ClearDone, {});
}

int td_diode_restart(td_object *object, int diode)
{
    return run(object, diode, Op::Restart, {});
}

int td_diode_set_threshold(td_object *object, int diode, int enable, float celsius)
{
    return run(object, diode, Op::SetThreshold, {enable, celsius, 0});
}

int td_diode_protection_off(td_object *object, int diode)
{
    return run(object, diode, Op::ProtectionOff, {});
}

int td_diode_set_probe(td_object *object, int diode, int probe)
{
    return run(object, diode, Op::SetProbe, {0, 0.0f, probe});
}

int td_diode_configure(td_object *object, int diode)
{
    return run(object, diode, Op::Configure, {});
}

int td_diode_is_busy(td_object *object, int diode)
{
    return run(object, diode, Op::IsBusy, {});
}

int td_not_implemented()
{
    return TD_NOT_IMPLEMENTED;
}

// Thermal diodes of the new generation in hardware: A/D blocks unpacked with the family layouts,
// per-diode fuse calibration with plausibility windows, and per-type default lines.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "device_services/devtype.h"
#include "device_services/thermal.h"
#include "device_services/thermal_internal.h"
#include "layouts/halvor4/halvor4_layouts.h"
#include "layouts/orvik/orvik_layouts.h"

namespace
{

struct NewDiode {
    int diode;
    uint32_t fuse25, fuse70;  // word addresses; the field is [lo_bit, 31]
    uint16_t d25, d70;
    uint32_t prot_word, bit_a, bit_b;
};

struct NewRow {
    uint32_t types[3];
    unsigned fuse_lo_bit;
    NewDiode diodes[4];
    uint32_t limits[6];
    uint32_t yu_word;
    unsigned yu_width;
};

const NewRow kRows[] = {
    {{12, 12, 12}, 21,
     {{3, 0xf06b8, 0xf06bc, 1443, 1260, 0xf0204, 16, 20},
      {12, 0xf0688, 0xf068c, 1443, 1260, 0xf0204, 15, 19},
      {13, 0xf06a8, 0xf06ac, 1443, 1260, 0xf0204, 14, 18}},
     {}, 0xf0728, 11},
    {{17, 17, 17}, 22,
     {{3, 0xf0c1c, 0xf0c18, 692, 591, 0xf0208, 14, 15},
      {12, 0xf0c14, 0xf0c10, 692, 591, 0xf0024, 1, 3},
      {13, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 0, 2}},
     {658, 725, 557, 624, 90, 112}, 0xf0e28, 10},
    {{18, 18, 18}, 22,
     {{3, 0xf0c1c, 0xf0c18, 692, 591, 0xf0208, 14, 15},
      {12, 0xf0c14, 0xf0c10, 692, 591, 0xf0024, 1, 3},
      {13, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 0, 2}},
     {662, 716, 573, 617, 77, 177}, 0xf0e28, 10},
    {{19, 19, 19}, 22,
     {{3, 0xf0c1c, 0xf0c18, 686, 590, 0xf0208, 14, 15},
      {12, 0xf0c14, 0xf0c10, 686, 590, 0xf0024, 1, 3},
      {13, 0xf0c24, 0xf0c20, 686, 590, 0xf0024, 0, 2}},
     {662, 716, 573, 617, 77, 177}, 0xf0e28, 10},
    {{14, 24, 24}, 22,
     {{3, 0xf0c2c, 0xf0c28, 691, 591, 0xf0208, 14, 15},
      {6, 0xf0c1c, 0xf0c18, 692, 590, 0xf0024, 1, 10},
      {13, 0xf0c64, 0xf0c60, 692, 591, 0xf0024, 0, 9},
      {14, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 2, 11}},
     {}, 0xf0e28, 10},
    {{15, 15, 15}, 22,
     {{3, 0xf0c2c, 0xf0c28, 692, 591, 0xf0208, 14, 15},
      {6, 0xf0c1c, 0xf0c18, 692, 591, 0xf0024, 1, 8},
      {13, 0xf0c64, 0xf0c60, 692, 591, 0xf0024, 0, 7},
      {14, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 2, 9}},
     {}, 0xf0e28, 10},
};

const NewRow *row_of(uint32_t type)
{
    for (const NewRow &r : kRows) {
        if (std::find(std::begin(r.types), std::end(r.types), type) != std::end(r.types)) {
            return &r;
        }
    }
    return nullptr;
}

const NewDiode *diode_of(const NewRow *row, int d)
{
    for (int i = 0; row != nullptr && i < 4; i++) {
        if (row->diodes[i].d25 != 0 && row->diodes[i].diode == d) {
            return &row->diodes[i];
        }
    }
    return nullptr;
}

int cr_read(td_object *obj, uint32_t addr, uint32_t *value)
{
    if (mread4(obj->device, addr, value) != 4) {
        int err = errno;
        td_set_error("cr read (0x%08x) failed: %s (%d)", addr, strerror(err), err);
        return TD_CR_ERROR;
    }
    return TD_OK;
}

// The block, as the family's layout holds it.
struct Block {
    bool orvik;
    halvor4_a2d_core h;
    orvik_a2d o;
};

int a2d_read(td_object *obj, uint32_t address, Block *b)
{
    uint8_t raw[40] = {};
    b->orvik = obj->type_id == DeviceOrvik;
    int bytes = b->orvik ? 32 : 40;
    if (mread4_block_swapped(obj->device, address, raw, bytes) != bytes) {
        int err = errno;
        td_set_error("cr read (0x%08x) of %d bytes failed: %s (%d)", address, bytes, strerror(err), err);
        return TD_CR_ERROR;
    }
    if (b->orvik) {
        orvik_a2d_unpack(&b->o, raw);
    } else {
        halvor4_a2d_core_unpack(&b->h, raw);
    }
    return TD_OK;
}

// The fields the read uses, from either layout.
struct Fields {
    uint32_t power_up, probe_sel, measure_mode, thermal_protect_en, allow_yu, done;
    uint32_t measure_value, measure_max, measure_min, protect_value;
};

Fields fields_of(const Block &b)
{
    if (b.orvik) {
        const orvik_a2d &o = b.o;
        return {o.power_up, o.probe_sel,       o.measure_mode, o.thermal_protect_en, 0, o.circuit_binary_done,
                o.measure_value, o.measure_max, o.measure_min,  o.protect_value};
    }
    const halvor4_a2d_core &h = b.h;
    return {h.power_up,      h.probe_sel,     h.measure_mode, h.thermal_protect_en, h.allow_yu_thermal_protection_using_cr,
            h.circuit_binary_done, h.measure_value, h.measure_max, h.measure_min, h.protect_value};
}

int to_celsius(const td_object *obj, int d, uint32_t a)
{
    return td_adc_to_celsius_new(obj, d, a, TD_READ_FLAGS, nullptr);
}

}  // namespace

int td_adc_to_celsius_new(const td_object *obj, int d, uint32_t adc, uint32_t flags, int *valid)
{
    if (valid != nullptr) {
        *valid = 1;
    }
    const NewDiode *nd = obj != nullptr && d >= 0 && d < TD_DIODE_COUNT ? diode_of(row_of(obj->type_id), d) : nullptr;
    if (nd == nullptr) {
        if (valid != nullptr) {
            *valid = 0;
        }
        return 0;
    }
    int lo = obj->calib_lo[d], hi = obj->calib_hi[d];
    float k = 45.0f / float(nd->d70 - nd->d25);
    auto line = [&](double a) { return 25.0f - float(nd->d25) * k + float(a) * k; };
    if (lo != 0 && hi != 0 && lo != hi && (flags & 2)) {
        int t25 = int(line(lo) - 25.0), t70 = int(line(hi) - 70.0);
        if ((t25 > -25 && t25 < 25 && t70 > -25 && t70 < 25) || flags == 2) {
            return int(float((int(adc) - lo) * 45) / float(hi - lo) + 25.0);
        }
    }
    if (flags & 1) {
        return int(line(adc));
    }
    if (valid != nullptr) {
        *valid = 0;
    }
    return 0;
}

int td_load_new_calibration(td_object *obj)
{
    const NewRow *row = row_of(obj->type_id);
    if (row == nullptr) {
        return TD_OK;
    }
    uint32_t width = 32 - row->fuse_lo_bit, all_ones = (1u << width) - 1;
    for (const NewDiode &nd : row->diodes) {
        if (nd.d25 == 0) {
            continue;
        }
        uint32_t w70 = 0, w25 = 0;
        if (cr_read(obj, nd.fuse70, &w70) != TD_OK || cr_read(obj, nd.fuse25, &w25) != TD_OK) {
            return TD_CR_ERROR;
        }
        uint32_t hi = w70 >> row->fuse_lo_bit, lo = w25 >> row->fuse_lo_bit;
        if (hi == 0 || hi == all_ones || lo == 0 || lo == all_ones) {
            hi = lo = 0;
        }
        const uint32_t *L = row->limits;
        if (L[0] && L[1] && L[2] && L[3] && L[4] && L[5] &&
            !(L[0] <= lo && lo <= L[1] && L[2] <= hi && hi <= L[3] && L[4] <= lo - hi && lo - hi <= L[5])) {
            hi = lo = 0;
        }
        obj->calib_lo[nd.diode] = uint16_t(lo);
        obj->calib_hi[nd.diode] = uint16_t(hi);
    }
    return TD_OK;
}

int td_read_diode_new(td_object *obj, int d, int, td_hw_detail *detail)
{
    const NewRow *row = row_of(obj->type_id);
    const NewDiode *nd = d >= 0 && d < TD_DIODE_COUNT ? diode_of(row, d) : nullptr;
    uint32_t address = td_old_diode_address(obj->type_id, d);
    if (nd == nullptr || address == 0) {
        td_set_error("Tried to read from unsupported diode (diode id=%d)", d);
        return TD_BAD_ARG;
    }
    Block b{};
    int rc = a2d_read(obj, address, &b);
    if (rc != TD_OK) {
        td_set_error("Tried to read a2d block diode (diode id=%d), at address 0x%x", d, address);
        return rc;
    }
    Fields f = fields_of(b);
    uint32_t yu = 0;
    if (d == 3 && (b.orvik || f.allow_yu == 0) && f.measure_mode != 3) {
        uint32_t w = 0;
        if (cr_read(obj, row->yu_word, &w) != TD_OK) {
            return TD_CR_ERROR;
        }
        yu = w & ((1u << row->yu_width) - 1);
        if (yu == 0) {
            td_set_error("YU diode is set for thermal protection from fuse however the protection value is zero.");
            return TD_BAD_CONFIG;
        }
        f.protect_value = yu;
    }
    memset(detail, 0, sizeof(*detail));
    detail->index = d;
    detail->powered_up = uint8_t(f.power_up);
    detail->probe = int32_t(f.probe_sel);
    detail->protection_enabled = uint8_t(f.thermal_protect_en);
    if (f.probe_sel != 0) {
        detail->ready = f.measure_mode == 2;
    } else if (f.measure_mode < 2) {
        detail->threshold = to_celsius(obj, d, f.protect_value);
        detail->minimum = to_celsius(obj, d, f.measure_min);
        detail->maximum = to_celsius(obj, d, f.measure_max);
    } else {
        td_fill_conversions(detail, obj, d, f.measure_value);
        detail->ready = f.done != 0 || f.measure_mode == 2;
        detail->threshold = f.measure_mode == 3 ? 0 : to_celsius(obj, d, f.protect_value);
        detail->minimum = to_celsius(obj, d, f.measure_min);
        detail->maximum = to_celsius(obj, d, f.measure_max);
    }
    uint32_t w = 0;
    if (cr_read(obj, nd->prot_word, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (detail->threshold != 0 || yu != 0) {
        detail->protection_state = uint8_t((w >> nd->bit_b) & 1);
    }
    return TD_OK;
}

int td_diode_address(const td_object *obj, int d, uint32_t *address)
{
    *address = 0xffffffffu;
    if (obj == nullptr || d < 0 || d >= TD_DIODE_COUNT || diode_of(row_of(obj->type_id), d) == nullptr) {
        return 0;
    }
    uint32_t a = td_old_diode_address(obj->type_id, d);
    if (a == 0) {
        return 0;
    }
    *address = a;
    return 1;
}

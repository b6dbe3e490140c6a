// Thermal diodes of the new generation in hardware: A/D blocks unpacked with the family layouts,
// per-diode fuse calibration with plausibility windows, per-model default lines, and the control
// operations on the blocks.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "device_services/cr_address_map.h"
#include "device_services/devtype.h"
#include "device_services/thermal.h"
#include "device_services/thermal_internal.h"
#include "layouts/halvor4/halvor4_layouts.h"
#include "layouts/orvik/orvik_layouts.h"

namespace
{

// A slot whose d25 is 0 is empty: some rows list fewer than four diodes and the rest is
// zero-filled. The lookup, the fuse load and the count skip such slots by that test, so a real
// diode needs a nonzero d25.
struct NewDiode {
    int diode;
    uint32_t fuse25, fuse70;  // word addresses; the field is [lo_bit, 31]
    // The default line's A/D values at 25 and 70 degrees. They fall as the temperature rises: 692
    // and 591 make 45 / (591 - 692), about -0.446 degrees per count.
    uint16_t d25, d70;
    uint32_t prot_word, bit_a, bit_b;
};

// One row per new-generation model.
struct NewRow {
    device_type_id type;
    bool orvik_layout;  // the block is `orvik_a2d` (32 bytes), else `halvor4_a2d_core` (40)
    unsigned fuse_lo_bit;
    NewDiode diodes[4];
    // Three pairs of lowest and highest accepted value: the 25-degree fuse, the 70-degree fuse,
    // and the first minus the second. A zero in one of them turns the whole check off, so {} means
    // no window.
    uint32_t limits[6];
    uint32_t yu_word;
    unsigned yu_width;
};

// A model that shares another's row.
constexpr NewRow row_as(NewRow row, device_type_id type)
{
    row.type = type;
    return row;
}

constexpr NewRow kHalvor4Row = {
    .type = DeviceHalvor4,
    .orvik_layout = false,
    .fuse_lo_bit = 22,
    .diodes = {{3, 0xf0c1c, 0xf0c18, 692, 591, 0xf0208, 14, 15},
               {12, 0xf0c14, 0xf0c10, 692, 591, 0xf0024, 1, 3},
               {13, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 0, 2}},
    .limits = {658, 725, 557, 624, 90, 112},
    .yu_word = 0xf0e28,
    .yu_width = 10,
};

// Halvor4LE's fuses have plausibility windows of their own.
constexpr NewRow kHalvor4LeRow = [] {
    NewRow row = row_as(kHalvor4Row, DeviceHalvor4LE);
    const uint32_t limits[6] = {662, 716, 573, 617, 77, 177};
    for (int i = 0; i < 6; i++) {
        row.limits[i] = limits[i];
    }
    return row;
}();

constexpr NewRow kGorlandRow = {
    .type = DeviceGorland,
    .orvik_layout = false,
    .fuse_lo_bit = 22,
    .diodes = {{3, 0xf0c2c, 0xf0c28, 691, 591, 0xf0208, 14, 15},
               {6, 0xf0c1c, 0xf0c18, 692, 590, 0xf0024, 1, 10},
               {13, 0xf0c64, 0xf0c60, 692, 591, 0xf0024, 0, 9},
               {14, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 2, 11}},
    .limits = {},
    .yu_word = 0xf0e28,
    .yu_width = 10,
};

const NewRow kRows[] = {
    {.type = DeviceOrvik,
     .orvik_layout = true,
     .fuse_lo_bit = 21,
     .diodes = {{3, 0xf06b8, 0xf06bc, 1443, 1260, 0xf0204, 16, 20},
                {12, 0xf0688, 0xf068c, 1443, 1260, 0xf0204, 15, 19},
                {13, 0xf06a8, 0xf06ac, 1443, 1260, 0xf0204, 14, 18}},
     .limits = {},
     .yu_word = 0xf0728,
     .yu_width = 11},
    kHalvor4Row,
    kHalvor4LeRow,
    {.type = DeviceHalvor5,
     .orvik_layout = false,
     .fuse_lo_bit = 22,
     .diodes = {{3, 0xf0c1c, 0xf0c18, 686, 590, 0xf0208, 14, 15},
                {12, 0xf0c14, 0xf0c10, 686, 590, 0xf0024, 1, 3},
                {13, 0xf0c24, 0xf0c20, 686, 590, 0xf0024, 0, 2}},
     .limits = {662, 716, 573, 617, 77, 177},
     .yu_word = 0xf0e28,
     .yu_width = 10},
    kGorlandRow,
    row_as(kGorlandRow, DeviceGorland2),
    {.type = DeviceMarlow,
     .orvik_layout = false,
     .fuse_lo_bit = 22,
     .diodes = {{3, 0xf0c2c, 0xf0c28, 692, 591, 0xf0208, 14, 15},
                {6, 0xf0c1c, 0xf0c18, 692, 591, 0xf0024, 1, 8},
                {13, 0xf0c64, 0xf0c60, 692, 591, 0xf0024, 0, 7},
                {14, 0xf0c24, 0xf0c20, 692, 591, 0xf0024, 2, 9}},
     .limits = {},
     .yu_word = 0xf0e28,
     .yu_width = 10},
};

const NewRow *row_of(uint32_t type)
{
    return devtype_row_of(kRows, type);
}

// Takes a null row, so callers can pass row_of's result straight in. Without the d25 test, diode 0
// would match an empty slot, whose index is also 0.
const NewDiode *diode_of(const NewRow *row, int d)
{
    for (int i = 0; row != nullptr && i < 4; i++) {
        if (row->diodes[i].d25 != 0 && row->diodes[i].diode == d) {
            return &row->diodes[i];
        }
    }
    return nullptr;
}

// The block as the device holds it, and as the family's layout reads it.
struct Block {
    bool orvik;
    td_a2d_block raw;
    halvor4_a2d_core h;
    orvik_a2d o;
};

int a2d_read(td_object *obj, uint32_t address, Block *b)
{
    const NewRow *row = row_of(obj->type_id);
    b->orvik = row != nullptr && row->orvik_layout;
    int rc = td_a2d_read(obj->device, obj->type_id, address, &b->raw);
    if (rc != TD_OK) {
        return rc;
    }
    if (b->orvik) {
        orvik_a2d_unpack(&b->o, b->raw.raw);
    } else {
        halvor4_a2d_core_unpack(&b->h, b->raw.raw);
    }
    return TD_OK;
}

// Writes back the block read, with the layout's fields as the caller left them.
int a2d_write(td_object *obj, uint32_t address, Block *b)
{
    if (b->orvik) {
        orvik_a2d_pack(&b->o, b->raw.raw);
    } else {
        halvor4_a2d_core_pack(&b->h, b->raw.raw);
    }
    return td_a2d_write(obj, obj->type_id, address, &b->raw);
}

// The fields the read uses, from either layout.
struct Fields {
    uint32_t power_up, probe_sel, measure_mode, thermal_protect_en, allow_yu, done;
    uint32_t measure_value, measure_max, measure_min, protect_value;
};

// Orvik's branch gives allow_yu as 0, which is why td_read_diode_new tests b.orvik beside it. The
// initialisers are positional and have to keep the member order of Fields.
Fields fields_of(const Block &b)
{
    if (b.orvik) {
        const orvik_a2d &o = b.o;
        return {
            o.power_up,      o.probe_sel,   o.measure_mode, o.thermal_protect_en, 0, o.circuit_binary_done,
            o.measure_value, o.measure_max, o.measure_min,  o.protect_value};
    }
    const halvor4_a2d_core &h = b.h;
    return {h.power_up,
            h.probe_sel,
            h.measure_mode,
            h.thermal_protect_en,
            h.allow_yu_thermal_protection_using_cr,
            h.circuit_binary_done,
            h.measure_value,
            h.measure_max,
            h.measure_min,
            h.protect_value};
}

int to_celsius(const td_object *obj, int d, uint32_t a)
{
    return td_adc_to_celsius_new(obj, d, a, TD_READ_FLAGS, nullptr);
}

}  // namespace

// Two lines can turn an A/D value into degrees. Bit 1 of flags allows the fuse line, bit 0 the
// default line, and the fuse line is tried first. flags of exactly 2 uses the fuses even outside
// the plausibility window. When neither line applies the result is 0 with *valid 0, so only valid
// tells that from a real 0 degrees.
int td_adc_to_celsius_new(const td_object *obj, int d, uint32_t adc, uint32_t flags, int *valid)
{
    if (valid != nullptr) {
        *valid = 1;
    }
    const NewDiode *nd =
        obj != nullptr && d >= 0 && d < TD_DIODE_COUNT ? diode_of(row_of(obj->type_id), d) : nullptr;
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
        // How far the default line's reading of a fuse value is from the temperature that fuse
        // stands for. A lo of 700 on the 692/591 line reads 21.4 degrees, so t25 is -3 and passes;
        // both results must lie in -24..24 after truncation.
        int t25 = int(line(lo) - 25.0), t70 = int(line(hi) - 70.0);
        if ((t25 > -25 && t25 < 25 && t70 > -25 && t70 < 25) || flags == 2) {
            // The cast keeps adc - lo signed; in unsigned arithmetic an adc below lo would wrap.
            // For lo 700, hi 600 and adc 650: -50 * 45 / -100 + 25 = 47.5, returned as 47.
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

// Stores a pair of fuse values per diode in the object, or 0 and 0 when they are unusable, which
// the conversions take as no calibration. A failed read returns at once and keeps the pairs
// already stored.
int td_load_new_calibration(td_object *obj)
{
    const NewRow *row = row_of(obj->type_id);
    if (row == nullptr) {
        return TD_OK;
    }
    // The field runs up to bit 31, so the shift alone isolates it: a fuse_lo_bit of 22 gives 10
    // bits and an all_ones of 0x3ff, 21 gives 11 bits and 0x7ff.
    uint32_t width = 32 - row->fuse_lo_bit, all_ones = (1u << width) - 1;
    for (const NewDiode &nd : row->diodes) {
        if (nd.d25 == 0) {
            continue;
        }
        uint32_t w70 = 0, w25 = 0;
        if (td_cr_read(obj, nd.fuse70, &w70) != TD_OK || td_cr_read(obj, nd.fuse25, &w25) != TD_OK) {
            return TD_CR_ERROR;
        }
        uint32_t hi = w70 >> row->fuse_lo_bit, lo = w25 >> row->fuse_lo_bit;
        // A line needs two points, so one field of only zeros or only ones discards both.
        if (hi == 0 || hi == all_ones || lo == 0 || lo == all_ones) {
            hi = lo = 0;
        }
        const uint32_t *L = row->limits;
        // On Halvor4, lo 692 and hi 591 pass: 658..725, 557..624, and 101 within 90..112. The
        // subtraction is unsigned, but in the rows with limits the lowest accepted lo is above the
        // highest accepted hi, so it can't wrap once it is reached. New limits have to keep that
        // gap.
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
    // Diode 3 may be protected by the value in yu_word and not by the one in its block: on Orvik,
    // and on the other layout while allow_yu is 0. Mode 3 skips this, since the threshold is then
    // reported as 0.
    if (d == 3 && (b.orvik || f.allow_yu == 0) && f.measure_mode != 3) {
        uint32_t w = 0;
        if (td_cr_read(obj, row->yu_word, &w) != TD_OK) {
            return TD_CR_ERROR;
        }
        yu = w & ((1u << row->yu_width) - 1);
        if (yu == 0) {
            td_set_error(
                "YU diode is set for thermal protection from fuse however the protection value is zero.");
            return TD_BAD_CONFIG;
        }
        f.protect_value = yu;
    }
    // Cleared only after the block and YU reads have succeeded, so those failures leave the
    // caller's detail as it was. If the protection word below can't be read, detail is already
    // filled except for protection_state.
    memset(detail, 0, sizeof(*detail));
    detail->index = d;
    detail->powered_up = uint8_t(f.power_up);
    detail->probe = int32_t(f.probe_sel);
    detail->protection_enabled = uint8_t(f.thermal_protect_en);
    // With a probe selected nothing is converted to degrees: the temperature fields stay 0 and
    // ready depends on measure_mode alone.
    if (f.probe_sel != 0) {
        detail->ready = f.measure_mode == 2;
    } else {
        // Mode 2 counts as ready without the done bit, mode 3 needs it. Below 2 no current value
        // is filled in and ready stays 0.
        if (f.measure_mode >= 2) {
            td_fill_conversions(detail, obj, d, f.measure_value);
            detail->ready = f.done != 0 || f.measure_mode == 2;
        }
        detail->threshold = f.measure_mode == 3 ? 0 : to_celsius(obj, d, f.protect_value);
        detail->minimum = to_celsius(obj, d, f.measure_min);
        detail->maximum = to_celsius(obj, d, f.measure_max);
    }
    uint32_t w = 0;
    if (td_cr_read(obj, nd->prot_word, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    // The state is reported only beside a protection value. yu is tested too because with a probe
    // selected the threshold stays 0 even though diode 3 has such a value.
    if (detail->threshold != 0 || yu != 0) {
        detail->protection_state = uint8_t((w >> nd->bit_b) & 1);
    }
    return TD_OK;
}

// Answers 1 or 0, not a TD_ code. The address pointer must not be null; its target is set to all
// ones before the checks, so a refused diode leaves no old value there.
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

namespace
{

int block_bytes(uint32_t type)
{
    static_assert(
        sizeof(td_a2d_block::raw) >= halvor4_a2d_core_SIZE && sizeof(td_a2d_block::raw) >= orvik_a2d_SIZE,
        "an A/D block buffer holds either layout's image");
    const NewRow *row = row_of(type);
    return row == nullptr ? 0 : row->orvik_layout ? 32 : 40;
}

// The refclk source of the first locked PLL of a set, as clock_sel; 0 when none is locked.
int orvik_clock_sel(td_object *obj, const char *lock_format, const char *source_prefix, int plls,
                    uint32_t *sel)
{
    *sel = 0;
    for (int i = 0; i < plls; i++) {
        const cr_address_map_entry *lock =
            cr_address_map_find(obj->device, cr_address_map_format_name(lock_format, 1, i));
        uint32_t locked = 0;
        if (lock == nullptr || cr_address_map_read(obj->device, lock, &locked) != 0) {
            return TD_CR_ERROR;
        }
        if (locked == 0) {
            continue;
        }
        char name[128];
        snprintf(name, sizeof name, "%s%d", source_prefix, i);
        const cr_address_map_entry *src = cr_address_map_find(obj->device, name);
        uint32_t source = 0;
        // Source 0 becomes selector 1, source 1 becomes 5 and other sources 0. The last equals the
        // result when no PLL is locked, so callers can't tell those two cases apart.
        if (src == nullptr || cr_address_map_read(obj->device, src, &source) != 0) {
            return TD_CR_ERROR;
        }
        *sel = source == 0 ? 1 : source == 1 ? 5 : 0;
        return TD_OK;
    }
    return TD_OK;
}

// The inverse of td_adc_to_celsius_new. The window test repeats the one there and has to change
// together with it, or a threshold would be written by one line and read back by the other.
uint32_t protect_raw(const td_object *obj, const NewDiode *nd, int d, float t)
{
    int lo = obj->calib_lo[d], hi = obj->calib_hi[d];
    // The fuses count only where the read would trust them: inside the windows of the default line.
    bool calibrated = lo != 0 && hi != 0 && lo != hi;
    if (calibrated) {
        float k = 45.0f / float(nd->d70 - nd->d25);
        int t25 = int(25.0f - float(nd->d25) * k + float(lo) * k - 25.0f);
        int t70 = int(25.0f - float(nd->d25) * k + float(hi) * k - 70.0f);
        calibrated = t25 > -25 && t25 < 25 && t70 > -25 && t70 < 25;
    }
    if (calibrated) {
        // The fuse line solved for the A/D value: lo 700, hi 600 and t 70 give (-7000 - 15000 +
        // 49000) / 45 = 600, which is hi.
        return uint32_t(int((t * float(hi - lo) - float(hi) * 25.0f + 70.0f * float(lo)) / 45.0f));
    }
    // On the 692/591 line, 105 degrees give 692 + 80 * (-101) / 45 = 512.4, cut to 512.
    return uint32_t(int(float(nd->d25) + (t - 25.0f) * float(nd->d70 - nd->d25) / 45.0f));
}

}  // namespace

int td_a2d_read(mfile *device, uint32_t type, uint32_t address, td_a2d_block *block)
{
    int bytes = block_bytes(type);
    if (bytes == 0) {
        return TD_NOT_SUPPORTED;
    }
    memset(block->raw, 0, sizeof block->raw);
    if (mread4_block_swapped(device, address, block->raw, bytes) != bytes) {
        int err = errno;
        td_set_error("cr read (0x%08x) of %d bytes failed: %s (%d)", address, bytes, strerror(err), err);
        return TD_CR_ERROR;
    }
    return TD_OK;
}

int td_a2d_write(td_object *obj, uint32_t type, uint32_t address, const td_a2d_block *block)
{
    int bytes = block_bytes(type);
    if (bytes == 0) {
        return TD_NOT_SUPPORTED;
    }
    // The swapped write gets a local copy, so the caller's const image keeps its byte order and
    // can be used again.
    uint8_t raw[sizeof block->raw];
    memcpy(raw, block->raw, sizeof raw);
    if (mwrite4_block_swapped(obj->device, address, raw, bytes) != bytes) {
        int err = errno;
        td_set_error("cr write (0x%08x) of %d bytes failed: %s (%d)", address, bytes, strerror(err), err);
        return TD_CR_ERROR;
    }
    return TD_OK;
}

// The 10 ms waits on both sides keep the change apart from the register work before and after it;
// set_threshold and protection_off rely on them and add no wait of their own.
int td_protection_bits(td_object *obj, uint32_t type, int d, uint32_t value)
{
    const NewDiode *nd = diode_of(row_of(type), d);
    if (nd == nullptr) {
        return TD_NOT_SUPPORTED;
    }
    td_sleep_ms(10);
    if (td_write_bits(obj, nd->prot_word, nd->bit_a, 1, value) != TD_OK ||
        td_write_bits(obj, nd->prot_word, nd->bit_b, 1, value) != TD_OK) {
        return TD_CR_ERROR;
    }
    td_sleep_ms(10);
    return TD_OK;
}

int td_new_diode_count(uint32_t type_id)
{
    const NewRow *row = row_of(type_id);
    if (row == nullptr) {
        return TD_NOT_SUPPORTED;
    }
    int n = 0;
    for (const NewDiode &nd : row->diodes) {
        n += nd.d25 != 0;
    }
    return n;
}

namespace
{

// One control operation on one diode of a new-generation row.
struct Control {
    // td_control_new fills this in after its lookups have passed, so the operations use row, nd
    // and address without checking them. Both pointers lead into the static tables.
    td_object *obj;
    const NewRow *row;
    const NewDiode *nd;
    int d;
    uint32_t address;  // the diode's A/D block
};

int write_back(const Control &c, Block &b)
{
    return a2d_write(c.obj, c.address, &b) != TD_OK ? TD_CR_ERROR : TD_OK;
}

int clear_done(const Control &c)
{
    int rc = c.row->orvik_layout ? td_write_bits(c.obj, c.address + 8, 11, 1, 0)
                                 : td_write_bits(c.obj, c.address + 16, 0, 1, 0);
    if (rc == TD_OK) {
        td_sleep_ms(15);
    }
    return rc;
}

int set_threshold(const Control &c, int enable, float celsius)
{
    uint32_t type = c.obj->type_id;
    Block b{};
    // The protection bits go down before the block is read, so the threshold changes with them
    // off. If a later step fails, they stay down.
    if (td_protection_bits(c.obj, type, c.d, 0) != TD_OK || a2d_read(c.obj, c.address, &b) != TD_OK) {
        return TD_CR_ERROR;
    }
    uint32_t raw = protect_raw(c.obj, c.nd, c.d, celsius);
    if (b.orvik) {
        // thermal_protect_en is set whatever enable says; enable only decides whether the
        // protection bits rise again at the end.
        b.o.thermal_protect_en = 1;
        b.o.protect_value = decltype(b.o.protect_value)(raw);
        b.o.measure_mode = 0;
    } else {
        b.h.thermal_protect_en = 1;
        b.h.protect_value = decltype(b.h.protect_value)(raw);
        b.h.measure_mode = 2;
    }
    if (write_back(c, b) != TD_OK) {
        return TD_CR_ERROR;
    }
    // td_read_diode_new may take diode 3's threshold from this word and not from the block, so
    // both get the same raw value.
    if (c.d == 3 && td_write_bits(c.obj, c.row->yu_word, 0, c.row->yu_width, raw) != TD_OK) {
        return TD_CR_ERROR;
    }
    return enable ? td_protection_bits(c.obj, type, c.d, 1) : TD_OK;
}

int protection_off(const Control &c)
{
    Block b{};
    if (td_protection_bits(c.obj, c.obj->type_id, c.d, 0) != TD_OK ||
        a2d_read(c.obj, c.address, &b) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (b.orvik) {
        b.o.thermal_protect_en = 0;
        // Mode 3 makes td_read_diode_new report a threshold of 0 and skip the YU word. The other
        // layout stays in mode 2, where the stored threshold is still reported.
        b.o.measure_mode = 3;
    } else {
        b.h.thermal_protect_en = 0;
        b.h.measure_mode = 2;
    }
    return write_back(c, b);
}

int set_probe(const Control &c, int probe)
{
    Block b{};
    if (a2d_read(c.obj, c.address, &b) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (b.orvik) {
        b.o.probe_sel = decltype(b.o.probe_sel)(probe);
        b.o.dynamic_range = probe != 0 ? 2 : 0;
    } else {
        b.h.probe_sel = decltype(b.h.probe_sel)(probe);
        b.h.dynamic_range = probe != 0 ? 2 : 0;
    }
    return write_back(c, b);
}

// Orvik's clock: the YU diode's is 0; the port and PCI diodes take their first locked PLL's.
int orvik_clock_of(const Control &c, uint32_t *sel)
{
    *sel = 0;
    if (c.d == 12) {
        return orvik_clock_sel(c.obj, "CR_ORVIK->port.physical.serdespll.pll[i].lock",
                               "CR_ORVIK->port.physical.serdespll.serdes_pll_center.refclk_source", 4, sel);
    }
    if (c.d == 13) {
        return orvik_clock_sel(c.obj, "CR_ORVIK->px.pxdp.pxp.serdespll.pll[i].lock",
                               "CR_ORVIK->px.pxdp.pxp.serdespll.serdes_pll_center.refclk_source", 2, sel);
    }
    return c.d == 3 ? TD_OK : TD_NOT_SUPPORTED;
}

void configure_orvik(orvik_a2d &o, uint32_t sel)
{
    o.power_up = 1;
    o.clock_div = 0;
    o.thermal_protect_en = 0;
    o.measure_mode = 2;
    o.clock_sel = decltype(o.clock_sel)(sel);
    o.measure_polarity = 1;
    o.pad_out_sel = 0;
    o.spike_direction = 0;
    o.measure_serdes_probe = 0;
    o.circuit_binary_done = 0;
    o.spike_detect = 0;
    o.protect_polarity = 0;
    o.probe_sel = 0;
    o.dynamic_range = 0;
}

void configure_halvor4(halvor4_a2d_core &h, int d)
{
    h.power_up = 1;
    h.clock_div = 0;
    h.measure_mode = 2;
    h.clock_sel = 1;
    h.measure_polarity = 1;
    h.oscillator_power_up = 0;
    h.a2d_yu_bandgap_startup_powerup = d == 3 ? 1 : 0;
    // With this set on diode 3, td_read_diode_new takes the threshold from the block and no longer
    // from yu_word.
    h.allow_yu_thermal_protection_using_cr = d == 3 ? 1 : 0;
    h.thermal_protect_en = 0;
    h.spike_detect = 0;
    h.stabilization_time = 19;
    h.clk_sel_pll = 3;
    h.circuit_binary_done = 0;
    // The extremes start crossed, the highest at 0 and the lowest at 0x7ff (2047), so no earlier
    // peak is written back by a configure.
    h.measure_max = 0;
    h.measure_min = 0x7ff;
    h.protect_polarity = 0;
    h.probe_sel = 0;
    h.dynamic_range = 0;
}

int configure(const Control &c)
{
    Block b{};
    if (a2d_read(c.obj, c.address, &b) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (b.orvik) {
        uint32_t sel = 0;
        // The clock is looked up before a field changes, and a failure returns without writing, so
        // the block keeps its old configuration.
        int rc = orvik_clock_of(c, &sel);
        if (rc != TD_OK) {
            return rc;
        }
        configure_orvik(b.o, sel);
    } else {
        configure_halvor4(b.h, c.d);
    }
    return write_back(c, b);
}

}  // namespace

int td_control_new(td_object *obj, int d, td_op op, const td_op_args &args)
{
    const NewRow *row = row_of(obj->type_id);
    const NewDiode *nd = diode_of(row, d);
    uint32_t address = 0;
    if (nd == nullptr || td_diode_address(obj, d, &address) == 0) {
        return TD_NOT_SUPPORTED;
    }
    const Control c = {obj, row, nd, d, address};
    switch (op) {
        case td_op::ClearDone:
            return clear_done(c);
        case td_op::SetThreshold:
            return set_threshold(c, args.enable, args.celsius);
        case td_op::ProtectionOff:
            return protection_off(c);
        case td_op::SetProbe:
            return set_probe(c, args.probe);
        case td_op::Configure:
            return configure(c);
        // Neither is offered for this generation. Because the answer is TD_NOT_SUPPORTED, a run
        // over all diodes skips past it and ends in TD_OK.
        case td_op::Restart:
        case td_op::IsBusy:
            break;
    }
    return TD_NOT_SUPPORTED;
}

// Thermal diodes of the old generation in hardware: the A/D words of each diode, per-model
// default lines and fuse calibration, and the conversions between A/D values and degrees.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "device_services/devtype.h"
#include "device_services/thermal.h"
#include "device_services/thermal_internal.h"

namespace
{

// Protection bits A and B of the 11-bit blocks.
const td_old_protection kProtection[] = {
    {.type = DevicePellam, .diode = 2, .word = 0xf0204, .bit_a = 14, .bit_b = 18},
    {.type = DevicePellam, .diode = 3, .word = 0xf0204, .bit_a = 17, .bit_b = 21},
    {.type = DevicePellam, .diode = 5, .word = 0xf0204, .bit_a = 15, .bit_b = 19},
    {.type = DevicePellam, .diode = 7, .word = 0xf0204, .bit_a = 16, .bit_b = 20},
    {.type = DeviceHalvor3, .diode = 2, .word = 0xf0204, .bit_a = 15, .bit_b = 19},
    {.type = DeviceHalvor3, .diode = 12, .word = 0xf0204, .bit_a = 14, .bit_b = 18},
    {.type = DeviceHalvor3Plus, .diode = 2, .word = 0xf0204, .bit_a = 15, .bit_b = 19},
    {.type = DeviceHalvor3Plus, .diode = 12, .word = 0xf0204, .bit_a = 14, .bit_b = 18},
};

// The default lines, degrees from an A/D value and back, per model.
int halvor2_celsius(const td_object *, int d, uint32_t adc)
{
    // Diode 2 has its own line. The int conversion cuts toward zero: for 500, diode 2 gives
    // 382.808 - 256 = 126.808, so 126, and the others give 384.292 - 386 = -1.708, so -1.
    double a = adc;
    return int(d == 2 ? a * -0.512 + 382.808 : a * -0.772 + 384.292);
}

// The way back has its own rounded coefficients, so a round trip is only close. For diode 2, 90
// degrees gives 747.67 - 175.779 = 571.891, so 571, which halvor2_celsius turns into 90.456 and
// cuts to 90.
int halvor2_adc(const td_object *, int d, double t)
{
    return int(d == 2 ? 747.67 - t * 1.9531 : 497.789 - t * 1.2953);
}

int calvex_celsius(const td_object *, int, uint32_t adc)
{
    double a = adc;
    return int(a * -0.515 + 384.6);
}

int calvex_adc(const td_object *, int, double t)
{
    return int(746.8 - t * 1.94);
}

// Pellam's lines are single precision; its YU diode's depends on the revision.
int pellam_celsius(const td_object *obj, int d, uint32_t adc)
{
    // For a value of 1000 on diode 3, a nonzero revision gives 373 - 327.15, so 45, and revision 0
    // gives 373 - 313.80, so 59.
    if (d == 3) {
        return obj->revision != 0 ? int(float(adc) * -0.3271484375f + 373.0f)
                                  : int(float(adc) * -0.3138020932674408f + 373.0f);
    }
    return int(float(adc) * -0.2353515625f + 362.0f);
}

int pellam_adc(const td_object *, int d, double t)
{
    return int(d == 3 ? 1140.67 - t * 3.0581 : 1540.426 - t * 4.255);
}

int halvor3_celsius(const td_object *, int, uint32_t adc)
{
    double a = adc;
    return int(a * -0.2445 + 378.0);
}

int halvor3_adc(const td_object *, int, double t)
{
    return int(1546.0124 - t * 4.09);
}

// Every other type's line.
int other_celsius(const td_object *, int, uint32_t adc)
{
    double a = adc;
    return int(a * -0.7725 + 384.6);
}

int other_adc(const td_object *, int, double t)
{
    return int(497.865 - t * 1.2945);
}

// line_of falls back to this pair for a type that has no row in kModels.
const td_old_line kOtherLine = {.celsius = other_celsius, .adc = other_adc};

// Takes width bits of w from bit lo upward, shifted down to bit 0. The width must stay below 32,
// since a shift by 32 is undefined. For example, bits(0x9d000000, 22, 10) is 0x274, or 628.
uint32_t bits(uint32_t w, unsigned lo, unsigned width)
{
    return (w >> lo) & ((1u << width) - 1);
}

// Drops a calibration that strays too far from the default line. Both points become 0 together,
// which td_adc_to_celsius reads as no calibration, so later conversions use the default line. The
// loader has to store both points before calling this.
void check_plausible(td_object *obj, int d)
{
    if (obj->calib_lo[d] == 0 || obj->calib_hi[d] == 0) {
        return;
    }
    // Flag 1 alone forces the default line here, while the full flag set on the way back prefers
    // the calibration. On Halvor3, 90 degrees becomes 1177. Points lo 1440 and hi 1256 turn that
    // into 89 and are kept, but lo 1440 and hi 1400 turn it into 320 and are cleared.
    int a90 = td_celsius_to_adc(obj, d, 1, 90.0);
    int t = td_adc_to_celsius(obj, d, uint32_t(a90), 0xffffffffu, nullptr);
    if (t - 90 < -25 || t - 90 > 25) {
        obj->calib_lo[d] = obj->calib_hi[d] = 0;
    }
}

// Reads a hi and a lo fuse word for each diode. The three arrays run in parallel, so an entry must
// keep its position in all of them.
int load_pellam(td_object *obj)
{
    const int diodes[] = {2, 3, 5, 7};
    const uint32_t hi_words[] = {0xf060c, 0xf0668, 0xf0614, 0xf061c};
    const uint32_t lo_words[] = {0xf0608, 0xf0664, 0xf0610, 0xf0618};
    for (int i = 0; i < 4; i++) {
        uint32_t hi = 0, lo = 0;
        if (td_cr_read(obj, hi_words[i], &hi) != TD_OK || td_cr_read(obj, lo_words[i], &lo) != TD_OK) {
            return TD_CR_ERROR;
        }
        // The fuse field has 10 bits and is doubled to match the 11-bit A/D scale: 620 is stored
        // as 1240. A zero field leaves the stored point as it was.
        if (bits(hi, 22, 10) != 0) {
            obj->calib_hi[diodes[i]] = uint16_t(bits(hi, 22, 10) * 2);
        }
        if (bits(lo, 22, 10) != 0) {
            obj->calib_lo[diodes[i]] = uint16_t(bits(lo, 22, 10) * 2);
        }
    }
    for (int d : diodes) {
        check_plausible(obj, d);
    }
    return TD_OK;
}

// Reads the fuse pairs of diodes 12 and 2, whose field layout depends on the version in the header
// word. Unlike load_pellam, it also stores zero fields, so an empty fuse overwrites an earlier
// point.
int load_halvor3(td_object *obj)
{
    uint32_t header = 0;
    if (td_cr_read(obj, 0xf0680, &header) != TD_OK) {
        return TD_CR_ERROR;
    }
    uint32_t version = bits(header, 24, 2);
    const struct {
        int diode;
        uint32_t hi, lo;
    } fuses[] = {{12, 0xf0694, 0xf0690}, {2, 0xf068c, 0xf0688}};
    for (const auto &f : fuses) {
        uint32_t words[2] = {};
        if (td_cr_read(obj, f.hi, &words[0]) != TD_OK || td_cr_read(obj, f.lo, &words[1]) != TD_OK) {
            return TD_CR_ERROR;
        }
        uint16_t values[2];
        for (int i = 0; i < 2; i++) {
            // Version 0 holds a full 12-bit value, the others a 10-bit value at half scale.
            // 0x4e800000 in version 0 and 0x9d000000 in the others both give 1256.
            uint32_t v = version == 0 ? bits(words[i], 20, 12) : bits(words[i], 22, 10) * 2;
            values[i] = uint16_t(v == 0x3ff ? 0 : v);
        }
        // Index 0 came from the hi word and index 1 from the lo word, so this order has to follow
        // the reads above.
        obj->calib_hi[f.diode] = values[0];
        obj->calib_lo[f.diode] = values[1];
    }
    check_plausible(obj, 2);
    check_plausible(obj, 12);
    return TD_OK;
}

int load_halvor2(td_object *obj)
{
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    if (td_cr_read(obj, 0xf02d8, &w0) != TD_OK) {
        return TD_CR_ERROR;
    }
    // Version 0 is refused before the value words are read, so the calibration points stay
    // unchanged in that case.
    if (bits(w0, 28, 2) == 0) {
        td_set_error("Invalid fuse version");
        return TD_BAD_CONFIG;
    }
    if (td_cr_read(obj, 0xf02dc, &w1) != TD_OK || td_cr_read(obj, 0xf02e0, &w2) != TD_OK) {
        return TD_CR_ERROR;
    }
    // The first pair of values belongs to diode 0 or diode 1, by bit 23. The other of the two
    // keeps the points it had.
    int d = (w0 & (1u << 23)) ? 0 : 1;
    obj->calib_hi[d] = uint16_t(bits(w1, 20, 9) * 2);
    obj->calib_lo[d] = uint16_t(bits(w1, 0, 10));
    obj->calib_lo[2] = uint16_t(bits(w1, 10, 10));
    // The hi point of diode 2 is split over two words: three low bits, four middle bits and two
    // high bits, doubled at the end like the other hi point. Parts 5, 9 and 2 give 5 + 72 + 256 =
    // 333, stored as 666.
    obj->calib_hi[2] = uint16_t(2 * (bits(w1, 29, 3) | bits(w2, 20, 4) << 3 | bits(w2, 28, 2) << 7));
    return TD_OK;
}

// 10-bit values, a ready bit of their own and the threshold beside the value (Halvor2, CalvexIV).
int read_10bit(td_object *obj, int d, uint32_t base, td_hw_detail *detail)
{
    uint32_t type = obj->type_id;
    uint32_t w = 0, v = 0, th = 0, probe_word = 0;
    if (td_cr_read(obj, base, &w) != TD_OK || td_cr_read(obj, base + 8, &v) != TD_OK ||
        td_cr_read(obj, base + 12, &th) != TD_OK) {
        return TD_CR_ERROR;
    }
    // A short block has no probe word and no extremes. The flag therefore guards the read at base
    // + 24 and ends the function before the reads at base + 16 and base + 20.
    bool short_block = type == DeviceCalvexIV || d == 2;
    if (!short_block && td_cr_read(obj, base + 24, &probe_word) != TD_OK) {
        return TD_CR_ERROR;
    }
    // A nonzero field here means probe mode, where raw values are scaled by a fixed factor instead
    // of going through the diode's degree conversion. The lambda applies the same choice to the
    // threshold and the extremes.
    bool probe = !short_block && bits(probe_word, 3, 5) != 0;
    auto convert = [&](uint32_t x) {
        return probe ? int(x * 0.001342) : td_adc_to_celsius(obj, d, x, TD_READ_FLAGS, nullptr);
    };
    detail->protection_enabled = uint8_t(bits(w, 6, 1));
    detail->powered_up = uint8_t(bits(w, 5, 1));
    uint32_t raw = bits(v, 0, 10);
    if (probe) {
        detail->temperature = convert(raw);
    } else {
        td_fill_conversions(detail, obj, d, raw);
    }
    // This default stands for diode 3 of the types other than Halvor2, which reads no ready word.
    uint32_t ready = 1;
    if (type == DeviceHalvor2) {
        // The table is indexed by the diode number, so a Halvor2 diode has to be 0, 1 or 2 to get
        // here.
        const uint32_t words[] = {0x105c0, 0x10dc0, 0xf3c00};
        if (td_cr_read(obj, words[d], &ready) != TD_OK) {
            return TD_CR_ERROR;
        }
        ready &= 1;
    } else if (d != 3) {
        // The ready bit is bit 10 of the word 16 bytes past a per-diode address, so diode 2 reads
        // 0xf3990 and diode 4 reads 0xb790.
        uint32_t at = d == 2 ? 0xf3980 : d == 4 ? 0xb780 : 0x23780;
        if (td_cr_read(obj, at + 16, &ready) != TD_OK) {
            return TD_CR_ERROR;
        }
        ready = bits(ready, 10, 1);
    }
    detail->ready = int32_t(ready);
    // A diode that is not ready loses its mask bits, while temperature keeps the value computed
    // above.
    if (!ready) {
        detail->mask = 0;
    }
    detail->threshold = convert(bits(th, 0, 10));
    detail->protection_state = uint8_t(bits(th, 10, 1));
    if (short_block) {
        return TD_OK;
    }
    // The maximum comes first in this block. The 11-bit blocks hold the minimum at base + 16 and
    // the maximum at base + 20.
    uint32_t mx = 0, mn = 0;
    if (td_cr_read(obj, base + 16, &mx) != TD_OK || td_cr_read(obj, base + 20, &mn) != TD_OK) {
        return TD_CR_ERROR;
    }
    detail->maximum = convert(bits(mx, 0, 10));
    detail->minimum = convert(bits(mn, 0, 10));
    detail->probe = int32_t(bits(probe_word, 3, 5));
    return TD_OK;
}

// One row per model ties together the block format, the fuse loader and the default line. CalvexIV
// names no loader, so td_load_calibration sends it to td_load_new_calibration. A row without
// yu_word skips the extra read in read_protection_state.
const td_old_model kModels[] = {
    {.type = DeviceHalvor2,
     .blocks = TD_OLD_10BIT,
     .load = load_halvor2,
     .line = {.celsius = halvor2_celsius, .adc = halvor2_adc}},
    {.type = DeviceCalvexIV, .blocks = TD_OLD_10BIT, .line = {.celsius = calvex_celsius, .adc = calvex_adc}},
    {.type = DevicePellam,
     .blocks = TD_OLD_11BIT,
     .load = load_pellam,
     .line = {.celsius = pellam_celsius, .adc = pellam_adc},
     .yu_word = TD_PELLAM_YU_WORD},
    {.type = DeviceHalvor3,
     .blocks = TD_OLD_11BIT,
     .load = load_halvor3,
     .line = {.celsius = halvor3_celsius, .adc = halvor3_adc}},
    {.type = DeviceHalvor3Plus,
     .blocks = TD_OLD_11BIT,
     .load = load_halvor3,
     .line = {.celsius = halvor3_celsius, .adc = halvor3_adc}},
};

const td_old_line &line_of(uint32_t type)
{
    const td_old_model *model = td_old_model_of(type);
    return model != nullptr ? model->line : kOtherLine;
}

// 11-bit values: protect mode in the base word, where the value word holds the threshold.
int read_11bit(td_object *obj, int d, uint32_t base, td_hw_detail *detail)
{
    uint32_t w = 0, v = 0;
    if (td_cr_read(obj, base, &w) != TD_OK || td_cr_read(obj, base + 8, &v) != TD_OK) {
        return TD_CR_ERROR;
    }
    detail->powered_up = uint8_t(w & 1);
    detail->probe = int32_t(bits(w, 4, 4));
    // The bit is inverted: protect mode is on when bit 8 is clear.
    bool protect = (w & (1u << 8)) == 0;
    detail->protection_enabled = protect;
    bool probe = detail->probe != 0;
    auto convert = [&](uint32_t x) {
        return probe ? int(x * 0.001172) : td_adc_to_celsius(obj, d, x, TD_READ_FLAGS, nullptr);
    };
    uint32_t raw = bits(v, 0, 11);
    int value;
    if (probe) {
        value = convert(raw);
    } else {
        td_fill_conversions(detail, obj, d, raw);
        value = detail->temperature;
        // A calibrated result more than 20 degrees from the default line is replaced by the
        // default. With default 60 and fuse 85 the difference is 25, so 60 is reported. value is
        // updated too, because in protect mode it becomes the threshold.
        if ((detail->mask & 2) && abs(detail->default_line - detail->fuse) > 20) {
            value = detail->temperature = detail->default_line;
        }
    }
    // In protect mode the converted value is the threshold, so no temperature is reported and
    // ready stays 0. Otherwise the threshold is 0, which read_protection_state takes as not
    // programmed.
    if (protect) {
        detail->temperature = 0;
        detail->ready = 0;
        detail->threshold = value;
    } else {
        detail->threshold = 0;
        // The ready bit sits directly above the 11 value bits in the same word, so both come from
        // one read.
        detail->ready = int32_t(bits(v, 11, 1));
        if (!detail->ready) {
            detail->mask = 0;
        }
    }
    uint32_t mn = 0, mx = 0;
    if (td_cr_read(obj, base + 16, &mn) != TD_OK || td_cr_read(obj, base + 20, &mx) != TD_OK) {
        return TD_CR_ERROR;
    }
    detail->minimum = convert(bits(mn, 0, 11));
    detail->maximum = convert(bits(mx, 0, 11));
    return TD_OK;
}

// Bit B of an 11-bit block's protection, which only means something once a threshold (or the YU
// protection value) is programmed.
int read_protection_state(td_object *obj, const td_old_model &model, int d, td_hw_detail *detail)
{
    const td_old_protection *prot = td_old_protection_of(obj->type_id, d);
    // A diode without an entry in kProtection is no error; its protection_state keeps the 0 set by
    // td_read_diode_old.
    if (prot == nullptr) {
        return TD_OK;
    }
    uint32_t pw = 0, yu = 0;
    if (td_cr_read(obj, prot->word, &pw) != TD_OK) {
        return TD_CR_ERROR;
    }
    // Only diode 3 of a model with a yu_word reads this extra word. Elsewhere yu stays 0 and the
    // threshold alone decides below.
    if (model.yu_word != 0 && d == 3 && td_cr_read(obj, model.yu_word, &yu) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (detail->threshold != 0 || bits(yu, 0, 11) != 0) {
        detail->protection_state = uint8_t(bits(pw, prot->bit_b, 1));
    }
    return TD_OK;
}

}  // namespace

// Callers test the result for null, which stands for a type without a row.
const td_old_model *td_old_model_of(uint32_t type)
{
    return devtype_row_of(kModels, type);
}

const td_old_protection *td_old_protection_of(uint32_t type_id, int diode)
{
    return td_diode_entry_of(kProtection, type_id, diode);
}

// Converts with the diode's calibration where the flags and stored points allow it, otherwise with
// the default line if flag 1 is set. With neither, it returns 0 and clears *valid, which is how a
// caller tells failure from a real 0 degrees. valid may be null.
int td_adc_to_celsius(const td_object *obj, int d, uint32_t adc, uint32_t flags, int *valid)
{
    if (valid != nullptr) {
        *valid = 1;
    }
    if (obj == nullptr || !td_valid_diode(d)) {
        if (valid != nullptr) {
            *valid = 0;
        }
        return 0;
    }
    int lo = obj->calib_lo[d], hi = obj->calib_hi[d];
    int a = int(adc);
    // Equal calibration points describe no line; they fall back to the defaults.
    if (lo != 0 && hi != 0 && lo != hi) {
        int t;
        if (obj->type_id == DevicePellam && d == 3) {
            t = int((a - lo * 3.0 * 0.25) * 60.0 / (hi - lo) + 25.0);
        } else {
            // lo is the reading at 25 degrees and hi the reading at 70, hence the span of 45. With
            // lo 1440 and hi 1256, a reading of 1348 gives 22.5 + 25 = 47.5, so 47. The mix of
            // single and double precision can decide which whole degree the cut lands on.
            t = int(double(float((a - lo) * 45) / float(hi - lo)) + 25.0);
        }
        if (obj->type_id == DeviceHalvor2) {
            // Above 70 degrees, flags 4 and 8 replace the calibrated slope by the default one,
            // shifted so that hi still reads 70. For diode 2 with hi 600, a reading of 560 gives
            // 70 + 40 * 0.512 = 90.48, so 90.
            if (t > 70 && (flags & 0xc) != 0) {
                float k = d == 2 ? -0.512f : -0.772f, c = d == 2 ? 382.808f : 384.292f;
                t = int((float(a) * k + c) - (float(hi) * k + c - 70.0f));
            }
            // Flag 8 also takes off a correction that grows with the temperature, chosen from t
            // before the subtraction: 90 becomes 87, and 95 becomes 90.
            if (flags & 8) {
                t -= t >= 95 ? 5 : t >= 80 ? 3 : t >= 55 ? 1 : 0;
            }
            // Halvor2 accepts flag 2, 4 or 8 as a request for the calibrated result; the other
            // types accept flag 2 alone.
            if (flags & 0xe) {
                return t;
            }
        } else if (flags & 2) {
            return t;
        }
    }
    if (flags & 1) {
        return line_of(obj->type_id).celsius(obj, d, adc);
    }
    if (valid != nullptr) {
        *valid = 0;
    }
    return 0;
}

// Inverse conversion, with flag 2 for the calibration and flag 1 for the default line. A bad diode
// or unusable flags give 0, with no separate validity result.
int td_celsius_to_adc(const td_object *obj, int d, uint32_t flags, double t)
{
    if (obj == nullptr || !td_valid_diode(d)) {
        return 0;
    }
    int lo = obj->calib_lo[d], hi = obj->calib_hi[d];
    if ((flags & 2) && lo != 0 && hi != 0) {
        // This is lo + (t - 25) * (hi - lo) / 45, multiplied out. With lo 1440 and hi 1256, 70
        // degrees gives 56520 / 45 = 1256, the hi point again.
        return int((t * (hi - lo) - hi * 25.0 + lo * 70.0) / 45.0);
    }
    // With only the hi point known, diode 3 steps away from 70 degrees at 0.3019 degrees per
    // count. For hi 900, 100 degrees gives 900 - 99.37, so 800.
    if ((flags & 2) && obj->type_id == DevicePellam && d == 3 && hi != 0) {
        return int(hi - (t - 70.0) / 0.3019);
    }
    if (!(flags & 1)) {
        return 0;
    }
    return line_of(obj->type_id).adc(obj, d, t);
}

int td_load_calibration(td_object *obj)
{
    const td_old_model *model = td_old_model_of(obj->type_id);
    return model != nullptr && model->load != nullptr ? model->load(obj) : td_load_new_calibration(obj);
}

int td_read_diode_old(td_object *obj, int d, td_hw_detail *detail)
{
    // Address 0 means the type has no such diode; detail is then left untouched.
    uint32_t base = td_old_diode_address(obj->type_id, d);
    if (base == 0) {
        return TD_NOT_SUPPORTED;
    }
    // The block readers skip fields their format lacks, such as the extremes of a short block, and
    // rely on these zeros for them.
    memset(detail, 0, sizeof(*detail));
    detail->index = d;
    const td_old_model *model = td_old_model_of(obj->type_id);
    // A type without a row in kModels is read as a 10-bit block.
    if (model == nullptr || model->blocks != TD_OLD_11BIT) {
        return read_10bit(obj, d, base, detail);
    }
    // The block has to be read first, because read_protection_state looks at detail->threshold.
    int rc = read_11bit(obj, d, base, detail);
    return rc == TD_OK ? read_protection_state(obj, *model, d, detail) : rc;
}

// Works from the raw device handle and type, without a td_object. A failed read returns 0, just
// like a diode outside probe mode, and differs only by the error text it sets.
int td_is_probe_mode(mfile *device, uint32_t type_id, int diode)
{
    uint32_t base = td_old_diode_address(type_id, diode);
    if (base == 0 || type_id == DeviceCalvexIV || (type_id == DeviceHalvor2 && diode == 2)) {
        return 0;
    }
    const td_old_model *model = td_old_model_of(type_id);
    bool short_word = model != nullptr && model->blocks == TD_OLD_11BIT;
    // The probe field is in bits 4 to 7 of the base word for 11-bit blocks and in bits 3 to 7 at
    // base + 24 for the others, as in the two block readers.
    uint32_t addr = short_word ? base : base + 24;
    uint32_t w = 0;
    if (mread4(device, addr, &w) != 4) {
        // errno is saved first, since the calls that build the message may change it.
        int err = errno;
        td_set_error("cr read (0x%08x) failed: %s (%d)", addr, strerror(err), err);
        return 0;
    }
    return short_word ? bits(w, 4, 4) != 0 : bits(w, 3, 5) != 0;
}

#include "device_services/thermal.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "device_services/devtype.h"
#include "device_services/icmd_gorland.h"
#include "device_services/reg_access.h"
#include "device_services/thermal_internal.h"
#include "layouts/common/common_layouts.h"
#include "layouts/gorland/gorland_layouts.h"

char td_last_error[100] = "General error";

void td_set_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(td_last_error, sizeof(td_last_error), fmt, ap);
    va_end(ap);
}

int td_cr_read(td_object *obj, uint32_t addr, uint32_t *value)
{
    if (mread4(obj->device, addr, value) != 4) {
        int err = errno;
        td_set_error("cr read (0x%08x) failed: %s (%d)", addr, strerror(err), err);
        return TD_CR_ERROR;
    }
    return TD_OK;
}

int td_cr_write(td_object *obj, uint32_t addr, uint32_t value)
{
    if (mwrite4(obj->device, addr, value) != 4) {
        int err = errno;
        td_set_error("cr write (0x%08x) failed: %s (%d)", addr, strerror(err), err);
        return TD_CR_ERROR;
    }
    return TD_OK;
}

int td_write_bits(td_object *obj, uint32_t addr, unsigned lo, unsigned width, uint32_t value)
{
    uint32_t w = 0;
    if (td_cr_read(obj, addr, &w) != TD_OK) {
        return TD_CR_ERROR;
    }
    uint32_t m = (width >= 32 ? 0xffffffffu : (1u << width) - 1) << lo;
    return td_cr_write(obj, addr, (w & ~m) | ((value << lo) & m));
}

void td_sleep_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const td_old_protection *td_old_protection_of(uint32_t type_id, int diode)
{
    static const td_old_protection kProtection[] = {
        {10, 2, 0xf0204, 14, 18}, {10, 3, 0xf0204, 17, 21},  {10, 5, 0xf0204, 15, 19},
        {10, 7, 0xf0204, 16, 20}, {11, 2, 0xf0204, 15, 19},  {11, 12, 0xf0204, 14, 18},
        {13, 2, 0xf0204, 15, 19}, {13, 12, 0xf0204, 14, 18},
    };
    for (const td_old_protection &p : kProtection) {
        if (p.type == type_id && p.diode == diode) {
            return &p;
        }
    }
    return nullptr;
}

namespace
{

const char *const kDiodeNames[TD_DIODE_COUNT] = {"ib1",      "ib2",   "tgu",      "yu",   "cluster1",
                                                 "cluster2", "iopl0", "cluster8", "s0pe", "s0pi",
                                                 "s1pe",     "s1pi",  "iop",      "iopx", "iopl1"};
const char *const kFwSensorNames[TD_FW_SENSORS] = {"iopx", "iopl0", "iopl1", "lbf0", "lbf1",
                                                   "lbr0", "lbr1",  "lbl",   "lbm",  "yu"};
const char *const kStatusTexts[] = {"Diode index doesnt exist",
                                    "Device does not support this operation",
                                    "Functionality not implemented",
                                    "Success",
                                    "Invalid argument",
                                    "Cr-space error",
                                    "Fw interface error",
                                    "Fw might not be loaded properly",
                                    "Memory allocation error",
                                    "Bad diode configuration"};

struct DiodeTable {
    uint32_t types[3];
    uint32_t address[TD_DIODE_COUNT];
};

const DiodeTable kTables[] = {
    {{7, 7, 7}, {0x105e0, 0x10de0, 0xf3c30}},
    {{8, 8, 8}, {0, 0, 0xf39b0, 0xf02c0, 0xb7b0, 0, 0x237b0}},
    {{10, 10, 10}, {0, 0, 0, 0xf0080, 0, 0x95a60, 0, 0xc5a60}},
    {{11, 13, 13}, {0, 0, 0xf2660, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14460}},
    {{12, 12, 12}, {0, 0, 0, 0xf0080, 0, 0, 0, 0, 0, 0, 0, 0, 0xd3c60, 0xcb760}},
    {{17, 18, 18}, {0, 0, 0, 0xf1080, 0, 0, 0, 0, 0, 0, 0, 0, 0xd6600, 0x11fa00}},
    {{19, 19, 19}, {0, 0, 0, 0xf1080, 0, 0, 0, 0, 0, 0, 0, 0, 0xd6600, 0x13fa00}},
    {{14, 24, 24}, {0, 0, 0, 0xf1080, 0, 0, 0x246600, 0, 0, 0, 0, 0, 0, 0xc2600, 0x2d6600}},
    {{15, 15, 15}, {0, 0, 0, 0xf1080, 0, 0, 0x266600, 0, 0, 0, 0, 0, 0, 0xc2600, 0x366600}},
};

const DiodeTable *table_of(uint32_t type)
{
    for (const DiodeTable &t : kTables) {
        for (uint32_t id : t.types) {
            if (id == type) {
                return &t;
            }
        }
    }
    return nullptr;
}

#define set_error td_set_error

bool is_new(uint32_t type)
{
    device_type_id t = device_type_id(type);
    return devtype_is_new_adapter(t) || devtype_is_new_switch(t);
}

// A single diode index must name one of the fifteen; anything else is refused, not looked up.
bool valid_diode(int diode)
{
    return diode >= 0 && diode < TD_DIODE_COUNT;
}

// The firmware thermal probe: 0 it answered, 4 the firmware may not be loaded, 3 no interface.
int probe_firmware(td_object *obj)
{
    if (obj->type_id == DeviceOrvik) {
        obj->fw_ok = 1;
        return TD_OK;
    }
    gorland_icmd_thermal_prot_en answer{};
    icmd_cmd_status st = icmd_gorland_thermal_prot_en(obj->device, &answer);
    if (st == ICMD_STATUS_OK || st == ICMD_STATUS_INVALID_OPCODE) {
        obj->fw_ok = obj->type_id != DeviceGorland || answer.val == 0x12345678u ? 1 : 0;
        return TD_OK;
    }
    return st == ICMD_STATUS_UNSUPPORTED_VERSION ? TD_FW_NOT_LOADED : TD_FW_ERROR;
}

void fill_public(td_object *obj, td_diode_record *r)
{
    if (obj->mode == TD_MODE_FW) {
        const td_fw_detail &d = r->detail.fw;
        r->index = d.sensor;
        r->temperature = d.temperature;
        r->maximum = d.maximum;
        r->threshold = d.threshold;
        memcpy(r->name, d.name, sizeof(r->name));
    } else {
        const td_hw_detail &d = r->detail.hw;
        r->index = d.index;
        r->temperature = d.ready && d.probe == 0 ? d.temperature : TD_NO_VALUE;
        r->maximum = d.maximum;
        r->threshold = d.protection_enabled ? d.threshold : TD_NO_VALUE;
        strncpy(r->name, kDiodeNames[d.index], sizeof(r->name));
    }
    r->name_end = 0;
}

// How one kind of listing reads its entries: the diodes of a generation's A/D blocks, or the
// firmware's sensors.
struct RecordReader {
    int (*read)(td_object *obj, int index, td_diode_record *record);
    // Whether a full listing holds the entry at all (null: every index is tried).
    bool (*listed)(const td_object *obj, int index);
    int indexes;            // how many a full listing walks
    int absent;             // the answer that leaves an entry out of the listing
    bool asked_must_exist;  // an entry asked for by index and absent is a failure
    const char *caller;     // named when the records cannot be allocated
};

int read_old_record(td_object *obj, int d, td_diode_record *record)
{
    return td_read_diode_old(obj, d, &record->detail.hw);
}

int read_new_record(td_object *obj, int d, td_diode_record *record)
{
    return td_read_diode_new(obj, d, 0, &record->detail.hw);
}

// A full listing of the new generation holds the diodes with an A/D block; one asked for by
// index without a block is refused by its reader.
bool new_diode_listed(const td_object *obj, int d)
{
    uint32_t address = 0;
    return td_diode_address(obj, d, &address) == 1;
}

const RecordReader kOldDiodes = {read_old_record,  nullptr, TD_DIODE_COUNT,
                                 TD_NOT_SUPPORTED, true,    "td_diode_read"};
const RecordReader kNewDiodes = {read_new_record, new_diode_listed, TD_DIODE_COUNT, TD_NOT_SUPPORTED, true,
                                 "td_diode_read"};
const RecordReader kFwSensors = {td_fw_query_diode, nullptr, TD_FW_SENSORS,
                                 TD_NO_SUCH_DIODE,  false,   "td_fw_read_diodes"};

// Fills obj->records with at most n entries: the one asked for, or every one (TD_ALL_DIODES) in
// index order. On a failed read the records are gone and its code is returned.
int read_records(td_object *obj, const RecordReader &reader, int index, int n, int *count)
{
    free(obj->records);
    obj->records = static_cast<td_diode_record *>(calloc(n > 0 ? size_t(n) : 1, sizeof(td_diode_record)));
    if (obj->records == nullptr) {
        set_error("memory allocation failed in %s", reader.caller);
        return TD_MEM_ERROR;
    }
    bool all = index == TD_ALL_DIODES;
    int first = all ? 0 : index;
    int last = all ? reader.indexes - 1 : index;
    int filled = 0;
    for (int i = first; i <= last && filled < n; i++) {
        if (all && reader.listed != nullptr && !reader.listed(obj, i)) {
            continue;
        }
        int rc = reader.read(obj, i, &obj->records[filled]);
        if (rc == reader.absent && (all || !reader.asked_must_exist)) {
            continue;
        }
        if (rc != TD_OK) {
            free(obj->records);
            obj->records = nullptr;
            return rc;
        }
        filled++;
    }
    *count = filled;
    return TD_OK;
}

td_diode_record *read_old(td_object *obj, int diode, int *count)
{
    int n = td_get_diode_cnt(obj, diode);
    return read_records(obj, kOldDiodes, diode, n, count) == TD_OK ? obj->records : nullptr;
}

}  // namespace

td_diode_record *td_read_diodes_new(td_object *obj, int diode, int *count, int)
{
    if (obj == nullptr || obj->device == nullptr || count == nullptr) {
        return nullptr;
    }
    if (obj->type_id != DeviceOrvik && table_of(obj->type_id) == nullptr) {
        set_error("Device %s does not support reading temperature directly from Hardware.",
                  devtype_get_name(device_type_id(obj->type_id)));
        return nullptr;
    }
    int n = td_get_diode_cnt(obj, diode);
    return read_records(obj, kNewDiodes, diode, n, count) == TD_OK ? obj->records : nullptr;
}

uint32_t td_old_diode_address(uint32_t type_id, int diode)
{
    const DiodeTable *t = table_of(type_id);
    return t != nullptr && valid_diode(diode) ? t->address[diode] : 0;
}

td_object *td_opend(mfile *device, uint32_t requested)
{
    if (device == nullptr) {
        set_error("mfile argument is null (td_opend)");
        return nullptr;
    }
    auto *obj = static_cast<td_object *>(calloc(1, sizeof(td_object)));
    if (obj == nullptr) {
        set_error("memory allocation failure");
        return nullptr;
    }
    device_type_id type = DeviceEndOfTable;
    uint32_t hw = 0;
    if (devtype_detect(device, &type, &hw, &obj->revision) != DEVTYPE_OK) {
        set_error("error identifying device type");
        free(obj);
        return nullptr;
    }
    obj->device = device;
    obj->type_id = type;
    bool fw_capable = is_new(type) && type != DeviceOrvik;
    if (fw_capable) {
        obj->mode = requested <= TD_MODE_AUTO && requested != TD_MODE_HW ? TD_MODE_FW : TD_MODE_HW;
    } else if (requested == TD_MODE_FW) {
        set_error("Device does not support Reading temperature via FW");
        free(obj);
        return nullptr;
    } else {
        obj->mode = TD_MODE_HW;
    }
    obj->fw_ok = 1;
    if (is_new(type)) {
        int rc = probe_firmware(obj);
        if (rc == TD_FW_NOT_LOADED) {
            obj->fw_ok = 0;
            if (requested == TD_MODE_AUTO) {
                obj->mode = TD_MODE_HW;
            }
        } else if (rc == TD_FW_ERROR) {
            free(obj);
            return nullptr;
        }
    }
    if (obj->mode == TD_MODE_HW) {
        td_load_calibration(obj);
    }
    return obj;
}

td_object *td_opend_manual(uint32_t type_id)
{
    if (type_id <= 9) {
        set_error("illegal device type (td_opend_manual)");
        return nullptr;
    }
    auto *obj = static_cast<td_object *>(calloc(1, sizeof(td_object)));
    if (obj == nullptr) {
        set_error("memory allocation failure");
        return nullptr;
    }
    obj->type_id = type_id;
    obj->mode = TD_MODE_NONE;
    return obj;
}

void td_close(td_object **object)
{
    if (object == nullptr || *object == nullptr) {
        return;
    }
    free((*object)->records);
    free(*object);
    *object = nullptr;
}

uint32_t td_get_mode(const td_object *object)
{
    return object != nullptr ? object->mode : 0xffffffffu;
}

uint32_t td_get_fw_ok(const td_object *object)
{
    return object != nullptr ? object->fw_ok : 0xffffffffu;
}

int td_get_diode_cnt(td_object *object, int diode)
{
    if (object == nullptr) {
        set_error("device argument is null (td_get_diode_cnt)");
        return 0;
    }
    uint32_t type = object->type_id;
    if (is_new(type) && object->mode == TD_MODE_HW) {
        if (diode != TD_ALL_DIODES) {
            return 1;
        }
        if (type == 12 || type == 17 || type == 18 || type == 19) {
            return 3;
        }
        if (type == 14 || type == 15 || type == 24) {
            return 4;
        }
        return TD_NOT_SUPPORTED;
    }
    if (diode != TD_ALL_DIODES && (object->mode == TD_MODE_FW || !is_new(type))) {
        return 1;
    }
    if (object->mode == TD_MODE_FW) {
        int count = 0;
        return td_fw_count_diodes(object, &count) == TD_OK ? count : 0;
    }
    const DiodeTable *t = table_of(type);
    int n = 0;
    for (int d = 0; t != nullptr && d < TD_DIODE_COUNT; d++) {
        n += t->address[d] != 0;
    }
    return n;
}

int td_get_diode_cnt_for_type(uint32_t type_id, int diode)
{
    td_object *obj = td_opend_manual(type_id);
    if (obj == nullptr) {
        return 0;
    }
    int n = td_get_diode_cnt(obj, diode);
    td_close(&obj);
    return n;
}

const char *td_get_diode_name(const td_object *, int diode)
{
    if (diode == TD_ALL_DIODES) {
        return "all diodes";
    }
    return valid_diode(diode) ? kDiodeNames[diode] : nullptr;
}

int td_fw_sensor_count()
{
    return TD_FW_SENSORS;
}

const char *td_fw_sensor_name(int sensor)
{
    return sensor >= 0 && sensor < TD_FW_SENSORS ? kFwSensorNames[sensor] : "unkn";
}

const char *td_status_text(int status)
{
    if (status < TD_NO_SUCH_DIODE || status > TD_BAD_CONFIG) {
        return nullptr;
    }
    return kStatusTexts[status + 3];
}

int td_fw_query_diode(td_object *object, int sensor, td_diode_record *record)
{
    if (object == nullptr || object->device == nullptr || sensor < 0 || sensor > 255) {
        return TD_BAD_ARG;
    }
    register_access_gld_mtmp mtmp{};
    mtmp.sensor_index = uint16_t(sensor);
    mtmp.internal_diodes_query = 1;
    int rc = reg_access_mtmp(object->device, 1, &mtmp);
    if (rc == ME_REG_ACCESS_BAD_PARAMETER || rc == ME_REG_ACCESS_RESOURCE_UNAVAILABLE) {
        set_error("Failed to query diode(0x%x), diode does not exist.", unsigned(sensor));
        return TD_NO_SUCH_DIODE;
    }
    if (rc != 0) {
        set_error("Failed to query diode: %s", reg_access_status_text(rc));
        return TD_FW_ERROR;
    }
    if (record != nullptr) {
        td_fw_detail &d = record->detail.fw;
        d.sensor = sensor;
        d.temperature = int32_t(int16_t(mtmp.temperature) * 0.125);
        d.maximum = int32_t(int16_t(mtmp.max_temperture) * 0.125);
        d.threshold_hi = int16_t(mtmp.temperature_threshold_hi);
        d.threshold_lo = int16_t(mtmp.temperature_threshold_lo);
        d.threshold = 130;
        // Each name word holds four characters, the first in its top byte.
        for (int i = 0; i < 4; i++) {
            d.name[i] = char(mtmp.name_hi >> (24 - 8 * i));
            d.name[4 + i] = char(mtmp.name_lo >> (24 - 8 * i));
        }
    }
    return TD_OK;
}

int td_fw_count_diodes(td_object *object, int *count)
{
    int n = 0;
    for (int s = 0; s < TD_FW_SENSORS; s++) {
        int rc = td_fw_query_diode(object, s, nullptr);
        if (rc == TD_NO_SUCH_DIODE) {
            continue;
        }
        if (rc != TD_OK) {
            return rc;
        }
        n++;
    }
    *count = n;
    return TD_OK;
}

int td_fw_read_diodes(td_object *object, int sensor, int *count)
{
    if (count == nullptr || object == nullptr || object->device == nullptr) {
        return TD_BAD_ARG;
    }
    int n = sensor == TD_ALL_DIODES ? TD_FW_SENSORS : 1;
    int rc = read_records(object, kFwSensors, sensor, n, count);
    // A sensor that failed leaves an empty listing; a failed allocation leaves the count alone.
    if (rc != TD_OK && rc != TD_MEM_ERROR) {
        *count = 0;
    }
    return rc;
}

td_diode_record *td_diode_read(td_object *object, int diode, int *count, int)
{
    if (object == nullptr || object->device == nullptr || count == nullptr) {
        set_error("one of the argument is null (td_diode_read)");
        return nullptr;
    }
    if (diode != TD_ALL_DIODES && !valid_diode(diode) && object->mode != TD_MODE_FW) {
        set_error("diode index %d is out of range (td_diode_read)", diode);
        return nullptr;
    }
    td_diode_record *records = nullptr;
    if (object->mode == TD_MODE_FW) {
        if (td_fw_read_diodes(object, diode, count) != TD_OK) {
            return nullptr;
        }
        records = object->records;
    } else if (is_new(object->type_id)) {
        records = td_read_diodes_new(object, diode, count, 0);
        if (records == nullptr) {
            return nullptr;
        }
    } else {
        records = read_old(object, diode, count);
        if (records == nullptr) {
            return nullptr;
        }
    }
    for (int i = 0; i < *count; i++) {
        fill_public(object, &records[i]);
    }
    return records;
}

int td_minmax_reset()
{
    set_error("this feature is currently not implemented (td_minmax_reset)");
    return TD_NOT_IMPLEMENTED;
}

namespace
{

uint32_t bits(uint32_t w, unsigned lo, unsigned width)
{
    return (w >> lo) & ((1u << width) - 1);
}

void check_plausible(td_object *obj, int d)
{
    if (obj->calib_lo[d] == 0 || obj->calib_hi[d] == 0) {
        return;
    }
    int a90 = td_celsius_to_adc(obj, d, 1, 90.0);
    int t = td_adc_to_celsius(obj, d, uint32_t(a90), 0xffffffffu, nullptr);
    if (t - 90 < -25 || t - 90 > 25) {
        obj->calib_lo[d] = obj->calib_hi[d] = 0;
    }
}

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
            uint32_t v = version == 0 ? bits(words[i], 20, 12) : bits(words[i], 22, 10) * 2;
            values[i] = uint16_t(v == 0x3ff ? 0 : v);
        }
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
    if (bits(w0, 28, 2) == 0) {
        set_error("Invalid fuse version");
        return TD_BAD_CONFIG;
    }
    if (td_cr_read(obj, 0xf02dc, &w1) != TD_OK || td_cr_read(obj, 0xf02e0, &w2) != TD_OK) {
        return TD_CR_ERROR;
    }
    int d = (w0 & (1u << 23)) ? 0 : 1;
    obj->calib_hi[d] = uint16_t(bits(w1, 20, 9) * 2);
    obj->calib_lo[d] = uint16_t(bits(w1, 0, 10));
    obj->calib_lo[2] = uint16_t(bits(w1, 10, 10));
    obj->calib_hi[2] = uint16_t(2 * (bits(w1, 29, 3) | bits(w2, 20, 4) << 3 | bits(w2, 28, 2) << 7));
    return TD_OK;
}

int default_line(const td_object *obj, int d, uint32_t adc)
{
    double a = adc;
    switch (obj->type_id) {
        case 7:
            return int(d == 2 ? a * -0.512 + 382.808 : a * -0.772 + 384.292);
        case 8:
            return int(a * -0.515 + 384.6);
        case 10:
            if (d == 3) {
                return obj->revision != 0 ? int(float(adc) * -0.3271484375f + 373.0f)
                                          : int(float(adc) * -0.3138020932674408f + 373.0f);
            }
            return int(float(adc) * -0.2353515625f + 362.0f);
        case 11:
        case 13:
            return int(a * -0.2445 + 378.0);
    }
    return int(a * -0.7725 + 384.6);
}

// Types 7 and 8: 10-bit values, a ready bit of their own and the threshold beside the value.
int read_10bit(td_object *obj, int d, uint32_t base, td_hw_detail *detail)
{
    uint32_t type = obj->type_id;
    uint32_t w = 0, v = 0, th = 0, probe_word = 0;
    if (td_cr_read(obj, base, &w) != TD_OK || td_cr_read(obj, base + 8, &v) != TD_OK ||
        td_cr_read(obj, base + 12, &th) != TD_OK) {
        return TD_CR_ERROR;
    }
    bool short_block = type == 8 || d == 2;
    if (!short_block && td_cr_read(obj, base + 24, &probe_word) != TD_OK) {
        return TD_CR_ERROR;
    }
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
    uint32_t ready = 1;
    if (type == 7) {
        const uint32_t words[] = {0x105c0, 0x10dc0, 0xf3c00};
        if (td_cr_read(obj, words[d], &ready) != TD_OK) {
            return TD_CR_ERROR;
        }
        ready &= 1;
    } else if (d != 3) {
        uint32_t at = d == 2 ? 0xf3980 : d == 4 ? 0xb780 : 0x23780;
        if (td_cr_read(obj, at + 16, &ready) != TD_OK) {
            return TD_CR_ERROR;
        }
        ready = bits(ready, 10, 1);
    }
    detail->ready = int32_t(ready);
    if (!ready) {
        detail->mask = 0;
    }
    detail->threshold = convert(bits(th, 0, 10));
    detail->protection_state = uint8_t(bits(th, 10, 1));
    if (short_block) {
        return TD_OK;
    }
    uint32_t mx = 0, mn = 0;
    if (td_cr_read(obj, base + 16, &mx) != TD_OK || td_cr_read(obj, base + 20, &mn) != TD_OK) {
        return TD_CR_ERROR;
    }
    detail->maximum = convert(bits(mx, 0, 10));
    detail->minimum = convert(bits(mn, 0, 10));
    detail->probe = int32_t(bits(probe_word, 3, 5));
    return TD_OK;
}

}  // namespace

int td_adc_to_celsius(const td_object *obj, int d, uint32_t adc, uint32_t flags, int *valid)
{
    if (valid != nullptr) {
        *valid = 1;
    }
    if (obj == nullptr || !valid_diode(d)) {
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
            t = int(double(float((a - lo) * 45) / float(hi - lo)) + 25.0);
        }
        if (obj->type_id == DeviceHalvor2) {
            if (t > 70 && (flags & 0xc) != 0) {
                float k = d == 2 ? -0.512f : -0.772f, c = d == 2 ? 382.808f : 384.292f;
                t = int((float(a) * k + c) - (float(hi) * k + c - 70.0f));
            }
            if (flags & 8) {
                t -= t >= 95 ? 5 : t >= 80 ? 3 : t >= 55 ? 1 : 0;
            }
            if (flags & 0xe) {
                return t;
            }
        } else if (flags & 2) {
            return t;
        }
    }
    if (flags & 1) {
        return default_line(obj, d, adc);
    }
    if (valid != nullptr) {
        *valid = 0;
    }
    return 0;
}

int td_celsius_to_adc(const td_object *obj, int d, uint32_t flags, double t)
{
    if (obj == nullptr || !valid_diode(d)) {
        return 0;
    }
    int lo = obj->calib_lo[d], hi = obj->calib_hi[d];
    if ((flags & 2) && lo != 0 && hi != 0) {
        return int((t * (hi - lo) - hi * 25.0 + lo * 70.0) / 45.0);
    }
    if ((flags & 2) && obj->type_id == DevicePellam && d == 3 && hi != 0) {
        return int(hi - (t - 70.0) / 0.3019);
    }
    if (!(flags & 1)) {
        return 0;
    }
    switch (obj->type_id) {
        case 7:
            return int(d == 2 ? 747.67 - t * 1.9531 : 497.789 - t * 1.2953);
        case 8:
            return int(746.8 - t * 1.94);
        case 10:
            return int(d == 3 ? 1140.67 - t * 3.0581 : 1540.426 - t * 4.255);
        case 11:
        case 13:
            return int(1546.0124 - t * 4.09);
    }
    return int(497.865 - t * 1.2945);
}

void td_fill_conversions(td_hw_detail *detail, const td_object *obj, int d, uint32_t adc)
{
    auto convert = is_new(obj->type_id) ? td_adc_to_celsius_new : td_adc_to_celsius;
    int valid = 0;
    detail->temperature = convert(obj, d, adc, TD_READ_FLAGS, &valid);
    detail->ready = valid;
    detail->mask = 0;
    const struct {
        uint32_t flags;
        int32_t td_hw_detail::*field;
    } conversions[] = {{8, &td_hw_detail::offset_steps},
                       {2, &td_hw_detail::fuse},
                       {1, &td_hw_detail::default_line},
                       {4, &td_hw_detail::high_range}};
    for (const auto &c : conversions) {
        detail->*c.field = convert(obj, d, adc, c.flags, &valid);
        if (valid) {
            detail->mask |= int32_t(c.flags);
        }
    }
    detail->calibrated = uint8_t(detail->mask & 2);
}

int td_load_calibration(td_object *obj)
{
    switch (obj->type_id) {
        case 7:
            return load_halvor2(obj);
        case 10:
            return load_pellam(obj);
        case 11:
        case 13:
            return load_halvor3(obj);
    }
    return td_load_new_calibration(obj);
}

int td_read_diode_old(td_object *obj, int d, td_hw_detail *detail)
{
    uint32_t base = td_old_diode_address(obj->type_id, d);
    if (base == 0) {
        return TD_NOT_SUPPORTED;
    }
    memset(detail, 0, sizeof(*detail));
    detail->index = d;
    uint32_t type = obj->type_id;
    uint32_t w = 0, v = 0;
    if (type != 10 && type != 11 && type != 13) {
        return read_10bit(obj, d, base, detail);
    }
    if (td_cr_read(obj, base, &w) != TD_OK || td_cr_read(obj, base + 8, &v) != TD_OK) {
        return TD_CR_ERROR;
    }
    detail->powered_up = uint8_t(w & 1);
    detail->probe = int32_t(bits(w, 4, 4));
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
        if ((detail->mask & 2) && abs(detail->default_line - detail->fuse) > 20) {
            value = detail->temperature = detail->default_line;
        }
    }
    if (protect) {
        detail->temperature = 0;
        detail->ready = 0;
        detail->threshold = value;
    } else {
        detail->threshold = 0;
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
    const td_old_protection *prot = td_old_protection_of(type, d);
    if (prot == nullptr) {
        return TD_OK;
    }
    uint32_t pw = 0, yu = 0;
    if (td_cr_read(obj, prot->word, &pw) != TD_OK) {
        return TD_CR_ERROR;
    }
    if (type == 10 && d == 3 && td_cr_read(obj, TD_PELLAM_YU_WORD, &yu) != TD_OK) {
        return TD_CR_ERROR;
    }
    // The bit only means something once a threshold (or the YU protection value) is programmed.
    if (detail->threshold != 0 || bits(yu, 0, 11) != 0) {
        detail->protection_state = uint8_t(bits(pw, prot->bit_b, 1));
    }
    return TD_OK;
}

int td_is_probe_mode(mfile *device, uint32_t type_id, int diode)
{
    uint32_t base = td_old_diode_address(type_id, diode);
    if (base == 0 || type_id == 8 || (type_id == 7 && diode == 2)) {
        return 0;
    }
    bool short_word = type_id == 10 || type_id == 11 || type_id == 13;
    uint32_t addr = short_word ? base : base + 24;
    uint32_t w = 0;
    if (mread4(device, addr, &w) != 4) {
        int err = errno;
        set_error("cr read (0x%08x) failed: %s (%d)", addr, strerror(err), err);
        return 0;
    }
    return short_word ? bits(w, 4, 4) != 0 : bits(w, 3, 5) != 0;
}

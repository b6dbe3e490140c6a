// The thermal diode library: objects and their modes, the diode sets of each model, the
// firmware's sensors, and the listings read from either.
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

// The A/D block of each diode a model has.
struct DiodeBlock {
    int diode;
    uint32_t address;  // 0: none
};
using DiodeBlocks = DiodeBlock[4];

struct DiodeTable {
    device_type_id type;
    const DiodeBlock *blocks;  // a DiodeBlocks
};

constexpr DiodeBlocks kHalvor2Diodes = {{0, 0x105e0}, {1, 0x10de0}, {2, 0xf3c30}};
constexpr DiodeBlocks kCalvexDiodes = {{2, 0xf39b0}, {3, 0xf02c0}, {4, 0xb7b0}, {6, 0x237b0}};
constexpr DiodeBlocks kPellamDiodes = {{3, 0xf0080}, {5, 0x95a60}, {7, 0xc5a60}};
constexpr DiodeBlocks kHalvor3Diodes = {{2, 0xf2660}, {12, 0x14460}};
constexpr DiodeBlocks kOrvikDiodes = {{3, 0xf0080}, {12, 0xd3c60}, {13, 0xcb760}};
constexpr DiodeBlocks kHalvor4Diodes = {{3, 0xf1080}, {12, 0xd6600}, {13, 0x11fa00}};
constexpr DiodeBlocks kHalvor5Diodes = {{3, 0xf1080}, {12, 0xd6600}, {13, 0x13fa00}};
constexpr DiodeBlocks kGorlandDiodes = {{3, 0xf1080}, {6, 0x246600}, {13, 0xc2600}, {14, 0x2d6600}};
constexpr DiodeBlocks kMarlowDiodes = {{3, 0xf1080}, {6, 0x266600}, {13, 0xc2600}, {14, 0x366600}};

const DiodeTable kTables[] = {
    {.type = DeviceHalvor2, .blocks = kHalvor2Diodes},
    {.type = DeviceCalvexIV, .blocks = kCalvexDiodes},
    {.type = DevicePellam, .blocks = kPellamDiodes},
    {.type = DeviceHalvor3, .blocks = kHalvor3Diodes},
    {.type = DeviceHalvor3Plus, .blocks = kHalvor3Diodes},
    {.type = DeviceOrvik, .blocks = kOrvikDiodes},
    {.type = DeviceHalvor4, .blocks = kHalvor4Diodes},
    {.type = DeviceHalvor4LE, .blocks = kHalvor4Diodes},
    {.type = DeviceHalvor5, .blocks = kHalvor5Diodes},
    {.type = DeviceGorland, .blocks = kGorlandDiodes},
    {.type = DeviceGorland2, .blocks = kGorlandDiodes},
    {.type = DeviceMarlow, .blocks = kMarlowDiodes},
};

const DiodeTable *table_of(uint32_t type)
{
    return devtype_row_of(kTables, type);
}

bool is_new(uint32_t type)
{
    device_type_id t = device_type_id(type);
    return devtype_is_new_adapter(t) || devtype_is_new_switch(t);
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
        td_set_error("memory allocation failed in %s", reader.caller);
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
        td_set_error("Device %s does not support reading temperature directly from Hardware.",
                     devtype_get_name(device_type_id(obj->type_id)));
        return nullptr;
    }
    int n = td_get_diode_cnt(obj, diode);
    return read_records(obj, kNewDiodes, diode, n, count) == TD_OK ? obj->records : nullptr;
}

uint32_t td_old_diode_address(uint32_t type_id, int diode)
{
    const DiodeTable *t = table_of(type_id);
    for (int i = 0; t != nullptr && td_valid_diode(diode) && i < 4; i++) {
        if (t->blocks[i].address != 0 && t->blocks[i].diode == diode) {
            return t->blocks[i].address;
        }
    }
    return 0;
}

td_object *td_opend(mfile *device, uint32_t requested)
{
    if (device == nullptr) {
        td_set_error("mfile argument is null (td_opend)");
        return nullptr;
    }
    auto *obj = static_cast<td_object *>(calloc(1, sizeof(td_object)));
    if (obj == nullptr) {
        td_set_error("memory allocation failure");
        return nullptr;
    }
    device_type_id type = DeviceEndOfTable;
    uint32_t hw = 0;
    if (devtype_detect(device, &type, &hw, &obj->revision) != DEVTYPE_OK) {
        td_set_error("error identifying device type");
        free(obj);
        return nullptr;
    }
    obj->device = device;
    obj->type_id = type;
    bool fw_capable = is_new(type) && type != DeviceOrvik;
    if (fw_capable) {
        obj->mode = requested <= TD_MODE_AUTO && requested != TD_MODE_HW ? TD_MODE_FW : TD_MODE_HW;
    } else if (requested == TD_MODE_FW) {
        td_set_error("Device does not support Reading temperature via FW");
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
    // The ids below Pellam's, Halvor2's and CalvexIV's among them, are refused.
    if (type_id < uint32_t(DevicePellam)) {
        td_set_error("illegal device type (td_opend_manual)");
        return nullptr;
    }
    auto *obj = static_cast<td_object *>(calloc(1, sizeof(td_object)));
    if (obj == nullptr) {
        td_set_error("memory allocation failure");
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
        td_set_error("device argument is null (td_get_diode_cnt)");
        return 0;
    }
    uint32_t type = object->type_id;
    if (is_new(type) && object->mode == TD_MODE_HW) {
        return diode != TD_ALL_DIODES ? 1 : td_new_diode_count(type);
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
    for (int i = 0; t != nullptr && i < 4; i++) {
        n += t->blocks[i].address != 0;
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
    return td_valid_diode(diode) ? kDiodeNames[diode] : nullptr;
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
        td_set_error("Failed to query diode(0x%x), diode does not exist.", unsigned(sensor));
        return TD_NO_SUCH_DIODE;
    }
    if (rc != 0) {
        td_set_error("Failed to query diode: %s", reg_access_status_text(rc));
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
        td_set_error("one of the argument is null (td_diode_read)");
        return nullptr;
    }
    if (diode != TD_ALL_DIODES && !td_valid_diode(diode) && object->mode != TD_MODE_FW) {
        td_set_error("diode index %d is out of range (td_diode_read)", diode);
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
    td_set_error("this feature is currently not implemented (td_minmax_reset)");
    return TD_NOT_IMPLEMENTED;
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

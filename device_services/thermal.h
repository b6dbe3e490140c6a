// Thermal diodes: on-die temperature sensors read from the firmware (MTMP, FW mode) or from
// their A/D blocks in cr-space (HW mode), with the A/D values converted through per-diode
// calibration or per-type default lines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_access/vdra.h"

enum td_status {
    TD_NO_SUCH_DIODE = -3,
    TD_NOT_SUPPORTED = -2,
    TD_NOT_IMPLEMENTED = -1,
    TD_OK = 0,
    TD_BAD_ARG = 1,
    TD_CR_ERROR = 2,
    TD_FW_ERROR = 3,
    TD_FW_NOT_LOADED = 4,
    TD_MEM_ERROR = 5,
    TD_BAD_CONFIG = 6,
};

enum td_mode : uint32_t {
    TD_MODE_DEFAULT = 0,
    TD_MODE_FW = 1,
    TD_MODE_HW = 2,
    TD_MODE_AUTO = 3,
    TD_MODE_NONE = 0xffffffffu,
};

constexpr int TD_DIODE_COUNT = 15;
constexpr int TD_ALL_DIODES = -1;
constexpr int TD_FW_SENSORS = 10;
constexpr int TD_NO_VALUE = -1000;
// Every conversion method but the Halvor2 offset steps.
constexpr uint32_t TD_READ_FLAGS = 0xfffffff7u;

struct td_hw_detail {
    int32_t index, ready, temperature, maximum, minimum, threshold;
    uint8_t protection_enabled, protection_state, powered_up, calibrated;
    int32_t spare, probe;
    int32_t default_line, fuse, high_range, offset_steps, mask;
};

struct td_fw_detail {
    int32_t sensor, temperature, maximum, threshold_hi, threshold_lo, threshold;
    char name[8];
};

struct td_diode_record {
    int32_t index;
    int32_t temperature;
    int32_t maximum;
    int32_t threshold;
    char name[8];
    uint8_t name_end;
    union {
        td_hw_detail hw;
        td_fw_detail fw;
    } detail;
};

struct td_object {
    mfile *device;  // not owned
    uint32_t type_id;
    uint32_t revision;
    uint32_t mode;
    uint32_t fw_ok;
    uint16_t calib_lo[TD_DIODE_COUNT];
    uint16_t calib_hi[TD_DIODE_COUNT];
    td_diode_record *records;
};

// The library's last failure, process-wide.
extern char td_last_error[100];

td_object *td_opend(mfile *device, uint32_t requested_mode);
td_object *td_opend_manual(uint32_t type_id);
void td_close(td_object **object);
uint32_t td_get_mode(const td_object *object);
uint32_t td_get_fw_ok(const td_object *object);
int td_get_diode_cnt(td_object *object, int diode);
int td_get_diode_cnt_for_type(uint32_t type_id, int diode);
// Null for an index outside -1..14.
const char *td_get_diode_name(const td_object *object, int diode);
int td_fw_sensor_count();
const char *td_fw_sensor_name(int sensor);
// Null for a code outside -3..6.
const char *td_status_text(int status);
td_diode_record *td_diode_read(td_object *object, int diode, int *count, int flag);
// The new generation's hardware listing: every diode with an A/D block, or the one asked for.
td_diode_record *td_read_diodes_new(td_object *object, int diode, int *count, int flag);
int td_fw_read_diodes(td_object *object, int sensor, int *count);
int td_fw_query_diode(td_object *object, int sensor, td_diode_record *record);
int td_fw_count_diodes(td_object *object, int *count);
int td_minmax_reset();
int td_not_implemented();

// Control of a diode's A/D block, or of every diode with TD_ALL_DIODES (stopping at the first
// failure other than "not supported").
int td_diode_clear_done(td_object *object, int diode);
int td_diode_restart(td_object *object, int diode);
int td_diode_set_threshold(td_object *object, int diode, int enable, float celsius);
int td_diode_protection_off(td_object *object, int diode);
int td_diode_set_probe(td_object *object, int diode, int probe);
int td_diode_configure(td_object *object, int diode);
// 1 while the diode still measures, 0 when done.
int td_diode_is_busy(td_object *object, int diode);

// Old-generation A/D conversions; `valid` (optional) says whether a permitted method applied.
int td_adc_to_celsius(const td_object *object, int diode, uint32_t adc, uint32_t flags, int *valid);
int td_celsius_to_adc(const td_object *object, int diode, uint32_t flags, double celsius);
void td_fill_conversions(td_hw_detail *detail, const td_object *object, int diode, uint32_t adc);
int td_load_calibration(td_object *object);
int td_read_diode_old(td_object *object, int diode, td_hw_detail *detail);
// 1 when the diode's A/D block measures a voltage probe instead of the diode.
int td_is_probe_mode(mfile *device, uint32_t type_id, int diode);
// 1 and the block address when the new-generation diode has an A/D block, else 0 and 0xffffffff.
int td_diode_address(const td_object *object, int diode, uint32_t *address);
// A new-generation A/D block as the device holds it: 32 bytes on Orvik, else 40, in a buffer as
// large as the family layout's image so that packing never runs past it.
struct td_a2d_block {
    uint8_t raw[64];
};
int td_a2d_read(mfile *device, uint32_t type_id, uint32_t address, td_a2d_block *block);
int td_a2d_write(td_object *object, uint32_t type_id, uint32_t address, const td_a2d_block *block);
// The old-generation A/D block address of a diode on a type, 0 when it has none.
uint32_t td_old_diode_address(uint32_t type_id, int diode);

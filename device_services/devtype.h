// The device-type table and device identification: what kind of device an open handle is,
// and the family predicates that the rest of the system uses to choose code paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device_access/vdra.h"

// The program's own device type numbers (ids 23, 26 and 42 have no row).
enum device_type_id : uint32_t {
    DeviceCalvexIV = 8,
    DevicePellam = 10,
    DeviceHalvor2 = 7,
    DeviceHalvor3 = 11,
    DeviceOrvik = 12,
    DeviceHalvor3Plus = 13,
    DeviceGorland = 14,
    DeviceMarlow = 15,
    DeviceDravon = 16,
    DeviceHalvor4 = 17,
    DeviceHalvor4LE = 18,
    DeviceHalvor5 = 19,
    DeviceHalvor6 = 20,
    DeviceSevrin = 21,
    DeviceSevrin2 = 22,
    DeviceGorland2 = 24,
    DeviceFpgaKeldar = 25,
    DeviceCableQSFP = 27,
    DeviceCableQSFPaging = 28,
    DeviceCableSFP = 29,
    DeviceCableSFP51 = 30,
    DeviceCableSFP51Paging = 31,
    DeviceOstrel = 32,
    DeviceVandrake = 33,
    DeviceTobrin = 34,
    DeviceMarlow2 = 35,
    DeviceDummy = 36,
    DeviceUnknown = 37,
    DeviceHalvor6VE = 38,
    DeviceHalvor6LE = 39,
    DeviceHalvor7 = 40,
    DeviceMarlow3 = 41,
    DeviceUnlisted42 = 42, /* no row; the monitoring context knows it as a device without features */
    DeviceTeylaGearBox = 43,
    DeviceTeylaGearBoxManager = 44,
    DeviceEndOfTable = 0xffffffffu, /* also the "no such device" type that detection reports */
};

enum device_type_class : uint32_t {
    DeviceClassAdapter = 0,
    DeviceClassSwitch = 1,
    DeviceClass2 = 2, /* no row uses it */
    DeviceClassCableQSFP = 3,
    DeviceClassCableSFP = 4,
    DeviceClassRetimer = 5,
    DeviceClassGearbox = 6,
    DeviceClassUnknown = 0xffffffffu,
};

#define DEVTYPE_ANY_REVISION 0xffffffffu

typedef struct device_type_row {
    device_type_id type;
    uint16_t hw_dev_id;
    uint32_t revision; /* DEVTYPE_ANY_REVISION for any */
    const char *name;
    int32_t port_count; /* -1 for none */
    device_type_class device_class;
} device_type_row;

/* Searched in row order, first match wins; ends with a DeviceEndOfTable row. */
extern const device_type_row device_type_table[];

/* Result codes of the identification. */
enum devtype_status {
    DEVTYPE_OK = 0,
    DEVTYPE_ACCESS_FAILED = 1, /* a device read failed, or an unknown cable chip id */
    DEVTYPE_NOT_FOUND = 41,    /* no row for the hardware id and revision */
};

int devtype_detect(mfile *mf, device_type_id *type, uint32_t *hw_dev_id, uint32_t *hw_revision);
int devtype_lookup(uint32_t hw_dev_id, uint32_t hw_revision, device_type_id *type);
int devtype_cable_class(uint8_t identifier);
int devtype_is_livefish(mfile *mf);

const char *devtype_get_name(device_type_id type);
device_type_id devtype_get_by_name(const char *name);
int devtype_get_port_count(device_type_id type);
uint16_t devtype_get_hw_id(device_type_id type);
uint32_t devtype_get_revision(device_type_id type);

int devtype_is_known(device_type_id type);
int devtype_is_adapter(device_type_id type);
int devtype_is_switch(device_type_id type);
int devtype_is_cable(device_type_id type);
int devtype_is_class_2(device_type_id type);
int devtype_is_old_adapter(device_type_id type);
int devtype_is_new_adapter(device_type_id type);
int devtype_is_new_adapter_or_fpga(device_type_id type);
int devtype_is_halvor6_or_later_adapter(device_type_id type);
int devtype_is_dravon_or_later_switch(device_type_id type);
int devtype_is_new_switch(device_type_id type);
int devtype_is_newest_switch(device_type_id type);
int devtype_is_fpga(device_type_id type);
int devtype_is_orvik(device_type_id type);
int devtype_is_pellam(device_type_id type);

/* The row of a type in a table keyed by the models' names (a `type` member), or null. */
template <typename Row, size_t N>
const Row *devtype_row_of(const Row (&rows)[N], uint32_t type)
{
    for (const Row &row : rows) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

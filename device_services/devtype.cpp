#include "device_services/devtype.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_access/mreg_access.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"
#include "wire/dev_hw_ids.h"

#define ANY DEVTYPE_ANY_REVISION

const device_type_row device_type_table[] = {
    {DeviceCalvexIV, HW_ID_CALVEX4, ANY, "CalvexIV", 36, DeviceClassSwitch},
    {DevicePellam, HW_ID_PELLAM, ANY, "Pellam", 64, DeviceClassSwitch},
    {DeviceHalvor2, HW_ID_HALVOR2, HW_REV_HALVOR2, "Halvor2", 2, DeviceClassAdapter},
    {DeviceHalvor3, HW_ID_HALVOR3, ANY, "Halvor3", 2, DeviceClassAdapter},
    {DeviceOrvik, HW_ID_ORVIK, ANY, "Orvik", 2, DeviceClassAdapter},
    {DeviceHalvor3Plus, HW_ID_HALVOR3PLUS, ANY, "Halvor3Plus", 2, DeviceClassAdapter},
    {DeviceGorland, HW_ID_GORLAND, ANY, "Gorland", 36, DeviceClassSwitch},
    {DeviceMarlow, HW_ID_MARLOW, ANY, "Marlow", 64, DeviceClassSwitch},
    {DeviceHalvor4, HW_ID_HALVOR4, ANY, "Halvor4", 2, DeviceClassAdapter},
    {DeviceHalvor4LE, HW_ID_HALVOR4LE, ANY, "Halvor4LE", 2, DeviceClassAdapter},
    {DeviceHalvor5, HW_ID_HALVOR5, ANY, "Halvor5", 2, DeviceClassAdapter},
    {DeviceHalvor6, HW_ID_HALVOR6, ANY, "Halvor6", 2, DeviceClassAdapter},
    {DeviceHalvor6VE, HW_ID_HALVOR6VE, ANY, "Halvor6VE", 2, DeviceClassAdapter},
    {DeviceHalvor6LE, HW_ID_HALVOR6LE, ANY, "Halvor6LE", 2, DeviceClassAdapter},
    {DeviceHalvor7, HW_ID_HALVOR7, ANY, "Halvor7", 4, DeviceClassAdapter},
    {DeviceSevrin, HW_ID_SEVRIN, ANY, "Sevrin", 2, DeviceClassAdapter},
    {DeviceSevrin2, HW_ID_SEVRIN2, ANY, "Sevrin2", 2, DeviceClassAdapter},
    {DeviceFpgaKeldar, HW_ID_FPGA_KELDAR, ANY, "FPGA_KELDAR", 2, DeviceClassAdapter},
    {DeviceGorland2, HW_ID_GORLAND2, ANY, "Gorland2", 36, DeviceClassSwitch},
    {DeviceCableQSFP, 0x0d, 0, "CableQSFP", -1, DeviceClassCableQSFP},
    {DeviceCableQSFPaging, 0x11, 0xab, "CableQSFPaging", -1, DeviceClassCableQSFP},
    {DeviceCableSFP, 0x03, 1, "CableSFP", -1, DeviceClassCableSFP},
    {DeviceCableSFP51, 0x03, 1, "CableSFP51", -1, DeviceClassCableSFP},
    {DeviceCableSFP51Paging, 0x03, 1, "CableSFP51Paging", -1, DeviceClassCableSFP},
    {DeviceMarlow2, HW_ID_MARLOW2, ANY, "Marlow2", 128, DeviceClassSwitch},
    {DeviceDummy, HW_ID_DUMMY, ANY, "DummyDevice", 2, DeviceClassAdapter},
    {DeviceDravon, HW_ID_DRAVON, ANY, "Dravon", 80, DeviceClassSwitch},
    {DeviceOstrel, HW_ID_OSTREL, ANY, "Ostrel", -1, DeviceClassRetimer},
    {DeviceVandrake, HW_ID_VANDRAKE, ANY, "Vandrake", -1, DeviceClassRetimer},
    {DeviceTobrin, HW_ID_TOBRIN, ANY, "Tobrin", -1, DeviceClassRetimer},
    {DeviceUnknown, HW_ID_UNKNOWN, HW_REV_UNKNOWN, "Unknown Device", -1, DeviceClassUnknown},
    {DeviceMarlow3, HW_ID_MARLOW3, ANY, "Marlow3", 128, DeviceClassSwitch},
    {DeviceTeylaGearBox, HW_ID_TEYLA_GEARBOX, ANY, "Teylae GearBox", 128, DeviceClassGearbox},
    {DeviceTeylaGearBoxManager, HW_ID_TEYLA_GEARBOX_MGR, ANY, "Teyla GearBox Managaer", -1,
     DeviceClassGearbox},
    {DeviceEndOfTable, 0, 0, "Unknown Device", -1, DeviceClassUnknown},
};

#undef ANY

namespace
{

// The row of a type id; the terminator row answers for an id without one.
const device_type_row *row_of(device_type_id type)
{
    const device_type_row *row = device_type_table;
    while (row->type != DeviceEndOfTable && row->type != type) {
        row++;
    }
    return row;
}

}  // namespace

int devtype_lookup(uint32_t hw_dev_id, uint32_t hw_revision, device_type_id *type)
{
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        if (row->hw_dev_id == hw_dev_id &&
            (row->revision == DEVTYPE_ANY_REVISION || row->revision == hw_revision)) {
            *type = row->type;
            return DEVTYPE_OK;
        }
    }
    *type = DeviceEndOfTable;
    return DEVTYPE_NOT_FOUND;
}

int devtype_cable_class(uint8_t identifier)
{
    switch (identifier) {
        case 0x03:
            return DeviceClassCableSFP;
        case 0x0c:
        case 0x0d:
        case 0x0e:
        case 0x11:
            return DeviceClassCableQSFP;
        default:
            return -1;
    }
}

const char *devtype_get_name(device_type_id type)
{
    return row_of(type)->name;
}

device_type_id devtype_get_by_name(const char *name)
{
    if (name == nullptr) {
        return DeviceEndOfTable;
    }
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        if (strcmp(row->name, name) == 0) {
            return row->type;
        }
    }
    return DeviceEndOfTable;
}

int devtype_get_port_count(device_type_id type)
{
    return row_of(type)->port_count;
}
uint16_t devtype_get_hw_id(device_type_id type)
{
    return row_of(type)->hw_dev_id;
}
uint32_t devtype_get_revision(device_type_id type)
{
    return row_of(type)->revision;
}
int devtype_is_known(device_type_id type)
{
    return row_of(type)->type != DeviceEndOfTable;
}

int devtype_is_adapter(device_type_id type)
{
    return row_of(type)->device_class == DeviceClassAdapter;
}
int devtype_is_switch(device_type_id type)
{
    return row_of(type)->device_class == DeviceClassSwitch;
}
int devtype_is_class_2(device_type_id type)
{
    return row_of(type)->device_class == DeviceClass2;
}

int devtype_is_cable(device_type_id type)
{
    device_type_class cls = row_of(type)->device_class;
    return cls == DeviceClassCableQSFP || cls == DeviceClassCableSFP;
}

int devtype_is_old_adapter(device_type_id type)
{
    return type == DeviceHalvor2 || type == DeviceHalvor3 || type == DeviceHalvor3Plus;
}

int devtype_is_new_adapter(device_type_id type)
{
    return devtype_is_adapter(type) && !devtype_is_old_adapter(type);
}

int devtype_is_new_adapter_or_fpga(device_type_id type)
{
    return devtype_is_known(type) && (devtype_is_new_adapter(type) || devtype_is_fpga(type));
}

int devtype_is_halvor6_or_later_adapter(device_type_id type)
{
    return devtype_is_adapter(type) && row_of(type)->hw_dev_id >= devtype_get_hw_id(DeviceHalvor6);
}

int devtype_is_dravon_or_later_switch(device_type_id type)
{
    return devtype_is_switch(type) && row_of(type)->hw_dev_id >= devtype_get_hw_id(DeviceDravon);
}

int devtype_is_new_switch(device_type_id type)
{
    return devtype_is_switch(type) && type != DevicePellam;
}

int devtype_is_newest_switch(device_type_id type)
{
    return devtype_is_switch(type) &&
           (type == DeviceDravon || type == DeviceMarlow2 || type == DeviceMarlow3);
}

int devtype_is_fpga(device_type_id type)
{
    return type == DeviceFpgaKeldar;
}
int devtype_is_orvik(device_type_id type)
{
    return type == DeviceOrvik;
}
int devtype_is_pellam(device_type_id type)
{
    return type == DevicePellam;
}

namespace
{

constexpr uint32_t kCableIdentifierWord = 0;
constexpr uint32_t kSfpDiagnosticsWord = 92; /* SFF-8472 byte 92: diagnostic monitoring type */
constexpr uint32_t kSfpOptionsWord = 64;     /* SFF-8472 byte 64: options */

const struct {
    device_type_id type;
    const uint16_t *ids;
    size_t count;
} kRetimerChipIds[] = {
    {DeviceOstrel, HW_CHIP_IDS_OSTREL, sizeof(HW_CHIP_IDS_OSTREL) / sizeof(HW_CHIP_IDS_OSTREL[0])},
    {DeviceVandrake, HW_CHIP_IDS_VANDRAKE, sizeof(HW_CHIP_IDS_VANDRAKE) / sizeof(HW_CHIP_IDS_VANDRAKE[0])},
    {DeviceTobrin, HW_CHIP_IDS_TOBRIN, sizeof(HW_CHIP_IDS_TOBRIN) / sizeof(HW_CHIP_IDS_TOBRIN[0])},
};

int detect_cable_chip(const mfile *mf, device_type_id *type, uint32_t *hw_dev_id)
{
    for (const auto &set : kRetimerChipIds) {
        for (size_t i = 0; i < set.count; i++) {
            if (set.ids[i] == mf->cable_chip_id) {
                *type = set.type;
                *hw_dev_id = mf->cable_chip_id;
                return DEVTYPE_OK;
            }
        }
    }
    return DEVTYPE_ACCESS_FAILED;
}

// Cables are told apart by their SFF identifier and option bytes, not by the table.
int detect_cable(mfile *mf, device_type_id *type, uint32_t *hw_dev_id)
{
    uint32_t word = 0;
    if (mread4(mf, kCableIdentifierWord, &word) != 4) {
        return DEVTYPE_ACCESS_FAILED;
    }
    *hw_dev_id = 0xffff;
    switch (devtype_cable_class(static_cast<uint8_t>(word))) {
        case DeviceClassCableQSFP:
            *type = (word & (1u << 18)) != 0 ? DeviceCableQSFP : DeviceCableQSFPaging;
            return DEVTYPE_OK;
        case DeviceClassCableSFP:
            *type = DeviceCableSFP;
            if (mread4(mf, kSfpDiagnosticsWord, &word) != 4) {
                return DEVTYPE_ACCESS_FAILED;
            }
            if ((word & (1u << 6)) != 0) {
                *type = DeviceCableSFP51;
                if (mread4(mf, kSfpOptionsWord, &word) != 4) {
                    return DEVTYPE_ACCESS_FAILED;
                }
                if ((word & (1u << 4)) != 0) {
                    *type = DeviceCableSFP51Paging;
                }
            }
            return DEVTYPE_OK;
        default:
            *type = DeviceEndOfTable;
            return DEVTYPE_OK;
    }
}

// The hw_info part of MGIR on a device behind the switch driver; false when the read fails.
bool read_mgir_hw_info(mfile *mf, uint32_t *hw_dev_id, uint32_t *device_hw_revision)
{
    reg_access_hca_mgir mgir = {};
    if (reg_access_mgir(mf, REG_ACCESS_METHOD_GET, &mgir) != ME_OK) {
        return false;
    }
    *hw_dev_id = mgir.hw_info.hw_dev_id;
    *device_hw_revision = mgir.hw_info.device_hw_revision;
    return true;
}

// A switch driver's device tells its ids in MGIR; every other device in its identity word.
int read_ids(mfile *mf, const mdev_access_info &access, uint32_t *hw_dev_id, uint32_t *hw_revision)
{
    if (access.switch_driver_device) {
        uint32_t mgir_id = 0;
        uint32_t mgir_revision = 0;
        *hw_dev_id = devtype_get_hw_id(DevicePellam);
        *hw_revision = 0;
        if (read_mgir_hw_info(mf, &mgir_id, &mgir_revision)) {
            if (mgir_id != 0) {
                *hw_dev_id = mgir_id;
            } else {
                *hw_revision = mgir_revision & 0xf;
            }
        }
        return DEVTYPE_OK;
    }
    uint32_t word = 0;
    if (mread4(mf, HW_ID_ADDR, &word) != 4) {
        printf("FATAL - crspace read (0x%x) failed: %s\n", HW_ID_ADDR, strerror(errno));
        return DEVTYPE_ACCESS_FAILED;
    }
    *hw_dev_id = word & 0xffff;
    *hw_revision = (word >> 16) & 0xff;
    return DEVTYPE_OK;
}

}  // namespace

int devtype_detect(mfile *mf, device_type_id *type, uint32_t *hw_dev_id, uint32_t *hw_revision)
{
    mdev_access_info access;
    if (mget_access_info(mf, &access) != 0) {
        return DEVTYPE_ACCESS_FAILED;
    }
    if (access.reaches == MDEV_REACHES_FPGA) {
        *type = DeviceFpgaKeldar;
        *hw_dev_id = HW_ID_FPGA_KELDAR;
        return DEVTYPE_OK;
    }
    if (access.reaches == MDEV_REACHES_CABLE_CHIP) {
        return detect_cable_chip(mf, type, hw_dev_id);
    }
    if (access.reaches == MDEV_REACHES_CABLE) {
        return detect_cable(mf, type, hw_dev_id);
    }
    int rc = read_ids(mf, access, hw_dev_id, hw_revision);
    if (rc != DEVTYPE_OK) {
        return rc;
    }
    rc = devtype_lookup(*hw_dev_id, *hw_revision, type);
    if (rc != DEVTYPE_OK) {
        puts("FATAL - Can't find device id.");
    }
    return rc;
}

int devtype_is_livefish(mfile *mf)
{
    // Only a local PCI function carries the PCI device id to compare with.
    if (mf == nullptr || mf->dinfo == nullptr || mf->dinfo->kind != DEVF_PCI_CR) {
        return 0;
    }
    device_type_id type = DeviceEndOfTable;
    uint32_t hw_dev_id = 0;
    uint32_t hw_revision = 0;
    if (devtype_detect(mf, &type, &hw_dev_id, &hw_revision) != DEVTYPE_OK) {
        return 0;
    }
    uint32_t pci_id = mf->dinfo->device_id;
    if (devtype_is_old_adapter(type) || devtype_is_pellam(type)) {
        return pci_id - 1 == hw_dev_id;
    }
    return pci_id == hw_dev_id;
}

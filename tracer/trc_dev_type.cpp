// The tracer's own device types: one row per type, with its short name, the device of
// identification it serves and its family, and the predicates over them.
#include "tracer/trc_dev_type.h"

#include <cstring>

#include "device_services/devtype.h"

namespace
{

// One row per tracer device type: its name, the device it serves and its family. Searched in
// this order; the last row is the fallback for every type without a row.
struct dev_type_row {
    uint32_t type;
    const char *name;
    uint32_t device;  // the device-type id of device identification
    int family;
};

const dev_type_row kDevTypes[] = {
    {TRC_DEV_HV2, "hv2", DeviceHalvor2, TRC_FAMILY_OLD},
    {TRC_DEV_HV3, "hv3", DeviceHalvor3, TRC_FAMILY_OLD},
    {TRC_DEV_PL, "pl", DevicePellam, TRC_FAMILY_PL},
    {TRC_DEV_OVK, "ovk", DeviceOrvik, TRC_FAMILY_OVK},
    {TRC_DEV_HV3PLUS, "hv3plus", DeviceHalvor3Plus, TRC_FAMILY_OLD},
    {TRC_DEV_GLD, "gld", DeviceGorland, TRC_FAMILY_GLD},
    {TRC_DEV_HV4, "hv4", DeviceHalvor4, TRC_FAMILY_HV4},
    {TRC_DEV_TRV, "trv", DeviceMarlow, TRC_FAMILY_GLD},
    {TRC_DEV_HV4LE, "hv4le", DeviceHalvor4LE, TRC_FAMILY_HV4},
    {TRC_DEV_GLD2, "gld2", DeviceGorland2, TRC_FAMILY_GLD},
    {TRC_DEV_HV5, "hv5", DeviceHalvor5, TRC_FAMILY_HV5},
    {TRC_DEV_SEVRIN, "sevrin", DeviceSevrin, TRC_FAMILY_HV5},
    {TRC_DEV_HV6, "hv6", DeviceHalvor6, TRC_FAMILY_HV6},
    {TRC_DEV_DRAVON, "dravon", DeviceDravon, TRC_FAMILY_DRAVON},
    {TRC_DEV_MARLOW2, "marlow2", DeviceMarlow2, TRC_FAMILY_DRAVON},
    {TRC_DEV_MARLOW3, "marlow3", DeviceMarlow3, TRC_FAMILY_DRAVON},
    {TRC_DEV_HV6VE, "hv6ve", DeviceHalvor6VE, TRC_FAMILY_HV6},
    {TRC_DEV_HV6LE, "hv6le", DeviceHalvor6LE, TRC_FAMILY_HV6},
    {TRC_DEV_SEVRIN2, "sevrin2", DeviceSevrin2, TRC_FAMILY_HV6},
    {TRC_DEV_HV7, "hv7", DeviceHalvor7, TRC_FAMILY_HV6},
    {TRC_DEV_UNKNOWN, "unknown", DeviceEndOfTable, TRC_FAMILY_NONE},
};

// The row of a type; the fallback row answers for a type without one.
const dev_type_row &row_of(uint32_t type)
{
    const dev_type_row *row = kDevTypes;
    while (row->type != TRC_DEV_UNKNOWN && row->type != type) {
        row++;
    }
    return *row;
}

}  // namespace

const char *trc_dev_type_to_str(uint32_t type)
{
    return row_of(type).name;
}

uint32_t trc_str_to_dev_type(const char *name)
{
    for (const dev_type_row &row : kDevTypes) {
        if (name != nullptr && strcmp(row.name, name) == 0) {
            return row.type;
        }
    }
    return TRC_DEV_UNKNOWN;
}

uint32_t trc_get_device_event_size(uint32_t type)
{
    return 8;
}

int trc_dev_family_of(uint32_t type)
{
    return row_of(type).family;
}

uint32_t trc_dev_type_of_device(uint32_t device_type_id)
{
    const dev_type_row *row = kDevTypes;
    while (row->type != TRC_DEV_UNKNOWN && row->device != device_type_id) {
        row++;
    }
    return row->type;
}

int trc_is_legacy_hv(uint32_t type)
{
    return trc_dev_family_of(type) == TRC_FAMILY_OLD;
}

int trc_is_pl(uint32_t type)
{
    return type == TRC_DEV_PL;
}
int trc_is_ovk(uint32_t type)
{
    return type == TRC_DEV_OVK;
}
int trc_is_gld(uint32_t type)
{
    return type == TRC_DEV_GLD;
}
int trc_is_hv4(uint32_t type)
{
    return type == TRC_DEV_HV4;
}
int trc_is_trv(uint32_t type)
{
    return type == TRC_DEV_TRV;
}
int trc_is_hv4le(uint32_t type)
{
    return type == TRC_DEV_HV4LE;
}
int trc_is_gld2(uint32_t type)
{
    return type == TRC_DEV_GLD2;
}
int trc_is_hv5(uint32_t type)
{
    return type == TRC_DEV_HV5;
}
int trc_is_hv6(uint32_t type)
{
    return type == TRC_DEV_HV6;
}
int trc_is_dravon(uint32_t type)
{
    return type == TRC_DEV_DRAVON;
}
int trc_is_marlow2(uint32_t type)
{
    return type == TRC_DEV_MARLOW2;
}
int trc_is_sevrin(uint32_t type)
{
    return type == TRC_DEV_SEVRIN;
}
int trc_is_hv6ve(uint32_t type)
{
    return type == TRC_DEV_HV6VE;
}
int trc_is_sevrin2(uint32_t type)
{
    return type == TRC_DEV_SEVRIN2;
}
int trc_is_marlow3(uint32_t type)
{
    return type == TRC_DEV_MARLOW3;
}
int trc_is_hv6le(uint32_t type)
{
    return type == TRC_DEV_HV6LE;
}
int trc_is_hv7(uint32_t type)
{
    return type == TRC_DEV_HV7;
}

// The families whose event ids are assigned at configuration time.
int trc_is_dynamic_id_dev(uint32_t type)
{
    int family = trc_dev_family_of(type);
    return family == TRC_FAMILY_HV6 || family == TRC_FAMILY_DRAVON;
}

// The tracer's own device types: one row per type, and the lookups and predicates over them.
#include "tracer/trc_dev_type.h"

#include <cstring>

#include "device_services/devtype.h"

namespace
{

// The rows, searched in this order; the last row answers for every type without one.
const trc_dev_type_row kDevTypes[] = {
    {.type = TRC_DEV_HV2,
     .name = "hv2",
     .device = DeviceHalvor2,
     .family = TRC_FAMILY_OLD,
     .events = TRC_EVENTS_LEGACY,
     .modes = TRC_MODES_LEGACY,
     .write_closed_by_limit = false,
     .db_set = "HV_LEGACY",
     .db_modes = {"hv2"}},
    {.type = TRC_DEV_HV3,
     .name = "hv3",
     .device = DeviceHalvor3,
     .family = TRC_FAMILY_OLD,
     .events = TRC_EVENTS_LEGACY,
     .modes = TRC_MODES_LEGACY,
     .streams = false,
     .write_closed_by_limit = false,
     .db_set = "HV_LEGACY",
     .db_modes = {"hv3"}},
    {.type = TRC_DEV_PL,
     .name = "pl",
     .device = DevicePellam,
     .family = TRC_FAMILY_PL,
     .events = TRC_EVENTS_PL,
     .modes = TRC_MODES_SWITCH,
     .invalidates_buffer = false,
     .records_cr_cf = true,
     .groups_itrace = true},
    {.type = TRC_DEV_OVK,
     .name = "ovk",
     .device = DeviceOrvik,
     .family = TRC_FAMILY_OVK,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .releases_ownership = true,
     .keeps_chunk_pointer = true},
    {.type = TRC_DEV_HV3PLUS,
     .name = "hv3plus",
     .device = DeviceHalvor3Plus,
     .family = TRC_FAMILY_OLD,
     .events = TRC_EVENTS_LEGACY,
     .modes = TRC_MODES_LEGACY,
     .streams = false,
     .write_closed_by_limit = false,
     .db_set = "HV_LEGACY",
     .db_modes = {"hv3", "hv3plus"}},
    {.type = TRC_DEV_GLD,
     .name = "gld",
     .device = DeviceGorland,
     .family = TRC_FAMILY_GLD,
     .events = TRC_EVENTS_GLD,
     .modes = TRC_MODES_SWITCH,
     .invalidates_buffer = false},
    {.type = TRC_DEV_HV4,
     .name = "hv4",
     .device = DeviceHalvor4,
     .family = TRC_FAMILY_HV4,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .releases_ownership = true,
     .keeps_chunk_pointer = true},
    {.type = TRC_DEV_TRV,
     .name = "trv",
     .device = DeviceMarlow,
     .family = TRC_FAMILY_GLD,
     .events = TRC_EVENTS_TRV,
     .modes = TRC_MODES_SWITCH,
     .invalidates_buffer = false},
    {.type = TRC_DEV_HV4LE,
     .name = "hv4le",
     .device = DeviceHalvor4LE,
     .family = TRC_FAMILY_HV4,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .releases_ownership = true,
     .keeps_chunk_pointer = true},
    {.type = TRC_DEV_GLD2,
     .name = "gld2",
     .device = DeviceGorland2,
     .family = TRC_FAMILY_GLD,
     .events = TRC_EVENTS_GLD,
     .modes = TRC_MODES_SWITCH,
     .invalidates_buffer = false},
    {.type = TRC_DEV_HV5,
     .name = "hv5",
     .device = DeviceHalvor5,
     .family = TRC_FAMILY_HV5,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .releases_ownership = true,
     .esn_enable_bits = false},
    {.type = TRC_DEV_SEVRIN,
     .name = "sevrin",
     .device = DeviceSevrin,
     .family = TRC_FAMILY_HV5,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .keeps_chunk_pointer = true,
     .esn_enable_bits = false},
    {.type = TRC_DEV_HV6,
     .name = "hv6",
     .device = DeviceHalvor6,
     .family = TRC_FAMILY_HV6,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .dynamic_ids = true,
     .keeps_chunk_pointer = true},
    {.type = TRC_DEV_DRAVON,
     .name = "dravon",
     .device = DeviceDravon,
     .family = TRC_FAMILY_DRAVON,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_SWITCH,
     .dynamic_ids = true,
     .invalidates_buffer = false},
    {.type = TRC_DEV_MARLOW2,
     .name = "marlow2",
     .device = DeviceMarlow2,
     .family = TRC_FAMILY_DRAVON,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_SWITCH,
     .dynamic_ids = true,
     .invalidates_buffer = false},
    {.type = TRC_DEV_MARLOW3,
     .name = "marlow3",
     .device = DeviceMarlow3,
     .family = TRC_FAMILY_DRAVON,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_SWITCH,
     .dynamic_ids = true,
     .invalidates_buffer = false,
     .write_closed_by_limit = false},
    {.type = TRC_DEV_HV6VE,
     .name = "hv6ve",
     .device = DeviceHalvor6VE,
     .family = TRC_FAMILY_HV6,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .dynamic_ids = true},
    {.type = TRC_DEV_HV6LE,
     .name = "hv6le",
     .device = DeviceHalvor6LE,
     .family = TRC_FAMILY_HV6,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .dynamic_ids = true,
     .keeps_chunk_pointer = true},
    {.type = TRC_DEV_SEVRIN2,
     .name = "sevrin2",
     .device = DeviceSevrin2,
     .family = TRC_FAMILY_HV6,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .dynamic_ids = true,
     .keeps_chunk_pointer = true,
     .esn_enable_bits = false},
    {.type = TRC_DEV_HV7,
     .name = "hv7",
     .device = DeviceHalvor7,
     .family = TRC_FAMILY_HV6,
     .events = TRC_EVENTS_ADAPTER,
     .modes = TRC_MODES_ADAPTER,
     .dynamic_ids = true},
    {.type = TRC_DEV_UNKNOWN, .name = "unknown", .device = DeviceEndOfTable, .write_closed_by_limit = false},
};

const trc_dev_type_row &row_of(uint32_t type)
{
    return *trc_dev_type_row_of(type);
}

}  // namespace

const trc_dev_type_row *trc_dev_type_row_of(uint32_t type)
{
    const trc_dev_type_row *row = kDevTypes;
    while (row->type != TRC_DEV_UNKNOWN && row->type != type) {
        row++;
    }
    return row;
}

const char *trc_dev_type_to_str(uint32_t type)
{
    return row_of(type).name;
}

uint32_t trc_str_to_dev_type(const char *name)
{
    for (const trc_dev_type_row &row : kDevTypes) {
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
    const trc_dev_type_row *row = kDevTypes;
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

int trc_is_dynamic_id_dev(uint32_t type)
{
    return row_of(type).dynamic_ids;
}

// The tracer's own device types: their numbers as dump files store them, their short names,
// the device of identification each serves, the family of tracer unit it carries, and the
// predicates over them.
#pragma once

#include <cstdint>

/* The tracer device types, as stored in dump files (3 to 8 do not exist). */
enum trc_dev_type : uint32_t {
    TRC_DEV_HV2 = 1,
    TRC_DEV_HV3 = 2,
    TRC_DEV_PL = 9,
    TRC_DEV_OVK = 10,
    TRC_DEV_HV3PLUS = 11,
    TRC_DEV_GLD = 12,
    TRC_DEV_HV4 = 13,
    TRC_DEV_TRV = 14,
    TRC_DEV_HV4LE = 15,
    TRC_DEV_GLD2 = 16,
    TRC_DEV_HV5 = 17,
    TRC_DEV_HV6 = 18,
    TRC_DEV_DRAVON = 19,
    TRC_DEV_MARLOW2 = 20,
    TRC_DEV_SEVRIN = 21,
    TRC_DEV_HV6VE = 22,
    TRC_DEV_SEVRIN2 = 23,
    TRC_DEV_MARLOW3 = 24,
    TRC_DEV_HV6LE = 25,
    TRC_DEV_HV7 = 26,
    TRC_DEV_UNKNOWN = 27,
};

/* The families of tracer device types that share one tracer-unit layout and FIFO geometry. */
enum trc_dev_family : int {
    TRC_FAMILY_NONE = -1,
    TRC_FAMILY_OLD = 0,
    TRC_FAMILY_PL,
    TRC_FAMILY_OVK,
    TRC_FAMILY_HV4,
    TRC_FAMILY_GLD,
    TRC_FAMILY_HV5,
    TRC_FAMILY_HV6,
    TRC_FAMILY_DRAVON,
    TRC_FAMILY_COUNT,
};

const char *trc_dev_type_to_str(uint32_t type);
uint32_t trc_str_to_dev_type(const char *name);
uint32_t trc_get_device_event_size(uint32_t type);
/* The family of a tracer device type; TRC_FAMILY_NONE for a type without one. */
int trc_dev_family_of(uint32_t type);
/* The tracer device type of a device-type id of device identification; TRC_DEV_UNKNOWN when the
 * tracer does not support it. */
uint32_t trc_dev_type_of_device(uint32_t device_type_id);

int trc_is_legacy_hv(uint32_t type);
int trc_is_pl(uint32_t type);
int trc_is_ovk(uint32_t type);
int trc_is_gld(uint32_t type);
int trc_is_hv4(uint32_t type);
int trc_is_trv(uint32_t type);
int trc_is_hv4le(uint32_t type);
int trc_is_gld2(uint32_t type);
int trc_is_hv5(uint32_t type);
int trc_is_hv6(uint32_t type);
int trc_is_dravon(uint32_t type);
int trc_is_marlow2(uint32_t type);
int trc_is_sevrin(uint32_t type);
int trc_is_hv6ve(uint32_t type);
int trc_is_sevrin2(uint32_t type);
int trc_is_marlow3(uint32_t type);
int trc_is_hv6le(uint32_t type);
int trc_is_hv7(uint32_t type);
/* Device types whose event ids are assigned at configuration time. */
int trc_is_dynamic_id_dev(uint32_t type);

// The tracer's own device types: their numbers as dump files store them, and one row per type
// with what the tracer's modules need of it (its short name, the device of identification it
// serves, its tracer unit's family, its event layout, what collection does on it), and the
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

/* The bit layouts of events (trc_event.h places their fields). */
enum trc_event_layout_kind : uint8_t {
    TRC_EVENTS_NONE = 0,
    TRC_EVENTS_LEGACY,
    TRC_EVENTS_PL,
    TRC_EVENTS_ADAPTER,
    TRC_EVENTS_GLD,
    TRC_EVENTS_TRV,
};

/* How a collection chooses the automatic tracing mode and memory access for a type. */
enum trc_mode_class : uint8_t {
    TRC_MODES_NONE = 0, /* not traced */
    TRC_MODES_ADAPTER,  /* adapters and DPUs: memory mode on a plain PCI device name */
    TRC_MODES_SWITCH,   /* the FIFO, host memory through the memory gateway */
    TRC_MODES_LEGACY,   /* host memory through the memory gateway */
};

/* What the tracer knows of a device type beyond its number: one row per type, and one for the
 * unknown type that answers for every number without a row. */
typedef struct trc_dev_type_row {
    uint32_t type = TRC_DEV_UNKNOWN;
    const char *name = "unknown";
    uint32_t device = 0; /* the device-type id of device identification */
    int family = TRC_FAMILY_NONE;
    trc_event_layout_kind events = TRC_EVENTS_NONE;
    trc_mode_class modes = TRC_MODES_NONE;
    bool dynamic_ids = false;          /* event ids are assigned at configuration time */
    bool streams = true;               /* events can be streamed and filled continuously */
    bool releases_ownership = false;   /* the tracer ownership is given back at the end */
    bool invalidates_buffer = true;    /* the host buffer is invalidated before the unit writes */
    bool keeps_chunk_pointer = false;  /* the invalidation leaves the device's chunk pointer */
    bool esn_enable_bits = true;       /* an event's enabler has a bit for each ESN after the first */
    bool records_cr_cf = false;        /* the dump header keeps the events' cr-space chooser values */
    bool groups_itrace = false;        /* events whose first name holds ITRACE print as "ITRACE" */
    bool write_closed_by_limit = true; /* memory writes are closed by the write limit, else by the
                                          unit enablers */
    const char *db_set = nullptr;      /* the built-in event database; null: its own, by its name */
    const char *db_modes[2] = {};      /* the modes of the database rows it takes; none: every row */
} trc_dev_type_row;

/* The row of a type; the unknown type's row for a number without one. */
const trc_dev_type_row *trc_dev_type_row_of(uint32_t type);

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

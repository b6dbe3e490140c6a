// The event database of one device type: enumerations, filters and the events with their
// names, enablers and data fields, the fields possibly depending on a crspace chooser value,
// a data chooser field and an ESN field. Built from three CSV texts: enums, filters, events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tracer/trc_csv.h"

#define TRC_DB_MAX_EVENTS 4096
#define TRC_DB_MAX_NAMES 64
#define TRC_DB_MAX_ENABLERS 64
#define TRC_DB_MAX_CR_CF 16
#define TRC_DB_MAX_DATA_CHOOSERS 64
#define TRC_DB_MAX_ESNS 16
#define TRC_DB_NOT_FOUND 0xffffffffu

/* Text buffers hold the longest text the validation lets through, plus its terminator. */
typedef struct trc_enum_value {
    char name[65];
    uint32_t value;
    uint8_t name_len; /* strlen(name), set when the database is loaded */
} trc_enum_value;

/* Enumeration values below this are found by their number in `by_value`. */
#define TRC_DB_ENUM_DIRECT 32

typedef struct trc_enum_type {
    char name[129];
    uint32_t size;
    uint32_t values_num;
    uint32_t values_slots;
    trc_enum_value *values;
    /* Made when the database is loaded (by_value_ready is 0 until then): for each number below
     * TRC_DB_ENUM_DIRECT, 1 + the index of its first value, or 0 when none has it. */
    uint8_t by_value_ready;
    uint8_t by_value[TRC_DB_ENUM_DIRECT];
} trc_enum_type;

typedef struct trc_enum_db {
    uint32_t count;
    uint32_t capacity;
    trc_enum_type *types;
} trc_enum_db;

typedef struct trc_subfilter {
    char name[35];
    uint32_t address;
    uint32_t offset;
    uint32_t len;
    const trc_enum_type *enum_type;
    char description[129];
} trc_subfilter;

typedef struct trc_filter {
    char name[35];
    char description[129];
    uint32_t subfilters_num;
    uint32_t subfilters_slots;
    trc_subfilter *subfilters;
} trc_filter;

typedef struct trc_filter_db {
    uint32_t count;
    uint32_t capacity;
    trc_filter *filters;
} trc_filter_db;

/* A field's label as printed: its name and separators. */
#define TRC_DB_LABEL_SIZE 68
/* An event's name column: its name, crspace and data-chooser variant names, padded. */
#define TRC_DB_COLUMN_SIZE 336

/* How a field's value is printed when no enumeration names it; set when the database is loaded. */
enum trc_field_kind {
    TRC_FIELD_PLAIN = 0,
    TRC_FIELD_CR_ADDR = 1,
    TRC_FIELD_CR_DATA = 2,
};

typedef struct trc_event_field {
    char name[65];
    uint8_t offset; /* within the event's data field */
    uint8_t len;
    const trc_enum_type *enum_type;
    uint8_t kind;     /* trc_field_kind */
    uint8_t name_len; /* strlen(name) */
    /* The labels printed before the value, made when the database is loaded (csv_label_len is
     * 0 until then): "name: " (nothing for an unnamed field) and in csv mode ",name,". */
    uint8_t label_len;
    uint8_t csv_label_len;
    char label[TRC_DB_LABEL_SIZE];
    char csv_label[TRC_DB_LABEL_SIZE];
    /* How the value is read and printed as a number, chosen when the database is loaded
     * (hex_width is 0 until then): its bits, and "0x%0*x" of it shifted left by hex_shift, in
     * upper case with hex_upper; hex_wide when the printed number may pass 32 bits. */
    uint64_t mask;
    uint8_t hex_width;
    uint8_t hex_shift;
    uint8_t hex_upper;
    uint8_t hex_wide;
} trc_event_field;

typedef struct trc_esn {
    uint32_t value;
    uint8_t fields_num;
    int32_t fields_slots;
    trc_event_field *fields;
} trc_esn;

typedef struct trc_data_chooser {
    char name[65];
    uint8_t value;
    uint32_t has_esn;
    uint8_t esn_offset;
    uint8_t esn_len;
    uint8_t esn_num;
    trc_esn esns[TRC_DB_MAX_ESNS];
    /* The event's name column printed through this variant, made when the database is loaded
     * (column_len is 0 until then). */
    uint16_t column_len;
    char column[TRC_DB_COLUMN_SIZE];
} trc_data_chooser;

typedef struct trc_cr_cf {
    char name[129];
    uint8_t value;
    uint32_t has_data_chooser;
    uint8_t data_chooser_offset;
    uint8_t data_chooser_len;
    uint8_t data_chooser_num;
    /* Grown as variants are defined (at most TRC_DB_MAX_DATA_CHOOSERS). */
    uint32_t data_chooser_slots;
    trc_data_chooser *data_choosers;
} trc_cr_cf;

typedef struct trc_enabler {
    uint32_t address;
    uint32_t offset;
    uint32_t valid;
} trc_enabler;

typedef struct trc_db_event {
    char names[TRC_DB_MAX_NAMES][129];
    int32_t names_num;
    char description[513];
    uint32_t enablers_num[TRC_DB_MAX_NAMES];
    trc_enabler *enablers[TRC_DB_MAX_NAMES]; /* per name, enablers_num entries */
    uint32_t is_cr_cf;
    uint32_t cr_cf_num;
    uint32_t cr_cf_address;
    uint32_t cr_cf_offset;
    uint32_t cr_cf_len;
    trc_cr_cf cr_cf[TRC_DB_MAX_CR_CF];
    char hash[65];
    uint32_t event_id_address;
    /* Resolved once when the database is loaded: the name printed for the event (the first
     * name, or the group name of cr-space accesses and PL traces) and whether it is "NA". */
    const char *print_name;
    uint32_t print_name_len;
    uint32_t is_na;
} trc_db_event;

typedef struct trc_event_db {
    trc_enum_db enums;
    trc_filter_db filters;
    trc_db_event *events[TRC_DB_MAX_EVENTS];
    uint32_t max_event_name_len;
} trc_event_db;

/* A CSV column of a schema; `pos` is filled by the header step (-1 when absent). */
enum trc_csv_cell_kind { TRC_CSV_NUMBER, TRC_CSV_NUMBER_LIST, TRC_CSV_TEXT };
typedef struct trc_csv_column {
    const char *title;
    int mandatory;
    int required;
    trc_csv_cell_kind kind;
    uint32_t max_len;
    uint32_t repeat; /* the column recurs every `repeat` columns; 0 for none */
    int32_t pos;
} trc_csv_column;

/* Null paths select the device type's built-in texts. */
trc_event_db *trc_event_db_load_csv(uint32_t device_type, const char *events_path, const char *enums_path,
                                    const char *filters_path, int validate);
void trc_event_db_destroy(trc_event_db *db);

uint32_t trc_event_db_find_event_idx(const trc_event_db *db, const char *name, uint32_t *name_index);
uint32_t trc_event_db_find_event(const trc_event_db *db, const char *name);
const trc_enum_type *trc_event_db_find_enum_type(const trc_enum_db *enums, const char *name);
const trc_enum_value *trc_event_db_get_enum_name_of_val(const trc_enum_type *type, uint32_t value);
/* The same for any value, small ones found at once when the database was loaded. */
inline const trc_enum_value *trc_event_db_enum_value_of(const trc_enum_type *type, uint64_t value)
{
    if (value < TRC_DB_ENUM_DIRECT && type->by_value_ready != 0) {
        uint8_t at = type->by_value[value];
        return at != 0 ? &type->values[at - 1] : nullptr;
    }
    return value <= UINT32_MAX ? trc_event_db_get_enum_name_of_val(type, static_cast<uint32_t>(value))
                               : nullptr;
}
/* The name an event whose first name is `first` is printed under: the first name, or the group
 * name of cr-space accesses and, on the types that group them, of traces. */
const char *trc_event_db_print_name(uint32_t device_type, const char *first);
/* The name column of an event printed as `name`, or as its crspace variant's name alone when
 * `na`, through the variants `cv` and `dv`, padded to the database's name width: written to
 * `out` (TRC_DB_COLUMN_SIZE bytes, no terminator); its length. */
size_t trc_event_db_put_name_column(const trc_event_db *db, const trc_db_event *ev, const char *name,
                                    size_t name_len, int na, const trc_cr_cf *cv, const trc_data_chooser *dv,
                                    char *out);
/* A field's label (TRC_DB_LABEL_SIZE bytes, no terminator): "name: ", nothing when unnamed;
 * with `csv` ",name," or ", ,"; its length. */
size_t trc_event_db_put_field_label(const trc_event_field *field, int csv, char *out);
const trc_filter *trc_event_db_find_filter(const trc_filter_db *filters, const char *name);
const trc_subfilter *trc_event_db_find_subfilter(const trc_filter *filter, const char *name);
int trc_event_db_is_valid_mode(uint32_t device_type, const char *mode);

int trc_parse_csv_header(const trc_csv *csv, trc_csv_column *schema, size_t count);
int trc_basic_csv_validation(const trc_csv *csv, const trc_csv_column *schema, size_t count);
int trc_csv_is_empty_cell(const char *cell);

char *trc_event_db_unpack_builtin(const uint8_t *block, size_t len);

#include "tracer/trc_event_db.h"

#include <sys/types.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "device_services/embedded_blob.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event_db_internal.h"
#include "tracer/trc_log.h"
#include "tracer/trc_string.h"

// The packed built-in texts, generated at build time from tracer/event_db/.
extern const embedded_blob_entry trc_event_db_blobs[];
extern const size_t trc_event_db_blobs_count;

using trc_db_detail::cell;
using trc_db_detail::cell_to_u32;
using trc_db_detail::is_empty;

namespace
{

enum { ENUM_SIZE, ENUM_NAME, ENUM_VALUE, ENUM_VALUE_NAME, ENUM_COLUMNS };
enum {
    FILTER_NAME,
    FILTER_DESCRIPTION,
    FILTER_SUB_NAME,
    FILTER_SUB_ADDRESS,
    FILTER_SUB_OFFSET,
    FILTER_SUB_LEN,
    FILTER_SUB_ENUM,
    FILTER_SUB_DESCRIPTION,
    FILTER_COLUMNS
};
constexpr int32_t kFilterGroupWidth = 6;
constexpr int32_t kEnumPairWidth = 2;

// The built-in set of a device type: the one its row names, else its own, named after it.
bool builtin_set_name(uint32_t type, char *name, size_t size)
{
    const trc_dev_type_row *row = trc_dev_type_row_of(type);
    if (row->family == TRC_FAMILY_NONE) {
        return false;
    }
    if (row->db_set != nullptr) {
        trc_copy_str(name, size, row->db_set);
        return true;
    }
    trc_copy_str(name, size, row->name);
    for (char *p = name; *p != '\0'; p++) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    return true;
}

char *unpack_builtin_text(const char *set, const char *table)
{
    char name[64];
    snprintf(name, sizeof(name), "%s_%s", set, table);
    const embedded_blob_entry *blob = embedded_blob_find(trc_event_db_blobs, trc_event_db_blobs_count, name);
    return blob != nullptr ? trc_event_db_unpack_builtin(blob->data, blob->size) : nullptr;
}

struct builtin_texts {
    char *enums = nullptr;
    char *filters = nullptr;
    char *events = nullptr;
    ~builtin_texts()
    {
        free(enums);
        free(filters);
        free(events);
    }
};

int trc_event_db_get_internal_db(uint32_t type, builtin_texts *texts)
{
    TRC_FUNC_SCOPE();
    char set[32];
    if (!builtin_set_name(type, set, sizeof(set))) {
        trc_set_last_error("there is no internal DB for the given device: %s", trc_dev_type_to_str(type));
        return TRC_RET_DEV_ERR;
    }
    texts->enums = unpack_builtin_text(set, "ENUMS");
    texts->filters = unpack_builtin_text(set, "FILTERS");
    texts->events = unpack_builtin_text(set, "EVENTS");
    if (texts->enums == nullptr || texts->filters == nullptr || texts->events == nullptr) {
        trc_set_last_error("Failed to get internal DB for given device: %s", trc_dev_type_to_str(type));
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// One of the three texts, from its file or from the built-in text (released once parsed).
trc_csv *load_table(const char *path, char **builtin, const char *table)
{
    trc_csv *csv = path != nullptr ? trc_csv_load_from_file(path) : trc_csv_load_from_string(*builtin);
    if (path == nullptr) {
        free(*builtin);
        *builtin = nullptr;
    }
    if (csv == nullptr) {
        trc_set_last_error("Failed to load %s%s DB CSV, Reason: %s", path != nullptr ? "" : "internal ",
                           table, trc_get_last_error());
    }
    return csv;
}

int32_t row_cells(const trc_csv *csv, int32_t row)
{
    int32_t n = 0;
    while (n < csv->cols && csv->cells[row][n] != nullptr) {
        n++;
    }
    return n;
}

int validate_cell(const trc_csv_column &col, int32_t row, int32_t pos, const char *text)
{
    if (col.kind == TRC_CSV_TEXT) {
        size_t len = strlen(text);
        if (len > col.max_len) {
            trc_set_last_error(
                "In row[%d] column[%u] (%s) string length error. string length: %zd (%s) but allowed "
                "maximum length is: %d",
                row, static_cast<unsigned>(pos), col.title, static_cast<ssize_t>(len), text,
                static_cast<int>(col.max_len));
            return TRC_RET_SYNTAX_ERR;
        }
        return TRC_RET_OK;
    }
    uint32_t values[TRC_DB_MAX_ENABLERS];
    uint32_t count = 0;
    int rc = col.kind == TRC_CSV_NUMBER_LIST
                 ? trc_db_detail::parse_number_list(text, values, TRC_DB_MAX_ENABLERS, &count)
                 : trc_string_to_u32(text, values);
    if (rc != TRC_RET_OK) {
        trc_set_last_error("In row[%d] column[%u] (%s) error, Reason: %s", row, static_cast<unsigned>(pos),
                           col.title, trc_get_last_error());
    }
    return rc;
}

int validate_column(const trc_csv *csv, const trc_csv_column &col, int32_t row)
{
    if (col.required && is_empty(cell(csv, row, col.pos))) {
        trc_set_last_error("In row[%d] the Value of (%s) must be given.", row, col.title);
        return TRC_RET_SYNTAX_ERR;
    }
    int32_t cells = row_cells(csv, row);
    for (int32_t pos = col.pos; pos < cells; pos += col.repeat) {
        const char *text = csv->cells[row][pos];
        if (!is_empty(text) && validate_cell(col, row, pos, text) != TRC_RET_OK) {
            return TRC_RET_SYNTAX_ERR;
        }
        if (col.repeat == 0) {
            break;
        }
    }
    return TRC_RET_OK;
}

int check_enum_value(const trc_enum_type &type, uint32_t row, uint32_t value)
{
    for (uint32_t i = 0; i < type.values_num; i++) {
        if (type.values[i].value == value) {
            trc_set_last_error("In enum CSV row[%u] duplicated value(%u)", row, value);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    // The limit is 2^(size + 1); computed wide so that large sizes cannot wrap it.
    uint64_t limit = type.size + 1 >= 64 ? UINT64_MAX : uint64_t{1} << (type.size + 1);
    if (value >= limit) {
        trc_set_last_error(
            "In enum CSV row[%u] enum value overflow, enum size in bits is: %u which means max: %u but "
            "given value is: %u",
            row, type.size, static_cast<uint32_t>(limit), value);
        return TRC_RET_SYNTAX_ERR;
    }
    return TRC_RET_OK;
}

int read_enum_values(trc_enum_type *type, const trc_csv *csv, int32_t r, const trc_csv_column *schema,
                     int validate)
{
    const int32_t value_pos = schema[ENUM_VALUE].pos;
    const int32_t name_pos = schema[ENUM_VALUE_NAME].pos;
    uint32_t count = trc_db_detail::count_groups(csv, r, value_pos, kEnumPairWidth);
    if (count == 0) {
        trc_set_last_error("In enum CSV row[%u] there are no values defined", static_cast<unsigned>(r));
        return TRC_RET_SYNTAX_ERR;
    }
    type->values = static_cast<trc_enum_value *>(TRC_CALLOC(count * sizeof(trc_enum_value)));
    if (type->values == nullptr) {
        trc_set_last_error("Failed to allocate memory for enum values");
        return TRC_RET_MEM_ERR;
    }
    type->values_slots = count;
    for (uint32_t i = 0; i < count; i++) {
        int32_t offset = int32_t(i) * kEnumPairWidth;
        uint32_t value = 0;
        if (cell_to_u32(csv, r, value_pos + offset, &value) != TRC_RET_OK) {
            trc_set_last_error("In enum row[%u] value-name pair %u can't parse value(%s)",
                               static_cast<unsigned>(r), static_cast<unsigned>(value_pos + offset),
                               cell(csv, r, value_pos + offset));
            return TRC_RET_SYNTAX_ERR;
        }
        if (validate && check_enum_value(*type, static_cast<uint32_t>(r), value) != TRC_RET_OK) {
            return TRC_RET_SYNTAX_ERR;
        }
        trc_enum_value &v = type->values[type->values_num++];
        v.value = value;
        trc_copy_str(v.name, sizeof(v.name), cell(csv, r, name_pos + offset));
    }
    return TRC_RET_OK;
}

int read_enum_row(trc_enum_db *enums, const trc_csv *csv, int32_t r, const trc_csv_column *schema,
                  int validate)
{
    trc_enum_type *type = &enums->types[enums->count];
    unsigned row = static_cast<unsigned>(r);
    if (is_empty(cell(csv, r, schema[ENUM_SIZE].pos))) {
        trc_set_last_error("In enum CSV row[%u] there is no SIZE given", row);
        return TRC_RET_SYNTAX_ERR;
    }
    if (cell_to_u32(csv, r, schema[ENUM_SIZE].pos, &type->size) != TRC_RET_OK) {
        trc_set_last_error("In enum CSV row[%u] Failed to convert enum SIZE to number: %s", row,
                           trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    const char *name = cell(csv, r, schema[ENUM_NAME].pos);
    if (is_empty(name)) {
        trc_set_last_error("In enum CSV row[%u] there is no ENUM given", row);
        return TRC_RET_SYNTAX_ERR;
    }
    trc_copy_str(type->name, sizeof(type->name), name);
    // Counted at once, so a failure below still frees this type's values.
    enums->count++;
    int rc = read_enum_values(type, csv, r, schema, validate);
    for (uint32_t i = 0; rc == TRC_RET_OK && validate && i + 1 < enums->count; i++) {
        if (trc_str_trim_cmp(enums->types[i].name, type->name) == 0) {
            trc_set_last_error("In enum CSV row[%u] duplicated enum type(%s) also in row[%u]",
                               enums->count - 1, type->name, i);
            rc = TRC_RET_SYNTAX_ERR;
        }
    }
    return rc;
}

int trc_event_db_load_enums(trc_enum_db *enums, const trc_csv *csv, int validate)
{
    TRC_FUNC_SCOPE();
    trc_csv_column schema[ENUM_COLUMNS] = {
        {"Size", 1, 1, TRC_CSV_NUMBER, 0, 0, -1},
        {"Enum", 1, 1, TRC_CSV_TEXT, 128, 0, -1},
        {"Value", 1, 0, TRC_CSV_NUMBER, 0, kEnumPairWidth, -1},
        {"Name", 1, 0, TRC_CSV_TEXT, 64, kEnumPairWidth, -1},
    };
    int rc = trc_db_detail::read_table_header(csv, schema, ENUM_COLUMNS, validate, "ENUMS", "Enum");
    if (rc == TRC_RET_OK && csv->rows > 1) {
        enums->types = static_cast<trc_enum_type *>(TRC_CALLOC(size_t(csv->rows) * sizeof(trc_enum_type)));
        if (enums->types == nullptr) {
            trc_set_last_error("Failed to allocate memory for enums DB");
            rc = TRC_RET_MEM_ERR;
        }
        enums->capacity = static_cast<uint32_t>(csv->rows);
    }
    for (int32_t r = 1; rc == TRC_RET_OK && r < csv->rows; r++) {
        rc = read_enum_row(enums, csv, r, schema, validate);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to parse enums CSV, Reason: %s", trc_get_last_error());
    }
    return rc;
}

int read_subfilter(trc_filter *filter, const trc_enum_db *enums, const trc_csv *csv, int32_t r,
                   const trc_csv_column *schema, int32_t offset)
{
    unsigned row = static_cast<unsigned>(r);
    trc_subfilter *sub = &filter->subfilters[filter->subfilters_num];
    const char *name = cell(csv, r, schema[FILTER_SUB_NAME].pos + offset);
    if (is_empty(cell(csv, r, schema[FILTER_SUB_ADDRESS].pos + offset))) {
        trc_set_last_error("In filter row[%u] subfilter group(name=%s) not all fields are given.", row, name);
        return TRC_RET_SYNTAX_ERR;
    }
    const struct {
        int column;
        uint32_t *value;
        const char *what;
    } numbers[] = {
        {FILTER_SUB_ADDRESS, &sub->address, "address"},
        {FILTER_SUB_OFFSET, &sub->offset, "offset"},
        {FILTER_SUB_LEN, &sub->len, "len"},
    };
    for (const auto &n : numbers) {
        int32_t pos = schema[n.column].pos + offset;
        if (cell_to_u32(csv, r, pos, n.value) != TRC_RET_OK) {
            trc_set_last_error("In filter(%s) row[%u] can't parse %s(%s)", filter->name, row, n.what,
                               cell(csv, r, pos));
            return TRC_RET_SYNTAX_ERR;
        }
    }
    const char *enum_name = cell(csv, r, schema[FILTER_SUB_ENUM].pos + offset);
    if (!is_empty(enum_name)) {
        sub->enum_type = trc_event_db_find_enum_type(enums, enum_name);
        if (sub->enum_type == nullptr) {
            trc_set_last_error("In filter(%s) row[%d] is using undefined enum type (%s)", filter->name, r,
                               enum_name);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    trc_copy_str(sub->name, sizeof(sub->name), name);
    trc_copy_str(sub->description, sizeof(sub->description),
                 cell(csv, r, schema[FILTER_SUB_DESCRIPTION].pos + offset));
    filter->subfilters_num++;
    return TRC_RET_OK;
}

int check_subfilter_unique(const trc_filter &filter, unsigned row)
{
    const trc_subfilter &last = filter.subfilters[filter.subfilters_num - 1];
    for (uint32_t i = 0; i + 1 < filter.subfilters_num; i++) {
        const trc_subfilter &earlier = filter.subfilters[i];
        if (trc_str_trim_cmp(earlier.name, last.name) == 0) {
            trc_set_last_error("In filter CSV row[%u] duplicated subfilter(%s)", row, last.name);
            return TRC_RET_SYNTAX_ERR;
        }
        if (earlier.address == last.address && earlier.offset == last.offset) {
            trc_set_last_error("In filter CSV row[%u] duplicated subfilter(%s) address", row, last.name);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

int read_subfilters(trc_filter *filter, const trc_enum_db *enums, const trc_csv *csv, int32_t r,
                    const trc_csv_column *schema, int validate)
{
    const int32_t name_pos = schema[FILTER_SUB_NAME].pos;
    uint32_t groups = trc_db_detail::count_groups(csv, r, name_pos, kFilterGroupWidth);
    if (groups == 0) {
        trc_set_last_error("In filter CSV row[%u] there is no SUBFILTERS given", static_cast<unsigned>(r));
        return TRC_RET_SYNTAX_ERR;
    }
    filter->subfilters = static_cast<trc_subfilter *>(TRC_CALLOC(groups * sizeof(trc_subfilter)));
    if (filter->subfilters == nullptr) {
        trc_set_last_error("Failed to allocate memory for subfilters");
        return TRC_RET_MEM_ERR;
    }
    filter->subfilters_slots = groups;
    for (uint32_t g = 0; g < groups; g++) {
        if (read_subfilter(filter, enums, csv, r, schema, int32_t(g) * kFilterGroupWidth) != TRC_RET_OK ||
            (validate && check_subfilter_unique(*filter, static_cast<unsigned>(r)) != TRC_RET_OK)) {
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

int read_filter_row(trc_filter_db *filters, const trc_enum_db *enums, const trc_csv *csv, int32_t r,
                    const trc_csv_column *schema, int validate)
{
    trc_filter *filter = &filters->filters[filters->count];
    const char *name = cell(csv, r, schema[FILTER_NAME].pos);
    if (is_empty(name)) {
        trc_set_last_error("In filter CSV row[%u] there is no FILTER-NAME given", static_cast<unsigned>(r));
        return TRC_RET_SYNTAX_ERR;
    }
    trc_copy_str(filter->name, sizeof(filter->name), name);
    trc_copy_str(filter->description, sizeof(filter->description),
                 cell(csv, r, schema[FILTER_DESCRIPTION].pos));
    filters->count++;
    int rc = read_subfilters(filter, enums, csv, r, schema, validate);
    if (rc == TRC_RET_OK && validate && filter->subfilters_num == 0) {
        trc_set_last_error("In filters CSV row[%u] no subfilters groups given for filter: %s",
                           static_cast<unsigned>(r), filter->name);
        rc = TRC_RET_SYNTAX_ERR;
    }
    for (uint32_t i = 0; rc == TRC_RET_OK && validate && i + 1 < filters->count; i++) {
        if (trc_str_trim_cmp(filters->filters[i].name, filter->name) == 0) {
            trc_set_last_error("In filter CSV row[%u] duplicated filter(%s) definition(also in row[%u])",
                               filters->count - 1, filter->name, i);
            rc = TRC_RET_SYNTAX_ERR;
        }
    }
    return rc;
}

int trc_event_db_load_filters(trc_filter_db *filters, const trc_enum_db *enums, const trc_csv *csv,
                              int validate)
{
    TRC_FUNC_SCOPE();
    trc_csv_column schema[FILTER_COLUMNS] = {
        {"FilterName", 1, 1, TRC_CSV_TEXT, 34, 0, -1},
        {"FilterDescription", 1, 0, TRC_CSV_TEXT, 128, 0, -1},
        {"Name", 1, 0, TRC_CSV_TEXT, 34, kFilterGroupWidth, -1},
        {"Address", 1, 0, TRC_CSV_NUMBER, 0, kFilterGroupWidth, -1},
        {"Offset", 1, 0, TRC_CSV_NUMBER, 0, kFilterGroupWidth, -1},
        {"Len", 1, 0, TRC_CSV_NUMBER, 0, kFilterGroupWidth, -1},
        {"Enum", 1, 0, TRC_CSV_TEXT, 128, kFilterGroupWidth, -1},
        {"Description", 1, 0, TRC_CSV_TEXT, 128, kFilterGroupWidth, -1},
    };
    int rc = trc_db_detail::read_table_header(csv, schema, FILTER_COLUMNS, validate, "FILTERS", "Filters");
    if (rc == TRC_RET_OK && csv->rows > 1) {
        filters->filters = static_cast<trc_filter *>(TRC_CALLOC(size_t(csv->rows) * sizeof(trc_filter)));
        if (filters->filters == nullptr) {
            trc_set_last_error("Failed to allocate memory fot filter DB for rows");
            rc = TRC_RET_MEM_ERR;
        }
        filters->capacity = static_cast<uint32_t>(csv->rows);
    }
    for (int32_t r = 1; rc == TRC_RET_OK && r < csv->rows; r++) {
        rc = read_filter_row(filters, enums, csv, r, schema, validate);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to parse filters CSV, Reason: %s", trc_get_last_error());
    }
    return rc;
}

int load_tables(trc_event_db *db, uint32_t type, const trc_csv *enums, const trc_csv *filters,
                const trc_csv *events, int validate)
{
    int rc = trc_event_db_load_enums(&db->enums, enums, validate);
    if (rc == TRC_RET_OK) {
        rc = trc_event_db_load_filters(&db->filters, &db->enums, filters, validate);
    }
    if (rc == TRC_RET_OK) {
        rc = trc_db_detail::load_events(db, events, type, validate);
    }
    return rc;
}

// The field's number as "0x%06X" of 4 × value (CR addresses), "0x%08x" (CR data) or "0x%x".
void make_number_plan(trc_event_field *field)
{
    field->mask = field->len == 0 ? 0 : field->len >= 64 ? ~uint64_t{0} : (uint64_t{1} << field->len) - 1;
    bool addr = field->kind == TRC_FIELD_CR_ADDR;
    field->hex_width = addr ? 6 : field->kind == TRC_FIELD_CR_DATA ? 8 : 1;
    field->hex_shift = addr ? 2 : 0;
    field->hex_upper = addr ? 1 : 0;
    field->hex_wide = field->len + field->hex_shift > 32 ? 1 : 0;
}

// Small values of an enumeration by their number; the first value of a number is the one named.
void make_enum_plan(trc_enum_type *type)
{
    memset(type->by_value, 0, sizeof(type->by_value));
    for (uint32_t v = type->values_num; v > 0; v--) {
        const trc_enum_value &value = type->values[v - 1];
        if (value.value < TRC_DB_ENUM_DIRECT) {
            if (v > UINT8_MAX) {
                return;  // beyond what the table holds: left to the search
            }
            type->by_value[value.value] = static_cast<uint8_t>(v);
        }
    }
    type->by_value_ready = 1;
}

// The parser prints every event by these; made here once per event type and variant instead
// of for every event.
void make_field_labels(trc_event_field *field)
{
    field->kind = strcmp(field->name, "CR_ADDR") == 0   ? TRC_FIELD_CR_ADDR
                  : strcmp(field->name, "CR_DATA") == 0 ? TRC_FIELD_CR_DATA
                                                        : TRC_FIELD_PLAIN;
    field->name_len = static_cast<uint8_t>(strnlen(field->name, sizeof(field->name) - 1));
    field->label_len = static_cast<uint8_t>(trc_event_db_put_field_label(field, 0, field->label));
    field->csv_label_len = static_cast<uint8_t>(trc_event_db_put_field_label(field, 1, field->csv_label));
    make_number_plan(field);
}

void make_variant_plans(const trc_event_db *db, const trc_db_event *ev, trc_cr_cf *cv)
{
    int na = ev->is_cr_cf != 0 && ev->is_na != 0;
    for (uint32_t d = 0; cv->data_choosers != nullptr && d < cv->data_chooser_slots; d++) {
        trc_data_chooser *dv = &cv->data_choosers[d];
        dv->column_len = static_cast<uint16_t>(
            trc_event_db_put_name_column(db, ev, ev->print_name, ev->print_name_len, na, cv, dv, dv->column));
        for (trc_esn &esn : dv->esns) {
            for (uint32_t f = 0; esn.fields != nullptr && f < esn.fields_num; f++) {
                make_field_labels(&esn.fields[f]);
            }
        }
    }
}

void make_print_plans(trc_event_db *db, uint32_t device_type)
{
    for (uint32_t t = 0; t < db->enums.count; t++) {
        trc_enum_type &type = db->enums.types[t];
        for (uint32_t v = 0; v < type.values_num; v++) {
            type.values[v].name_len =
                static_cast<uint8_t>(strnlen(type.values[v].name, sizeof(type.values[v].name) - 1));
        }
        make_enum_plan(&type);
    }
    for (trc_db_event *ev : db->events) {
        if (ev == nullptr || ev->names_num <= 0) {
            continue;
        }
        const char *first = ev->names[0];
        ev->print_name = trc_event_db_print_name(device_type, first);
        ev->print_name_len = static_cast<uint32_t>(strlen(ev->print_name));
        ev->is_na = strcmp(first, "NA") == 0;
        for (trc_cr_cf &cv : ev->cr_cf) {
            make_variant_plans(db, ev, &cv);
        }
    }
}

size_t put_text(char *out, size_t at, const char *text, size_t len)
{
    memcpy(out + at, text, len);
    return at + len;
}

}  // namespace

const char *trc_event_db_print_name(uint32_t device_type, const char *first)
{
    if (strstr(first, "CR_ACCESS") != nullptr) {
        return "CR_ACCESS";
    }
    if (trc_dev_type_row_of(device_type)->groups_itrace && strstr(first, "ITRACE") != nullptr) {
        return "ITRACE";
    }
    return first;
}

int trc_db_detail::read_table_header(const trc_csv *csv, trc_csv_column *schema, size_t count, int validate,
                                     const char *table, const char *kind)
{
    if (trc_parse_csv_header(csv, schema, count) != TRC_RET_OK) {
        trc_set_last_error("Failed to parse the header row of the %s CSV, Reason: %s", table,
                           trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (validate && trc_basic_csv_validation(csv, schema, count) != TRC_RET_OK) {
        trc_set_last_error("%s CSV validation error, Reason: %s", kind, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    return TRC_RET_OK;
}

uint32_t trc_db_detail::count_groups(const trc_csv *csv, int32_t row, int32_t pos, int32_t stride)
{
    uint32_t count = 0;
    while (pos >= 0 && pos + int32_t(count) * stride < csv->cols &&
           !is_empty(cell(csv, row, pos + int32_t(count) * stride))) {
        count++;
    }
    return count;
}

int trc_db_detail::cell_to_u32(const trc_csv *csv, int32_t row, int32_t pos, uint32_t *value)
{
    return trc_string_to_u32(cell(csv, row, pos), value);
}

int trc_db_detail::parse_number_list(const char *text, uint32_t *values, uint32_t max, uint32_t *count)
{
    *count = 0;
    if (trc_is_empty_line(text)) {
        return TRC_RET_OK;
    }
    char element[64];
    for (const char *p = text;; p++) {
        const char *end = strchr(p, ';');
        size_t len = end != nullptr ? size_t(end - p) : strlen(p);
        if (*count == max) {
            trc_set_last_error("Too many values in the list: %s (max allowed %u)", text, max);
            return TRC_RET_SYNTAX_ERR;
        }
        if (len >= sizeof(element)) {
            trc_set_last_error("Bad integer string syntax: %s", text);
            return TRC_RET_SYNTAX_ERR;
        }
        memcpy(element, p, len);
        element[len] = '\0';
        // A bad element is reported with the whole list; a number too wide with itself.
        uint64_t wide = 0;
        if (trc_string_to_u64(element, &wide) != TRC_RET_OK) {
            trc_set_last_error("Bad integer string syntax: %s", text);
            return TRC_RET_SYNTAX_ERR;
        }
        int rc = trc_string_to_u32(element, &values[*count]);
        if (rc != TRC_RET_OK) {
            return rc;
        }
        (*count)++;
        if (end == nullptr) {
            return TRC_RET_OK;
        }
        p = end;
    }
}

int trc_csv_is_empty_cell(const char *text)
{
    return text == nullptr || trc_is_empty_line(text) || trc_str_trim_cmp(text, "^END^") == 0;
}

int trc_parse_csv_header(const trc_csv *csv, trc_csv_column *schema, size_t count)
{
    TRC_FUNC_SCOPE();
    for (size_t i = 0; i < count; i++) {
        schema[i].pos = -1;
        for (int32_t c = 0; csv->rows > 0 && c < csv->cols && csv->cells[0][c] != nullptr; c++) {
            if (trc_str_trim_cmp(csv->cells[0][c], schema[i].title) == 0) {
                schema[i].pos = c;
                break;
            }
        }
        if (schema[i].pos < 0 && schema[i].mandatory) {
            trc_set_last_error("Can't find mandatory column with title (%s) in CSV", schema[i].title);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

int trc_basic_csv_validation(const trc_csv *csv, const trc_csv_column *schema, size_t count)
{
    TRC_FUNC_SCOPE();
    for (int32_t r = 1; r < csv->rows; r++) {
        for (size_t i = 0; i < count; i++) {
            if (schema[i].pos >= 0 && validate_column(csv, schema[i], r) != TRC_RET_OK) {
                return TRC_RET_SYNTAX_ERR;
            }
        }
    }
    return TRC_RET_OK;
}

char *trc_event_db_unpack_builtin(const uint8_t *block, size_t len)
{
    TRC_FUNC_SCOPE();
    return embedded_blob_unpack(block, len, nullptr);
}

trc_event_db *trc_event_db_load_csv(uint32_t device_type, const char *events_path, const char *enums_path,
                                    const char *filters_path, int validate)
{
    TRC_FUNC_SCOPE();
    builtin_texts texts;
    if (trc_event_db_get_internal_db(device_type, &texts) != TRC_RET_OK) {
        return nullptr;
    }
    trc_csv *enums = load_table(enums_path, &texts.enums, "ENUM");
    trc_csv *filters = enums != nullptr ? load_table(filters_path, &texts.filters, "FILTER") : nullptr;
    trc_csv *events = filters != nullptr ? load_table(events_path, &texts.events, "EVENT") : nullptr;
    trc_event_db *db = nullptr;
    if (events != nullptr) {
        db = static_cast<trc_event_db *>(TRC_CALLOC(sizeof(trc_event_db)));
        if (db == nullptr) {
            trc_set_last_error("Failed to allocate memory for event DB");
        } else if (load_tables(db, device_type, enums, filters, events, validate) != TRC_RET_OK) {
            trc_event_db_destroy(db);
            db = nullptr;
        } else {
            make_print_plans(db, device_type);
        }
    }
    for (trc_csv *csv : {enums, filters, events}) {
        if (csv != nullptr) {
            trc_csv_destroy(csv);
        }
    }
    return db;
}

void trc_event_db_destroy(trc_event_db *db)
{
    TRC_FUNC_SCOPE();
    if (db == nullptr) {
        return;
    }
    for (trc_db_event *event : db->events) {
        trc_db_detail::destroy_event(event);
    }
    for (uint32_t i = 0; i < db->enums.count; i++) {
        TRC_FREE(db->enums.types[i].values);
    }
    TRC_FREE(db->enums.types);
    for (uint32_t i = 0; i < db->filters.count; i++) {
        TRC_FREE(db->filters.filters[i].subfilters);
    }
    TRC_FREE(db->filters.filters);
    TRC_FREE(db);
}

uint32_t trc_event_db_find_event_idx(const trc_event_db *db, const char *name, uint32_t *name_index)
{
    TRC_FUNC_SCOPE();
    for (uint32_t id = 0; id < TRC_DB_MAX_EVENTS; id++) {
        const trc_db_event *event = db->events[id];
        for (int32_t n = 0; event != nullptr && n < event->names_num; n++) {
            char na_name[16];
            snprintf(na_name, sizeof(na_name), "E%05X", id);
            bool na = strcmp(event->names[n], "NA") == 0;
            if (trc_str_trim_cmp(event->names[n], name) == 0 || (na && strcmp(na_name, name) == 0)) {
                TRC_LOG(TRC_DEBUG2, "Found event %s: id 0x%x, name index %d\n", name, id, n);
                if (name_index != nullptr) {
                    *name_index = static_cast<uint32_t>(n);
                }
                return id;
            }
        }
    }
    return TRC_DB_NOT_FOUND;
}

uint32_t trc_event_db_find_event(const trc_event_db *db, const char *name)
{
    return trc_event_db_find_event_idx(db, name, nullptr);
}

const trc_enum_type *trc_event_db_find_enum_type(const trc_enum_db *enums, const char *name)
{
    for (uint32_t i = 0; i < enums->count; i++) {
        if (trc_str_trim_cmp(enums->types[i].name, name) == 0) {
            return &enums->types[i];
        }
    }
    return nullptr;
}

const trc_enum_value *trc_event_db_get_enum_name_of_val(const trc_enum_type *type, uint32_t value)
{
    for (uint32_t i = 0; i < type->values_num; i++) {
        if (type->values[i].value == value) {
            return &type->values[i];
        }
    }
    return nullptr;
}

size_t trc_event_db_put_name_column(const trc_event_db *db, const trc_db_event *ev, const char *name,
                                    size_t name_len, int na, const trc_cr_cf *cv, const trc_data_chooser *dv,
                                    char *out)
{
    size_t cv_len = strnlen(cv->name, sizeof(cv->name) - 1);
    size_t len = 0;
    if (na) {
        len = put_text(out, len, cv->name, cv_len);
    } else {
        len = put_text(out, len, name, name_len < sizeof(ev->names[0]) ? name_len : sizeof(ev->names[0]) - 1);
        if (ev->is_cr_cf != 0) {
            len = put_text(out, len, "-", 1);
            len = put_text(out, len, cv->name, cv_len);
        }
    }
    if (cv->has_data_chooser != 0) {
        len = put_text(out, len, ":", 1);
        len = put_text(out, len, dv->name, strnlen(dv->name, sizeof(dv->name) - 1));
        len = put_text(out, len, " ", 1);
    }
    // At least 40 characters, two more than the longest event name, within the room.
    size_t column = db->max_event_name_len + size_t{2} > 40 ? db->max_event_name_len + size_t{2} : 40;
    column = column < TRC_DB_COLUMN_SIZE ? column : TRC_DB_COLUMN_SIZE;
    if (column > len) {
        memset(out + len, ' ', column - len);
        len = column;
    }
    return len;
}

size_t trc_event_db_put_field_label(const trc_event_field *field, int csv, char *out)
{
    size_t name_len = strnlen(field->name, sizeof(field->name) - 1);
    size_t len = 0;
    if (csv) {
        len = put_text(out, len, ",", 1);
        len = name_len != 0 ? put_text(out, len, field->name, name_len) : put_text(out, len, " ", 1);
        return put_text(out, len, ",", 1);
    }
    if (name_len != 0) {
        len = put_text(out, len, field->name, name_len);
        len = put_text(out, len, ": ", 2);
    }
    return len;
}

const trc_filter *trc_event_db_find_filter(const trc_filter_db *filters, const char *name)
{
    for (uint32_t i = 0; i < filters->count; i++) {
        if (trc_str_trim_cmp(filters->filters[i].name, name) == 0) {
            return &filters->filters[i];
        }
    }
    return nullptr;
}

const trc_subfilter *trc_event_db_find_subfilter(const trc_filter *filter, const char *name)
{
    for (uint32_t i = 0; i < filter->subfilters_num; i++) {
        if (trc_str_trim_cmp(filter->subfilters[i].name, name) == 0) {
            return &filter->subfilters[i];
        }
    }
    return nullptr;
}

int trc_event_db_is_valid_mode(uint32_t device_type, const char *mode)
{
    auto names_mode = [mode](const char *name) {
        char before[16];
        char after[16];
        snprintf(before, sizeof(before), " %s", name);
        snprintf(after, sizeof(after), "%s ", name);
        return strstr(mode, before) != nullptr || strstr(mode, after) != nullptr || strcmp(mode, name) == 0;
    };
    const trc_dev_type_row *row = trc_dev_type_row_of(device_type);
    if (row->family == TRC_FAMILY_NONE) {
        return 0;
    }
    if (row->db_modes[0] == nullptr) {
        return 1;
    }
    for (const char *name : row->db_modes) {
        if (name != nullptr && names_mode(name)) {
            return 1;
        }
    }
    return 0;
}

// The events text of the event database: one row per event name, with enablers, the crspace
// chooser, data chooser and ESN variants and the data fields of the selected variant.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event_db.h"
#include "tracer/trc_event_db_internal.h"
#include "tracer/trc_log.h"
#include "tracer/trc_string.h"

using trc_db_detail::cell;
using trc_db_detail::cell_to_u32;
using trc_db_detail::is_empty;

namespace
{

enum {
    EV_NUM,
    EV_NAME,
    EV_DESCRIPTION,
    EV_MODE,
    EV_ENABLE_ADDR,
    EV_ENABLE_OFFSET,
    EV_FILTER,
    EV_CR_CF_NAME,
    EV_CR_CF_ADDR,
    EV_CR_CF_OFFSET,
    EV_CR_CF_LEN,
    EV_CR_CF_VAL,
    EV_CF_NAME,
    EV_CF_OFFSET,
    EV_CF_LEN,
    EV_CF_VAL,
    EV_ESN_OFFSET,
    EV_ESN_LEN,
    EV_ESN_VAL,
    EV_FIELD_NAME,
    EV_FIELD_OFFSET,
    EV_FIELD_LEN,
    EV_FIELD_ENUM,
    EV_HASH,
    EV_ID_ADDR,
    EV_COLUMNS
};
constexpr int32_t kFieldGroupWidth = 4;
constexpr uint32_t kMaxCrCfWidth = 31;
constexpr uint32_t kMaxByte = 255;
constexpr uint8_t kDefaultFieldLen = 48;

struct row_ctx {
    trc_event_db *db;
    const trc_csv *csv;
    const trc_csv_column *schema;
    int32_t row;
    uint32_t id;
    uint32_t device_type;
    trc_db_event *event;
};

const char *row_cell(const row_ctx &c, int column, int32_t offset = 0)
{
    int32_t pos = c.schema[column].pos;
    return cell(c.csv, c.row, pos < 0 ? -1 : pos + offset);
}

// Reads the numbers of one chooser (offset, length, value); the conversion's reason is kept.
int read_numbers(const row_ctx &c, const int *columns, uint32_t *values, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (cell_to_u32(c.csv, c.row, c.schema[columns[i]].pos, &values[i]) != TRC_RET_OK) {
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

void free_esn_fields(trc_esn *esn)
{
    TRC_FREE(esn->fields);
    esn->fields = nullptr;
    esn->fields_num = 0;
    esn->fields_slots = 0;
}

void reset_data_chooser(trc_data_chooser *dc)
{
    for (trc_esn &esn : dc->esns) {
        free_esn_fields(&esn);
    }
    memset(dc, 0, sizeof(*dc));
}

void reset_cr_cf(trc_cr_cf *cv)
{
    for (uint32_t i = 0; i < cv->data_chooser_slots; i++) {
        reset_data_chooser(&cv->data_choosers[i]);
    }
    TRC_FREE(cv->data_choosers);
    memset(cv, 0, sizeof(*cv));
}

// Makes room for data-chooser variant `index` of a crspace variant.
int ensure_data_chooser(trc_cr_cf *cv, uint32_t index)
{
    if (index < cv->data_chooser_slots) {
        return TRC_RET_OK;
    }
    uint32_t slots = cv->data_chooser_slots == 0 ? 1 : cv->data_chooser_slots * 2;
    slots = slots > TRC_DB_MAX_DATA_CHOOSERS ? TRC_DB_MAX_DATA_CHOOSERS : slots;
    void *grown = TRC_REALLOC(cv->data_choosers, slots * sizeof(trc_data_chooser));
    if (grown == nullptr) {
        trc_set_last_error("Failed to allocate memory for data chooser variants");
        return TRC_RET_MEM_ERR;
    }
    cv->data_choosers = static_cast<trc_data_chooser *>(grown);
    memset(&cv->data_choosers[cv->data_chooser_slots], 0,
           (slots - cv->data_chooser_slots) * sizeof(trc_data_chooser));
    cv->data_chooser_slots = slots;
    return TRC_RET_OK;
}

bool has_name(const trc_db_event *event, const char *name)
{
    for (int32_t n = 0; n < event->names_num; n++) {
        if (trc_str_trim_cmp(event->names[n], name) == 0) {
            return true;
        }
    }
    return false;
}

int add_name(const row_ctx &c, const char *name)
{
    trc_db_event *ev = c.event;
    if (strcmp(name, "NA") != 0) {
        for (uint32_t other = 0; other < TRC_DB_MAX_EVENTS; other++) {
            if (other != c.id && c.db->events[other] != nullptr && has_name(c.db->events[other], name)) {
                trc_set_last_error(
                    "In EventId[0x%x], the event name(%s) is already defined for EventId[0x%x]", c.id, name,
                    other);
                return TRC_RET_SYNTAX_ERR;
            }
        }
    }
    if (ev->names_num == TRC_DB_MAX_NAMES) {
        trc_set_last_error("In EventId[0x%x] too many event names (max allowed %d)", c.id, TRC_DB_MAX_NAMES);
        return TRC_RET_SYNTAX_ERR;
    }
    trc_copy_str(ev->names[ev->names_num++], sizeof(ev->names[0]), name);
    trc_copy_str(ev->description, sizeof(ev->description), row_cell(c, EV_DESCRIPTION));
    return TRC_RET_OK;
}

int read_enablers(const row_ctx &c)
{
    uint32_t addresses[TRC_DB_MAX_ENABLERS];
    uint32_t offsets[TRC_DB_MAX_ENABLERS];
    uint32_t address_count = 0;
    uint32_t offset_count = 0;
    if (trc_db_detail::parse_number_list(row_cell(c, EV_ENABLE_ADDR), addresses, TRC_DB_MAX_ENABLERS,
                                         &address_count) != TRC_RET_OK) {
        trc_set_last_error("In EventId[0x%x] can't read ENABLE_ADDR, Reason: %s", c.id, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (trc_db_detail::parse_number_list(row_cell(c, EV_ENABLE_OFFSET), offsets, TRC_DB_MAX_ENABLERS,
                                         &offset_count) != TRC_RET_OK) {
        trc_set_last_error("In EventId[0x%x] can't read ENABLE_OFFS, Reason: %s", c.id, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (address_count != offset_count) {
        trc_set_last_error(
            "In EventId[0x%x] number of enable addresses (%d) is different that bit offsets (%d)\n", c.id,
            static_cast<int>(address_count), static_cast<int>(offset_count));
        return TRC_RET_SYNTAX_ERR;
    }
    int32_t name = c.event->names_num - 1;
    c.event->enablers[name] =
        static_cast<trc_enabler *>(TRC_CALLOC((address_count + 1) * sizeof(trc_enabler)));
    if (c.event->enablers[name] == nullptr) {
        trc_set_last_error("Failed to allocate memory for event enablers");
        return TRC_RET_MEM_ERR;
    }
    for (uint32_t i = 0; i < address_count; i++) {
        c.event->enablers[name][i] = trc_enabler{addresses[i], offsets[i], 1};
    }
    c.event->enablers_num[name] = address_count;
    return TRC_RET_OK;
}

// Dynamic-id devices name their events by hash; the enable address doubles as the id register.
int read_hash(const row_ctx &c)
{
    if (c.schema[EV_HASH].pos < 0) {
        trc_set_last_error("Event CSV doesn't contain hash column");
        return TRC_RET_SYNTAX_ERR;
    }
    trc_copy_str(c.event->hash, sizeof(c.event->hash), row_cell(c, EV_HASH));
    uint32_t first[TRC_DB_MAX_ENABLERS];
    uint32_t count = 0;
    if (trc_db_detail::parse_number_list(row_cell(c, EV_ENABLE_ADDR), first, TRC_DB_MAX_ENABLERS, &count) !=
        TRC_RET_OK) {
        trc_set_last_error("In Event[%s] can't read EVENT_ID_ADDR, Reason: %s", c.event->names[0],
                           trc_get_last_error());
    } else if (count == 0) {
        trc_set_last_error("In Event[%s] can't read EVENT_ID_ADDR, Reason: %s", c.event->names[0],
                           "Bad integer string syntax: EMPTY STRING");
    } else {
        c.event->event_id_address = first[0];
    }
    return TRC_RET_OK;
}

int take_cr_cf_variant(const row_ctx &c, uint32_t value, const char *name, uint32_t *variant)
{
    trc_db_event *ev = c.event;
    for (uint32_t i = 0; i < ev->cr_cf_num; i++) {
        if (ev->cr_cf[i].value == value) {
            if (trc_str_trim_cmp(ev->cr_cf[i].name, name) != 0) {
                trc_set_last_error(
                    "In EventId[0x%x] cr-cf-value (%u) was defined twice, once with the name: %s and "
                    "once with the name: %s",
                    c.id, value, ev->cr_cf[i].name, name);
                return TRC_RET_SYNTAX_ERR;
            }
            *variant = i;
            return TRC_RET_OK;
        }
    }
    if (ev->cr_cf_num == TRC_DB_MAX_CR_CF) {
        trc_set_last_error("Too much cr-cf values is defined for event id 0x%x (max allowed %d)", c.id,
                           TRC_DB_MAX_CR_CF);
        return TRC_RET_SYNTAX_ERR;
    }
    *variant = ev->cr_cf_num++;
    reset_cr_cf(&ev->cr_cf[*variant]);
    return TRC_RET_OK;
}

int check_cr_cf_numbers(const row_ctx &c, const uint32_t *n)
{
    const uint32_t len = n[2];
    const uint32_t value = n[3];
    // Wider fields cannot be range-checked in 32 bits, and the variant keeps 8 bits of the value.
    if (len > kMaxCrCfWidth) {
        trc_set_last_error("In EventId[0x%x] crspace chooser field width (%u) is out of range[0-%u]", c.id,
                           len, kMaxCrCfWidth);
        return TRC_RET_SYNTAX_ERR;
    }
    uint32_t max = (1u << len) - 1;
    if (value > max) {
        trc_set_last_error(
            "In EventId[0x%x] cr-space value(%u) is out of range[0-%u] (given cr-cf bit width=%u)", c.id,
            value, max, len);
        return TRC_RET_SYNTAX_ERR;
    }
    if (value > kMaxByte) {
        trc_set_last_error("In EventId[0x%x] cr-space value(%u) is out of the supported range[0-%u]", c.id,
                           value, kMaxByte);
        return TRC_RET_SYNTAX_ERR;
    }
    return TRC_RET_OK;
}

int select_cr_cf(const row_ctx &c, bool matched, uint32_t *variant)
{
    trc_db_event *ev = c.event;
    const char *name = row_cell(c, EV_CR_CF_NAME);
    if (is_empty(name)) {
        ev->is_cr_cf = 0;
        ev->cr_cf_num = 1;
        *variant = 0;
        return TRC_RET_OK;
    }
    if (matched && ev->is_cr_cf == 0) {
        trc_set_last_error(
            "In EventId[0x%x] trying to add a cr-cf fields to an already defined row without cr-cf", c.id);
        return TRC_RET_SYNTAX_ERR;
    }
    bool first = ev->is_cr_cf == 0;
    ev->is_cr_cf = 1;
    const int columns[] = {EV_CR_CF_ADDR, EV_CR_CF_OFFSET, EV_CR_CF_LEN, EV_CR_CF_VAL};
    uint32_t n[4] = {};
    if (read_numbers(c, columns, n, 4) != TRC_RET_OK) {
        trc_set_last_error("In - EventId[0x%x] Failed to read crspace chooser field, Reason: %s", c.id,
                           trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (check_cr_cf_numbers(c, n) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    if (first) {
        ev->cr_cf_address = n[0];
        ev->cr_cf_offset = n[1];
        ev->cr_cf_len = n[2];
        ev->cr_cf_num = 1;
        *variant = 0;
    } else if (ev->cr_cf_address != n[0] || ev->cr_cf_offset != n[1] || ev->cr_cf_len != n[2]) {
        trc_set_last_error(
            "In EventId[0x%x] crspace chooser field address defined twice differently: 0x%x.%u:%u & "
            "0x%x.%u:%u",
            c.id, ev->cr_cf_address, ev->cr_cf_offset, ev->cr_cf_len, n[0], n[1], n[2]);
        return TRC_RET_SYNTAX_ERR;
    } else if (take_cr_cf_variant(c, n[3], name, variant) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    trc_copy_str(ev->cr_cf[*variant].name, sizeof(ev->cr_cf[0].name), name);
    ev->cr_cf[*variant].value = static_cast<uint8_t>(n[3]);
    return TRC_RET_OK;
}

int take_data_chooser_variant(const row_ctx &c, trc_cr_cf *cv, uint32_t value, uint32_t *variant)
{
    for (uint32_t i = 0; i < cv->data_chooser_num; i++) {
        if (cv->data_choosers[i].value == value) {
            *variant = i;
            return TRC_RET_OK;
        }
    }
    if (cv->data_chooser_num == TRC_DB_MAX_DATA_CHOOSERS) {
        trc_set_last_error("Too much data-cf values is defined for event id 0x%x (max allowed %d)", c.id,
                           TRC_DB_MAX_DATA_CHOOSERS);
        return TRC_RET_SYNTAX_ERR;
    }
    *variant = cv->data_chooser_num;
    if (ensure_data_chooser(cv, *variant) != TRC_RET_OK) {
        return TRC_RET_MEM_ERR;
    }
    cv->data_chooser_num++;
    reset_data_chooser(&cv->data_choosers[*variant]);
    return TRC_RET_OK;
}

// Offsets, lengths and values of choosers and fields are kept in 8 bits.
int check_bytes(const row_ctx &c, const char *what, const uint32_t *n, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (n[i] > kMaxByte) {
            trc_set_last_error("In EventId[0x%x] %s number (%u) is out of the supported range[0-%u]", c.id,
                               what, n[i], kMaxByte);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

int select_data_chooser(const row_ctx &c, trc_cr_cf *cv, uint32_t *variant)
{
    const char *name = row_cell(c, EV_CF_NAME);
    if (is_empty(name)) {
        cv->has_data_chooser = 0;
        cv->data_chooser_num = 1;
        *variant = 0;
        return ensure_data_chooser(cv, 0);
    }
    const int columns[] = {EV_CF_OFFSET, EV_CF_LEN, EV_CF_VAL};
    uint32_t n[3] = {};
    if (read_numbers(c, columns, n, 3) != TRC_RET_OK) {
        trc_set_last_error("In EventId[0x%x] Failed to read data-chooser field, Reason: %s", c.id,
                           trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (check_bytes(c, "data chooser", n, 3) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    bool first = cv->has_data_chooser == 0;
    cv->has_data_chooser = 1;
    if (first) {
        cv->data_chooser_offset = static_cast<uint8_t>(n[0]);
        cv->data_chooser_len = static_cast<uint8_t>(n[1]);
        cv->data_chooser_num = 1;
        *variant = 0;
        if (ensure_data_chooser(cv, 0) != TRC_RET_OK) {
            return TRC_RET_MEM_ERR;
        }
    } else if (cv->data_chooser_offset != n[0] || cv->data_chooser_len != n[1]) {
        trc_set_last_error(
            "In EventId[0x%x] cr-cf-value (%u)  data chooser field value (%u) defined twice with "
            "different offset/len",
            c.id, cv->value, n[2]);
        return TRC_RET_SYNTAX_ERR;
    } else if (take_data_chooser_variant(c, cv, n[2], variant) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    trc_data_chooser &dc = cv->data_choosers[*variant];
    trc_copy_str(dc.name, sizeof(dc.name), name);
    dc.value = static_cast<uint8_t>(n[2]);
    return TRC_RET_OK;
}

int select_esn(const row_ctx &c, trc_data_chooser *dc, uint32_t dc_index, uint32_t *variant)
{
    if (is_empty(row_cell(c, EV_ESN_VAL))) {
        dc->has_esn = 0;
        dc->esn_num = 1;
        *variant = 0;
        return TRC_RET_OK;
    }
    const int columns[] = {EV_ESN_OFFSET, EV_ESN_LEN, EV_ESN_VAL};
    uint32_t n[3] = {};
    if (read_numbers(c, columns, n, 3) != TRC_RET_OK) {
        trc_set_last_error("In EventId[0x%x] Failed to esn, Reason: %s", c.id, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (check_bytes(c, "esn", n, 2) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    dc->esn_offset = static_cast<uint8_t>(n[0]);
    dc->esn_len = static_cast<uint8_t>(n[1]);
    for (uint32_t i = 0; i < dc->esn_num; i++) {
        if (dc->esns[i].value == n[2]) {
            trc_set_last_error("In EventId[0x%x] in data chooser field(index: %d)  esn (%d) appears twice",
                               c.id, static_cast<int>(dc_index), static_cast<int>(n[2]));
            return TRC_RET_SYNTAX_ERR;
        }
    }
    if (dc->esn_num == TRC_DB_MAX_ESNS) {
        trc_set_last_error("Too much esn values is defined for event id 0x%x (max allowed %d)", c.id,
                           TRC_DB_MAX_ESNS);
        return TRC_RET_SYNTAX_ERR;
    }
    dc->has_esn = 1;
    *variant = dc->esn_num++;
    free_esn_fields(&dc->esns[*variant]);
    dc->esns[*variant].value = n[2];
    return TRC_RET_OK;
}

int32_t count_field_groups(const row_ctx &c)
{
    int32_t name_pos = c.schema[EV_FIELD_NAME].pos;
    int32_t groups = 0;
    while (name_pos >= 0 && name_pos + groups * kFieldGroupWidth < c.csv->cols &&
           !(is_empty(row_cell(c, EV_FIELD_NAME, groups * kFieldGroupWidth)) &&
             is_empty(row_cell(c, EV_FIELD_ENUM, groups * kFieldGroupWidth)))) {
        groups++;
    }
    return groups;
}

int read_field(const row_ctx &c, trc_event_field *field, int32_t offset)
{
    trc_copy_str(field->name, sizeof(field->name), row_cell(c, EV_FIELD_NAME, offset));
    uint32_t n[2] = {};
    if (trc_string_to_u32(row_cell(c, EV_FIELD_OFFSET, offset), &n[0]) != TRC_RET_OK ||
        trc_string_to_u32(row_cell(c, EV_FIELD_LEN, offset), &n[1]) != TRC_RET_OK) {
        trc_set_last_error("In EventId[0x%x] Failed to read the (%s) field's offset/len, Reason: %s", c.id,
                           field->name, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (check_bytes(c, "field offset/len", n, 2) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    field->offset = static_cast<uint8_t>(n[0]);
    field->len = static_cast<uint8_t>(n[1]);
    const char *enum_name = row_cell(c, EV_FIELD_ENUM, offset);
    if (!is_empty(enum_name)) {
        field->enum_type = trc_event_db_find_enum_type(&c.db->enums, enum_name);
        if (field->enum_type == nullptr) {
            trc_set_last_error("In EventId[0x%x] field (%s) is using undefined enum type (%s)", c.id,
                               field->name, enum_name);
            return TRC_RET_SYNTAX_ERR;
        }
    }
    return TRC_RET_OK;
}

int read_fields(const row_ctx &c, trc_esn *esn)
{
    free_esn_fields(esn);
    int32_t groups = count_field_groups(c);
    if (groups > static_cast<int32_t>(kMaxByte)) {
        trc_set_last_error("In EventId[0x%x] too many fields (max allowed %u)", c.id, kMaxByte);
        return TRC_RET_SYNTAX_ERR;
    }
    int32_t slots = groups > 0 ? groups : 1;
    esn->fields = static_cast<trc_event_field *>(TRC_CALLOC(size_t(slots) * sizeof(trc_event_field)));
    if (esn->fields == nullptr) {
        trc_set_last_error("Failed to allocate memory for event fields");
        return TRC_RET_MEM_ERR;
    }
    esn->fields_slots = slots;
    for (int32_t g = 0; g < groups; g++) {
        if (read_field(c, &esn->fields[g], g * kFieldGroupWidth) != TRC_RET_OK) {
            return TRC_RET_SYNTAX_ERR;
        }
        esn->fields_num++;
    }
    if (groups == 0) {
        trc_copy_str(esn->fields[0].name, sizeof(esn->fields[0].name), "data");
        esn->fields[0].len = kDefaultFieldLen;
        esn->fields_num = 1;
        trc_run_log_write(TRC_RUN_LOG_WARNING,
                          "Event[0x%x] Event Name: %s, doesn't contain any field - setting "
                          "default one...",
                          c.id, c.event->names[0]);
    }
    return TRC_RET_OK;
}

// Steps after the names: choose the variant this row describes and read its fields.
int read_variant(const row_ctx &c, bool matched)
{
    uint32_t cr = 0;
    uint32_t dc = 0;
    uint32_t esn = 0;
    if (select_cr_cf(c, matched, &cr) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    trc_cr_cf *cv = &c.event->cr_cf[cr];
    int rc = select_data_chooser(c, cv, &dc);
    if (rc != TRC_RET_OK) {
        return rc;
    }
    trc_data_chooser *dv = &cv->data_choosers[dc];
    if (select_esn(c, dv, dc, &esn) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    return read_fields(c, &dv->esns[esn]);
}

int read_event_id(row_ctx *c, bool *skip)
{
    const char *id_text = row_cell(*c, EV_NUM);
    if (trc_is_empty_line(id_text)) {
        *skip = true;
        return TRC_RET_OK;
    }
    if (trc_string_to_u32(id_text, &c->id) != TRC_RET_OK) {
        trc_set_last_error("In row[%d] can't convert event num string(%s) to integer, Reason: %s", c->row,
                           id_text, trc_get_last_error());
        return TRC_RET_SYNTAX_ERR;
    }
    if (c->id >= TRC_DB_MAX_EVENTS) {
        trc_set_last_error("In row[%d] event id (0x%x) is out of the supported range[0-0x%x]", c->row, c->id,
                           TRC_DB_MAX_EVENTS - 1);
        return TRC_RET_SYNTAX_ERR;
    }
    *skip = !trc_event_db_is_valid_mode(c->device_type, row_cell(*c, EV_MODE));
    return TRC_RET_OK;
}

int read_event_row(row_ctx c)
{
    bool skip = false;
    if (read_event_id(&c, &skip) != TRC_RET_OK || skip) {
        return skip ? TRC_RET_OK : TRC_RET_SYNTAX_ERR;
    }
    const char *name = row_cell(c, EV_NAME);
    uint32_t name_len = static_cast<uint32_t>(strlen(name));
    c.db->max_event_name_len = name_len > c.db->max_event_name_len ? name_len : c.db->max_event_name_len;
    c.event = c.db->events[c.id];
    bool matched = c.event != nullptr && (is_empty(name) || has_name(c.event, name));
    if (c.event == nullptr) {
        if (is_empty(name)) {
            return TRC_RET_OK;
        }
        c.event = static_cast<trc_db_event *>(TRC_CALLOC(sizeof(trc_db_event)));
        if (c.event == nullptr) {
            trc_set_last_error("Failed to allocate memory for event entry (event id= %u),", c.id);
            return TRC_RET_MEM_ERR;
        }
        c.db->events[c.id] = c.event;
    }
    if (matched) {
        trc_copy_str(c.event->description, sizeof(c.event->description), row_cell(c, EV_DESCRIPTION));
    } else if (add_name(c, name) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    if (trc_is_dynamic_id_dev(c.device_type) && read_hash(c) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    if (!matched && read_enablers(c) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    // An event that serves several device modes keeps only its names and enablers.
    if (c.event->names_num != 1) {
        return TRC_RET_OK;
    }
    return read_variant(c, matched);
}

int check_column_groups(const trc_csv_column *schema)
{
    int cr = 0;
    int dc = 0;
    for (int col = EV_CR_CF_NAME; col <= EV_CR_CF_VAL; col++) {
        cr += schema[col].pos >= 0;
    }
    for (int col = EV_CF_NAME; col <= EV_CF_VAL; col++) {
        dc += schema[col].pos >= 0;
    }
    if (cr != 0 && cr != EV_CR_CF_VAL - EV_CR_CF_NAME + 1) {
        trc_set_last_error("Not all of the crspace chooser columns are given in the CSV file");
        return TRC_RET_SYNTAX_ERR;
    }
    if ((dc != 0 && dc != EV_CF_VAL - EV_CF_NAME + 1) || (dc != 0 && cr == 0)) {
        trc_set_last_error("Not all of the data chooser columns are given in the CSV file");
        return TRC_RET_SYNTAX_ERR;
    }
    return TRC_RET_OK;
}

}  // namespace

int trc_db_detail::load_events(trc_event_db *db, const trc_csv *csv, uint32_t device_type, int validate)
{
    TRC_FUNC_SCOPE();
    trc_csv_column schema[EV_COLUMNS] = {
        {"EventNum", 1, 1, TRC_CSV_NUMBER, 0, 0, -1},
        {"EventName", 1, 0, TRC_CSV_TEXT, 128, 0, -1},
        {"EventDescription", 0, 0, TRC_CSV_TEXT, 512, 0, -1},
        {"Mode", 1, 0, TRC_CSV_TEXT, 32, 0, -1},
        {"EnableBitAddr", 1, 0, TRC_CSV_NUMBER_LIST, 0, 0, -1},
        {"EnableBitOffset", 1, 0, TRC_CSV_NUMBER_LIST, 0, 0, -1},
        {"FilterName", 0, 0, TRC_CSV_TEXT, 34, 0, -1},
        {"CR-CF_Name", 0, 0, TRC_CSV_TEXT, 128, 0, -1},
        {"CR-CF_Addr", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CR-CF_Offset", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CR-CF_Len", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CR-CF_Val", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CF_Name", 0, 0, TRC_CSV_TEXT, 64, 0, -1},
        {"CF_Offset", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CF_Len", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"CF_Val", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"ESN_Offset", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"ESN_Len", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"ESN_Val", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
        {"FieldName", 0, 0, TRC_CSV_TEXT, 64, kFieldGroupWidth, -1},
        {"Offset", 0, 0, TRC_CSV_NUMBER, 0, kFieldGroupWidth, -1},
        {"Len", 0, 0, TRC_CSV_NUMBER, 0, kFieldGroupWidth, -1},
        {"EnumType", 0, 0, TRC_CSV_TEXT, 128, kFieldGroupWidth, -1},
        {"Hash", 0, 0, TRC_CSV_TEXT, 64, 0, -1},
        {"EventIDAddr", 0, 0, TRC_CSV_NUMBER, 0, 0, -1},
    };
    if (trc_db_detail::read_table_header(csv, schema, EV_COLUMNS, validate, "EVENTS", "Events") !=
        TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    if (check_column_groups(schema) != TRC_RET_OK) {
        return TRC_RET_SYNTAX_ERR;
    }
    for (int32_t r = 1; r < csv->rows; r++) {
        int rc = read_event_row(row_ctx{db, csv, schema, r, 0, device_type, nullptr});
        if (rc != TRC_RET_OK) {
            return rc;
        }
    }
    return TRC_RET_OK;
}

void trc_db_detail::destroy_event(trc_db_event *event)
{
    if (event == nullptr) {
        return;
    }
    for (trc_cr_cf &cv : event->cr_cf) {
        reset_cr_cf(&cv);
    }
    for (trc_enabler *enablers : event->enablers) {
        TRC_FREE(enablers);
    }
    TRC_FREE(event);
}

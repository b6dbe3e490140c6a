// Event resolution: an event's database entry and the variants its values select, and the
// entries of run-time ids.
#include "tracer/trc_qvr_parser_resolve.h"

#include <cstdio>
#include <cstring>

#include "tracer/trc_error.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_qvr_parser_numbers.h"

char trc_run_time_event_names[TRC_RUN_TIME_EVENTS][65];

using namespace trc_parser;

namespace
{

// Run-time ids below this are the ITRACE events, named by their number.
constexpr uint32_t kItraceIds = 32;

// Finds a database event whose first name is the text.
int32_t find_by_first_name(const trc_event_db *db, const char *name)
{
    for (uint32_t id = 0; id < TRC_DB_MAX_EVENTS; id++) {
        if (db->events[id] != nullptr && db->events[id]->names_num > 0 &&
            strcmp(db->events[id]->names[0], name) == 0) {
            return static_cast<int32_t>(id);
        }
    }
    return -1;
}

const char *run_time_lookup_error(uint32_t event_id)
{
    if (event_id >= TRC_RUN_TIME_EVENTS ||
        (event_id >= kItraceIds && trc_run_time_event_names[event_id][0] == '\0')) {
        return "No hash found for this event ID\n";
    }
    return "Event hash not found in events mapping.";
}

// Sets the last-error text "<head><number><tail>" (a lower-case hexadecimal or a decimal
// number): the common texts of undecodable events, built without printf as a dump may hold
// many of them.
void set_error(const char *head, uint64_t value, bool hex, const char *tail)
{
    msg_buf m;
    m.put(head);
    m.number(value, hex, false);
    m.put(tail);
    trc_set_last_error_text(m.data, m.len);
}

// "<head><value><middle>0x<event id>" for the variant lookups.
void set_variant_error(const char *head, uint32_t value, uint32_t event_id)
{
    msg_buf m;
    m.put(head);
    m.number(value, false, false);
    m.put(") was not defined in the EVENT DB for event id: 0x");
    m.number(event_id, true, true);
    trc_set_last_error_text(m.data, m.len);
}

// The database entry of an event: by run-time name on dynamic-id devices, else by its id.
const trc_db_event *find_db_event(const trc_event_db *db, bool dynamic, uint32_t event_id, int32_t *cache)
{
    if (!dynamic) {
        const trc_db_event *ev = event_id < TRC_DB_MAX_EVENTS ? db->events[event_id] : nullptr;
        if (ev == nullptr) {
            set_error("Can't find the event idx(0x", event_id, true, ") in the EVENTS DB\n");
        }
        return ev;
    }
    int32_t db_id = -1;
    if (cache != nullptr && event_id < TRC_RUN_TIME_EVENTS && cache[event_id] != kNotLooked) {
        db_id = cache[event_id];
        if (db_id < 0) {
            const char *text = run_time_lookup_error(event_id);
            trc_set_last_error_text(text, strlen(text));
        }
    } else {
        db_id = trc_qvr_parser_find_run_time_event(db, event_id, trc_run_time_event_names);
        if (cache != nullptr && event_id < TRC_RUN_TIME_EVENTS) {
            cache[event_id] = db_id;
        }
    }
    if (db_id < 0) {
        return nullptr;
    }
    const trc_db_event *ev = db->events[db_id];
    if (ev == nullptr) {
        set_error("Can't find the event associated with event idx(0x", uint32_t(db_id), true,
                  ") in the EVENTS DB\n");
    }
    return ev;
}

const trc_cr_cf *select_cr_variant(const trc_db_event *ev, uint32_t chooser, uint32_t event_id)
{
    if (ev->is_cr_cf == 0) {
        return &ev->cr_cf[0];
    }
    uint64_t limit = uint64_t{1} << ev->cr_cf_len;
    if (chooser >= limit) {
        trc_set_last_error(
            "The given crspace chooser field (%u) is larger thant the supported in the EVENT DB, "
            "crspace chooser field width is %u thus the allowed values [0-%u]",
            chooser, ev->cr_cf_len, static_cast<uint32_t>(limit - 1));
        return nullptr;
    }
    for (uint32_t i = 0; i < ev->cr_cf_num; i++) {
        if (ev->cr_cf[i].value == chooser) {
            return &ev->cr_cf[i];
        }
    }
    set_variant_error("The given crspace chooser field (", chooser, event_id);
    return nullptr;
}

const trc_data_chooser *select_dc_variant(const trc_cr_cf *cv, const event_bits &bits, uint64_t v,
                                          uint32_t event_id)
{
    if (cv->has_data_chooser == 0) {
        return cv->data_choosers;
    }
    auto value = static_cast<uint8_t>(bits.data_field(v, cv->data_chooser_offset, cv->data_chooser_len));
    for (uint32_t i = 0; i < cv->data_chooser_num; i++) {
        if (cv->data_choosers[i].value == value) {
            return &cv->data_choosers[i];
        }
    }
    set_variant_error("The event's data chooser field (", value, event_id);
    return nullptr;
}

const trc_esn *select_esn_variant(const trc_data_chooser *dv, const event_bits &bits, uint64_t v,
                                  uint32_t event_id)
{
    if (dv->has_esn == 0) {
        return &dv->esns[0];
    }
    auto value = static_cast<uint32_t>(bits.data_field(v, dv->esn_offset, dv->esn_len));
    for (uint32_t i = 0; i < dv->esn_num; i++) {
        if (dv->esns[i].value == value) {
            return &dv->esns[i];
        }
    }
    set_variant_error("The event's esn (", value, event_id);
    return nullptr;
}

}  // namespace

namespace trc_parser
{

bool resolve_event(const trc_event_db *db, const event_bits &bits, bool dynamic, uint64_t v,
                   uint32_t cr_cf_value, int32_t *cache, resolved_event *r)
{
    uint32_t event_id = bits.event_id(v);
    r->ev = find_db_event(db, dynamic, event_id, cache);
    r->cv = r->ev != nullptr ? select_cr_variant(r->ev, cr_cf_value, event_id) : nullptr;
    r->dv = r->cv != nullptr ? select_dc_variant(r->cv, bits, v, event_id) : nullptr;
    r->esn = r->dv != nullptr ? select_esn_variant(r->dv, bits, v, event_id) : nullptr;
    if (r->esn == nullptr) {
        return false;
    }
    const trc_db_event *ev = r->ev;
    r->name = ev->print_name;
    r->name_len = ev->print_name_len;
    bool is_na = ev->is_na != 0;
    // An entry built without the database loader has its print forms found here.
    if (r->name == nullptr) {
        const char *first = ev->names[0];
        r->name = trc_event_db_print_name(bits.device_type, first);
        r->name_len = strlen(r->name);
        is_na = strcmp(first, "NA") == 0;
    }
    r->na = ev->is_cr_cf != 0 && is_na;
    if (r->na && r->cv->name[0] == '\0') {
        trc_set_last_error(
            "Error in EVENT DB for EventId: 0x%X- event name given is %sand the crspace chooser field "
            "name is empty",
            event_id, "NA");
        return false;
    }
    return true;
}

}  // namespace trc_parser

int32_t trc_qvr_parser_find_run_time_event(const trc_event_db *db, uint32_t event_id, const char (*names)[65])
{
    if (event_id < kItraceIds) {
        char name[16];
        snprintf(name, sizeof(name), "ITRACE%u", event_id);
        int32_t id = find_by_first_name(db, name);
        if (id < 0) {
            trc_set_last_error("Event hash not found in events mapping.");
        }
        return id;
    }
    if (event_id >= TRC_RUN_TIME_EVENTS || names[event_id][0] == '\0') {
        trc_set_last_error("No hash found for this event ID\n");
        return -1;
    }
    for (uint32_t id = 0; id < TRC_DB_MAX_EVENTS; id++) {
        if (db->events[id] != nullptr && strcmp(db->events[id]->hash, names[event_id]) == 0) {
            return static_cast<int32_t>(id);
        }
    }
    trc_set_last_error("Event hash not found in events mapping.");
    return -1;
}

#include "tracer/trc_qvr_parser.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_common.h"
#include "tracer/trc_log.h"

char trc_run_time_event_names[TRC_RUN_TIME_EVENTS][65];
uint64_t trc_last_full_ts;

namespace
{

constexpr int32_t kNotLooked = -2;
constexpr uint32_t kItraceIds = 32;
constexpr uint64_t kLow40 = (uint64_t{1} << 40) - 1;
constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;
constexpr uint32_t kMinNameColumn = 40;
// Offline parsing writes its lines in pieces of about this size.
constexpr size_t kOutputPiece = size_t{1} << 20;
// Events read from a dump file at a time.
constexpr uint32_t kWindowEvents = 65536;

// A text being built: either growing on the heap, or bounded by a fixed buffer whose overflow
// is cut off (the buffer always stays terminated).
struct text_buf {
    char *data;
    size_t len;
    size_t cap;
    bool fixed;
    // A growing text that could not grow: what it dropped makes the listing incomplete.
    bool out_of_memory = false;

    bool reserve(size_t extra)
    {
        if (len + extra < cap) {
            return true;
        }
        if (fixed) {
            return false;
        }
        size_t grown = cap == 0 ? 65536 : cap;
        while (grown <= len + extra) {
            grown *= 2;
        }
        char *p = static_cast<char *>(TRC_REALLOC(data, grown));
        if (p == nullptr) {
            out_of_memory = true;
            return false;
        }
        data = p;
        cap = grown;
        return true;
    }
    // What does not fit (a full fixed buffer, or no memory) is dropped.
    size_t room_for(size_t n)
    {
        if (reserve(n)) {
            return n;
        }
        return cap > len + 1 ? cap - len - 1 : 0;
    }
    void put(const char *s, size_t n)
    {
        n = room_for(n);
        if (n == 0) {
            return;
        }
        memcpy(data + len, s, n);
        len += n;
        data[len] = '\0';
    }
    void put(const char *s) { put(s, strlen(s)); }
    void put(char c)
    {
        if (reserve(1)) {
            data[len++] = c;
            data[len] = '\0';
        }
    }
    void repeat(char c, size_t n)
    {
        n = room_for(n);
        if (n == 0) {
            return;
        }
        memset(data + len, c, n);
        len += n;
        data[len] = '\0';
    }
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char tmp[TRC_FORMATTED_EVENT_SIZE];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(tmp, sizeof(tmp), format, args);
        va_end(args);
        put(tmp, n < 0 ? 0 : (static_cast<size_t>(n) < sizeof(tmp) ? size_t(n) : sizeof(tmp) - 1));
    }
    // Zero-padded decimal, as "%0*lu".
    void dec(uint64_t v, int width)
    {
        char digits[24];
        char *end = digits + sizeof(digits);
        char *p = end;
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        pad_and_put(p, end, width);
    }
    // Zero-padded hexadecimal, as "%0*lx" or "%0*lX".
    void hex(uint64_t v, int width, bool upper)
    {
        const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[20];
        char *end = digits + sizeof(digits);
        char *p = end;
        do {
            *--p = set[v & 0xf];
            v >>= 4;
        } while (v != 0);
        pad_and_put(p, end, width);
    }
    void pad_and_put(const char *begin, const char *end, int width)
    {
        size_t n = size_t(end - begin);
        repeat('0', size_t(width) > n ? size_t(width) - n : 0);
        put(begin, n);
    }
};

text_buf out_of(trc_parser_out *out)
{
    return text_buf{out->data, out->len, out->cap, false};
}

void keep_out(trc_parser_out *out, const text_buf &t)
{
    out->data = t.data;
    out->len = t.len;
    out->cap = t.cap;
}

void put_real_ts(text_buf *t, uint64_t full_ts, uint32_t dev_freq)
{
    // Cycles times 1000 overflow 64 bits for large timestamps, so the product is taken wide.
    unsigned __int128 ns = dev_freq == 0 ? 0 : (unsigned __int128)full_ts * 1000 / dev_freq;
    unsigned __int128 secs = ns / 1000000000u;
    t->printf("[%02llu:%02u:%02u.%09u]", static_cast<unsigned long long>(ns / 3600000000000ull),
              static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60),
              static_cast<unsigned>(ns % 1000000000u));
}

void put_raw(text_buf *t, const trc_event *event)
{
    char raw[19];
    t->put(raw, size_t(trc_event_format_raw_str(event, raw)));
}

void put_short_ts(text_buf *t, uint64_t full_ts, bool dec)
{
    if (dec) {
        t->dec(full_ts & kLow40, 12);
    } else {
        t->put("0x", 2);
        t->hex(full_ts, 16, false);
    }
}

uint32_t short_ts_of(const trc_event *event)
{
    return trc_event_get_ts(event);
}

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

// The database entry of an event: by run-time name on dynamic-id devices, else by its id.
const trc_db_event *find_db_event(const trc_event_db *db, uint32_t type, uint32_t event_id, int32_t *cache)
{
    if (!trc_is_dynamic_id_dev(type)) {
        const trc_db_event *ev = event_id < TRC_DB_MAX_EVENTS ? db->events[event_id] : nullptr;
        if (ev == nullptr) {
            trc_set_last_error("Can't find the event idx(0x%x) in the EVENTS DB\n", event_id);
        }
        return ev;
    }
    int32_t db_id = -1;
    if (cache != nullptr && event_id < TRC_RUN_TIME_EVENTS && cache[event_id] != kNotLooked) {
        db_id = cache[event_id];
        if (db_id < 0) {
            trc_set_last_error("%s", run_time_lookup_error(event_id));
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
        trc_set_last_error("Can't find the event associated with event idx(0x%x) in the EVENTS DB\n",
                           static_cast<uint32_t>(db_id));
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
    trc_set_last_error(
        "The given crspace chooser field (%u) was not defined in the EVENT DB for event id: 0x%X", chooser,
        event_id);
    return nullptr;
}

const trc_data_chooser *select_dc_variant(const trc_cr_cf *cv, const trc_event *event, uint32_t event_id)
{
    if (cv->has_data_chooser == 0) {
        return cv->data_choosers;
    }
    auto value =
        static_cast<uint8_t>(trc_event_get_data_field(event, cv->data_chooser_offset, cv->data_chooser_len));
    for (uint32_t i = 0; i < cv->data_chooser_num; i++) {
        if (cv->data_choosers[i].value == value) {
            return &cv->data_choosers[i];
        }
    }
    trc_set_last_error(
        "The event's data chooser field (%u) was not defined in the EVENT DB for event id: 0x%X", value,
        event_id);
    return nullptr;
}

const trc_esn *select_esn_variant(const trc_data_chooser *dv, const trc_event *event, uint32_t event_id)
{
    if (dv->has_esn == 0) {
        return &dv->esns[0];
    }
    auto value = static_cast<uint32_t>(trc_event_get_data_field(event, dv->esn_offset, dv->esn_len));
    for (uint32_t i = 0; i < dv->esn_num; i++) {
        if (dv->esns[i].value == value) {
            return &dv->esns[i];
        }
    }
    trc_set_last_error("The event's esn (%u) was not defined in the EVENT DB for event id: 0x%X", value,
                       event_id);
    return nullptr;
}

int put_event_name(text_buf *t, const trc_event_db *db, uint32_t type, const trc_db_event *ev,
                   const trc_cr_cf *cv, const trc_data_chooser *dv, uint32_t event_id)
{
    const char *first = ev->names[0];
    const char *name = ev->print_name;
    size_t name_len = ev->print_name_len;
    bool is_na = ev->is_na != 0;
    // An entry built without the database loader has its print forms found here.
    if (name == nullptr) {
        name = first;
        if (strstr(first, "CR_ACCESS") != nullptr) {
            name = "CR_ACCESS";
        } else if (trc_is_pl(type) && strstr(first, "ITRACE") != nullptr) {
            name = "ITRACE";
        }
        name_len = strlen(name);
        is_na = strcmp(first, "NA") == 0;
    }
    bool na = ev->is_cr_cf != 0 && is_na;
    if (na && cv->name[0] == '\0') {
        trc_set_last_error(
            "Error in EVENT DB for EventId: 0x%X- event name given is %sand the crspace chooser field "
            "name is empty",
            event_id, "NA");
        return TRC_RET_GENERAL_ERR;
    }
    size_t start = t->len;
    if (na) {
        t->put(cv->name);
    } else {
        t->put(name, name_len);
        if (ev->is_cr_cf != 0) {
            t->put('-');
            t->put(cv->name);
        }
    }
    if (cv->has_data_chooser != 0) {
        t->put(':');
        t->put(dv->name);
        t->put(' ');
    }
    size_t len = t->len - start;
    size_t column = db->max_event_name_len + 2 > kMinNameColumn ? db->max_event_name_len + 2 : kMinNameColumn;
    t->repeat(' ', column > len ? column - len : 0);
    return TRC_RET_OK;
}

void put_field_value(text_buf *t, const trc_event_field &field, uint64_t value)
{
    const trc_enum_value *named =
        field.enum_type != nullptr && value <= UINT32_MAX
            ? trc_event_db_get_enum_name_of_val(field.enum_type, static_cast<uint32_t>(value))
            : nullptr;
    if (named != nullptr) {
        t->put(named->name);
        t->put(' ');
    } else if (field.kind == TRC_FIELD_CR_ADDR) {
        t->put("0x", 2);
        t->hex(value * 4, 6, true);
        t->put("  ", 2);
    } else if (field.kind == TRC_FIELD_CR_DATA) {
        t->put("0x", 2);
        t->hex(value, 8, false);
        t->put("  ", 2);
    } else {
        t->put("0x", 2);
        t->hex(value, 1, false);
        t->put("  ", 2);
    }
}

void put_fields(text_buf *t, const trc_esn *esn, const trc_event *event, bool csv)
{
    for (uint32_t i = 0; i < esn->fields_num; i++) {
        const trc_event_field &field = esn->fields[i];
        uint64_t value = trc_event_get_data_field(event, field.offset, field.len);
        if (csv) {
            t->put(',');
            t->put(field.name[0] != '\0' ? field.name : " ");
            t->put(',');
        } else if (field.name[0] != '\0') {
            t->put(field.name, field.name_len != 0 ? field.name_len : strlen(field.name));
            t->put(": ", 2);
        }
        put_field_value(t, field, value);
    }
}

int format_event(const trc_event_db *db, uint32_t csv, const trc_event *event, uint32_t cr_cf_value,
                 text_buf *t, int32_t *cache)
{
    uint32_t event_id = trc_event_get_event_id(event);
    uint32_t type = trc_event_get_device_type(event);
    const trc_db_event *ev = find_db_event(db, type, event_id, cache);
    const trc_cr_cf *cv = ev != nullptr ? select_cr_variant(ev, cr_cf_value, event_id) : nullptr;
    const trc_data_chooser *dv = cv != nullptr ? select_dc_variant(cv, event, event_id) : nullptr;
    const trc_esn *esn = dv != nullptr ? select_esn_variant(dv, event, event_id) : nullptr;
    if (esn == nullptr || put_event_name(t, db, type, ev, cv, dv, event_id) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    put_fields(t, esn, event, csv != 0);
    return TRC_RET_OK;
}

void put_separator(text_buf *t, const trc_qvr_parser_params *p)
{
    if (p->csv_mode) {
        t->put(',');
    }
}

void print_ts_event(trc_qvr_parser *parser, const trc_reorder_entry &entry, text_buf *t)
{
    const trc_qvr_parser_params *p = parser->params;
    parser->stats.ts_events++;
    if (!p->print_ts) {
        return;
    }
    if (p->real_ts) {
        put_real_ts(t, entry.full_ts, p->dev_freq);
    } else {
        // As "%012lu %12s Time Stamp Event" (hex: "0x%016lx %13s ...") with a blank for the text.
        put_short_ts(t, entry.full_ts, p->ts_dec != 0);
        t->repeat(' ', p->ts_dec ? 14 : 15);
        t->put("Time Stamp Event");
    }
    if (p->print_raw) {
        t->put("    -    Event Bytes:");
        put_raw(t, &entry.event);
    }
    t->put('\n');
}

void print_raw_trailer(const trc_qvr_parser_params *p, const trc_reorder_entry &entry, text_buf *t)
{
    if (!p->print_raw) {
        return;
    }
    t->put("TimeStamp: ");
    put_short_ts(t, entry.full_ts, p->ts_dec != 0);
    t->put(" Event: ");
    put_raw(t, &entry.event);
    t->put('\n');
}

void print_line_head(trc_qvr_parser *parser, const trc_reorder_entry &entry, text_buf *t)
{
    const trc_qvr_parser_params *p = parser->params;
    if (p->real_ts) {
        put_real_ts(t, entry.full_ts, p->dev_freq);
    } else {
        put_short_ts(t, entry.full_ts, p->ts_dec != 0);
    }
    if (p->print_delta) {
        put_separator(t, p);
        t->put('<');
        t->dec(static_cast<uint32_t>(entry.full_ts - trc_last_full_ts), 8);
        t->put('>');
        if (entry.full_ts != 0 && entry.full_ts < trc_last_full_ts) {
            trc_run_log_write(
                TRC_RUN_LOG_ERROR, "Got out of order events, FULL TS1: 0x%016lX, FULL_TS2: 0x%016lX",
                static_cast<unsigned long>(trc_last_full_ts), static_cast<unsigned long>(entry.full_ts));
        }
        trc_last_full_ts = entry.full_ts;
    }
    if (p->print_raw) {
        put_separator(t, p);
        t->put("Event Bytes:");
        put_raw(t, &entry.event);
        t->put(" - ");
    }
    bool unreliable = trc_event_get_ts_unrel_bit(entry.full_ts) != 0 && parser->dump->header.trc_mode != 0;
    bool lost = trc_event_get_lost_bit(&entry.event) != 0;
    parser->stats.unreliable_events += unreliable;
    parser->stats.lost_events += lost;
    put_separator(t, p);
    t->put(unreliable ? 'U' : ' ');
    put_separator(t, p);
    t->put(lost ? 'L' : ' ');
    put_separator(t, p);
    t->put(entry.full_ts != 0 ? ' ' : 'M');
    put_separator(t, p);
    t->put(' ');
}

void print_event(trc_qvr_parser *parser, const trc_reorder_entry &entry, uint32_t cr_cf_value, text_buf *t)
{
    const trc_qvr_parser_params *p = parser->params;
    parser->stats.events++;
    char text[TRC_FORMATTED_EVENT_SIZE];
    text[0] = '\0';
    text_buf formatted{text, 0, sizeof(text), true};
    if (format_event(parser->db, p->csv_mode, &entry.event, cr_cf_value, &formatted, parser->run_time_ids) !=
        TRC_RET_OK) {
        trc_run_log_write(TRC_RUN_LOG_ERROR, "Can't find parsing for EventId[0x%x]: %s",
                          trc_event_get_event_id(&entry.event), trc_get_last_error());
        return;
    }
    print_line_head(parser, entry, t);
    t->put(formatted.data, formatted.len);
    t->put('\n');
    print_raw_trailer(p, entry, t);
}

void print_entry(trc_qvr_parser *parser, const trc_reorder_entry &entry, text_buf *t)
{
    const trc_qvr_parser_params *p = parser->params;
    uint32_t event_id = trc_event_get_event_id(&entry.event);
    // A dump without the section holds zeros, which is the value to use then.
    uint32_t cr_cf_value = event_id < TRC_DUMP_CR_CF_COUNT ? parser->dump->cr_cf_values[event_id] : 0;
    if (trc_event_is_ts(&entry.event, p->ts_event_id)) {
        print_ts_event(parser, entry, t);
    } else if (trc_abstract_hw_is_sync_event(&entry.event)) {
        parser->stats.sync_events++;
        print_raw_trailer(p, entry, t);
    } else if (!trc_event_is_invalid(&entry.event)) {
        print_event(parser, entry, cr_cf_value, t);
    }
}

// Orders entries 0 .. n - 1 by the low 48 bits of their full timestamps (selection sort).
void sort_entries(trc_reorder_entry *entries, int32_t n)
{
    // Entries already in order are left as they are, as the sort would leave them.
    int32_t k = 1;
    while (k < n && (entries[k - 1].full_ts & kLow48) <= (entries[k].full_ts & kLow48)) {
        k++;
    }
    if (k >= n) {
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        int32_t min = i + 1;
        for (int32_t j = i + 2; j < n; j++) {
            if ((entries[j].full_ts & kLow48) < (entries[min].full_ts & kLow48)) {
                min = j;
            }
        }
        if (min < n && (entries[min].full_ts & kLow48) < (entries[i].full_ts & kLow48)) {
            trc_reorder_entry tmp = entries[i];
            entries[i] = entries[min];
            entries[min] = tmp;
        }
    }
}

int flush_output(trc_qvr_parser *parser, FILE *stream)
{
    trc_parser_out *out = &parser->out;
    int rc = TRC_RET_OK;
    if (out->len > 0 && fwrite(out->data, 1, out->len, stream) != out->len) {
        trc_set_last_error("Failed to write the parsed events, Reason: %s", strerror(errno));
        rc = TRC_RET_GENERAL_ERR;
    }
    out->len = 0;
    return rc;
}

int append_chunk(trc_qvr_parser *parser, const trc_event *events, uint32_t count, FILE *stream)
{
    int64_t chunk = parser->dump->header.chunk_size;
    int64_t held = parser->reorder_count;
    if (held > parser->reorder_capacity - chunk || held + count > parser->reorder_capacity) {
        // The lines gathered so far come before this one, as they were printed before it.
        flush_output(parser, stream);
        printf("ptr_qvr_parser->reorder_event_count = %d\n, REORDER_BUFF_SIZE=%d\n chunk_size=%d\n,",
               parser->reorder_count, parser->reorder_capacity, static_cast<int>(chunk));
        trc_set_last_error("Reorder buffer holds too much events: %u", static_cast<unsigned>(held + chunk));
        return TRC_RET_GENERAL_ERR;
    }
    for (uint32_t i = 0; i < count; i++) {
        if (!trc_event_is_invalid(&events[i])) {
            parser->reorder_buf[parser->reorder_count++] = trc_reorder_entry{events[i], 0};
        }
    }
    return TRC_RET_OK;
}

// Prints everything up to the earlier of the last two timestamp events, once both are in.
int process_buffer(trc_qvr_parser *parser, text_buf *t)
{
    trc_reorder_entry *buf = parser->reorder_buf;
    int32_t last = -1;
    int32_t earlier = -1;
    for (int32_t i = 0; i <= parser->reorder_count - 2; i++) {
        if (trc_event_is_ts(&buf[i].event, parser->params->ts_event_id)) {
            earlier = last;
            last = i;
        }
    }
    if (last < 0 || earlier < 0) {
        return TRC_RET_OK;
    }
    int rc = trc_qvr_parser_calc_reorder_buf_full_ts(parser->params, buf, last + 1, 1);
    if (rc != TRC_RET_OK) {
        return rc;
    }
    sort_entries(buf, last + 1);
    for (int32_t i = 0; i <= earlier; i++) {
        print_entry(parser, buf[i], t);
    }
    parser->reorder_count -= earlier + 1;
    memmove(buf, buf + earlier + 1, size_t(parser->reorder_count) * sizeof(*buf));
    return TRC_RET_OK;
}

void flush_buffer(trc_qvr_parser *parser, text_buf *t)
{
    trc_qvr_parser_calc_reorder_buf_full_ts(parser->params, parser->reorder_buf, parser->reorder_count, 0);
    for (int32_t i = 0; i < parser->reorder_count; i++) {
        print_entry(parser, parser->reorder_buf[i], t);
    }
    parser->reorder_count = 0;
}

// Parses one chunk (and with `flush`, everything held). With `gather` the lines are kept and
// written once a large piece is ready; otherwise, and on an error or at the end, what is
// gathered is written before returning, so nothing printed after the call overtakes it.
int parse_chunk(trc_qvr_parser *parser, const trc_event *events, uint32_t count, int flush, FILE *stream,
                bool gather)
{
    bool has_chunk = events != nullptr && count > 0;
    if (!has_chunk && !flush) {
        trc_set_last_error("Bad configuration - no chunk given or flush set");
        return TRC_RET_GENERAL_ERR;
    }
    int rc = has_chunk ? append_chunk(parser, events, count, stream) : TRC_RET_OK;
    text_buf t = out_of(&parser->out);
    if (rc == TRC_RET_OK && has_chunk) {
        rc = process_buffer(parser, &t);
    }
    if (rc == TRC_RET_OK && flush) {
        flush_buffer(parser, &t);
    }
    keep_out(&parser->out, t);
    if (rc == TRC_RET_OK && t.out_of_memory) {
        trc_set_last_error("Failed to allocate memory for the parsed events");
        rc = TRC_RET_MEM_ERR;
    }
    if (gather && rc == TRC_RET_OK && !flush && parser->out.len < kOutputPiece) {
        return TRC_RET_OK;
    }
    int write_rc = flush_output(parser, stream);
    return rc != TRC_RET_OK ? rc : write_rc;
}

}  // namespace

trc_qvr_parser *trc_qvr_parser_init(const trc_qvr_parser_params *params, trc_event_db *db,
                                    const trc_dump *dump)
{
    TRC_FUNC_SCOPE();
    trc_qvr_parser *parser = static_cast<trc_qvr_parser *>(TRC_CALLOC(sizeof(trc_qvr_parser)));
    if (parser == nullptr) {
        trc_set_last_error("Failed to allocate memory for parser object");
        return nullptr;
    }
    parser->params = params;
    parser->dump = dump;
    parser->reorder_capacity = TRC_REORDER_BUF_SIZE;
    trc_qvr_parser_reset_run_time_ids(parser);
    parser->reorder_buf =
        static_cast<trc_reorder_entry *>(TRC_CALLOC(TRC_REORDER_BUF_SIZE * sizeof(trc_reorder_entry)));
    if (parser->reorder_buf == nullptr) {
        trc_set_last_error("Failed to allocate memory for reorder buffer");
        trc_qvr_parser_destroy(parser);
        return nullptr;
    }
    parser->db = db;
    parser->db_external = db != nullptr;
    if (db == nullptr) {
        parser->db = trc_event_db_load_csv(params->device_type, params->events_csv, params->enums_csv,
                                           params->filters_csv, 1);
        if (parser->db == nullptr) {
            trc_set_last_error("Failed to load event DB. Reason: %s", trc_get_last_error());
            trc_qvr_parser_destroy(parser);
            return nullptr;
        }
    }
    printf("%sDevice frequency: %uMHz\n", params->csv_mode ? "#" : "", params->dev_freq);
    return parser;
}

int trc_qvr_parser_destroy(trc_qvr_parser *parser)
{
    TRC_FUNC_SCOPE();
    if (parser == nullptr) {
        return TRC_RET_OK;
    }
    if (!parser->db_external) {
        trc_event_db_destroy(parser->db);
    }
    free(parser->out.data);
    TRC_FREE(parser->reorder_buf);
    TRC_FREE(parser);
    return TRC_RET_OK;
}

void trc_qvr_parser_reset_run_time_ids(trc_qvr_parser *parser)
{
    for (int32_t &id : parser->run_time_ids) {
        id = kNotLooked;
    }
}

int trc_qvr_parser_parse_stream(trc_qvr_parser *parser, const trc_event *events, uint32_t count, int flush,
                                FILE *stream)
{
    TRC_FUNC_SCOPE();
    return parse_chunk(parser, events, count, flush, stream, false);
}

namespace
{

// Takes the dump's run-time names; the dump's chunk size, or 0 with the last-error text set.
uint32_t begin_offline(trc_qvr_parser *parser)
{
    for (uint32_t i = 0; i < TRC_RUN_TIME_EVENTS; i++) {
        trc_copy_str(trc_run_time_event_names[i], sizeof(trc_run_time_event_names[i]),
                     parser->dump->dynamic_header.events_mapping[i].hash);
    }
    trc_qvr_parser_reset_run_time_ids(parser);
    uint32_t chunk = parser->dump->header.chunk_size;
    if (chunk == 0) {
        trc_set_last_error("Dump file header has an invalid chunk size: 0");
    }
    return chunk;
}

// Hands the events over chunk by chunk, as the collector read them.
int parse_chunks(trc_qvr_parser *parser, const trc_event *events, uint32_t count, uint32_t chunk,
                 FILE *stream)
{
    for (uint32_t done = 0; done < count; done += chunk) {
        uint32_t n = count - done < chunk ? count - done : chunk;
        if (parse_chunk(parser, events + done, n, 0, stream, true) != TRC_RET_OK) {
            return TRC_RET_GENERAL_ERR;
        }
    }
    return TRC_RET_OK;
}

}  // namespace

int trc_qvr_parser_parse_offline(trc_qvr_parser *parser, const trc_event *events, uint32_t count,
                                 FILE *stream)
{
    TRC_FUNC_SCOPE();
    uint32_t chunk = begin_offline(parser);
    if (chunk == 0 || parse_chunks(parser, events, count, chunk, stream) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    return parse_chunk(parser, nullptr, 0, 1, stream, true);
}

int trc_qvr_parser_parse_dump(trc_qvr_parser *parser, trc_dump_reader *reader, FILE *stream)
{
    TRC_FUNC_SCOPE();
    uint32_t chunk = begin_offline(parser);
    if (chunk == 0) {
        return TRC_RET_GENERAL_ERR;
    }
    // Windows of whole chunks, so the parser sees the same chunks as from a whole dump.
    uint32_t window = chunk >= kWindowEvents ? kWindowEvents : kWindowEvents / chunk * chunk;
    for (;;) {
        const trc_event *events = nullptr;
        uint32_t count = 0;
        if (trc_dump_reader_next(reader, window, &events, &count) != TRC_RET_OK) {
            flush_output(parser, stream);
            return TRC_RET_GENERAL_ERR;
        }
        if (count == 0) {
            break;
        }
        if (parse_chunks(parser, events, count, chunk, stream) != TRC_RET_OK) {
            return TRC_RET_GENERAL_ERR;
        }
    }
    return parse_chunk(parser, nullptr, 0, 1, stream, true);
}

trc_qvr_parser_stats trc_qvr_parser_get_stats(const trc_qvr_parser *parser)
{
    return parser->stats;
}

int trc_event_get_formatted_event(const trc_event_db *db, uint32_t csv, const trc_event *event,
                                  uint32_t cr_cf_value, char *text)
{
    text[0] = '\0';
    text_buf t{text, 0, TRC_FORMATTED_EVENT_SIZE, true};
    return format_event(db, csv, event, cr_cf_value, &t, nullptr);
}

int trc_qvr_parser_parse_single_event(trc_qvr_parser *parser, const trc_event *event, uint32_t cr_cf_value,
                                      FILE *stream)
{
    char text[TRC_FORMATTED_EVENT_SIZE] = "";
    if (trc_event_get_formatted_event(parser->db, parser->params->csv_mode, event, cr_cf_value, text) !=
        TRC_RET_OK) {
        trc_run_log_write(TRC_RUN_LOG_ERROR, "Can't find event parsing: %s", trc_get_last_error());
    }
    fputs(text, stream);
    return TRC_RET_OK;
}

uint64_t trc_qvr_parser_calc_full_ts(const trc_event *event, const trc_event *ts_event)
{
    uint64_t full = (trc_event_get_full_ts(ts_event) & ~uint64_t{0x7f}) | short_ts_of(event);
    if (short_ts_of(event) > short_ts_of(ts_event)) {
        full -= 128;
    }
    return full;
}

int trc_qvr_parser_calc_reorder_buf_full_ts(const trc_qvr_parser_params *params, trc_reorder_entry *entries,
                                            int32_t n, int strict)
{
    const trc_event *ts_event = nullptr;
    for (int32_t i = n - 1; i >= 0; i--) {
        bool is_ts = trc_event_is_ts(&entries[i].event, params->ts_event_id) != 0;
        if (is_ts) {
            ts_event = &entries[i].event;
        }
        if (entries[i].full_ts != 0) {
            continue;
        }
        if (is_ts) {
            entries[i].full_ts = trc_event_get_full_ts(&entries[i].event);
        } else if (ts_event != nullptr) {
            entries[i].full_ts = trc_qvr_parser_calc_full_ts(&entries[i].event, ts_event);
        } else if (strict) {
            trc_set_last_error("Can't find TS event for events in reorder buffer");
            return TRC_RET_GENERAL_ERR;
        }
    }
    return TRC_RET_OK;
}

void trc_qvr_parser_print_real_ts(uint64_t full_ts, uint32_t dev_freq, FILE *stream)
{
    char text[64] = "";
    text_buf t{text, 0, sizeof(text), true};
    put_real_ts(&t, full_ts, dev_freq);
    fputs(text, stream);
}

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

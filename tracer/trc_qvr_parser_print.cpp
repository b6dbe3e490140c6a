// Line printing: an event's name column and fields, the line head with its timestamp and
// flags, and the lines of timestamp and sync events, gathered in the parser's output.
#include "tracer/trc_qvr_parser_print.h"

#include <cstdio>
#include <cstring>

#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser_numbers.h"
#include "tracer/trc_qvr_parser_resolve.h"

uint64_t trc_last_full_ts;

using namespace trc_parser;

namespace
{

// The formatted text of an event is cut to this many characters.
constexpr size_t kFormattedMax = TRC_FORMATTED_EVENT_SIZE - 1;
// Free room kept before one entry is printed: its line head and raw trailer (a few hundred
// characters at most), and its formatted text, which may run past its cut by one field
// (at most two names of 64 characters and a number) before it is cut.
constexpr size_t kEntryRoom = 2 * TRC_FORMATTED_EVENT_SIZE;

// The name column as the database's plan holds it; an entry built without the loader has it
// made here.
char *put_name_column(char *p, const trc_event_db *db, const resolved_event &r)
{
    size_t len = r.dv->column_len;
    if (len == 0) {
        return p + trc_event_db_put_name_column(db, r.ev, r.name, r.name_len, r.na, r.cv, r.dv, p);
    }
    // Most columns are short: one fixed-size copy, the cursor moving by the column only.
    if (len <= 64) {
        memcpy(p, r.dv->column, 64);
    } else {
        memcpy(p, r.dv->column, len);
    }
    return p + len;
}

char *put_field_label(char *p, const trc_event_field &field, bool csv)
{
    if (field.csv_label_len == 0) {
        return p + trc_event_db_put_field_label(&field, csv, p);
    }
    const char *label = csv ? field.csv_label : field.label;
    size_t len = csv ? field.csv_label_len : field.label_len;
    // Most labels are short: a copy of 16 bytes then, of the whole label room else.
    if (len <= 16) {
        memcpy(p, label, 16);
    } else {
        memcpy(p, label, TRC_DB_LABEL_SIZE);
    }
    return p + len;
}

// A field of an entry built without the database loader, its form found here.
char *put_unplanned_value(char *p, const trc_event_field &field, uint64_t value)
{
    const trc_enum_value *named =
        field.enum_type != nullptr && value <= UINT32_MAX
            ? trc_event_db_get_enum_name_of_val(field.enum_type, static_cast<uint32_t>(value))
            : nullptr;
    if (named != nullptr) {
        size_t len = named->name_len != 0 ? named->name_len : strnlen(named->name, sizeof(named->name) - 1);
        p = put_name64(p, named->name, len);
        return put_char(p, ' ');
    }
    p = put_text(p, "0x", 2);
    if (field.kind == TRC_FIELD_CR_ADDR) {
        p = put_hex(p, value * 4, 6, true);
    } else if (field.kind == TRC_FIELD_CR_DATA) {
        p = put_hex(p, value, 8, false);
    } else {
        p = put_hex(p, value, 1, false);
    }
    return put_text(p, "  ", 2);
}

// A field's value by the plan made at load: its enumeration name, else its number.
char *put_field_value(char *p, const trc_event_field &field, uint64_t value)
{
    if (field.hex_width == 0) {
        return put_unplanned_value(p, field, value);
    }
    const trc_enum_value *named =
        field.enum_type != nullptr ? trc_event_db_enum_value_of(field.enum_type, value) : nullptr;
    if (named != nullptr) {
        p = put_name64(p, named->name, named->name_len);
        return put_char(p, ' ');
    }
    p = put_text(p, "0x", 2);
    uint64_t number = value << field.hex_shift;
    if (field.hex_wide == 0) {
        p = put_hex32(p, static_cast<uint32_t>(number), field.hex_width, field.hex_upper != 0);
    } else {
        p = put_hex(p, number, field.hex_width, field.hex_upper != 0);
    }
    return put_text(p, "  ", 2);
}

// The name column and the fields; the text is cut at its bound, so the fields after the one
// that crosses it are not formatted at all.
char *put_formatted(char *p, const trc_event_db *db, const resolved_event &r, const event_bits &bits,
                    uint64_t v, bool csv)
{
    char *start = p;
    p = put_name_column(p, db, r);
    const trc_esn *esn = r.esn;
    for (uint32_t i = 0; i < esn->fields_num && size_t(p - start) < kFormattedMax; i++) {
        const trc_event_field &field = esn->fields[i];
        p = put_field_label(p, field, csv);
        p = put_field_value(p, field, bits.field_value(v, field));
    }
    return size_t(p - start) > kFormattedMax ? start + kFormattedMax : p;
}

char g_dropped[kEntryRoom];

// The cursor for one more entry at the end of the gathered output, with room for the longest
// entry; when the output cannot grow the entry goes to a scratch area and is lost.
char *entry_cursor(print_ctx *c)
{
    trc_parser_out *out = &c->parser->out;
    if (out->cap - out->len < kEntryRoom) {
        size_t grown = out->cap == 0 ? 65536 : out->cap;
        while (grown - out->len < kEntryRoom) {
            grown *= 2;
        }
        char *data = static_cast<char *>(TRC_REALLOC(out->data, grown));
        if (data == nullptr) {
            c->out_of_memory = true;
            return g_dropped;
        }
        out->data = data;
        out->cap = grown;
    }
    return out->data + out->len;
}

char *put_separator(char *p, const print_ctx &c)
{
    return c.csv ? put_char(p, ',') : p;
}

char *print_ts_event(print_ctx *c, const trc_reorder_entry &entry, char *p)
{
    const trc_qvr_parser_params *prm = c->p;
    c->parser->stats.ts_events++;
    if (!prm->print_ts) {
        return p;
    }
    if (prm->real_ts) {
        p = put_real_ts(p, entry.full_ts, prm->dev_freq);
    } else {
        // As "%012lu %12s Time Stamp Event" (hex: "0x%016lx %13s ...") with a blank for the text.
        p = put_short_ts(p, entry.full_ts, prm->ts_dec != 0);
        p = put_fill(p, ' ', prm->ts_dec ? 14 : 15);
        p = put_text(p, "Time Stamp Event", 16);
    }
    if (prm->print_raw) {
        p = put_text(p, "    -    Event Bytes:", 21);
        p = put_raw(p, &entry.event);
    }
    return put_char(p, '\n');
}

char *print_raw_trailer(const trc_qvr_parser_params *prm, const trc_reorder_entry &entry, char *p)
{
    if (!prm->print_raw) {
        return p;
    }
    p = put_text(p, "TimeStamp: ", 11);
    p = put_short_ts(p, entry.full_ts, prm->ts_dec != 0);
    p = put_text(p, " Event: ", 8);
    p = put_raw(p, &entry.event);
    return put_char(p, '\n');
}

char *print_line_head(print_ctx *c, const trc_reorder_entry &entry, char *p)
{
    const trc_qvr_parser_params *prm = c->p;
    if (prm->real_ts) {
        p = put_real_ts(p, entry.full_ts, prm->dev_freq);
    } else {
        p = put_short_ts(p, entry.full_ts, prm->ts_dec != 0);
    }
    if (prm->print_delta) {
        p = put_separator(p, *c);
        p = put_char(p, '<');
        p = put_dec8(p, static_cast<uint32_t>(entry.full_ts - trc_last_full_ts));
        p = put_char(p, '>');
        if (entry.full_ts != 0 && entry.full_ts < trc_last_full_ts) {
            trc_run_log_write(
                TRC_RUN_LOG_ERROR, "Got out of order events, FULL TS1: 0x%016lX, FULL_TS2: 0x%016lX",
                static_cast<unsigned long>(trc_last_full_ts), static_cast<unsigned long>(entry.full_ts));
        }
        trc_last_full_ts = entry.full_ts;
    }
    if (prm->print_raw) {
        p = put_separator(p, *c);
        p = put_text(p, "Event Bytes:", 12);
        p = put_raw(p, &entry.event);
        p = put_text(p, " - ", 3);
    }
    bool unreliable = c->bits.unrel.of(entry.full_ts) != 0 && !c->fifo;
    bool lost = c->bits.lost.of(entry.event.value) != 0;
    c->parser->stats.unreliable_events += unreliable;
    c->parser->stats.lost_events += lost;
    // The four flag columns as one word of blanks, each mark added to its byte.
    uint32_t marks = 0x20202020u + uint32_t(unreliable) * ('U' - ' ') + (uint32_t(lost) * ('L' - ' ') << 8) +
                     (uint32_t(entry.full_ts == 0) * ('M' - ' ') << 16);
    char flags[4];
    memcpy(flags, &marks, sizeof(flags));
    if (!c->csv) {
        return put_text(p, flags, sizeof(flags));
    }
    for (char flag : flags) {
        p = put_char(p, ',');
        p = put_char(p, flag);
    }
    return p;
}

// The run-log line of an event the database does not describe, with the reason left in the
// last-error text.
void log_undecodable(uint32_t event_id)
{
    msg_buf m;
    m.put("Can't find parsing for EventId[0x");
    m.number(event_id, true, false);
    m.put("]: ");
    const char *reason = trc_get_last_error_ref();
    size_t reason_len = strlen(reason);
    if (m.len + reason_len < sizeof(m.data) - 1) {
        m.put(reason, reason_len);
        trc_run_log_write_text(TRC_RUN_LOG_ERROR, m.data, m.len);
    } else {
        trc_run_log_write(TRC_RUN_LOG_ERROR, "%s%s", m.data, reason);
    }
}

char *print_event(print_ctx *c, const trc_reorder_entry &entry, uint32_t cr_cf_value, char *p)
{
    trc_qvr_parser *parser = c->parser;
    parser->stats.events++;
    resolved_event r;
    uint64_t v = entry.event.value;
    if (!resolve_plain_event(parser->db, c->dynamic, c->bits.event_id(v), &r) &&
        !resolve_event(parser->db, c->bits, c->dynamic, v, cr_cf_value, parser->run_time_ids, &r)) {
        log_undecodable(c->bits.event_id(entry.event.value));
        return p;
    }
    p = print_line_head(c, entry, p);
    p = put_formatted(p, parser->db, r, c->bits, entry.event.value, c->csv);
    p = put_char(p, '\n');
    return print_raw_trailer(c->p, entry, p);
}

void print_entry(print_ctx *c, const trc_reorder_entry &entry)
{
    uint64_t v = entry.event.value;
    uint32_t event_id = c->bits.event_id(v);
    // A dump without the section holds zeros, which is the value to use then.
    uint32_t cr_cf_value = event_id < TRC_DUMP_CR_CF_COUNT ? c->parser->dump->cr_cf_values[event_id] : 0;
    char *start = entry_cursor(c);
    char *p = start;
    if (c->bits.is_ts(v)) {
        p = print_ts_event(c, entry, p);
    } else if (is_sync(c->bits, entry.event)) {
        c->parser->stats.sync_events++;
        p = print_raw_trailer(c->p, entry, p);
    } else if (!c->bits.invalid(v)) {
        p = print_event(c, entry, cr_cf_value, p);
    }
    if (start != g_dropped) {
        c->parser->out.len = size_t(p - c->parser->out.data);
    }
}

}  // namespace

namespace trc_parser
{

print_ctx make_ctx(trc_qvr_parser *parser)
{
    print_ctx c = {};
    c.parser = parser;
    c.p = parser->params;
    c.bits = current_bits(parser->params->ts_event_id);
    c.dynamic = trc_is_dynamic_id_dev(c.bits.device_type) != 0;
    c.csv = parser->params->csv_mode != 0;
    c.fifo = parser->dump->header.trc_mode == 0;
    return c;
}

void print_entries(print_ctx *c, const trc_reorder_entry *entries, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        print_entry(c, entries[i]);
    }
}

}  // namespace trc_parser

int trc_event_get_formatted_event(const trc_event_db *db, uint32_t csv, const trc_event *event,
                                  uint32_t cr_cf_value, char *text)
{
    text[0] = '\0';
    event_bits bits = current_bits(0);
    resolved_event r;
    if (!resolve_event(db, bits, trc_is_dynamic_id_dev(bits.device_type) != 0, event->value, cr_cf_value,
                       nullptr, &r)) {
        return TRC_RET_GENERAL_ERR;
    }
    char formatted[kEntryRoom];
    size_t len = size_t(put_formatted(formatted, db, r, bits, event->value, csv != 0) - formatted);
    memcpy(text, formatted, len);
    text[len] = '\0';
    return TRC_RET_OK;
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

void trc_qvr_parser_print_real_ts(uint64_t full_ts, uint32_t dev_freq, FILE *stream)
{
    char text[64];
    *put_real_ts(text, full_ts, dev_freq) = '\0';
    fputs(text, stream);
}

#include "tracer/trc_qvr_parser.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_trace.h"
#include "tracer/trc_string.h"

char trc_run_time_event_names[TRC_RUN_TIME_EVENTS][65];
uint64_t trc_last_full_ts;

namespace
{

const trc_qvr_trace *g_current_tracer;

}  // namespace

namespace
{

constexpr int32_t kNotLooked = -2;
constexpr uint32_t kItraceIds = 32;
constexpr uint64_t kLow40 = (uint64_t{1} << 40) - 1;
constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;
// Offline parsing writes its lines in pieces of about this size.
constexpr size_t kOutputPiece = size_t{1} << 20;
// Events read from a dump file at a time.
constexpr uint32_t kWindowEvents = 65536;
// The formatted text of an event is cut to this many characters.
constexpr size_t kFormattedMax = TRC_FORMATTED_EVENT_SIZE - 1;
// Free room kept before one entry is printed: its line head and raw trailer (a few hundred
// characters at most), and its formatted text, which may run past its cut by one field
// (at most two names of 64 characters and a number) before it is cut.
constexpr size_t kEntryRoom = 2 * TRC_FORMATTED_EVENT_SIZE;

// ---- Number and text output --------------------------------------------------------------
// Lines are written through a cursor into room reserved beforehand, so no piece checks for
// space; the numbers are converted here instead of through printf.

const char kDecPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *put_text(char *p, const char *s, size_t n)
{
    memcpy(p, s, n);
    return p + n;
}

// A name kept in a 65-byte array (at most 64 characters): copied as a whole block, which is
// cheaper than a copy of its exact length; the cursor then moves by the length only.
inline char *put_name64(char *p, const char *name, size_t n)
{
    memcpy(p, name, 64);
    return p + n;
}

inline char *put_char(char *p, char c)
{
    *p = c;
    return p + 1;
}

inline char *put_fill(char *p, char c, size_t n)
{
    memset(p, c, n);
    return p + n;
}

unsigned decimal_digits(uint64_t v)
{
    static const uint64_t kPow10[] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};
    unsigned bits = 64 - unsigned(__builtin_clzll(v | 1));
    unsigned t = (bits * 1233) >> 12;  // log10 of 2^bits, rounded down
    unsigned n = t + 1 - (v < kPow10[t] ? 1 : 0);
    return n == 0 ? 1 : n;
}

// Leading zeros of up to 16 digits are one fixed-size store that the digits then overwrite;
// the cursor always has room for it.
const char kZeros[] = "0000000000000000";

char *put_zero_padding(char *p, char *digits_start)
{
    memcpy(p, kZeros, 16);
    if (digits_start - p > 16) {
        memset(p + 16, '0', size_t(digits_start - p) - 16);
    }
    return p;
}

// The last `pairs` pairs of decimal digits of a number, written backwards ending at q.
char *put_dec_pairs(char *q, uint32_t v, unsigned pairs)
{
    for (unsigned i = 0; i < pairs; i++) {
        q -= 2;
        memcpy(q, kDecPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    return q;
}

// Zero-padded decimal, as "%0*lu".
char *put_dec(char *p, uint64_t v, unsigned width)
{
    unsigned n = decimal_digits(v);
    unsigned total = n > width ? n : width;
    char *end = p + total;
    if (total > n) {
        put_zero_padding(p, end - n);
    }
    char *q = end;
    // Eight digits at a time on 32 bits: timestamps have up to twelve.
    while (v >= 100000000) {
        q = put_dec_pairs(q, static_cast<uint32_t>(v % 100000000), 4);
        v /= 100000000;
    }
    auto rest = static_cast<uint32_t>(v);
    while (rest >= 100) {
        q = put_dec_pairs(q, rest, 1);
        rest /= 100;
    }
    if (rest >= 10) {
        memcpy(q - 2, kDecPairs + 2 * rest, 2);
    } else {
        q[-1] = static_cast<char>('0' + rest);
    }
    return end;
}

// Digits and flags are made in words whose lowest byte is the first character stored.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the text words assume little-endian stores");

// The digits of the numbers below 10^4 in each 32-bit half of v, the first in the lowest byte:
// each number split in pairs and each pair in digits, all lanes at once.
inline uint64_t dec_lanes(uint64_t v)
{
    uint64_t hundreds = (v * 10486 >> 20) & 0x0000007f0000007full;
    v = hundreds | (v - 100 * hundreds) << 16;
    uint64_t tens = (v * 103 >> 10) & 0x000f000f000f000full;
    v = tens | (v - 10 * tens) << 8;
    return v + 0x3030303030303030ull;
}

// Eight decimal digits of x < 10^8 in one word.
inline uint64_t dec_word(uint32_t x)
{
    return dec_lanes(x / 10000 | uint64_t{x % 10000} << 32);
}

// The listing's decimal columns of twelve and eight digits, as "%012lu" and "%08lu": numbers
// that fit them are written as fixed digits, with no count of digits.
inline char *put_dec12(char *p, uint64_t v)
{
    if (v >= 1000000000000ull) {
        return put_dec(p, v, 12);
    }
    auto high = static_cast<uint32_t>(dec_lanes(v / 100000000));
    uint64_t low = dec_word(static_cast<uint32_t>(v % 100000000));
    memcpy(p, &high, 4);
    memcpy(p + 4, &low, 8);
    return p + 12;
}

inline char *put_dec8(char *p, uint64_t v)
{
    if (v >= 100000000) {
        return put_dec(p, v, 8);
    }
    uint64_t digits = dec_word(static_cast<uint32_t>(v));
    memcpy(p, &digits, 8);
    return p + 8;
}

// Eight hexadecimal digits of x in one word, the first in its lowest byte: each nibble is
// spread to a byte, and those above 9 get the step from '9' to 'a' (or 'A').
inline uint64_t hex_word(uint32_t x, bool upper)
{
    uint64_t v = x;
    v = (v | v << 16) & 0x0000ffff0000ffffull;
    v = (v | v << 8) & 0x00ff00ff00ff00ffull;
    v = (v | v << 4) & 0x0f0f0f0f0f0f0f0full;
    uint64_t letters = ((v + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    v += 0x3030303030303030ull + letters * (upper ? 'A' - '9' - 1 : 'a' - '9' - 1);
    return __builtin_bswap64(v);
}

// Zero-padded hexadecimal of 32 bits, as "%0*x", for widths up to 8: the word's eight digits
// are stored whole, less the leading zeros the width does not keep (the cursor has room).
inline char *put_hex32(char *p, uint32_t x, unsigned width, bool upper)
{
    unsigned n = (35 - unsigned(__builtin_clz(x | 1))) / 4;
    n = n > width ? n : width;
    uint64_t digits = hex_word(x, upper) >> (8 * (8 - n));
    memcpy(p, &digits, 8);
    return p + n;
}

// Zero-padded hexadecimal, as "%0*lx" or "%0*lX", for widths up to 16.
inline char *put_hex(char *p, uint64_t v, unsigned width, bool upper)
{
    auto high = static_cast<uint32_t>(v >> 32);
    if (high == 0 && width <= 8) {
        return put_hex32(p, static_cast<uint32_t>(v), width, upper);
    }
    p = put_hex32(p, high, width > 8 ? width - 8 : 1, upper);
    return put_hex32(p, static_cast<uint32_t>(v), 8, upper);
}

// "[hh:mm:ss.nnnnnnnnn]" of the cycles at the device frequency.
char *put_real_ts(char *p, uint64_t full_ts, uint32_t dev_freq)
{
    // Cycles times 1000 overflow 64 bits for large timestamps, so the product is taken wide.
    unsigned __int128 ns = dev_freq == 0 ? 0 : (unsigned __int128)full_ts * 1000 / dev_freq;
    unsigned __int128 secs = ns / 1000000000u;
    p = put_char(p, '[');
    p = put_dec(p, static_cast<uint64_t>(ns / 3600000000000ull), 2);
    p = put_char(p, ':');
    p = put_dec(p, static_cast<unsigned>(secs / 60 % 60), 2);
    p = put_char(p, ':');
    p = put_dec(p, static_cast<unsigned>(secs % 60), 2);
    p = put_char(p, '.');
    p = put_dec(p, static_cast<unsigned>(ns % 1000000000u), 9);
    return put_char(p, ']');
}

char *put_raw(char *p, const trc_event *event)
{
    // Writes 18 characters and a terminator, which the next piece overwrites.
    return p + trc_event_format_raw_str(event, p);
}

char *put_short_ts(char *p, uint64_t full_ts, bool dec)
{
    if (dec) {
        return put_dec12(p, full_ts & kLow40);
    }
    p = put_text(p, "0x", 2);
    return put_hex(p, full_ts, 16, false);
}

// A bounded message built without printf, for the texts of undecodable events.
struct msg_buf {
    char data[512];
    size_t len = 0;

    void put(const char *s, size_t n)
    {
        n = n < sizeof(data) - 1 - len ? n : sizeof(data) - 1 - len;
        memcpy(data + len, s, n);
        len += n;
        data[len] = '\0';
    }
    void put(const char *s) { put(s, strlen(s)); }
    void number(uint64_t v, bool hex, bool upper)
    {
        char digits[24];
        char *end = hex ? put_hex(digits, v, 1, upper) : put_dec(digits, v, 1);
        put(digits, size_t(end - digits));
    }
};

// ---- Event bits ---------------------------------------------------------------------------

// One field of the event word as a shift and a mask; an absent field reads 0.
struct bit_field {
    uint32_t shift;
    uint64_t mask;
    uint64_t of(uint64_t v) const { return (v >> shift) & mask; }
};

bit_field make_field(uint32_t offset, uint32_t width)
{
    if (width == 0 || offset >= 64) {
        return {0, 0};
    }
    return {offset, width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1};
}

// The selected event layout, taken once per call: the per-event tests are then shifts and
// masks on local values instead of reads of the process-wide layout.
struct event_bits {
    bool valid;  // a layout is selected
    uint32_t device_type;
    uint32_t data_offset;
    bit_field id;
    bit_field short_ts;
    bit_field lost;
    bit_field unrel;
    bit_field full_high;
    bit_field full_low;
    uint32_t full_high_shift;
    uint32_t ts_id_shift;
    uint32_t ts_id;

    bool invalid(uint64_t v) const { return !valid || v == UINT64_MAX; }
    uint32_t event_id(uint64_t v) const { return static_cast<uint32_t>(id.of(v)); }
    bool is_ts(uint64_t v) const { return !invalid(v) && (event_id(v) >> ts_id_shift) == ts_id; }
    uint64_t full_ts(uint64_t v) const { return (full_high.of(v) << full_high_shift) | full_low.of(v); }
    uint32_t short_of(uint64_t v) const { return static_cast<uint32_t>(short_ts.of(v)); }
    // The timestamp event's part of an event's full timestamp: its cycle above the short one's
    // seven bits, and its short timestamp, which an event's short one passes when it wrapped.
    uint64_t ts_base(uint64_t ts_event) const { return full_ts(ts_event) & ~uint64_t{0x7f}; }
    uint64_t calc_full_ts(uint64_t v, uint64_t base, uint32_t ts_short) const
    {
        uint64_t full = base | short_of(v);
        return short_of(v) > ts_short ? full - 128 : full;
    }
    uint64_t calc_full_ts(uint64_t v, uint64_t ts_event) const
    {
        return calc_full_ts(v, ts_base(ts_event), short_of(ts_event));
    }
    uint64_t data_field(uint64_t v, uint32_t offset, uint32_t width) const
    {
        return width == 64 ? v : trc_event_bits_of(v, data_offset + offset, width);
    }
    // The same for a field whose mask was made at load.
    uint64_t field_value(uint64_t v, const trc_event_field &f) const
    {
        if (f.hex_width == 0) {
            return data_field(v, f.offset, f.len);
        }
        uint32_t at = data_offset + f.offset;
        return f.len == 64 ? v : at < 64 ? (v >> at) & f.mask : 0;
    }
};

event_bits current_bits(uint32_t ts_event_id)
{
    const trc_event_format_state &f = trc_event_format;
    const trc_event_layout &l = f.layout;
    event_bits b = {};
    b.valid = f.event_size != 0;
    b.device_type = f.device_type;
    b.data_offset = l.data_offset;
    b.id = make_field(l.id_offset, l.id_width);
    b.short_ts = make_field(l.ts_offset, 7);
    b.lost = make_field(l.lost_offset, 1);
    b.unrel = make_field(l.unrel_pos, 1);
    if (l.ts_offset == 0) {
        // Old layouts: everything below the event id, short timestamp included.
        b.full_high = make_field(0, l.id_offset);
        b.full_low = make_field(0, 0);
        b.full_high_shift = 0;
    } else {
        b.full_high = make_field(l.data_offset, l.data_width - 1);
        b.full_low = make_field(l.ts_offset, 8);
        b.full_high_shift = 8;
    }
    // The layout says which lowest id bits a timestamp event id ignores.
    b.ts_id_shift = l.ts_id_shift;
    b.ts_id = ts_event_id >> l.ts_ref_shift;
    return b;
}

bool is_sync(const event_bits &bits, const trc_event &event)
{
    // The marker in the low data word is needed in any case; the full test only runs then.
    return bits.data_field(event.value, 0, 32) == TRC_SYNC_MARKER && trc_abstract_hw_is_sync_event(&event);
}

// ---- Database lookups ---------------------------------------------------------------------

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

// What one event is printed as: its entry and the variants its chooser values select.
struct resolved_event {
    const trc_db_event *ev;
    const trc_cr_cf *cv;
    const trc_data_chooser *dv;
    const trc_esn *esn;
    const char *name; /* the printed name, before the crspace variant */
    size_t name_len;
    bool na; /* the crspace variant's name stands alone */
};

// Finds what the event is printed as; false with the last-error text set when the database
// does not describe it.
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
        r->name = first;
        if (strstr(first, "CR_ACCESS") != nullptr) {
            r->name = "CR_ACCESS";
        } else if (trc_is_pl(bits.device_type) && strstr(first, "ITRACE") != nullptr) {
            r->name = "ITRACE";
        }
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

// Most events have no chooser and a name planned at load: they are printed as their first
// variants, found here without the lookups; false leaves the others to resolve_event.
bool resolve_plain_event(const trc_event_db *db, bool dynamic, uint32_t event_id, resolved_event *r)
{
    const trc_db_event *ev = !dynamic && event_id < TRC_DB_MAX_EVENTS ? db->events[event_id] : nullptr;
    if (ev == nullptr || ev->is_cr_cf != 0 || ev->print_name == nullptr) {
        return false;
    }
    const trc_cr_cf *cv = &ev->cr_cf[0];
    const trc_data_chooser *dv = cv->data_choosers;
    if (cv->has_data_chooser != 0 || dv->has_esn != 0) {
        return false;
    }
    *r = resolved_event{ev, cv, dv, &dv->esns[0], ev->print_name, ev->print_name_len, false};
    return true;
}

// ---- Formatted text -----------------------------------------------------------------------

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

// ---- Printing -----------------------------------------------------------------------------

// What every entry of one call needs, taken once.
struct print_ctx {
    trc_qvr_parser *parser;
    const trc_qvr_parser_params *p;
    event_bits bits;
    bool dynamic;
    bool csv;
    bool fifo;          /* the dump's trace mode is FIFO: no unreliable marks */
    bool out_of_memory; /* the gathered output could not grow: entries were dropped */
};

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

// ---- Reorder buffer -----------------------------------------------------------------------

// Entries from `from` on whose full timestamp is still 0 get it from the timestamp event at or
// after them.
int calc_full_ts(const event_bits &layout, trc_reorder_entry *entries, int32_t n, int strict,
                 int32_t from = 0)
{
    // A copy the stores below cannot alias, so the fields stay in registers.
    const event_bits bits = layout;
    bool have_ts = false;
    uint64_t base = 0; /* of the timestamp event at or after the entry */
    uint32_t ts_short = 0;
    for (int32_t i = n - 1; i >= from; i--) {
        uint64_t v = entries[i].event.value;
        bool is_ts = bits.is_ts(v);
        if (is_ts) {
            have_ts = true;
            base = bits.ts_base(v);
            ts_short = bits.short_of(v);
        }
        if (entries[i].full_ts != 0) {
            continue;
        }
        if (is_ts) {
            entries[i].full_ts = bits.full_ts(v);
        } else if (have_ts) {
            entries[i].full_ts = bits.calc_full_ts(v, base, ts_short);
        } else if (strict) {
            trc_set_last_error("Can't find TS event for events in reorder buffer");
            return TRC_RET_GENERAL_ERR;
        }
    }
    return TRC_RET_OK;
}

// A sort key: the low 48 bits of the full timestamp above the entry's position, so the
// smallest key is the first entry of the smallest timestamp.
constexpr uint32_t kPositionBits = 16;
constexpr uint64_t kPositionMask = (uint64_t{1} << kPositionBits) - 1;
static_assert(TRC_REORDER_BUF_SIZE <= kPositionMask + 1, "positions fit below the timestamp");

uint64_t sort_key(const trc_reorder_entry &entry, int32_t position)
{
    return (entry.full_ts & kLow48) << kPositionBits | uint64_t(position);
}

// suffix[j] becomes the smallest of keys[j .. n - 1], for j from `from` down to `to`.
void fill_suffix_minima(const uint64_t *keys, uint64_t *suffix, int32_t from, int32_t to)
{
    for (int32_t j = from; j >= to; j--) {
        suffix[j] = keys[j] < suffix[j + 1] ? keys[j] : suffix[j + 1];
    }
}

}  // namespace

// A selection sort by the low 48 bits of the full timestamps: each position in turn takes the
// first entry of the smallest timestamp after it, when that one is smaller. The exchanges are
// those of the plain sort, so entries of equal timestamps end where it leaves them.
void trc_qvr_parser_sort_reorder_buf(trc_reorder_entry *entries, int32_t n)
{
    // Entries already in order are left as they are, as the sort would leave them.
    int32_t k = 1;
    while (k < n && (entries[k - 1].full_ts & kLow48) <= (entries[k].full_ts & kLow48)) {
        k++;
    }
    if (k >= n || n > TRC_REORDER_BUF_SIZE) {
        return;
    }
    // The smallest key after each position, kept up to date: an exchange only raises the key
    // at the far position, so only the minima up to it are taken again.
    uint64_t keys[TRC_REORDER_BUF_SIZE];
    uint64_t suffix[TRC_REORDER_BUF_SIZE + 1];
    for (int32_t j = 0; j < n; j++) {
        keys[j] = sort_key(entries[j], j);
    }
    suffix[n] = UINT64_MAX;
    fill_suffix_minima(keys, suffix, n - 1, 0);
    for (int32_t i = 0; i + 1 < n; i++) {
        uint64_t min = suffix[i + 1];
        if (min >> kPositionBits < keys[i] >> kPositionBits) {
            int32_t at = int32_t(min & kPositionMask);
            trc_reorder_entry tmp = entries[i];
            entries[i] = entries[at];
            entries[at] = tmp;
            keys[at] = sort_key(entries[at], at);
            fill_suffix_minima(keys, suffix, at, i + 1);
        }
    }
}

namespace
{

// Bytes of a listing after which the kernel is asked to start writing them to disk.
constexpr size_t kWriteBehind = size_t{8} << 20;

// Writes a piece to the stream; every kWriteBehind bytes the kernel is asked to start writing
// the file out, so that the sync at its end waits for the last pieces only. 0 or an errno.
int write_piece(FILE *stream, const char *data, size_t len, size_t *unsynced)
{
    if (len > 0 && fwrite(data, 1, len, stream) != len) {
        return errno != 0 ? errno : EIO;
    }
    *unsynced += len;
    if (*unsynced >= kWriteBehind) {
        *unsynced = 0;
        // A pipe or a terminal refuses, which is fine.
        if (fflush(stream) == 0) {
            sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    return 0;
}

int write_failed(int error)
{
    if (error == 0) {
        return TRC_RET_OK;
    }
    errno = error;
    trc_set_last_error("Failed to write the parsed events, Reason: %s", strerror(error));
    return TRC_RET_GENERAL_ERR;
}

int flush_output(trc_qvr_parser *parser, FILE *stream)
{
    trc_parser_out *out = &parser->out;
    int error = write_piece(stream, out->data, out->len, &out->unsynced);
    out->len = 0;
    if (error != 0 && out->failed_write == 0) {
        out->failed_write = error;
    }
    // The run-log lines of these events go out with them.
    trc_run_log_flush();
    return write_failed(error);
}

int append_chunk(trc_qvr_parser *parser, const event_bits &bits, const trc_event *events, uint32_t count,
                 FILE *stream)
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
    trc_reorder_entry *buf = parser->reorder_buf;
    int32_t n = parser->reorder_count;
    for (uint32_t i = 0; i < count; i++) {
        if (!bits.invalid(events[i].value)) {
            buf[n++] = trc_reorder_entry{events[i], 0};
        }
    }
    parser->reorder_count = n;
    return TRC_RET_OK;
}

void forget_ts_scan(trc_qvr_parser *parser)
{
    parser->ts_scanned = 0;
    parser->ts_last = -1;
    parser->ts_earlier = -1;
}

// Finds the last two timestamp events before the newest entry, going on from where the last
// look stopped: the entries before it have not moved since.
void scan_for_ts(trc_qvr_parser *parser, const event_bits &bits)
{
    const trc_reorder_entry *buf = parser->reorder_buf;
    int32_t last = parser->ts_last;
    int32_t earlier = parser->ts_earlier;
    int32_t i = parser->ts_scanned;
    for (; i <= parser->reorder_count - 2; i++) {
        if (bits.is_ts(buf[i].event.value)) {
            earlier = last;
            last = i;
        }
    }
    parser->ts_scanned = i;
    parser->ts_last = last;
    parser->ts_earlier = earlier;
}

// Where the full timestamps need computing: after the entries already computed, unless one of
// them came out 0 and is computed again from the timestamp event now after it. Computed entries
// are skipped by the computation anyway, so starting after them changes nothing.
int32_t first_to_compute(const trc_reorder_entry *buf, int32_t computed)
{
    for (int32_t i = 0; i < computed; i++) {
        if (buf[i].full_ts == 0) {
            return 0;
        }
    }
    return computed;
}

// Prints everything up to the earlier of the last two timestamp events, once both are in.
int process_buffer(print_ctx *c)
{
    trc_qvr_parser *parser = c->parser;
    trc_reorder_entry *buf = parser->reorder_buf;
    const event_bits bits = c->bits;
    scan_for_ts(parser, bits);
    int32_t last = parser->ts_last;
    int32_t earlier = parser->ts_earlier;
    if (last < 0 || earlier < 0) {
        return TRC_RET_OK;
    }
    int rc = calc_full_ts(bits, buf, last + 1, 1, first_to_compute(buf, parser->ts_computed));
    if (rc != TRC_RET_OK) {
        return rc;
    }
    trc_qvr_parser_sort_reorder_buf(buf, last + 1);
    for (int32_t i = 0; i <= earlier; i++) {
        print_entry(c, buf[i]);
    }
    parser->reorder_count -= earlier + 1;
    memmove(buf, buf + earlier + 1, size_t(parser->reorder_count) * sizeof(*buf));
    // The sort has moved the entries that stay.
    forget_ts_scan(parser);
    parser->ts_computed = last - earlier;
    return TRC_RET_OK;
}

void flush_buffer(print_ctx *c)
{
    trc_qvr_parser *parser = c->parser;
    calc_full_ts(c->bits, parser->reorder_buf, parser->reorder_count, 0);
    for (int32_t i = 0; i < parser->reorder_count; i++) {
        print_entry(c, parser->reorder_buf[i]);
    }
    parser->reorder_count = 0;
    forget_ts_scan(parser);
    parser->ts_computed = 0;
}

// Parses one chunk (and with `flush`, everything held). With `gather` the lines are kept and
// written once a large piece is ready; otherwise, and on an error or at the end, what is
// gathered is written before returning, so nothing printed after the call overtakes it.
int parse_chunk(print_ctx *c, const trc_event *events, uint32_t count, int flush, FILE *stream, bool gather)
{
    trc_qvr_parser *parser = c->parser;
    bool has_chunk = events != nullptr && count > 0;
    if (!has_chunk && !flush) {
        trc_set_last_error("Bad configuration - no chunk given or flush set");
        return TRC_RET_GENERAL_ERR;
    }
    int rc = has_chunk ? append_chunk(parser, c->bits, events, count, stream) : TRC_RET_OK;
    if (rc == TRC_RET_OK && has_chunk) {
        rc = process_buffer(c);
    }
    if (rc == TRC_RET_OK && flush) {
        flush_buffer(c);
    }
    if (rc == TRC_RET_OK && c->out_of_memory) {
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
    forget_ts_scan(parser);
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
    TRC_FREE(parser->out.data);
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

void trc_qvr_parser_set_current_tracer(const trc_qvr_trace *tracer)
{
    if (g_current_tracer == nullptr) {
        g_current_tracer = tracer;
    }
}

void trc_qvr_parser_forget_tracer(const trc_qvr_trace *tracer)
{
    if (g_current_tracer == tracer) {
        g_current_tracer = nullptr;
    }
}

namespace
{

// A stream's events carry the ids its tracer assigned when it was configured: the names come
// from the tracer's table, taken once, before the first event is formatted.
void take_run_time_names(trc_qvr_parser *parser)
{
    if (parser->run_time_names_taken || g_current_tracer == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < TRC_RUN_TIME_EVENTS; i++) {
        const char *name = g_current_tracer->hash_names[i];
        trc_copy_str(trc_run_time_event_names[i], sizeof(trc_run_time_event_names[i]),
                     name != nullptr ? name : "");
    }
    trc_qvr_parser_reset_run_time_ids(parser);
    parser->run_time_names_taken = 1;
}

}  // namespace

int trc_qvr_parser_parse_stream(trc_qvr_parser *parser, const trc_event *events, uint32_t count, int flush,
                                FILE *stream)
{
    TRC_FUNC_SCOPE();
    take_run_time_names(parser);
    print_ctx c = make_ctx(parser);
    return parse_chunk(&c, events, count, flush, stream, false);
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
int parse_chunks(print_ctx *c, const trc_event *events, uint32_t count, uint32_t chunk, FILE *stream)
{
    for (uint32_t done = 0; done < count; done += chunk) {
        uint32_t n = count - done < chunk ? count - done : chunk;
        if (parse_chunk(c, events + done, n, 0, stream, true) != TRC_RET_OK) {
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
    if (chunk == 0) {
        return TRC_RET_GENERAL_ERR;
    }
    print_ctx c = make_ctx(parser);
    int rc = parse_chunks(&c, events, count, chunk, stream);
    if (rc == TRC_RET_OK) {
        rc = parse_chunk(&c, nullptr, 0, 1, stream, true);
    }
    return rc;
}

namespace
{

int parse_windows(trc_qvr_parser *parser, trc_dump_reader *reader, uint32_t chunk, FILE *stream)
{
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
        // Reading a window selects the dump's layout, so the bits are taken after it.
        print_ctx c = make_ctx(parser);
        if (parse_chunks(&c, events, count, chunk, stream) != TRC_RET_OK) {
            return TRC_RET_GENERAL_ERR;
        }
    }
    print_ctx c = make_ctx(parser);
    return parse_chunk(&c, nullptr, 0, 1, stream, true);
}

}  // namespace

int trc_qvr_parser_parse_dump(trc_qvr_parser *parser, trc_dump_reader *reader, FILE *stream)
{
    TRC_FUNC_SCOPE();
    uint32_t chunk = begin_offline(parser);
    if (chunk == 0) {
        return TRC_RET_GENERAL_ERR;
    }
    return parse_windows(parser, reader, chunk, stream);
}

trc_qvr_parser_stats trc_qvr_parser_get_stats(const trc_qvr_parser *parser)
{
    return parser->stats;
}

int trc_qvr_parser_failed_write(const trc_qvr_parser *parser)
{
    return parser->out.failed_write;
}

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

uint64_t trc_qvr_parser_calc_full_ts(const trc_event *event, const trc_event *ts_event)
{
    return current_bits(0).calc_full_ts(event->value, ts_event->value);
}

int trc_qvr_parser_calc_reorder_buf_full_ts(const trc_qvr_parser_params *params, trc_reorder_entry *entries,
                                            int32_t n, int strict)
{
    return calc_full_ts(current_bits(params->ts_event_id), entries, n, strict);
}

void trc_qvr_parser_print_real_ts(uint64_t full_ts, uint32_t dev_freq, FILE *stream)
{
    char text[64];
    *put_real_ts(text, full_ts, dev_freq) = '\0';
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

// Timestamps and reorder: full timestamps from the timestamp events, the reorder buffer's
// timestamp scan and selection sort, and the printing of what the order has settled.
#include "tracer/trc_qvr_parser_reorder.h"

#include <cstring>

#include "tracer/trc_error.h"

using namespace trc_parser;

namespace
{

constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;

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

namespace trc_parser
{

int calc_full_ts(const event_bits &layout, trc_reorder_entry *entries, int32_t n, int strict, int32_t from)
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

void reorder_append(trc_qvr_parser *parser, const event_bits &bits, const trc_event *events, uint32_t count)
{
    trc_reorder_entry *buf = parser->reorder_buf;
    int32_t n = parser->reorder_count;
    for (uint32_t i = 0; i < count; i++) {
        if (!bits.invalid(events[i].value)) {
            buf[n++] = trc_reorder_entry{events[i], 0};
        }
    }
    parser->reorder_count = n;
}

void forget_ts_scan(trc_qvr_parser *parser)
{
    parser->ts_scanned = 0;
    parser->ts_last = -1;
    parser->ts_earlier = -1;
}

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
    print_entries(c, buf, earlier + 1);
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
    calc_full_ts(c->bits, parser->reorder_buf, parser->reorder_count, 0, 0);
    print_entries(c, parser->reorder_buf, parser->reorder_count);
    parser->reorder_count = 0;
    forget_ts_scan(parser);
    parser->ts_computed = 0;
}

}  // namespace trc_parser

uint64_t trc_qvr_parser_calc_full_ts(const trc_event *event, const trc_event *ts_event)
{
    return current_bits(0).calc_full_ts(event->value, ts_event->value);
}

int trc_qvr_parser_calc_reorder_buf_full_ts(const trc_qvr_parser_params *params, trc_reorder_entry *entries,
                                            int32_t n, int strict)
{
    return calc_full_ts(current_bits(params->ts_event_id), entries, n, strict, 0);
}

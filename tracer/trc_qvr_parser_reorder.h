// Timestamps and reorder: the full timestamps of the held events from the timestamp events
// after them, and the reorder buffer that prints events in timestamp order once two timestamp
// events are in.
#pragma once

#include <cstdint>

#include "tracer/trc_event.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_qvr_parser_bits.h"
#include "tracer/trc_qvr_parser_print.h"

namespace trc_parser
{

// Entries from `from` on whose full timestamp is still 0 get it from the timestamp event at or
// after them; `strict` refuses an entry with no timestamp event after it.
int calc_full_ts(const event_bits &layout, trc_reorder_entry *entries, int32_t n, int strict, int32_t from);

// The chunk's valid events behind the held ones; the caller made sure they fit.
void reorder_append(trc_qvr_parser *parser, const event_bits &bits, const trc_event *events, uint32_t count);
// Prints everything up to the earlier of the last two timestamp events, once both are in.
int process_buffer(print_ctx *c);
// Prints everything held, with the full timestamps the held timestamp events give.
void flush_buffer(print_ctx *c);
// Forgets where the timestamp events were found, once the entries moved.
void forget_ts_scan(trc_qvr_parser *parser);

}  // namespace trc_parser

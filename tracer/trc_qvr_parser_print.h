// Line printing: one listing line per event (its timestamp, flags, name and fields), the lines
// of timestamp and sync events, gathered in the parser's output.
#pragma once

#include <cstdint>

#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_qvr_parser_bits.h"

namespace trc_parser
{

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

print_ctx make_ctx(trc_qvr_parser *parser);

// Prints the entries in order into the parser's output; the events the database does not
// describe leave a run-log line instead.
void print_entries(print_ctx *c, const trc_reorder_entry *entries, int32_t n);

}  // namespace trc_parser

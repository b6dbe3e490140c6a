// The parser's pipeline: the chunks of a stream, of a dump in memory or of a dump file read
// window by window through the reorder buffer into the listing, written out in large pieces.
#include "tracer/trc_qvr_parser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser_bits.h"
#include "tracer/trc_qvr_parser_print.h"
#include "tracer/trc_qvr_parser_reorder.h"
#include "tracer/trc_qvr_parser_resolve.h"
#include "tracer/trc_qvr_trace.h"
#include "tracer/trc_string.h"

using namespace trc_parser;

namespace
{

const trc_qvr_trace *g_current_tracer;

// Offline parsing writes its lines in pieces of about this size.
constexpr size_t kOutputPiece = size_t{1} << 20;
// Events read from a dump file at a time.
constexpr uint32_t kWindowEvents = 65536;

// Writes a piece to the stream; 0 or an errno.
int write_piece(FILE *stream, const char *data, size_t len)
{
    if (len > 0 && fwrite(data, 1, len, stream) != len) {
        return errno != 0 ? errno : EIO;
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
    int error = write_piece(stream, out->data, out->len);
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
        printf("ptr_qvr_parser->reorder_event_count = %d\n, REORDER_BUFF_SIZE=%d\n chunk_size=%d\n,\n",
               parser->reorder_count, parser->reorder_capacity, static_cast<int>(chunk));
        trc_set_last_error("Reorder buffer holds too much events: %u", static_cast<unsigned>(held + chunk));
        return TRC_RET_GENERAL_ERR;
    }
    reorder_append(parser, bits, events, count);
    return TRC_RET_OK;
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

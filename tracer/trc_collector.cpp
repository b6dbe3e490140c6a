#include "tracer/trc_collector.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "device_access/out_file_names.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_main.h"
#include "tracer/trc_out_file.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_status.h"
#include "tracer/trc_user_cfg.h"

namespace
{

// The largest --buf_size whose event count (MB x 131072) fits the 32-bit buffer size.
constexpr long long kMaxBufSizeMb = 32767;
constexpr uint32_t kEventsPerMb = 131072;
const char kDefaultTrcFile[] = "trelvik.trc";

trc_qvr_parser *g_stream_parser;
FILE *g_stream_out;
// The stream's print file, or the standard output taken (null where it was not).
const trc_out_file *g_stream_file;
// A write of the stream's lines failed: the stream ends, told once.
bool g_stream_write_failed;
// A stop ended a write of the stream's lines that waited for room: the stream ends as a stopped
// one, and nothing more is written.
bool g_stream_output_stopped;
// The dump's file of a run that saves one, open from before the first event is read until the
// save.
trc_out_file g_dump_out;
bool g_dump_out_open;

void drop_dump_file()
{
    if (g_dump_out_open) {
        trc_out_file_abort(&g_dump_out);
        g_dump_out_open = false;
    }
}

const char *yes_no(int flag)
{
    return flag ? "YES" : "NO";
}

const char *trc_file_of(const trc_cmdline_args *args)
{
    return args->trc_file_arg != nullptr ? args->trc_file_arg : kDefaultTrcFile;
}

// Whether the run ends by saving a dump: not a stream, nor a run that only configures.
bool saves_dump(const trc_cmdline_args *args, bool dynamic)
{
    bool configures = !(args->snapshot_flag && !dynamic);
    return !args->stream_flag && !(configures && args->config_only_flag);
}

// A collection that ends without an event saves no dump.
void nothing_recorded()
{
    drop_dump_file();
    trc_status_info("No events were recorded, Exiting without saving dump file...");
}

// The end of a stream that was stopped: what it parsed, counted (nothing, without a parser).
void stream_done()
{
    trc_status_info("Streaming - DONE");
    trc_qvr_parser_stats stats = {};
    if (g_stream_parser != nullptr) {
        stats = trc_qvr_parser_get_stats(g_stream_parser);
    }
    trc_print_statistics(&stats);
}

// A stop before the first event, in any wait: a stream ends as a stream, a collection as one
// that recorded nothing.
void stopped_before_reading(const trc_cmdline_args *args)
{
    if (args->stream_flag) {
        stream_done();
    } else {
        nothing_recorded();
    }
}

// The stream's output failed because a stop ended its wait for room.
bool stream_output_stopped()
{
    g_stream_output_stopped =
        g_stream_output_stopped || (g_stream_file != nullptr && trc_out_file_stopped(g_stream_file));
    return g_stream_output_stopped;
}

enum dump_opening { DUMP_OPENED, DUMP_STOPPED, DUMP_FAILED };

// The dump's file, made beside its path so that an output that cannot be written is found
// before any event is read. A stop during the wait for a FIFO's reader ends the run as a
// collection stopped before its first event.
dump_opening open_dump_file(const trc_cmdline_args *args)
{
    if (trc_dump_create_file(&g_dump_out, trc_file_of(args)) == TRC_RET_OK) {
        g_dump_out_open = true;
        return DUMP_OPENED;
    }
    if (g_dump_out.stopped) {
        nothing_recorded();
        return DUMP_STOPPED;
    }
    trc_status_error("%s", trc_get_last_error());
    return DUMP_FAILED;
}

// An option's number as a refusal shows it: in decimal while it fits an int, else as typed, as
// the int would cut it.
struct shown_number {
    char digits[16];
    const char *text;
    shown_number(long long value, const char *typed) : digits(), text(digits)
    {
        if (value >= INT_MIN && value <= INT_MAX) {
            snprintf(digits, sizeof(digits), "%d", static_cast<int>(value));
        } else {
            text = typed != nullptr ? typed : "";
        }
    }
};

// A unit that could not be stopped goes on tracing after the run, so the user is told.
bool stop_unit(trc_qvr_trace *tracer)
{
    if (trc_qvr_trace_stop_hw(tracer) == TRC_RET_OK) {
        return true;
    }
    trc_status_error("Failed to stop the tracer, Reason: %s\n", trc_get_last_error());
    return false;
}

// A stream parse's result, told when it failed; a failed write is marked as such.
bool parsed(int rc)
{
    if (rc == TRC_RET_OK) {
        return true;
    }
    g_stream_write_failed = g_stream_write_failed || trc_qvr_parser_failed_write(g_stream_parser) != 0;
    if (g_stream_write_failed) {
        trc_out_file_name_failed_write(g_stream_file);  // the only line of it, as a listing's
    }
    trc_status_error("Error while parsing: %s\n", trc_get_last_error());
    return false;
}

// Every failure once the tracer exists: stop the unit, destroy the tracer.
int fail(trc_qvr_trace *tracer, int rc)
{
    drop_dump_file();
    stop_unit(tracer);
    trc_set_current_tracer_stop_flag(nullptr);
    trc_qvr_trace_destory(tracer);
    return rc;
}

// The stream parser's settings: the device's facts from the dump header, the listing's options.
trc_qvr_parser_params stream_parser_params(const trc_dump &dump, const trc_cmdline_args *args)
{
    trc_qvr_parser_params p = {};
    p.dev_freq = dump.header.dev_freq;
    p.ts_event_id = dump.header.ts_event_id;
    p.device_type = dump.header.qvr_device_type;
    p.csv_mode = args->csv_mode_flag != 0;
    p.print_ts = args->print_ts_flag != 0;
    p.print_raw = args->print_raw_flag != 0;
    p.ts_dec = args->ts_format_arg != nullptr && strcmp(args->ts_format_arg, "dec") == 0;
    p.print_delta = args->print_delta_flag != 0;
    p.real_ts = args->real_ts_flag != 0;
    return p;
}

// Where the stream's lines go: the file asked for, written as they come, or standard output;
// null when the file cannot be opened, told unless a stop ended the wait for a FIFO's reader.
FILE *open_stream_output(const trc_cmdline_args *args, trc_out_file *file)
{
    if (args->print_file_arg == nullptr) {
        return stdout;
    }
    if (trc_out_file_open(file, args->print_file_arg, 0) == 0) {
        return file->file;
    }
    if (file->stopped) {
        return nullptr;
    }
    trc_status_error("Failed to open output file: %s for writing, Reason: %s", args->print_file_arg,
                     out_file_reason(errno));
    return nullptr;
}

// The events parsed as the chunks come, then those still held and the statistics; 0 or 1.
int stream_events(trc_qvr_trace *tracer, FILE *out)
{
    trc_status_info("Starting event streaming...");
    trc_print_events_header();
    if (trc_qvr_trace_start_get_stream_chunks(tracer, 1, 0, trc_stream_callback) != TRC_RET_OK) {
        trc_status_error("Failed on events stream, Reason: %s\n", trc_get_last_error());
        return 1;
    }
    if (!g_stream_output_stopped && !g_stream_write_failed) {
        // The stop that ended the reading is no reason to lose the last lines.
        trc_output_stop_forget();
        int rc = trc_qvr_parser_parse_stream(g_stream_parser, nullptr, 0, 1, out);
        if (rc != TRC_RET_OK && !stream_output_stopped() && !parsed(rc)) {
            return 1;
        }
    }
    if (g_stream_write_failed && !g_stream_output_stopped) {
        return 1;  // told as it happened
    }
    stream_done();
    return 0;
}

// What was streamed stays; a failed write was told when it failed.
int close_stream_output(FILE *out, trc_out_file *file, const trc_cmdline_args *args, int rc)
{
    if (out != stdout && (rc != 0 || g_stream_output_stopped)) {
        trc_out_file_abort(file);
    } else if (out != stdout && trc_out_file_commit(file) != 0) {
        trc_status_error("Failed to close output file: %s, Reason: %s", args->print_file_arg,
                         strerror(errno));
        rc = 1;
    }
    return rc;
}

void destroy_stream_parser()
{
    trc_qvr_parser_destroy(g_stream_parser);
    g_stream_parser = nullptr;
}

// --stream: the device's facts for the parser, the output, the stream; -1 once it ended well.
int run_stream(trc_qvr_trace *tracer, const trc_cmdline_args *args)
{
    if (!trc_dev_type_row_of(trc_qvr_trace_get_qvr_dev_type(tracer))->streams) {
        return fail(tracer, 2);
    }
    static trc_dump dump;
    memset(&dump, 0, sizeof(dump));
    if (trc_qvr_trace_fill_dump_header(tracer, &dump) != TRC_RET_OK) {
        trc_status_error("Failed to get device info: %s\n", trc_get_last_error());
        return fail(tracer, 1);
    }
    if (args->real_ts_flag && dump.header.dev_freq == 0) {
        trc_status_error(
            "Failed to get the device frequency while recording events, don't run with [-r|--real_ts]");
        return fail(tracer, 1);
    }
    const trc_qvr_parser_params params = stream_parser_params(dump, args);
    g_stream_parser = trc_qvr_parser_init(&params, trc_qvr_trace_get_internal_event_db(tracer), &dump);
    if (g_stream_parser == nullptr) {
        trc_status_error("Failed to initialize the parser, Reason: %s\n", trc_get_last_error());
        return fail(tracer, 1);
    }
    static trc_out_file file;
    FILE *out = open_stream_output(args, &file);
    if (out == nullptr) {
        // A stop while the output waited for its reader ends a stream that had nothing to stream.
        bool stopped = file.stopped;
        if (stopped) {
            stream_done();
        }
        destroy_stream_parser();
        return stopped ? -1 : fail(tracer, 1);
    }
    g_stream_out = out;
    g_stream_file = out == stdout ? trc_out_file_stdout() : &file;
    g_stream_write_failed = false;
    g_stream_output_stopped = false;
    int rc = close_stream_output(out, &file, args, stream_events(tracer, out));
    g_stream_out = nullptr;
    g_stream_file = nullptr;
    destroy_stream_parser();
    return rc != 0 ? fail(tracer, rc) : -1;
}

int run_record(trc_qvr_trace *tracer, const trc_cmdline_args *args)
{
    if (args->continuous_fill_flag && !trc_dev_type_row_of(trc_qvr_trace_get_qvr_dev_type(tracer))->streams) {
        return fail(tracer, 2);
    }
    trc_status_info("Start reading/recording events (Press ^C to force stop)...");
    trc_event *events = nullptr;
    uint32_t count = 0;
    if (trc_qvr_trace_start_get_all(tracer, args->continuous_fill_flag != 0, &events, &count,
                                    trc_progress_callback) != TRC_RET_OK) {
        trc_status_error("Failed to read events, Reason: %s\n", trc_get_last_error());
        return fail(tracer, 1);
    }
    // The stop that ended the reading leads to the save; one that comes after it, even before the
    // save begins, ends the save's wait for room (a reader that does not read) as one in it does.
    trc_output_stop_forget();
    fputc('\n', stdout);
    trc_status_success("Finished reading events");
    static trc_dump dump;
    memset(&dump, 0, sizeof(dump));
    if (trc_qvr_trace_fill_dump_header(tracer, &dump) != TRC_RET_OK) {
        trc_status_error("Failed to get dump file header, Reason: %s\n", trc_get_last_error());
        return fail(tracer, 1);
    }
    dump.header.event_num = count;
    dump.events = events;
    if (count == 0) {
        nothing_recorded();
        return -1;
    }
    TRC_LOG(TRC_DEBUG, "dump.dump_header.static_header.event_num = [%d]\n", static_cast<int>(count));
    const char *path = trc_file_of(args);
    trc_status_info("Saving the dump file: %s...\n", path);
    g_dump_out_open = false;
    int rc = trc_dump_write_file(&dump, &g_dump_out);
    dump.events = nullptr;  // the tracer's user buffer
    if (rc != TRC_RET_OK) {
        trc_status_error("Failed to save dump TRC file: %s, Reason; %s\n", path, trc_get_last_error());
        return fail(tracer, 1);
    }
    trc_status_success("Dump file: %s was saved successfully\n", path);
    return -1;
}

}  // namespace

void trc_print_configuration(const trc_cmdline_args *a)
{
    trc_status_info("Tracer Configuration:");
    trc_status_info("=====================");
    trc_status_info("Mode                                      : Collector");
    trc_status_info("Activation Mode                           : %s\n",
                    a->mode_given ? trc_trace_mode_str(static_cast<uint32_t>(a->mode_arg)) : "NA");
    trc_status_info(
        "Memory Access Method                      : %s\n",
        a->mem_access_given ? TRC_MEM_access_str(static_cast<uint32_t>(a->mem_access_arg)) : "NA");
    trc_status_info("Configuration File Path                   : %s\n", a->cfg_given ? a->cfg_arg : "NA");
    trc_status_info("Output file (Trace File) Path             : %s\n", trc_file_of(a));
    trc_status_info("User Buffer Size                          : %s[MBytes]\n",
                    a->buf_size_given && a->buf_size_orig != nullptr ? a->buf_size_orig : "NA");
    trc_status_info("Use Stream Mode                           : %s\n", yes_no(a->stream_flag));
    trc_status_info("Configure Only                            : %s\n", yes_no(a->config_only_flag));
    trc_status_info("Only Snapshot (Skip Configuration Stage)  : %s\n", yes_no(a->snapshot_flag));
    trc_status_info("Ignore old events                         : %s\n", yes_no(a->ignore_old_events_flag));
    trc_status_info("Continuous fill                           : %s\n", yes_no(a->continuous_fill_flag));
    trc_status_info("Print timestamp in [hh:mm:ss:nsec] format : %s\n", yes_no(a->real_ts_flag));
    trc_status_info("Output file for streaming                 : %s\n",
                    a->print_file_arg != nullptr ? a->print_file_arg : "STDOUT");
    trc_status_info("Delay between samples                     : %ld[usec]\n",
                    static_cast<long>(a->sample_delay_given ? a->sample_delay_arg : 0));
    trc_status_info("Stop tracer after exit                    : %s\n",
                    yes_no(!(a->keep_running_flag || a->config_only_flag)));
    trc_status_info("===============================================");
}

int trc_stream_callback(trc_qvr_trace *tracer, trc_event *events, uint32_t count)
{
    if (g_stream_write_failed) {
        return 0;  // the rest of a chunk run that cannot be stopped goes nowhere
    }
    // A stop asked before this chunk ends the reading after it; only one asked while its lines
    // wait for room ends their writing.
    trc_output_stop_forget();
    int rc = trc_qvr_parser_parse_stream(g_stream_parser, events, count, 0, g_stream_out);
    // Each chunk reaches the output as it comes: a stream that fails later keeps it.
    if (rc == TRC_RET_OK && fflush(g_stream_out) != 0) {
        trc_set_last_error("Failed to write the parsed events, Reason: %s", strerror(errno));
        g_stream_write_failed = true;
        rc = TRC_RET_GENERAL_ERR;
    }
    if (rc != TRC_RET_OK && stream_output_stopped()) {
        // A stop ended a write waiting for a reader that does not read: the stream is stopped.
        g_stream_write_failed = true;
        trc_qvr_trace_force_stop(tracer);
        return 0;
    }
    if (!parsed(rc)) {
        if (!g_stream_write_failed) {
            return 3;
        }
        // An output that takes no more (a full disk, a closed pipe) ends the stream as a stop
        // does: the device has nothing to do with it.
        trc_qvr_trace_force_stop(tracer);
    }
    return 0;
}

void trc_progress_callback(uint32_t events, uint32_t total)
{
    if (total == 0) {
        printf("Total Read Event: %u\r", events);
    } else {
        printf("Read Event: %u/%u\r", events, total);
    }
}

namespace
{

trc_qvr_trace_params tracer_params_of(const trc_cmdline_args *args)
{
    trc_qvr_trace_params p = {};
    p.trace_mode = args->mode_given ? static_cast<uint32_t>(args->mode_arg) : TRC_TRACE_MODE_AUTO;
    p.mem_access = args->mem_access_given ? static_cast<uint32_t>(args->mem_access_arg) : TRC_MEM_ACCESS_AUTO;
    p.cfg_file = args->cfg_given ? args->cfg_arg : nullptr;
    p.device = args->device_arg;
    p.buf_size = args->buf_size_given ? static_cast<uint32_t>(args->buf_size_arg) * kEventsPerMb
                                      : TRC_BUF_SIZE_DEFAULT;
    p.gvmi = args->gvmi_given ? static_cast<uint16_t>(args->gvmi_arg & 0xffff) : 0;
    p.snapshot = args->snapshot_flag != 0;
    p.stream = args->stream_flag != 0;
    p.ignore_old_events = args->ignore_old_events_flag != 0;
    p.sample_delay = args->sample_delay_given ? static_cast<uint32_t>(args->sample_delay_arg) : 0;
    p.csv_prefix = args->csv_mode_flag != 0;
    p.no_limiting_every_chunk = args->enable_limiting_every_chunk_flag ? 0 : 1;
    p.skip_ownership = args->skip_ownership_flag != 0;
    return p;
}

// The user configuration applied, unless a snapshot skips it on a device without dynamic ids:
// -1 to go on reading; else the run's result, with the tracer destroyed.
int configure(trc_qvr_trace *tracer, const trc_cmdline_args *args, bool dynamic)
{
    if (args->snapshot_flag && !dynamic) {
        return -1;
    }
    trc_status_info("Configuring Tracer...");
    if (trc_qvr_trace_load_user_cfg(tracer) != TRC_RET_OK) {
        trc_status_error("Failed to configure the tracer, Reason: %s\n", trc_get_last_error());
        return fail(tracer, 1);
    }
    trc_status_success("Tracer was configured successfully");
    if (!args->config_only_flag) {
        return -1;
    }
    // The unit keeps running as configured.
    drop_dump_file();
    trc_set_current_tracer_stop_flag(nullptr);
    trc_qvr_trace_destory(tracer);
    return 0;
}

// A run that read its events: the unit stopped unless it keeps running, the tracer destroyed.
int finish(trc_qvr_trace *tracer, const trc_cmdline_args *args)
{
    int result = 0;
    if (!(args->keep_running_flag || args->config_only_flag) && !stop_unit(tracer)) {
        result = 1;
    }
    trc_set_current_tracer_stop_flag(nullptr);
    trc_qvr_trace_destory(tracer);
    return result;
}

}  // namespace

int trc_run_collector(const trc_cmdline_args *args)
{
    TRC_FUNC_SCOPE();
    const trc_qvr_trace_params p = tracer_params_of(args);
    // A snapshot skips the configuration only on a device without dynamic ids, so whether such a
    // run with --config_only saves a dump is known once the device is.
    bool known_before_device = !(args->config_only_flag && args->snapshot_flag);
    dump_opening dump = known_before_device && saves_dump(args, false) ? open_dump_file(args) : DUMP_OPENED;
    if (dump != DUMP_OPENED) {
        return dump == DUMP_STOPPED ? 0 : 1;  // no device opened
    }
    trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
    if (tracer == nullptr) {
        drop_dump_file();
        trc_status_error("Failed to initialize the tracer, Reason: %s\n", trc_get_last_error());
        return 1;
    }
    trc_set_current_tracer_stop_flag(&tracer->stop_flag);
    // A stop that ended a status line's wait for room, before the tracer was there to be asked.
    if (trc_out_file_stdout_stopped()) {
        tracer->stop_flag = 1;
    }
    tracer->quiet_progress =
        args->stream_flag && args->print_file_arg == nullptr && isatty(STDOUT_FILENO) != 1;
    uint32_t type = trc_qvr_trace_get_qvr_dev_type(tracer);
    trc_status_info("Device is: %s\n", trc_dev_type_to_str(type));
    bool dynamic = trc_is_dynamic_id_dev(type) != 0;
    dump = !known_before_device && saves_dump(args, dynamic) ? open_dump_file(args) : DUMP_OPENED;
    if (dump != DUMP_OPENED) {
        return dump == DUMP_STOPPED ? finish(tracer, args) : fail(tracer, 1);
    }
    if (dynamic && args->snapshot_flag && !args->cfg_given) {
        trc_status_error("Snapshot mode on a device with a dynamic id generation must have a cfg file");
        return fail(tracer, 1);
    }
    int rc = configure(tracer, args, dynamic);
    if (rc < 0) {
        rc = args->stream_flag ? run_stream(tracer, args) : run_record(tracer, args);
    }
    // A failed or configure-only run has already stopped and destroyed the tracer.
    return rc >= 0 ? rc : finish(tracer, args);
}

int trc_collect_main(const trc_cmdline_args *args, bool stopped)
{
    // A closed pipe on standard output (trelvik --stream | head) fails the write that meets it,
    // which ends the run as a failed write does, instead of ending the program with the tracer
    // still running and owned.
    signal(SIGPIPE, SIG_IGN);
    trc_print_configuration(args);
    if (args->buf_size_given && (args->buf_size_arg < 1 || args->buf_size_arg > kMaxBufSizeMb)) {
        // Above the bound the event count would wrap in 32 bits and collect into a tiny buffer.
        trc_status_error("Illegal buffer size: %s\n",
                         shown_number(args->buf_size_arg, args->buf_size_orig).text);
        return 1;
    }
    if (args->gvmi_given && (args->gvmi_arg < 0 || args->gvmi_arg > 0xffff)) {
        trc_status_error("Illegal GVMI value: %s\n", shown_number(args->gvmi_arg, args->gvmi_orig).text);
        return 1;
    }
    // The delay is microseconds in 32 bits: a negative one would wait about 71 minutes a round.
    if (args->sample_delay_given &&
        (args->sample_delay_arg < 0 || args->sample_delay_arg > static_cast<long long>(UINT32_MAX))) {
        trc_status_error("Illegal sample delay: %s\n",
                         shown_number(args->sample_delay_arg, args->sample_delay_orig).text);
        return 1;
    }
    // A stop that ended a status line's wait for room ends the collection before it begins, as
    // one that ended the run log's wait for its reader does.
    if (stopped || trc_out_file_stdout_stopped()) {
        stopped_before_reading(args);
        return 0;
    }
    int rc = trc_run_collector(args);
    if (rc == 0) {
        return 0;
    }
    if (rc == 2) {
        trc_status_error("Streaming/Continuous mode isn't supported by this device");
        return 2;
    }
    trc_status_error("Failed to collect events");
    return 1;
}

#include "tracer/trc_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_access/out_file_names.h"
#include "device_access/ttrace.h"
#include "tracer/trc_cmdline.h"
#include "tracer/trc_collector.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"
#include "tracer/trc_status.h"

#ifndef QTK_PACKAGE_VERSION
#error "QTK_PACKAGE_VERSION comes from the build"
#endif
#ifndef QTK_SOURCE_REVISION
#error "QTK_SOURCE_REVISION comes from the build"
#endif

namespace
{

const char kRunLogPath[] = "trc_run.log";
constexpr int kForcedExitSignals = 10;

volatile sig_atomic_t g_signal_count;
volatile sig_atomic_t *volatile g_stop_flag;

// Decimal text of a number without stdio, for the signal handler.
void format_number(char *out, size_t size, unsigned value)
{
    char digits[16];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_t i = 0;
    while (n > 0 && i + 1 < size) {
        out[i++] = digits[--n];
    }
    out[i] = '\0';
}

// Joins pieces into a bounded buffer without stdio.
void join(char *out, size_t size, const char *const *pieces, size_t count)
{
    size_t len = 0;
    for (size_t p = 0; p < count; p++) {
        for (const char *c = pieces[p]; *c != '\0' && len + 1 < size; c++) {
            out[len++] = *c;
        }
    }
    out[len] = '\0';
}

// The forced exit's end, once standard output had its last lines: the files this run made and
// never wrote are removed, the run log gets its gathered lines (or goes, as at a run's end, where
// it has none), and the process ends at once.
void end_forced()
{
    trc_out_file_remove_pending();
    trc_run_log_flush_from_signal();
    trc_run_log_remove_empty_from_signal();
    _exit(1);
}

void install_signal_handler()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = trc_signal_handler;
    // The handled signals wait for each other, so the count and the lines never interleave.
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGINT, SIGQUIT, SIGTERM};
    for (int sig : signals) {
        sigaddset(&action.sa_mask, sig);
    }
    action.sa_flags = SA_RESTART;
    for (int sig : signals) {
        sigaction(sig, &action, nullptr);
    }
}

// Signals that end the program without the handler above: the run log's gathered lines are
// written first, then the signal takes its course as before.
const int kFatalSignals[] = {SIGHUP,  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                             SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS};
struct sigaction g_previous_actions[NSIG];

bool is_fault(int signal_number)
{
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
           signal_number == SIGILL;
}

void fatal_signal_handler(int signal_number, siginfo_t *info, void *)
{
    trc_run_log_flush_from_signal();
    sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
    // A fault comes back on return, to the handler before ours; any other signal is sent again.
    if (info == nullptr || info->si_code <= 0 || !is_fault(signal_number)) {
        raise(signal_number);
    }
}

void install_fatal_signal_handlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = fatal_signal_handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) {
        struct sigaction previous;
        // A signal ignored by whoever started the program stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            g_previous_actions[sig] = previous;
            sigaction(sig, &action, nullptr);
        }
    }
}

// The files the run is named to read: its command line's and its ttrace configuration.
void note_inputs(int argc, char **argv)
{
    trc_cmdline_each_input(argc, argv, out_file_note_input);
    const char *ttrace_cfg = getenv("TTRACE_CFG");
    if (ttrace_cfg != nullptr) {
        out_file_note_input(ttrace_cfg);
    }
}

int run_parse_mode(const trc_cmdline_args *args)
{
    const char *input = args->input_arg;
    if (!trc_input_exists(input)) {
        trc_status_error("The TRC file does not exist: %s\n", input);
        trc_status_info(
            "You have to run trelvik in collector mode to produce TRC file!\n\tSee \"trelvik --help\" "
            "for more information.");
        return 1;
    }
    int rc = trc_run_parser(input, args->csv_mode_flag, args->print_ts_flag, args->print_raw_flag,
                            strcmp(args->ts_format_arg, "dec") == 0, args->print_delta_flag,
                            args->real_ts_flag, args->print_file_arg);
    if (rc != 0) {
        trc_status_error("Failed to parse events");
    }
    return rc;
}

// Removes the run log when nothing was logged to it, while its name is still the file the run
// opened; 1 when that fails.
int finish_run_log()
{
    unsigned errors = 0;
    unsigned warnings = 0;
    trc_run_log_counters(&errors, &warnings);
    const char *path = trc_run_log_path();
    if (errors != 0 || warnings != 0 || path == nullptr || !trc_run_log_names_its_file()) {
        return 0;
    }
    if (unlink(path) != 0) {
        trc_status_error("Failed to remove log file");
        return 1;
    }
    return 0;
}

// file: the print file, null for standard output.
int load_and_parse(const char *input, const trc_qvr_parser_params *params, FILE *out,
                   const trc_out_file *file)
{
    trc_status_info("Loading TRC dump file: %s\n", input);
    trc_dump_reader *reader = nullptr;
    trc_dump *dump = trc_dump_open_file(input, &reader);
    if (dump == nullptr) {
        trc_status_error("Failed to load TRC dump file, Reason: %s\n", trc_get_last_error());
        return 1;
    }
    // A listing never replaces the dump it is made from: the dump is the only copy of its events.
    // Both are judged as opened, so no other name of the file and no change of the path escapes.
    if (file != nullptr && trc_dump_reader_reads(reader, file->out.dev, file->out.ino)) {
        trc_status_error("The output file %s is a TRC dump file, it is not overwritten", file->out.path);
        trc_dump_reader_close(reader);
        trc_dump_destroy(dump);
        return 1;
    }
    trc_status_success("Successfully loaded the TRC dump file");
    trc_qvr_parser_params p = *params;
    p.dev_freq = dump->header.dev_freq;
    p.ts_event_id = dump->header.ts_event_id;
    p.device_type = dump->header.qvr_device_type;
    int rc = 0;
    trc_qvr_parser *parser = nullptr;
    if (p.real_ts && p.dev_freq == 0) {
        trc_status_error(
            "Failed to get the device frequency while recording events, don't run with [-r|--real_ts]");
        rc = 1;
    } else if ((parser = trc_qvr_parser_init(&p, nullptr, dump)) == nullptr) {
        trc_status_error("Failed to initialize the parser, Reason: %s\n", trc_get_last_error());
        rc = 1;
    } else {
        trc_status_info("Starting parsing the event from dump file...");
        trc_print_events_header();
        if (trc_qvr_parser_parse_dump(parser, reader, out) != TRC_RET_OK) {
            // The only line of a failed write, so it names the file.
            trc_out_file_name_failed_write(file);
            trc_status_error("Error while parsing events: %s\n", trc_get_last_error());
            rc = 1;
        } else {
            trc_status_success("Parsed all events");
            trc_qvr_parser_stats stats = trc_qvr_parser_get_stats(parser);
            trc_print_statistics(&stats);
        }
    }
    trc_qvr_parser_destroy(parser);
    trc_dump_reader_close(reader);
    trc_dump_destroy(dump);
    return rc;
}

}  // namespace

int trc_validate_options(const trc_cmdline_args *args)
{
    if (args->version_flag) {
        return 0;
    }
    const char *refusal = nullptr;
    if (args->mode_arg != TRC_CMDLINE_MODE_MEM && args->mem_access_given) {
        refusal = "Cannot choose MEM Access Method without choosing Tracer Mode == MEM ";
    } else if (args->mode_arg != TRC_CMDLINE_MODE_MEM && args->gvmi_given) {
        refusal = "Gvmi should be used while choosing Tracer Mode = MEM";
    } else if (args->mode_arg == TRC_CMDLINE_MODE_MEM && args->config_only_flag) {
        refusal = "Cannot configure the tracer with MEM mode ";
    } else if (args->parse_flag || (args->device_given && (args->cfg_given || args->snapshot_flag))) {
        return 0;
    } else {
        refusal = "Missing kvt device/cfg file";
    }
    trc_status_error("%s", refusal);
    return 1;
}

void trc_print_version()
{
    char line[256];
    int n = snprintf(line, sizeof(line), "%s, ", "trelvik");
    snprintf(line + n, sizeof(line) - size_t(n), "%s, built on %s, %s. Git SHA Hash: %s",
             "qtk " QTK_PACKAGE_VERSION, __DATE__, __TIME__, QTK_SOURCE_REVISION);
    trc_status_info("%s", line);
}

int trc_run_parser(const char *input, int csv, int print_ts, int print_raw, int ts_dec, int print_delta,
                   int real_ts, const char *print_file)
{
    TRC_FUNC_SCOPE();
    FILE *out = stdout;
    trc_out_file file;
    if (print_file != nullptr) {
        if (trc_out_file_open(&file, print_file, 0) != 0) {
            trc_status_error("Failed to open output file: %s for writing, Reason: %s", print_file,
                             out_file_reason(errno));
            return 1;
        }
        out = file.file;
    }
    // The parser hands over whole lines; unbuffered, each reaches the output in one write, so a
    // forced exit from the signal handler leaves standard output ending with a whole line.
    setvbuf(out, nullptr, _IONBF, 0);
    trc_qvr_parser_params params = {};
    params.csv_mode = csv != 0;
    params.print_ts = print_ts != 0;
    params.print_raw = print_raw != 0;
    params.ts_dec = ts_dec != 0;
    params.print_delta = print_delta != 0;
    params.real_ts = real_ts != 0;
    int rc = load_and_parse(input, &params, out, out == stdout ? nullptr : &file);
    if (out == stdout) {
        return rc;
    }
    // A failed parse keeps the lines written before the failure; one that wrote none leaves an
    // earlier file as it was. A write that failed was told by the parse.
    if (rc != 0) {
        trc_out_file_abort(&file);
    } else if (trc_out_file_commit(&file) != 0) {
        trc_status_error("Failed to close output file: %s, Reason: %s", print_file, strerror(errno));
        rc = 1;
    }
    return rc;
}

void trc_signal_handler(int signal_number)
{
    int count = ++g_signal_count;
    // The line end goes with the line: whatever standard output has no room for is kept with it.
    if (signal_number == SIGINT) {
        trc_status_write(TRC_STATUS_INFO, "Received User ^C, Stopping...", 1, true);
    } else {
        char number[16];
        format_number(number, sizeof(number), static_cast<unsigned>(signal_number));
        const char *pieces[] = {"Received signal: ", number, ". Stopping...\n"};
        char text[64];
        join(text, sizeof(text), pieces, 3);
        trc_status_write(TRC_STATUS_INFO, text, 1, true);
    }
    if (count < kForcedExitSignals) {
        trc_force_stop_tracer();
        return;
    }
    char number[16];
    format_number(number, sizeof(number), static_cast<unsigned>(count));
    const char *pieces[] = {"Forcing exit after ", number,
                            " consecutive signals, trace dump was not generated...\n"};
    char text[128];
    join(text, sizeof(text), pieces, 3);
    trc_status_write(TRC_STATUS_ERROR, text, 1, false);
    // The lines kept, this one last, go out at a line's end while the reader takes them, within a
    // second of its taking nothing; a write of standard output going on does that once back from
    // the kernel (the handler returns then), as only it knows what the kernel took.
    trc_out_file_stdout_exit(end_forced);
}

void trc_set_current_tracer_stop_flag(volatile sig_atomic_t *flag)
{
    g_stop_flag = flag;
}

void trc_force_stop_tracer()
{
    trc_request_input_stop();
    volatile sig_atomic_t *flag = g_stop_flag;
    if (flag != nullptr) {
        *flag = 1;
    }
}

void trc_print_events_header()
{
    fputs("#time stamp, unreliable, lost, missing TS, event name\n", stdout);
}

void trc_print_statistics(const trc_qvr_parser_stats *stats)
{
    fputs("\n\n", stdout);
    trc_status_info("Statistics:");
    trc_status_info("======================================");
    trc_status_info("Lost Events                 : %u\n", stats->lost_events);
    trc_status_info("Unreliable Events           : %u\n", stats->unreliable_events);
    trc_status_info("Events                      : %u\n", stats->events);
    trc_status_info("Sync Events                 : %u\n", stats->sync_events);
    trc_status_info("Timestamp Events            : %u\n", stats->ts_events);
    trc_status_info("Total Events                : %u\n",
                    stats->events + stats->sync_events + stats->ts_events);
    trc_status_info("======================================");
}

int trc_main(int argc, char **argv)
{
    // Before any log is opened and cut: no log is ever a file the run reads.
    note_inputs(argc, argv);
    // The handler is in place before the ttrace configuration is read, so that one ^C ends its
    // wait for data as it ends every other input's; a wait it ended ends the run at once, while a
    // configuration that came whole within the grace lets the run go on, as every input does.
    install_signal_handler();
    // A write past the file size limit fails with EFBIG and is told as any failed write, instead of
    // ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    install_fatal_signal_handlers();
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Standard output is written as the other outputs are: a ^C ends a write that waits for a
    // reader that does not read. Where it cannot be taken, it is written as it is.
    trc_out_file_take_stdout();
    if (trc_setup_logging() == 1 || ttrace_stopped() != 0) {
        ttrace_destroy_context();
        trc_out_file_give_back_stdout();
        return 1;
    }
    trc_cmdline_args args;
    trc_cmdline_parse(argc, argv, &args);
    trc_status_init(args.csv_mode_flag);
    // A stop that ended the wait for the run log's reader also ends a collection before it begins.
    const trc_run_log_start run_log = trc_run_log_init(kRunLogPath);
    const bool stopped = run_log == TRC_RUN_LOG_STOPPED;
    int rc = 0;
    if (args.version_flag) {
        trc_print_version();
    } else if (run_log == TRC_RUN_LOG_AN_INPUT) {
        rc = 1;  // a run log at an input would be written into it: the run does nothing
    } else if (trc_validate_options(&args) != 0) {
        rc = 1;
    } else if (args.parse_flag) {
        rc = run_parse_mode(&args);
    } else {
        rc = trc_collect_main(&args, stopped);
    }
    trc_run_log_flush();
    if (finish_run_log() != 0) {
        rc = 1;
    }
    trc_run_log_close();
    ttrace_destroy_context();
    trc_cmdline_free(&args);
    trc_out_file_give_back_stdout();
    return rc;
}

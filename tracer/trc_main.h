// The top of trelvik: main's flow, the option checks that follow the command line, the
// version line, the parser driver, the signal handler and the statistics printout.
#pragma once

#include <signal.h>

#include "tracer/trc_cmdline.h"
#include "tracer/trc_qvr_parser.h"

/* The whole program; the process exit code (0, 1 or 2). */
int trc_main(int argc, char **argv);

int trc_validate_options(const trc_cmdline_args *args);
void trc_print_version();
int trc_run_parser(const char *input, int csv, int print_ts, int print_raw, int ts_dec, int print_delta,
                   int real_ts, const char *print_file);
void trc_signal_handler(int signal_number);
/* The stop flag of the tracer that is collecting, or null; the signal handler sets it. */
void trc_set_current_tracer_stop_flag(volatile sig_atomic_t *flag);
void trc_force_stop_tracer();
void trc_print_events_header();
void trc_print_statistics(const trc_qvr_parser_stats *stats);

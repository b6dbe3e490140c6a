// The collector mode of trelvik: the configuration block, the run from the tracer's creation
// to its stop, saving a dump file or streaming parsed events.
#pragma once

#include <cstdint>

#include "tracer/trc_cmdline.h"
#include "tracer/trc_qvr_trace.h"

/* The collector branch of main: the block, the option checks and the run; the exit code. When
 * stopped (a stop was asked before the collection began), it ends as a stop before the first
 * event, the device not opened. */
int trc_collect_main(const trc_cmdline_args *args, bool stopped);
void trc_print_configuration(const trc_cmdline_args *args);
/* 0, 1 (failure) or 2 (streaming or continuous fill not supported by the device). */
int trc_run_collector(const trc_cmdline_args *args);
int trc_stream_callback(trc_qvr_trace *tracer, trc_event *events, uint32_t count);
void trc_progress_callback(uint32_t events, uint32_t total);

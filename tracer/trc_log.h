// The tracer's logging: the TRACER and VDRA modules of ttrace with their classes, the
// function-scope and allocation habits every tracer function follows, and the run log that
// keeps the warnings and errors of the event-database and parser checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device_access/ttrace.h"

enum trc_log_class {
    TRC_INFO = 8,
    TRC_INFO1 = 9,
    TRC_INFO2 = 10,
    TRC_INFO3 = 11,
    TRC_MEM = 12,
    TRC_MEM1 = 13,
    TRC_MEM2 = 14,
    TRC_MEM3 = 15,
    TRC_DEBUG = 16,
    TRC_DEBUG1 = 17,
    TRC_DEBUG2 = 18,
    TRC_DEBUG3 = 19,
};

enum trc_vdra_log_class {
    CR_READ = 8,
    CR_WRITE = 9,
};

/* Module ids, 0 until trc_log_init registered them (ttrace ignores id 0). */
extern uint16_t trc_tracer_module_id;
extern uint16_t trc_vdra_module_id;

void trc_log_init(ttrace_context *context);
/* Creates the ttrace context and registers the modules; 1 when the ttrace help template was
 * printed (the program then ends with exit code 1), else 0. */
int trc_setup_logging();

#define TRC_LOG(cls, ...) ttrace_log(trc_tracer_module_id, (cls), __VA_ARGS__)

/* Logs a function's entry and, on every way out, its exit. */
class trc_func_scope
{
  public:
    explicit trc_func_scope(const char *name) : name_(name)
    {
        TRC_LOG(TRC_INFO1, "Entering Function: %s\n", name_);
    }
    ~trc_func_scope() { TRC_LOG(TRC_INFO1, "Exiting from function: %s\n", name_); }
    trc_func_scope(const trc_func_scope &) = delete;
    trc_func_scope &operator=(const trc_func_scope &) = delete;

  private:
    const char *name_;
};
#define TRC_FUNC_SCOPE() trc_func_scope trc_func_scope_guard_(__func__)

/* Zero-filled allocation, growth and release, logged with the caller's name. */
void *trc_calloc_logged(size_t size, const char *function);
void *trc_realloc_logged(void *ptr, size_t size, const char *function);
void trc_free_logged(void *ptr, const char *function);
char *trc_strdup_logged(const char *text, const char *function);
#define TRC_CALLOC(size) trc_calloc_logged((size), __func__)
#define TRC_REALLOC(ptr, size) trc_realloc_logged((ptr), (size), __func__)
#define TRC_FREE(ptr) trc_free_logged((ptr), __func__)
#define TRC_STRDUP(text) trc_strdup_logged((text), __func__)
/* For tests of the out-of-memory paths: the n-th allocation from now (TRC_CALLOC, TRC_REALLOC
 * or TRC_STRDUP) fails as if memory were exhausted; 0 lets every allocation through. */
void trc_alloc_fail_at(unsigned long n);

enum trc_run_log_kind {
    TRC_RUN_LOG_WARNING,
    TRC_RUN_LOG_ERROR,
};

enum trc_run_log_start {
    TRC_RUN_LOG_STARTED,  /* kept, or not kept where it cannot be made */
    TRC_RUN_LOG_STOPPED,  /* a stop ended the wait for a FIFO's reader: not kept */
    TRC_RUN_LOG_AN_INPUT, /* the file is one the run reads: refused, nothing cut */
};

/* Creates or truncates the run log and keeps it open for appending for the run; the path is
 * kept only when that worked, and it is not opened again. A FIFO's open waits for its reader
 * until a stop is asked (trc_input_stop_requested). A file the program holds or reads is not
 * cut and not kept, told on standard error with the reason. */
trc_run_log_start trc_run_log_init(const char *path);
/* Lines are gathered and written together: at the end of each chunk of parsed events, before
 * a status line, at the exit and from the handlers of fatal signals. Writes the gathered lines. */
void trc_run_log_flush();
/* The same from a signal handler: write(2) only, and nothing that the interrupted code may be
 * changing, so the program may go on after it. */
void trc_run_log_flush_from_signal();
/* For the forced exit, after the flush above: removes the run log when no line was logged to it,
 * as the end of a run does, while its path still names the file the run opened. Async-signal-safe. */
void trc_run_log_remove_empty_from_signal();
/* Writes what is gathered, closes the run log's descriptor and forgets its path and counters. */
void trc_run_log_close();
void trc_run_log_write(trc_run_log_kind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* The same line with a message already formatted (`len` characters, no line end). */
void trc_run_log_write_text(trc_run_log_kind kind, const char *text, size_t len);
void trc_run_log_counters(unsigned *errors, unsigned *warnings);
/* The kept path, or null. */
const char *trc_run_log_path();
/* Whether the kept path still names the regular file the run opened, seen without following a
 * link: only that file is the run's to remove (a FIFO, a link or another file there stays). */
bool trc_run_log_names_its_file();

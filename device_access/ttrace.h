// ttrace: a small logging module. A program creates one context, registers named modules with
// their verbosity classes, and logs lines that the ini file named by TTRACE_CFG enables.
#ifndef DEVICE_ACCESS_TTRACE_H
#define DEVICE_ACCESS_TTRACE_H

#include <sys/time.h>

#include <cstdint>

// The process-wide logging context; its contents are private to ttrace.cpp.
struct ttrace_context;

// One verbosity class of a module: its name and its id (the index of its enable slot).
struct ttrace_class {
    const char *name;
    uint8_t id;
};

// Creates the zero-filled context and makes it the process-wide one; a second one is fatal.
ttrace_context *ttrace_create_context();

// Registers a module and returns its id (from 1). The first registration loads the ini file.
// A name registered before returns its old id and `classes` is ignored. The caller's name and
// class table are not copied: they must outlive the context.
uint16_t ttrace_register_module(ttrace_context *context, const char *name, const ttrace_class *classes,
                                uint8_t class_count);
// Slots of the module table: 10 at the first registration, then 8/5 of the last each time an
// id does not fit (0 without a context).
uint32_t ttrace_modules_capacity(const ttrace_context *context);

// Writes one line (timestamp, "module.class: ", then the caller's text, which carries its own
// line end) when the class is enabled for the module; ids the module does not know log nothing.
void ttrace_log(uint16_t module_id, uint16_t class_id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Frees the ini dictionary; with TTRACE_HELP set prints the ini template to stdout and returns 1.
int ttrace_help();

// Frees every module and the context; a log file ttrace opened is closed.
void ttrace_destroy_context();

// For a program whose signal handler asks it to stop: once stop_requested says so, the ini file's
// wait for data (a pipe, a FIFO) and a FIFO log's wait for its reader end, as failures to load or
// open them. Set before the first registration; null (the default): nothing ends them.
void ttrace_set_stop_requested(int (*stop_requested)(void));
// 1 when the first registration's load was cut by that stop: the ini file not read whole, or the
// log not opened, its wait ended; 0 otherwise and without a context. A file that came whole within
// the stop's grace is loaded as ever.
int ttrace_stopped();

// Test hook: the clock that timestamps lines (same contract as gettimeofday without a zone).
// Null restores the system clock.
typedef int (*ttrace_clock_fn)(struct timeval *now);
void ttrace_set_clock(ttrace_clock_fn clock);

#endif

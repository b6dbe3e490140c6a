// The tracer's file helpers: a file's size, whether a path is a directory, and input that may
// wait for data until a stop request ends the wait.
#pragma once

#include <cstdint>
#include <cstdio>

/* Size of a file in bytes, 0 with the last-error text set on failure. */
int64_t trc_get_file_size(const char *path);
/* Both as stat(2) tells, under the inputs' rule: a name of a descriptor the program was not started
 * with names nothing (out_file_names.h). */
int trc_is_directory(const char *path);
int trc_input_exists(const char *path);

/* The run was asked to stop (a signal): input that may wait (a pipe, a FIFO) stops waiting, and so
 * does an output waiting for its reader or for room. Set from the signal handler, so it only sets
 * flags. */
void trc_request_input_stop(void);
int trc_input_stop_requested(void);
/* The stop as the outputs see it: the same, until trc_output_stop_forget. */
int trc_output_stop_requested(void);
/* The stop asked so far ends the reading, and what it read is written (a stream's chunk and its
 * last lines, the dump): only a stop asked from now on ends a wait for room. */
void trc_output_stop_forget(void);
/* fopen(path, "rb") for input that may wait for data (out_file_fopen_input_waiting): a regular
 * file opens as usual; anything else reads through ppoll(2), and after a stop request a wait in
 * which nothing comes for a second ends with a read error (errno EINTR). */
FILE *trc_open_input(const char *path);

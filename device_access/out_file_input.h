/* Reading an input whose data may be slow to come (a pipe, a FIFO, a socket, a terminal) until the
 * run is asked to stop: the wait for data, a FIFO's wait for its writer too, ends on one stop
 * signal once nothing comes, while a writer that writes is read to its end. */
#pragma once

#include <stdio.h>

/* fopen(path, "rb") of an input, close-on-exec, its name opened as out_file_open_input says. A
 * regular file reads as usual. Anything else is opened without waiting (a FIFO's open does not wait
 * for its writer) and read through ppoll(2): a read waits for data, its end or an error; once
 * stop_requested (may be null: nothing ends the wait) says the run stops, a wait in which nothing
 * comes for a second fails the read with EINTR (SIGINT, SIGTERM and SIGQUIT end the wait to look at
 * it). A descriptor the program was given is read as the caller left it: its file status flags are
 * never changed. Null with errno set. */
FILE *out_file_fopen_input_waiting(const char *path, int (*stop_requested)(void));

/* Output files of trelvik (the dump, the print file, the raw FIFO and memory dumps), opened as a
 * shell's redirection opens them (device_access/out_file.h): a regular file is written in place and
 * cut when its first write is tried, so a run that fails before it writes leaves an earlier file as
 * it was and removes a file it made; what was written before a failure stays, and nothing after it.
 * A device, a pipe or a FIFO is written as it is (a FIFO's open waits for its reader, and a write
 * for room, until the run is asked to stop); a name of a descriptor the program was started with
 * open for writing (/dev/stdout, /dev/fd/N) is written through it, unbuffered, after what the
 * program buffered; where that is the standard output taken, the signal handler's lines wait for
 * the end of its lines as for the standard output's own. */
#pragma once

#include <stdio.h>

#include "device_access/out_file.h"

enum trc_out_file_flags {
    /* The file is on the disk before the commit returns. */
    TRC_OUT_FILE_SYNCED = 1,
};

struct trc_out_file {
    FILE *file; /* what the program writes; its bytes go to `out` */
    out_file out;
    bool synced;
    bool stopped; /* the open failed as a stop request ended the wait for a FIFO's reader */
};

/* 0 with out->file open for writing, or -1 with errno set and nothing created (an empty path
 * is ENOENT, a stop request during the wait for a FIFO's reader EINTR with out->stopped set). */
int trc_out_file_open(trc_out_file *out, const char *path, int flags);
/* The output is whole: flushes, syncs (with TRC_OUT_FILE_SYNCED) and closes it; a file nothing was
 * written to is left empty. 0, or -1 with errno set when a write, the sync or the close failed. */
int trc_out_file_commit(trc_out_file *out);
/* The output failed: closes it with what was written; a file it made and never wrote is removed. */
void trc_out_file_abort(trc_out_file *out);
/* The open, or a write waiting for room, was ended by a stop request (trc_output_stop_requested). */
bool trc_out_file_stopped(const trc_out_file *out);
/* After a failed write of the parsed events to a print file: the last-error text names the file
 * and the write's reason (standard output, which has no name here, is left as the parser told it). */
void trc_out_file_name_failed_write(const trc_out_file *file);
/* For the rest of the run `stdout` writes standard output as an output like the others, unbuffered:
 * after a failed write it takes nothing more, and where it is neither a regular file nor a terminal
 * a write that waits for room ends on a stop request. Descriptor 1 and its file status flags stay
 * as they are. -1 with errno set when that cannot be done: `stdout` is then as it was. */
int trc_out_file_take_stdout(void);
/* `stdout` as it was before trc_out_file_take_stdout (descriptor 1 stays open). */
void trc_out_file_give_back_stdout(void);
/* The standard output taken, or null. */
const trc_out_file *trc_out_file_stdout(void);
/* The standard output was taken and a stop ended a write of it that waited for room. */
bool trc_out_file_stdout_stopped(void);
/* From a signal handler: a short line on standard output, what finds no room kept to go out before
 * the program's next bytes, nothing after a failed write (out_file_write_now); before the standard
 * output is taken, one write(2). Async-signal-safe. */
void trc_out_file_stdout_write_now(const char *data, size_t size);
/* From the signal handler's forced exit: the lines standard output kept go out at a line's end
 * while its reader takes them, within a second of its taking nothing, then finish() ends the
 * process (out_file_exit); where a write of standard output goes on, that write does it once back
 * from the kernel and this returns at once, for the handler to return. Async-signal-safe. */
void trc_out_file_stdout_exit(void (*finish)(void));
/* From the signal handler before a forced exit: removes the files this run made and has not
 * written yet. Async-signal-safe. */
void trc_out_file_remove_pending(void);

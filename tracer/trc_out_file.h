/* Output files of trelvik (the dump, the print file, the raw FIFO dump): the file is written into a
 * temporary file beside it that takes its name only once every byte is written (and, but for the
 * listing, on the disk), so a full disk, a failed write or a stop leaves the earlier file, if any, as it was
 * and never a part of the new one. A symbolic link at the path is followed: the file it leads to is the one
 * replaced, and the link stays. A device or FIFO named as output (/dev/null, a FIFO) is written in place, as
 * a file renamed over it would replace the device node; the output is opened before it is judged, so what
 * is written is what was judged, and a FIFO without a reader is refused at once. A path that leads to one
 * of the program's own descriptors open for writing (/dev/stdout, /dev/fd/N) is written through it, after
 * what the program buffered, where it stands. */
#pragma once

#include <limits.h>
#include <stdio.h>

enum trc_out_file_flags {
    TRC_OUT_FILE_BINARY = 1,
    /* The program's fixed-name files: anything but a regular file (or none) at the path is
     * refused, a symbolic link with errno ELOOP, anything else with EINVAL. */
    TRC_OUT_FILE_REGULAR_ONLY = 2,
    /* A stream, written as it comes: the new file takes the path at once and is kept, with what
     * was written, on every failure (abort only closes it). */
    TRC_OUT_FILE_STREAM = 4,
    /* Derived data that a second run makes again (the listing): the temporary file takes the
     * path without waiting for the disk, which would cost more than making it. */
    TRC_OUT_FILE_UNSYNCED = 8,
};

struct trc_out_file {
    FILE *file;
    char path[PATH_MAX];   /* as given */
    char target[PATH_MAX]; /* the file replaced: the path with its links followed */
    char temp[PATH_MAX];   /* empty when writing directly */
    bool synced;           /* the temporary file is synced before it takes the path */
};

/* 0 with out->file open for writing, or -1 with errno set and nothing created (an empty path
 * is ENOENT, a FIFO without a reader ENXIO). */
int trc_out_file_open(trc_out_file *out, const char *path, int flags);
/* Flushes, syncs (unless opened TRC_OUT_FILE_UNSYNCED) and closes the file and gives the temporary file the
 * target's name. 0; -1 when writing or closing failed (a short write is ENOSPC), -2 when the rename failed;
 * on failure errno is set and the temporary file removed. */
int trc_out_file_commit(trc_out_file *out);
/* Closes the file and removes the temporary file; the target is left as it was. */
void trc_out_file_abort(trc_out_file *out);
/* From the signal handler before a forced exit: removes the temporary files still open.
 * Async-signal-safe. */
void trc_out_file_remove_pending(void);

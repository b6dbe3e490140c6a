/* Which file an output's name opens. Every name the kernel resolves to a descriptor of the program's
 * (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N, and each other
 * spelling of these: repeated slashes, "." and "..", links to them) is resolved here as the kernel
 * resolves it, so such a name means its descriptor only when the program was started with it
 * (out_file_note_start); and an output that is a regular file the program holds open itself (the
 * run log, a lock, a journal, a database it reads) is refused whatever its name. */
#pragma once

/* The errno of an output refused as a file the program holds open itself; out_file_reason tells it. */
enum { OUT_FILE_EHELD = 0x10000 };

/* What a name ends in, as the kernel resolves it for open(2). */
enum out_file_name_end {
    OUT_FILE_NAME_PATH = 0,       /* a file, or a name to make: open(2) of the name reaches it */
    OUT_FILE_NAME_DESCRIPTOR = 1, /* the entry of *descriptor in the program's descriptor folder */
};

/* Resolves the name component by component as the kernel does: links followed with its 40-link
 * limit, ".." taken from the directory reached, a descriptor crossed on the way (/dev/fd/3/x)
 * followed only when the program was started with it. An out_file_name_end, or -1 with errno set:
 * ENOENT for a descriptor not given that is crossed, for an entry of the descriptor folder that is
 * no open descriptor, and the kernel's error where the name does not resolve. */
int out_file_name_resolve(const char *path, int *descriptor);

/* 0 when the output opened at fd is no regular file that the program holds open through another
 * descriptor of its own (one it was not started with, of a file that no descriptor it was started
 * with is); -1 with errno OUT_FILE_EHELD when it is, or errno of a failed fstat. */
int out_file_check_not_held(int fd);

/* The reason of an output's failed open or write, for its "Reason: %s": the system's error text,
 * or for OUT_FILE_EHELD the program's own. */
const char *out_file_reason(int error);

/* Which file an output's or an input's name opens. Every name the kernel resolves to a descriptor
 * of the program's (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N,
 * /proc/PID/fd/N, and each other spelling of these: repeated slashes, "." and "..", links to them)
 * is resolved here as the kernel resolves it, so such a name means its descriptor only when the
 * program was started with it
 * (out_file_note_start); and an output that is a regular file the program holds open itself (the
 * run log, a lock, a journal, a database it reads) is refused whatever its name. */
#pragma once

#include <stdio.h>

struct stat;

/* The errno of an output refused as a file the program holds open itself, and of a log refused as
 * an input the run reads (out_file_note_input); out_file_reason tells them. */
enum { OUT_FILE_EHELD = 0x10000, OUT_FILE_EINPUT = 0x10001 };

/* What a name ends in, as the kernel resolves it for open(2). */
enum out_file_name_end {
    OUT_FILE_NAME_PATH = 0,       /* a file, or a name to make: open(2) of the name reaches it */
    OUT_FILE_NAME_DESCRIPTOR = 1, /* the entry of *descriptor in the program's descriptor folder */
};

/* Resolves the name component by component as the kernel does for open(2) with these flags (of
 * which O_CREAT changes the walk: a name ending in a slash is then refused, EISDIR): links followed
 * with its 40-link limit, ".." taken from the directory reached, a descriptor crossed on the way
 * (/dev/fd/3/x) followed only when the program was started with it. An out_file_name_end, or -1
 * with errno set: ENOENT for a descriptor not given that is crossed, for an entry of the descriptor
 * folder that is no open descriptor, and open(2)'s error where the name does not resolve. */
int out_file_name_resolve(const char *path, int flags, int *descriptor);

/* An input's open(2) by its name (flags without O_CREAT) under the outputs' rule: a name the kernel
 * resolves to a descriptor the program was started with open for reading gives a close-on-exec copy
 * of it (*given set, where given is not null: its file status flags are the caller's, to be left as
 * they are), read from where it stands; one it was started with only for writing is opened by the
 * kernel, unless it is a pipe, a FIFO or a socket, which fails with EBADF (its other end would be
 * the program's own: reading it could only wait for the program's writes); any other descriptor
 * fails with ENOENT, as a closed one's name does; every other name is opened by the kernel. A
 * descriptor, or -1 with errno set. */
int out_file_open_input(const char *path, int flags, bool *given);
/* fopen(path, "r") of an input, close-on-exec, its name opened as out_file_open_input says. */
FILE *out_file_fopen_input(const char *path);
/* stat(2) of an input's name under the same rule: ENOENT for a descriptor not given. */
int out_file_stat_input(const char *path, struct stat *st);

/* For tests: the folder that lists the program's descriptors, "/proc/self/fd"; where it cannot be
 * listed (no /proc) they are looked for from 0 up, to 64 free numbers in a row past the highest one
 * the program was started with. */
extern const char *out_file_test_descriptor_folder;

/* Notes the file that an input's name reaches now (as out_file_stat_input finds it), so that no
 * log is ever that file (out_file_check_not_input); a name that reaches nothing notes nothing.
 * out_file_note_start forgets every noted input. */
void out_file_note_input(const char *path);
/* 0 when the log opened at fd is no regular file or FIFO (pipe) noted as an input: writing it would
 * change what the run reads; -1 with errno OUT_FILE_EINPUT when it is, or errno of a failed fstat. */
int out_file_check_not_input(int fd);
/* The same for the file a name reaches now, its links followed as open(2) follows them, without
 * opening it: for a log whose open may wait (a FIFO's for its reader, who may be this very run). 0
 * where the name reaches nothing. */
int out_file_check_name_not_input(const char *path);

/* 0 when the output opened at fd is no regular file that the program holds open through another
 * descriptor of its own (one it was not started with, of a file that no descriptor it was started
 * with is); -1 with errno OUT_FILE_EHELD when it is, or errno of a failed fstat. */
int out_file_check_not_held(int fd);

/* The reason of an output's failed open or write, for its "Reason: %s": the system's error text,
 * or for OUT_FILE_EHELD and OUT_FILE_EINPUT the program's own. */
const char *out_file_reason(int error);

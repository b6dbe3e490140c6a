/* Opening and writing the output files of both programs, as a shell's redirection opens them: the
 * kernel opens the path (create or truncate, its links followed with its own protections), a regular
 * file is written in place and cut when its first write is tried, and a name of a descriptor the
 * program was started with open for writing (/dev/stdout, /dev/fd/N and every other name the kernel
 * resolves to it, out_file_names.h) is written through a copy of that descriptor; a regular file the
 * program holds open itself is refused. Free functions returning 0, or -1 with errno set. */
#pragma once

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <time.h>

/* What signal handlers' lines need to know of a file written: one record per file, however many
 * outputs of the program write it (the standard output taken, and a print file named /dev/stdout). */
struct out_file_lines {
    /* A signal handler's line that found no room (out_file_write_now), kept to go out, in order,
     * at the next end of a line of the program's; a handler that finds bytes kept, a write going
     * on or the output inside a line puts its line behind them. */
    char kept[1024];
    volatile sig_atomic_t kept_start;
    volatile sig_atomic_t kept_end;
    volatile sig_atomic_t writing; /* the main path is in a write: a handler's line is kept */
    /* The last bytes the file took are the program's and end inside a line (never set where
     * each write is taken whole: a regular file or another device). */
    volatile sig_atomic_t line_open;
    /* A forced exit asked while a write went on (out_file_exit): that write carries it out. */
    void (*volatile exit_after_write)(void);
};

struct out_file {
    int fd;
    char path[PATH_MAX];
    dev_t dev; /* the file opened, to know it again before it is removed */
    ino_t ino;
    bool regular;                /* a regular file, synced when asked */
    bool in_place;               /* a regular file opened by its path, cut when its writing begins */
    bool created;                /* this open made the file: it did not exist before */
    bool given;                  /* a copy of a descriptor the program was started with */
    bool borrowed;               /* the caller's descriptor itself (out_file_attach): never closed here */
    bool waits;                  /* not a regular file, and stop_requested given: a stop ends a wait */
    int (*stop_requested)(void); /* the run is asked to stop; null when nothing stops a wait */
    size_t taken;                /* bytes the file took */
    volatile sig_atomic_t error; /* errno of the first write that failed: the output takes nothing more */
    volatile sig_atomic_t begun; /* the writing began: a file written in place is cut */
    volatile sig_atomic_t wrote; /* a write may have put bytes in the file */
    /* How the writes go, chosen before the first (out_file_attach, or the first write): written
     * plainly (a regular file, a device other than a terminal), or without waiting and then waited
     * for in ppoll(2) only where the kernel takes nothing (sent with MSG_DONTWAIT on a socket, else
     * through `write_fd`); a pipe or terminal that has no non-blocking description is written
     * blocking, a tick of `tick` ending the write now and then so that a stop is looked at. */
    int write_way;
    int write_fd;      /* the descriptor written: `fd`, or a new non-blocking one of the same file */
    bool own_write_fd; /* write_fd is a descriptor of its own, closed with the output */
    timer_t tick;      /* the ticking timer of the thread `tick_thread`, where that is not 0 */
    pid_t tick_thread;
    /* The lines signal handlers kept and where the reader is: the output's own, or those of
     * another output of the same file (out_file_share_lines). */
    struct out_file_lines own_lines;
    struct out_file_lines *lines;
};

/* For tests: called, where not null, with the descriptor written, just before each write(2) or
 * send(2) to an output that is no regular file (stage 0), and in a wait for room after the stop
 * was looked at, just before ppoll(2) (stage 1). */
extern void (*out_file_test_hook)(int fd, int stage);
/* For tests: where set, a given pipe or terminal gets no description of its own, as where the
 * second open is refused (no /proc, a user who may not open the file again). */
extern bool out_file_test_refuse_reopen;
/* The signals that ask a run to stop (SIGINT, SIGTERM, SIGQUIT), which end a wait for room. */
sigset_t out_file_stop_signals(void);

/* Notes the descriptors the program was started with, before it opens anything of its own: only
 * they are the caller's, named by /dev/stdin, /dev/stdout, /dev/fd/N, /proc/self/fd/N and the like. A
 * standard descriptor (0, 1, 2) that is closed is then opened on /dev/null, in the mode its use
 * fails in as on a closed one, so that no file of the program's becomes it; it is not noted. Both
 * programs call it first thing; called again (tests), it notes the descriptors open then. */
void out_file_note_start(void);
/* Opens the path for writing: mode 0666 under the umask for a new file; a FIFO's open waits for its
 * reader until stop_requested (may be null) says the run stops, which fails it with EINTR. Nothing
 * of an earlier file changes until the writing begins; one the program holds open itself fails
 * with OUT_FILE_EHELD. A forced exit that removes the output (out_file_remove_unwritten) sees it
 * whole from the moment the file exists. */
int out_file_open(struct out_file *out, const char *path, int (*stop_requested)(void));
/* The path opened by the kernel with open(2)'s flags (mode 0666 for a file it makes) as an output
 * is: a FIFO's open waits for its reader until stop_requested (may be null) says the run stops,
 * which fails it with EINTR. A name of a descriptor gives a copy of it as out_file_given_descriptor
 * says (its flags then the caller's), or fails as it does; a regular file the program holds open
 * itself fails with OUT_FILE_EHELD, and a file noted as an input (out_file_check_not_input) with
 * OUT_FILE_EINPUT, before O_TRUNC cuts it and before any wait for a FIFO's reader. Else a blocking
 * descriptor; -1 with errno set. */
int out_file_open_waiting(const char *path, int flags, int (*stop_requested)(void));
/* The descriptor that the name reaches as the kernel resolves it (out_file_name_resolve), when the
 * program was started with it (out_file_note_start) open for writing: 0 with *copy a close-on-exec
 * copy of it (what stdio buffered is flushed first, so the copy's bytes follow it); 1 when the name
 * reaches no descriptor, or one the program was started with only for reading (its path is opened
 * then); -1 with errno set, ENOENT for any other descriptor, as the shell's redirection fails for a
 * closed one: a descriptor the program opened itself is never the caller's. */
int out_file_given_descriptor(const char *path, int *copy);
/* A descriptor of the caller's (standard output) as an output, written where it stands: not a
 * regular file, a write takes what the kernel takes and waits only for room, and with
 * stop_requested given only until the run stops, as out_file_write says. Its file status flags are
 * never changed, nothing is cut, and out_file_close and out_file_drop leave it open. 0, or -1 with
 * errno set. */
int out_file_attach(struct out_file *out, int fd, int (*stop_requested)(void));
/* From now on the output's line state is that of `with`, an output of the same file that outlives
 * its writes (a name of the standard output beside the standard output taken): a handler's line
 * written or kept through either waits for the end of a line of both, and a forced exit through
 * either is carried out by the write that goes on in either. */
void out_file_share_lines(struct out_file *out, struct out_file *with);
/* Every byte, or -1 with errno (a write that takes nothing is ENOSPC); *done counts what was taken.
 * After a failure it takes nothing more and fails again with the first failure's errno. Where the
 * output is a pipe, FIFO, socket or terminal, each write takes what the kernel takes at once, and
 * only a write it refuses waits for room (a hang-up or an error ends the wait too, for the next
 * write to tell); with stop_requested given, a wait in which the reader takes nothing for a second
 * after the run was asked to stop fails with EINTR, also a blocking write where no non-blocking
 * description could be had. SIGINT, SIGTERM and SIGQUIT come in only where it waits (each one that
 * comes is let in). The lines a signal handler kept go out first, and between the pieces the kernel
 * takes, where what it took ends a line: on such an output never inside a line. */
int out_file_write(struct out_file *out, const void *data, size_t size, size_t *done);
/* For a signal handler's short line: what the output takes at once, without waiting (where it has
 * no non-blocking description, a write that another writer left no room for ends at the next tick);
 * the rest, or the whole line while a write goes on, earlier lines are kept or the output is inside
 * a line, is kept (up to the buffer) and goes out, in order, before the program's next bytes where
 * they end a line (between the pieces of a long write) and at the close. Nothing after a failed
 * write; a line that finds no room ends nothing. Async-signal-safe. */
void out_file_write_now(struct out_file *out, const void *data, size_t size);
/* For a signal handler's forced exit: the rest of the line the output is inside of (where a write
 * going on has it), then the kept lines, in order, while the reader takes bytes, until it has taken
 * nothing for a second, as nothing after the exit would write them; then finish(), which ends the
 * process. Where a write of the output goes on, only that write knows what the kernel took: it does
 * all this as soon as it is back (within a tick where it blocks), and the call returns at once for
 * the handler to return. Nothing is written after a failed write; a finish() that returns leaves
 * the output taking nothing more. Async-signal-safe. */
void out_file_exit(struct out_file *out, void (*finish)(void));
/* The output is whole: the kept lines written, one that wrote nothing is empty now, a regular file
 * is synced when asked, and the descriptor closed (a copy of a given descriptor leaves that one
 * open, and an attached one stays open). -1 with the errno of an earlier failed write too. */
int out_file_close(struct out_file *out, bool sync);
/* A file that this open made and nothing was written to is removed, while its path still names it.
 * Async-signal-safe, for a forced exit. */
void out_file_remove_unwritten(const struct out_file *out);
/* The output failed: closed, and a file it made without writing to it removed; an earlier file is
 * as it was unless the writing had begun. */
void out_file_drop(struct out_file *out);

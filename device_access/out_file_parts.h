// The pieces of an output's writing that its two files share: the writes and waits
// (out_file.cpp), and the lines signal handlers keep and the forced exit (out_file_kept.cpp).
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#include "device_access/out_file.h"

namespace out_file_parts
{

// How an output's writes go (out_file::write_way).
enum write_way {
    WAY_UNCHOSEN = 0,
    WAY_PLAIN,        // a regular file or a device other than a terminal: written as it is
    WAY_SEND,         // a socket: sent with MSG_DONTWAIT, the caller's descriptor as it is
    WAY_NONBLOCKING,  // a pipe, FIFO or terminal, through a non-blocking descriptor
    WAY_TIMED,        // a pipe, FIFO or terminal without one: blocking writes that a tick ends
};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT};

// How long an output that takes nothing may still wait: from the first look after the run was
// asked to stop (or a handler's line was kept: one that came with a stop) until the output has
// taken nothing for a second; any byte taken starts it anew.
struct grace {
    bool running;
    struct timespec deadline;
};

// Of out_file.cpp.
// Starts or stops the output's ticks. Async-signal-safe.
void set_ticking(const struct out_file *out, bool on);
// One write(2) or send(2) of what the output takes at once, or in the timed way a blocking write
// that a tick may end; the count, or -1 with errno.
ssize_t write_once(const struct out_file *out, const char *data, size_t size);
// Nanoseconds from now until the deadline (0 or less once it has passed).
long long nanoseconds_until(const struct timespec &deadline);
// The grace from now on. Async-signal-safe.
struct timespec grace_deadline();
// One write of what is left, or one wait for room where the kernel took nothing: 0 to go on, or the
// errno of the failure.
int write_step(struct out_file *out, const char *data, size_t size, size_t *done, struct grace *g);

// Of out_file_kept.cpp.
// Whether kept lines wait for the end of the program's line: where the kernel may take part of a
// write. A regular file or another device takes each write whole, and gets its lines as it did.
bool keeps_to_line_ends(const struct out_file *out);
// Where the line that begins at `from` ends: just past its '\n', or at `size` if it goes on.
size_t end_of_line(const char *data, size_t from, size_t size);
// The lines signal handlers kept go out, in order, before anything else. 0, or the errno.
int write_kept(struct out_file *out);
// A forced exit that a handler asked while this write went on, now that what the kernel took is
// known: the rest of the line the output is inside of (of `rest`, the bytes not yet taken), the
// kept lines, the exit. EINTR where the exit returns: the output takes nothing more.
int carry_out_exit(struct out_file *out, const char *rest, size_t size);
// The write is over (out_file_lines::writing cleared, so a handler that comes now does its own work): a
// forced exit a handler left to it while it went on is carried out.
void finish_write(struct out_file *out);

}  // namespace out_file_parts

// The lines a signal handler keeps for an output while the program is inside a line of its own,
// and the forced exit: the open line's rest, the kept lines, then the end the handler asked for.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>

#include "device_access/out_file.h"
#include "device_access/out_file_parts.h"

using namespace out_file_parts;

namespace
{

// What the output takes at once of at most `size` bytes: in the timed way only where it has room,
// at most PIPE_BUF bytes, a tick ending a write that another writer left no room for. The count, or
// -1 with errno (EAGAIN: no room). Async-signal-safe.
ssize_t write_once_without_waiting(const struct out_file *out, const char *bytes, size_t size)
{
    if (out->write_way != WAY_TIMED) {
        return write_once(out, bytes, size);
    }
    struct pollfd p = {out->write_fd, POLLOUT, 0};
    int ready = poll(&p, 1, 0);
    if (ready <= 0) {
        errno = ready == 0 ? EAGAIN : errno;
        return -1;
    }
    bool ticks = out->tick_thread != 0;
    if (ticks) {
        set_ticking(out, true);
    }
    ssize_t count = write_once(out, bytes, size < PIPE_BUF ? size : PIPE_BUF);
    int error = errno;
    if (ticks) {
        set_ticking(out, false);
    }
    errno = count < 0 && error == EINTR ? EAGAIN : error;
    return count;
}

// What the output takes of the bytes at once, without waiting: the count (errno tells why it
// stopped short). Async-signal-safe.
size_t write_without_waiting(const struct out_file *out, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t count = write_once_without_waiting(out, bytes + done, size - done);
        if (count > 0) {
            done += size_t(count);
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

// A handler's line behind the kept ones; a line that does not fit whole is not kept.
void keep(struct out_file *out, const char *data, size_t size)
{
    size_t end = size_t(out->lines->kept_end);
    if (size > sizeof(out->lines->kept) - end) {
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        out->lines->kept[end + i] = data[i];
    }
    out->lines->kept_end = sig_atomic_t(end + size);
}

// Before a forced exit: the first `line` bytes of `rest` (the rest of the line the output is
// inside of), then the kept lines, while the reader takes bytes, until it has taken nothing for the
// grace. Nothing after a failed write. Async-signal-safe.
void write_before_exit(struct out_file *out, const char *rest, size_t line)
{
    if (out->error != 0 || out->write_way == WAY_UNCHOSEN) {
        return;
    }
    int error = errno;
    // The exit is a stop: a reader that takes nothing for the grace is not waited for longer.
    struct timespec deadline = grace_deadline();
    for (size_t at = 0; at < line || out->lines->kept_start != out->lines->kept_end;) {
        const bool of_line = at < line;
        size_t start = size_t(out->lines->kept_start);
        errno = 0;
        size_t done = of_line ? write_without_waiting(out, rest + at, line - at)
                              : write_without_waiting(out, out->lines->kept + start,
                                                      size_t(out->lines->kept_end) - start);
        if (of_line) {
            at += done;
        } else {
            out->lines->kept_start = sig_atomic_t(start + done);
        }
        if (done > 0) {
            deadline = grace_deadline();
            continue;
        }
        long long left = nanoseconds_until(deadline);
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0) {
            break;
        }
        struct pollfd p = {out->write_fd, POLLOUT, 0};
        poll(&p, 1, int((left + 999999) / 1000000));
    }
    errno = error;
}

}  // namespace

// Whether kept lines wait for the end of the program's line: where the kernel may take part of a
// write. A regular file or another device takes each write whole, and gets its lines as it did.
bool out_file_parts::keeps_to_line_ends(const struct out_file *out)
{
    return out->write_way != WAY_PLAIN && out->write_way != WAY_UNCHOSEN;
}

// Where the line that begins at `from` ends: just past its '\n', or at `size` if it goes on.
size_t out_file_parts::end_of_line(const char *data, size_t from, size_t size)
{
    const void *end = memchr(data + from, '\n', size - from);
    return end != nullptr ? size_t(static_cast<const char *>(end) - data) + 1 : size;
}

// A forced exit that a handler asked while this write went on, now that what the kernel took is
// known: the rest of the line the output is inside of (of `rest`, the bytes not yet taken), the
// kept lines, the exit. EINTR where the exit returns: the output takes nothing more.
int out_file_parts::carry_out_exit(struct out_file *out, const char *rest, size_t size)
{
    void (*finish)(void) = out->lines->exit_after_write;
    out->lines->exit_after_write = nullptr;
    const sigset_t stops = out_file_stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    write_before_exit(out, rest, out->lines->line_open && rest != nullptr ? end_of_line(rest, 0, size) : 0);
    finish();
    if (out->error == 0) {
        out->error = EINTR;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return out->error;
}

// The lines signal handlers kept go out, in order, before anything else: the stop signals wait
// meanwhile (they come in only where the write waits), so a handler that comes then finds the kept
// bytes as they stand and puts its line behind them. 0, or the errno.
int out_file_parts::write_kept(struct out_file *out)
{
    if (out->lines->kept_start == out->lines->kept_end) {
        return 0;
    }
    const sigset_t stops = out_file_stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    struct grace g = {};
    int error = 0;
    while (error == 0 && out->lines->kept_start != out->lines->kept_end &&
           out->lines->exit_after_write == nullptr) {
        size_t start = size_t(out->lines->kept_start);
        size_t done = 0;
        error = write_step(out, out->lines->kept + start, size_t(out->lines->kept_end) - start, &done, &g);
        out->lines->kept_start = sig_atomic_t(start + done);
        if (done > 0) {
            out->lines->line_open = 0;
        }
    }
    if (error == 0 && out->lines->exit_after_write != nullptr) {
        error = carry_out_exit(out, nullptr, 0);
    }
    if (error == 0) {
        out->lines->kept_start = 0;
        out->lines->kept_end = 0;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// The write is over (out_file_lines::writing cleared, so a handler that comes now does its own work): a
// forced exit a handler left to it while it went on is carried out.
void out_file_parts::finish_write(struct out_file *out)
{
    if (out->lines->exit_after_write != nullptr) {
        out->error = carry_out_exit(out, nullptr, 0);
    }
}

void out_file_write_now(struct out_file *out, const void *data, size_t size)
{
    if (out->error != 0) {
        return;
    }
    const char *bytes = static_cast<const char *>(data);
    if (out->lines->writing || out->lines->kept_start != out->lines->kept_end ||
        out->write_way == WAY_UNCHOSEN || out->lines->line_open) {
        keep(out, bytes, size);
        return;
    }
    int error = errno;
    errno = 0;
    size_t done = write_without_waiting(out, bytes, size);
    if (done > 0) {
        out->lines->line_open = 0;  // what is kept of the line goes next
    }
    // What found no room goes out later; after a failure the next write of the program's tells.
    if (done < size && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        keep(out, bytes + done, size - done);
    }
    errno = error;
}

void out_file_exit(struct out_file *out, void (*finish)(void))
{
    if (out->lines->writing) {
        out->lines->exit_after_write = finish;
        return;
    }
    write_before_exit(out, nullptr, 0);
    finish();
    out->error = out->error != 0 ? out->error : EINTR;
}

void out_file_share_lines(struct out_file *out, struct out_file *with)
{
    out->lines = with->lines;
}

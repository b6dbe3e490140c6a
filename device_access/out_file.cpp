// Opening and writing the output files of both programs: a descriptor the name gives, or the path
// as the kernel opens it, written in place, every byte or the first failure.
#include "device_access/out_file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "device_access/out_file_names.h"
#include "device_access/out_file_parts.h"

using namespace out_file_parts;

namespace
{

// How often a FIFO without a reader is tried again; a stop ends the wait at once.
constexpr long kReaderPollNanoseconds = 20 * 1000 * 1000;
// Times a name that vanished after the exclusive create found it is tried again.
constexpr int kCreateRounds = 16;
// After a stop, how long a write may still wait for a reader that takes nothing: a reader that
// reads, only slower than the run writes, still gets every byte.
constexpr long long kNanosecondsPerSecond = 1000LL * 1000 * 1000;
constexpr long long kStopGraceNanoseconds = kNanosecondsPerSecond;

// An output not opened yet, with line state of its own.
void start_record(struct out_file *out)
{
    memset(out, 0, sizeof(*out));
    out->fd = -1;
    out->lines = &out->own_lines;
}

// Keeps the file that st describes, to know it again before it is removed.
void note_file(struct out_file *out, int fd, const struct stat *st)
{
    out->dev = st->st_dev;
    out->ino = st->st_ino;
    out->regular = S_ISREG(st->st_mode);
    out->fd = fd;
}

// A descriptor the program was started with, open for writing: written through a copy of it,
// where it stands, after what the program buffered. 1 when the name gives none (the path is
// opened instead).
int open_given_descriptor(struct out_file *out, const char *path)
{
    int copy = -1;
    int given = out_file_given_descriptor(path, &copy);
    struct stat st;
    if (given == 0 && fstat(copy, &st) != 0) {
        int error = errno;
        close(copy);
        errno = error;
        return -1;
    }
    if (given == 0) {
        note_file(out, copy, &st);
        out->given = true;
    }
    return given;
}

// A new file made by the exclusive create, or -1 (EEXIST: the path names something already). The
// signals wait meanwhile, so a forced exit sees the file it made either not yet or known whole in
// *made (when given).
int create_new(const char *path, int flags, struct out_file *made)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int fd = open(path, flags | O_EXCL, 0666);
    struct stat st;
    if (fd >= 0 && made != nullptr && fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        fd = -1;
        errno = error;
    }
    if (fd >= 0 && made != nullptr) {
        note_file(made, fd, &st);
        made->created = true;
    }
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return fd;
}

bool is_fifo(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool is_link(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Written as a blocking descriptor: a FIFO's writes wait for room as a shell's would.
int blocking(int fd)
{
    int status = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The file at the path, as the kernel opens it, without waiting in open(2): a FIFO without a
// reader (ENXIO) is tried again until one comes or the run stops. It makes no file.
int open_existing(const char *path, int flags, int (*stop_requested)(void))
{
    for (;;) {
        int fd = open(path, (flags & ~O_CREAT) | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO || !is_fifo(path)) {
            return blocking(fd);
        }
        if (stop_requested != nullptr && stop_requested()) {
            errno = EINTR;
            return -1;
        }
        struct timespec pause = {0, kReaderPollNanoseconds};
        nanosleep(&pause, nullptr);  // a signal ends it early, and the stop is looked at again
        if (stop_requested != nullptr && stop_requested()) {
            errno = EINTR;
            return -1;
        }
    }
}

// With O_CREAT a file this open makes is known by the exclusive create (in *made), never by a
// second look at the path; else the file there. A blocking descriptor.
int open_or_make(const char *path, int flags, int (*stop_requested)(void), struct out_file *made)
{
    for (int round = 0;; ++round) {
        if ((flags & O_CREAT) != 0) {
            int fd = create_new(path, flags, made);
            if (fd >= 0 || errno != EEXIST) {
                return fd;
            }
        }
        int fd = open_existing(path, flags, stop_requested);
        if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) {
            return fd;
        }
        // A link to no file yet: the kernel makes the file it leads to, as a shell's redirection
        // does, though not known as this run's. Any other name went away since the exclusive
        // create found it, and is made anew; one that keeps coming and going is given up on.
        if (is_link(path)) {
            return blocking(open(path, flags | O_NONBLOCK, 0666));
        }
        if (round == kCreateRounds) {
            return -1;
        }
    }
}

int open_path(struct out_file *out, int (*stop_requested)(void))
{
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    int fd = open_or_make(out->path, flags, stop_requested, out);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (!out->created && fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!out->created) {
        note_file(out, fd, &st);
    }
    // An earlier file may be one of the program's own under another name: it is left untouched.
    if (!out->created && out->regular && out_file_check_not_held(fd) != 0) {
        int error = errno;
        close(fd);
        out->fd = -1;
        errno = error;
        return -1;
    }
    out->in_place = out->regular;
    return 0;
}

// The writing begins: a file written in place loses its earlier content.
int begin_writing(struct out_file *out)
{
    if (out->begun) {
        return 0;
    }
    out->begun = 1;
    return out->in_place ? ftruncate(out->fd, 0) : 0;
}

// How often a blocking write is ended, for a stop to be looked at.
constexpr long kTickNanoseconds = 100 * 1000 * 1000;

// The tick's signal: its handler does nothing and does not restart the write it ends.
int tick_signal()
{
    return SIGRTMIN + 2;
}

void on_tick(int) {}

// The output's timer ticks for the calling thread, made on first use: false where none can be had.
bool have_tick(struct out_file *out)
{
    pid_t self = gettid();
    if (out->tick_thread == self) {
        return true;
    }
    int error = errno;
    if (out->tick_thread != 0) {
        timer_delete(out->tick);
        out->tick_thread = 0;
    }
    static bool installed;
    if (!installed) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = on_tick;
        sigemptyset(&action.sa_mask);
        installed = sigaction(tick_signal(), &action, nullptr) == 0;
    }
    struct sigevent event;
    memset(&event, 0, sizeof(event));
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = tick_signal();
    event._sigev_un._tid = self;
    if (installed && timer_create(CLOCK_MONOTONIC, &event, &out->tick) == 0) {
        out->tick_thread = self;
    }
    errno = error;
    return out->tick_thread != 0;
}

}  // namespace

// Starts or stops the output's ticks. Async-signal-safe.
void out_file_parts::set_ticking(const struct out_file *out, bool on)
{
    struct itimerspec spec = {};
    if (on) {
        spec.it_value.tv_nsec = kTickNanoseconds;
        spec.it_interval.tv_nsec = kTickNanoseconds;
    }
    int error = errno;
    timer_settime(out->tick, 0, &spec, nullptr);
    errno = error;
}

namespace
{

// While it lives, a blocking write is ended by a tick now and then: a stop is looked at, and a
// forced exit asked meanwhile (out_file_exit) is carried out, within a tick.
class Ticking
{
  public:
    explicit Ticking(struct out_file *out) : out_(out), on_(out->write_way == WAY_TIMED && have_tick(out))
    {
        if (on_) {
            set_ticking(out_, true);
        }
    }
    ~Ticking()
    {
        if (on_) {
            set_ticking(out_, false);
        }
    }
    Ticking(const Ticking &) = delete;
    Ticking &operator=(const Ticking &) = delete;

  private:
    const struct out_file *out_;
    bool on_;
};

// The caller's signal mask less the stop signals: where a write waits, they come in.
sigset_t letting_stops_in(const sigset_t &mask)
{
    sigset_t let_in = mask;
    for (int sig : kStopSignals) {
        sigdelset(&let_in, sig);
    }
    return let_in;
}

// While it lives, the stop signals of an output whose writes may wait come in only where a write
// waits (ppoll(2), or a blocking write that a tick ends): a handler that comes in finds what the
// output took as it stands, and each signal is counted, none merged with another.
class HoldStops
{
  public:
    explicit HoldStops(const struct out_file *out)
        : on_(out->write_way != WAY_UNCHOSEN && out->write_way != WAY_PLAIN)
    {
        if (on_) {
            const sigset_t stops = out_file_stop_signals();
            pthread_sigmask(SIG_BLOCK, &stops, &before_);
        }
    }
    ~HoldStops()
    {
        if (on_) {
            pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        }
    }
    HoldStops(const HoldStops &) = delete;
    HoldStops &operator=(const HoldStops &) = delete;

  private:
    bool on_;
    sigset_t before_;
};

// Whether the file the descriptor stands for may get a second description, written without
// waiting: a pipe or FIFO, or a terminal's slave side that is not held exclusively (a master's open
// would make another terminal, and a held one is not opened past its hold).
bool reopenable(int fd, const struct stat &st)
{
    int master = 0;
    int exclusive = 1;
    return !out_file_test_refuse_reopen &&
           (S_ISFIFO(st.st_mode) || (isatty(fd) == 1 && ioctl(fd, TIOCGPTN, &master) != 0 &&
                                     ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0));
}

// A new open file description of the file the descriptor stands for, non-blocking, so that its
// writes never wait while the caller's descriptor keeps its flags; -1 where there is none of the
// same file (a pipe whose reader is gone, no /proc, an open refused).
int reopen_nonblocking(int fd, const struct stat &st)
{
    char name[32];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    int copy = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now;
    if (copy >= 0 && (fstat(copy, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
                      now.st_rdev != st.st_rdev)) {
        close(copy);
        copy = -1;
    }
    return copy;
}

// The way of an output that may have to wait for a reader: a pipe, FIFO or terminal.
int waiting_way(struct out_file *out, const struct stat &st)
{
    if (!out->given && !out->borrowed) {
        // A file the program opened by its path is its own open file description.
        int flags = fcntl(out->fd, F_GETFL);
        return flags >= 0 && fcntl(out->fd, F_SETFL, flags | O_NONBLOCK) == 0 ? WAY_NONBLOCKING : WAY_TIMED;
    }
    int copy = reopenable(out->fd, st) ? reopen_nonblocking(out->fd, st) : -1;
    if (copy < 0) {
        // The caller's descriptor as it is, blocking: a tick ends its writes for a stop to be seen.
        have_tick(out);
        return WAY_TIMED;
    }
    out->write_fd = copy;
    out->own_write_fd = true;
    return WAY_NONBLOCKING;
}

// Chooses how the output is written, once, before its first write.
void choose_write_way(struct out_file *out)
{
    if (out->write_way != WAY_UNCHOSEN) {
        return;
    }
    int error = errno;
    out->write_fd = out->fd;
    out->own_write_fd = false;
    struct stat st;
    if (out->regular || fstat(out->fd, &st) != 0) {
        out->write_way = WAY_PLAIN;
    } else if (S_ISSOCK(st.st_mode)) {
        out->write_way = WAY_SEND;
    } else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(out->fd) == 1)) {
        out->write_way = waiting_way(out, st);
    } else {
        // /dev/null, /dev/zero, /dev/full and the like take or refuse a write at once.
        out->write_way = WAY_PLAIN;
    }
    errno = error;
}

}  // namespace

// One write(2) or send(2) of what the output takes at once, or in the timed way a blocking write
// that a tick may end; the count, or -1 with errno.
ssize_t out_file_parts::write_once(const struct out_file *out, const char *data, size_t size)
{
    if (out_file_test_hook != nullptr && out->write_way != WAY_PLAIN) {
        out_file_test_hook(out->write_fd, 0);
    }
    if (out->write_way == WAY_SEND) {
        return send(out->write_fd, data, size, MSG_DONTWAIT);
    }
    return write(out->write_fd, data, size);
}

// Nanoseconds from now until the deadline (0 or less once it has passed).
long long out_file_parts::nanoseconds_until(const struct timespec &deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * kNanosecondsPerSecond + (deadline.tv_nsec - now.tv_nsec);
}

// The grace from now on. Async-signal-safe.
struct timespec out_file_parts::grace_deadline()
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long long at = deadline.tv_nsec + kStopGraceNanoseconds;
    deadline.tv_sec += time_t(at / kNanosecondsPerSecond);
    deadline.tv_nsec = long(at % kNanosecondsPerSecond);
    return deadline;
}

namespace
{

// True once the grace is over; *left is what remains of it, -1 while there is none.
bool grace_over(const struct out_file *out, struct grace *g, long long *left)
{
    *left = -1;
    if (!g->running && out->waits &&
        (out->stop_requested() || out->lines->kept_start != out->lines->kept_end)) {
        g->running = true;
        g->deadline = grace_deadline();
    }
    if (g->running) {
        *left = nanoseconds_until(g->deadline);
    }
    return g->running && *left <= 0;
}

// After the kernel took nothing: until the output may take bytes again (room, a hang-up or an
// error, for the next write to tell): 0, or EINTR once the grace is over, or the errno of ppoll(2).
// The stop signals wait while the stop is looked at and come in only inside ppoll(2), also where
// the caller blocked them, so one that comes just as the wait begins still ends it.
int wait_for_room(const struct out_file *out, struct grace *g)
{
    struct pollfd p = {out->write_fd, POLLOUT, 0};
    const sigset_t stops = out_file_stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const sigset_t let_in = letting_stops_in(before);
    int result = 0;
    // A forced exit that a handler asked in the wait is the write's to carry out.
    while (out->lines->exit_after_write == nullptr) {
        long long left = -1;
        if (grace_over(out, g, &left)) {
            result = EINTR;
            break;
        }
        struct timespec wait = {time_t(left / kNanosecondsPerSecond), long(left % kNanosecondsPerSecond)};
        if (out_file_test_hook != nullptr) {
            out_file_test_hook(out->write_fd, 1);
        }
        int polled = ppoll(&p, 1, left >= 0 ? &wait : nullptr, &let_in);
        if (polled > 0) {
            break;
        }
        if (polled < 0 && errno != EINTR) {
            result = errno;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// A blocking write that a tick ends, the stop signals let in meanwhile, also where the caller
// blocked them: each that comes is counted, as in the wait for room. What it took is known only
// once it is back, so a forced exit asked meanwhile waits for it (out_file_exit).
ssize_t write_letting_stops_in(const struct out_file *out, const char *data, size_t size)
{
    sigset_t held;
    pthread_sigmask(SIG_SETMASK, nullptr, &held);
    const sigset_t let_in = letting_stops_in(held);
    pthread_sigmask(SIG_SETMASK, &let_in, nullptr);
    ssize_t count = write_once(out, data, size);
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
    errno = error;
    return count;
}

}  // namespace

// One write of what is left, or one wait for room where the kernel took nothing: 0 to go on, or the
// errno of the failure.
int out_file_parts::write_step(struct out_file *out, const char *data, size_t size, size_t *done,
                               struct grace *g)
{
    // Counted as written before the bytes may reach the file: a forced exit never removes one that
    // holds some.
    out->wrote = 1;
    ssize_t count = out->write_way == WAY_TIMED ? write_letting_stops_in(out, data + *done, size - *done)
                                                : write_once(out, data + *done, size - *done);
    if (count > 0) {
        out->taken += size_t(count);
        *done += size_t(count);
        g->running = false;
        return 0;
    }
    out->wrote = out->taken != 0;
    long long left = 0;
    if (count < 0 && errno == EINTR) {
        // A tick (or another signal) ended a blocking write that took nothing.
        return out->write_way == WAY_TIMED && grace_over(out, g, &left) ? EINTR : 0;
    }
    // A descriptor left non-blocking refuses what it cannot take now: a wait, as for room.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return wait_for_room(out, g);
    }
    return count == 0 ? ENOSPC : errno;
}

namespace
{

// The non-blocking descriptor and the timer of the output's own, where it has them.
void close_write_fd(struct out_file *out)
{
    if (out->own_write_fd) {
        close(out->write_fd);
        out->own_write_fd = false;
    }
    if (out->tick_thread != 0) {
        timer_delete(out->tick);
        out->tick_thread = 0;
    }
    out->write_way = WAY_UNCHOSEN;
}

// Every byte, waiting for room where the kernel takes nothing, the lines handlers keep meanwhile
// going out between the pieces the kernel takes where they end a line: while lines are kept, a
// write goes only as far as the end of the line the output is in. 0, or the errno of the failure.
int write_all(struct out_file *out, const char *data, size_t size, size_t *done)
{
    struct grace g = {};
    int error = 0;
    const bool lines = keeps_to_line_ends(out);
    while (error == 0 && *done < size && out->lines->exit_after_write == nullptr) {
        const bool kept = out->lines->kept_start != out->lines->kept_end;
        if (kept && !out->lines->line_open) {
            error = write_kept(out);
            g.running = false;  // the reader took bytes
            continue;
        }
        size_t before = *done;
        error = write_step(out, data, kept ? end_of_line(data, *done, size) : size, done, &g);
        if (lines && *done > before) {
            out->lines->line_open = data[*done - 1] != '\n';
        }
    }
    if (error == 0 && out->lines->exit_after_write != nullptr) {
        error = carry_out_exit(out, data + *done, size - *done);
    }
    return error;
}

}  // namespace

void (*out_file_test_hook)(int fd, int stage);
bool out_file_test_refuse_reopen;

sigset_t out_file_stop_signals(void)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals) {
        sigaddset(&stops, sig);
    }
    return stops;
}

int out_file_open_waiting(const char *path, int flags, int (*stop_requested)(void))
{
    // A name of a descriptor is that descriptor, as for every output: never a second open of it,
    // which would empty the caller's file or reach one of the program's own descriptors.
    int copy = -1;
    int given = out_file_given_descriptor(path, &copy);
    if (given == 0 && out_file_check_not_input(copy) != 0) {
        int error = errno;
        close(copy);
        errno = error;
        return -1;
    }
    if (given <= 0) {
        return given == 0 ? copy : -1;
    }
    // An input is refused before an open that may wait (a FIFO input's reader is this run), and
    // again once open, as the name may reach another file by then. Cut only once it is known to be
    // no file the program holds open itself (the other log) and none of the run's inputs.
    if (out_file_check_name_not_input(path) != 0) {
        return -1;
    }
    int fd = open_or_make(path, flags & ~O_TRUNC, stop_requested, nullptr);
    struct stat st;
    if (fd >= 0 &&
        (out_file_check_not_held(fd) != 0 || out_file_check_not_input(fd) != 0 || fstat(fd, &st) != 0 ||
         ((flags & O_TRUNC) != 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0))) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int out_file_open(struct out_file *out, const char *path, int (*stop_requested)(void))
{
    start_record(out);
    size_t length = strlen(path);
    if (length >= sizeof(out->path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(out->path, path, length + 1);
    int given = open_given_descriptor(out, path);
    if (given < 0 || (given > 0 && open_path(out, stop_requested) != 0)) {
        return -1;
    }
    out->stop_requested = stop_requested;
    out->waits = stop_requested != nullptr && !out->regular;
    return 0;
}

int out_file_attach(struct out_file *out, int fd, int (*stop_requested)(void))
{
    start_record(out);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    note_file(out, fd, &st);
    out->borrowed = true;
    out->stop_requested = stop_requested;
    out->waits = stop_requested != nullptr && !out->regular;
    // Chosen now, so that a signal handler's first line is written as the program's are.
    choose_write_way(out);
    return 0;
}

int out_file_write(struct out_file *out, const void *data, size_t size, size_t *done)
{
    *done = 0;
    if (out->error == 0 && begin_writing(out) != 0) {
        out->error = errno;
    }
    choose_write_way(out);
    out->lines->writing = 1;
    {
        HoldStops hold(out);
        Ticking ticking(out);
        if (out->error == 0) {
            out->error = write_all(out, static_cast<const char *>(data), size, done);
        }
        // Lines a handler kept as this write ended follow it at once where it ended a line; else a
        // later write that ends the line lets them out, or the close.
        if (out->error == 0 && out->lines->kept_start != out->lines->kept_end && !out->lines->line_open) {
            out->error = write_kept(out);
        }
        out->lines->writing = 0;
    }
    finish_write(out);
    if (out->error != 0) {
        errno = out->error;
        return -1;
    }
    return 0;
}

int out_file_close(struct out_file *out, bool sync)
{
    int error = out->error;
    if (error == 0 && begin_writing(out) != 0) {
        error = errno;
    }
    if (error == 0 && out->lines->kept_start != out->lines->kept_end) {
        // The last bytes: kept lines go out after a line left open too.
        choose_write_way(out);
        out->lines->writing = 1;
        {
            HoldStops hold(out);
            Ticking ticking(out);
            out->error = write_kept(out);
            out->lines->writing = 0;
        }
        finish_write(out);
        error = out->error;
    }
    if (error == 0 && sync && out->regular && fsync(out->fd) != 0) {
        error = errno;
    }
    close_write_fd(out);
    if (!out->borrowed && close(out->fd) != 0 && error == 0) {
        error = errno;
    }
    out->fd = -1;
    errno = error;
    return error == 0 ? 0 : -1;
}

void out_file_remove_unwritten(const struct out_file *out)
{
    struct stat st;
    if (out->created && !out->wrote && lstat(out->path, &st) == 0 && st.st_dev == out->dev &&
        st.st_ino == out->ino) {
        unlink(out->path);
    }
}

void out_file_drop(struct out_file *out)
{
    if (out->fd < 0) {
        return;
    }
    int error = errno;
    out_file_remove_unwritten(out);
    close_write_fd(out);
    if (!out->borrowed) {
        close(out->fd);
    }
    out->fd = -1;
    errno = error;
}

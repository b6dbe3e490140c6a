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
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "device_access/out_file_names.h"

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

// Nanoseconds from now until the deadline (0 or less once it has passed).
long long nanoseconds_until(const struct timespec &deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * kNanosecondsPerSecond + (deadline.tv_nsec - now.tv_nsec);
}

// Until the output takes a write without waiting: 0, or the errno that ends the wait (EINTR once
// the run is asked to stop and the reader has taken nothing for kStopGraceNanoseconds). The stop
// signals wait while the stop is looked at, and come in only inside ppoll(2), so one that comes
// just before the wait still ends it.
int wait_for_room(const struct out_file *out)
{
    struct pollfd p = {out->fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready != 0) {
        return ready > 0 ? 0 : errno;  // an error or a hang-up is for the write to tell
    }
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    static const int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT};
    for (int sig : kStopSignals) {
        sigaddset(&stops, sig);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    int result = 0;
    bool stopping = false;
    struct timespec deadline = {};
    for (;;) {
        struct timespec left = {};
        if (out->interrupted) {
            result = EINTR;
            break;
        }
        if (out->stop_requested() && !stopping) {
            stopping = true;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            long long at = deadline.tv_nsec + kStopGraceNanoseconds;
            deadline.tv_sec += time_t(at / kNanosecondsPerSecond);
            deadline.tv_nsec = long(at % kNanosecondsPerSecond);
        }
        if (stopping) {
            long long remaining = nanoseconds_until(deadline);
            if (remaining <= 0) {
                result = EINTR;
                break;
            }
            left = {time_t(remaining / kNanosecondsPerSecond), long(remaining % kNanosecondsPerSecond)};
        }
        int polled = ppoll(&p, 1, stopping ? &left : nullptr, &before);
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

}  // namespace

int out_file_open_waiting(const char *path, int flags, int (*stop_requested)(void))
{
    // A name of a descriptor is that descriptor, as for every output: never a second open of it,
    // which would empty the caller's file or reach one of the program's own descriptors.
    int copy = -1;
    int given = out_file_given_descriptor(path, &copy);
    if (given <= 0) {
        return given == 0 ? copy : -1;
    }
    return open_or_make(path, flags, stop_requested, nullptr);
}

int out_file_open(struct out_file *out, const char *path, int (*stop_requested)(void))
{
    memset(out, 0, sizeof(*out));
    out->fd = -1;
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
    memset(out, 0, sizeof(*out));
    out->fd = -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    note_file(out, fd, &st);
    out->borrowed = true;
    out->stop_requested = stop_requested;
    out->waits = stop_requested != nullptr && !out->regular;
    return 0;
}

int out_file_write(struct out_file *out, const void *data, size_t size, size_t *done)
{
    *done = 0;
    if (out->error == 0 && begin_writing(out) != 0) {
        out->error = errno;
    }
    while (out->error == 0 && *done < size) {
        if (out->interrupted) {
            out->error = EINTR;
            break;
        }
        size_t piece = size - *done;
        if (out->waits) {
            out->error = wait_for_room(out);
            // After room was seen, a write of at most PIPE_BUF bytes cannot wait, also on a
            // blocking descriptor the program was given (whose flags are never changed).
            piece = piece < PIPE_BUF ? piece : PIPE_BUF;
            if (out->error != 0) {
                break;
            }
        }
        // Counted as written before the bytes may reach the file: a forced exit never removes one
        // that holds some.
        out->wrote = 1;
        ssize_t count = write(out->fd, static_cast<const char *>(data) + *done, piece);
        if (count > 0) {
            out->taken += size_t(count);
            *done += size_t(count);
            continue;
        }
        out->wrote = out->taken != 0;
        if (count < 0 && (errno == EINTR || (errno == EAGAIN && out->waits))) {
            continue;
        }
        out->error = count == 0 ? ENOSPC : errno;
    }
    if (out->error != 0) {
        errno = out->error;
        return -1;
    }
    return 0;
}

void out_file_write_now(struct out_file *out, const void *data, size_t size)
{
    if (out->error != 0 || out->interrupted) {
        return;
    }
    if (out->waits) {
        struct pollfd p = {out->fd, POLLOUT, 0};
        if (size > PIPE_BUF || poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
            out->interrupted = 1;
            return;
        }
    }
    int error = errno;
    if (write(out->fd, data, size) < 0) {
        // Nothing more can be done about a line that a signal handler could not write.
    }
    errno = error;
}

int out_file_close(struct out_file *out, bool sync)
{
    int error = out->error;
    if (error == 0 && begin_writing(out) != 0) {
        error = errno;
    }
    if (error == 0 && sync && out->regular && fsync(out->fd) != 0) {
        error = errno;
    }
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
    if (!out->borrowed) {
        close(out->fd);
    }
    out->fd = -1;
    errno = error;
}

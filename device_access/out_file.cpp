// Opening and writing the output files of both programs: a descriptor the name gives, or the path
// as the kernel opens it, written in place, every byte or the first failure.
#include "device_access/out_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{

// How often a FIFO without a reader is tried again; a stop ends the wait at once.
constexpr long kReaderPollNanoseconds = 20 * 1000 * 1000;

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names, else -1.
// A number the kernel would not take as one (a leading zero, a sign) names no descriptor.
int named_descriptor(const char *path)
{
    if (strcmp(path, "/dev/stdout") == 0) {
        return STDOUT_FILENO;
    }
    if (strcmp(path, "/dev/stderr") == 0) {
        return STDERR_FILENO;
    }
    static const char *const folders[] = {"/dev/fd/", "/proc/self/fd/"};
    for (const char *folder : folders) {
        size_t length = strlen(folder);
        if (strncmp(path, folder, length) != 0) {
            continue;
        }
        const char *digits = path + length;
        long value = 0;
        const char *c = digits;
        for (; *c >= '0' && *c <= '9' && value <= INT_MAX; ++c) {
            value = value * 10 + (*c - '0');
        }
        bool number = c != digits && *c == '\0' && value <= INT_MAX && (digits[0] != '0' || c == digits + 1);
        return number ? int(value) : -1;
    }
    return -1;
}

// Keeps the file that st describes, to know it again before it is removed.
void note_file(struct out_file *out, int fd, const struct stat *st)
{
    out->dev = st->st_dev;
    out->ino = st->st_ino;
    out->regular = S_ISREG(st->st_mode);
    out->fd = fd;
}

// The program's own descriptor, open for writing: written through a copy of it, where it stands,
// after what the program buffered. 1 when it is not one (the path is opened instead).
int open_own_descriptor(struct out_file *out, const char *path)
{
    int copy = -1;
    int own = out_file_own_descriptor(path, &copy);
    struct stat st;
    if (own == 0 && fstat(copy, &st) != 0) {
        int error = errno;
        close(copy);
        errno = error;
        return -1;
    }
    if (own == 0) {
        note_file(out, copy, &st);
        out->own = true;
    }
    return own;
}

// A new file made by the exclusive create, or -1 (EEXIST: the path names something already). The
// signals wait meanwhile, so a forced exit sees the file it made either not yet or known whole.
int create_new(struct out_file *out, int flags)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int fd = open(out->path, flags | O_EXCL, 0666);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        fd = -1;
        errno = error;
    }
    if (fd >= 0) {
        note_file(out, fd, &st);
        out->created = true;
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

// The path the kernel opens, without waiting in open(2): a FIFO without a reader (ENXIO) is tried
// again until one comes or the run stops.
int open_existing(const char *path, int flags, int (*stop_requested)(void))
{
    for (;;) {
        int fd = open(path, flags | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != ENXIO || !is_fifo(path)) {
            return fd;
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

int open_path(struct out_file *out, int (*stop_requested)(void))
{
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    // A file this open makes is known by the exclusive create, never by a second look at the path.
    int fd = create_new(out, flags);
    if (fd < 0 && errno == EEXIST) {
        fd = out_file_open_waiting(out->path, flags, stop_requested);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) != 0) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (fd >= 0) {
            note_file(out, fd, &st);
        }
    }
    if (fd < 0) {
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

}  // namespace

int out_file_open_waiting(const char *path, int flags, int (*stop_requested)(void))
{
    int fd = open_existing(path, flags, stop_requested);
    // Written as a blocking descriptor: a FIFO's writes wait for room as a shell's would.
    int status = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int out_file_own_descriptor(const char *path, int *copy)
{
    int named = named_descriptor(path);
    int flags = named >= 0 ? fcntl(named, F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return 1;
    }
    fflush(nullptr);
    *copy = fcntl(named, F_DUPFD_CLOEXEC, 0);
    return *copy >= 0 ? 0 : -1;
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
    int own = open_own_descriptor(out, path);
    return own <= 0 ? own : open_path(out, stop_requested);
}

int out_file_write(struct out_file *out, const void *data, size_t size, size_t *done)
{
    *done = 0;
    if (out->error == 0 && begin_writing(out) != 0) {
        out->error = errno;
    }
    while (out->error == 0 && *done < size) {
        // Counted as written before the bytes may reach the file: a forced exit never removes one
        // that holds some.
        out->wrote = 1;
        ssize_t count = write(out->fd, static_cast<const char *>(data) + *done, size - *done);
        if (count > 0) {
            out->taken += size_t(count);
            *done += size_t(count);
            continue;
        }
        out->wrote = out->taken != 0;
        if (count < 0 && errno == EINTR) {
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

int out_file_close(struct out_file *out, bool sync)
{
    int error = begin_writing(out) != 0 ? errno : 0;
    if (error == 0 && sync && out->regular && fsync(out->fd) != 0) {
        error = errno;
    }
    if (close(out->fd) != 0 && error == 0) {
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
    close(out->fd);
    out->fd = -1;
    errno = error;
}

// How both programs open and write an output file: the kernel opens the path (create or truncate,
// its links followed with its own protections), a regular file is written in place and truncated
// only when its writing begins, and an output that reaches a descriptor the program already writes
// (/dev/stdout, /dev/fd/N) is written through that descriptor. Headers only, C-style: 0 or -1 with
// errno set.
#ifndef WIRE_OUT_FILE_H
#define WIRE_OUT_FILE_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct wire_out_file {
    int fd;
    char path[PATH_MAX];
    dev_t dev; /* the file opened, to know it again before it is removed */
    ino_t ino;
    bool regular;        /* a regular file of its own, truncated when its writing begins */
    bool created;        /* this open made the file: it did not exist before */
    bool own;            /* a copy of a descriptor the program already writes */
    volatile bool begun; /* the writing began: a regular file is truncated */
    volatile bool wrote; /* at least one byte was written */
};

/* Another descriptor of this process, open for writing, on the file that st describes, else -1. */
inline int wire_out_written_descriptor(int self, const struct stat *st)
{
    DIR *dir = opendir("/proc/self/fd");
    int found = -1;
    for (struct dirent *e = dir != nullptr ? readdir(dir) : nullptr; e != nullptr && found < 0;
         e = readdir(dir)) {
        char *end = nullptr;
        long fd = strtol(e->d_name, &end, 10);
        struct stat other;
        int flags = -1;
        if (end == e->d_name || *end != '\0' || fd == self || fd == dirfd(dir) ||
            (flags = fcntl(int(fd), F_GETFL)) < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            continue;
        }
        if (fstat(int(fd), &other) == 0 && other.st_dev == st->st_dev && other.st_ino == st->st_ino) {
            found = int(fd);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return found;
}

/* Opens the path for writing as a shell's redirection does: mode 0666 under the umask for a new file,
 * a FIFO's open waiting for its reader (extra: more open flags, O_NOFOLLOW for instance). Nothing of
 * an earlier file changes until the writing begins. */
inline int wire_out_open(struct wire_out_file *out, const char *path, int extra)
{
    memset(out, 0, sizeof(*out));
    out->fd = -1;
    size_t length = strlen(path);
    if (length >= sizeof(out->path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(out->path, path, length + 1);
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | extra;
    // A file this open makes is known by the exclusive create, never by a second look at the path.
    int fd = open(path, flags | O_EXCL, 0666);
    out->created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = open(path, flags, 0666);
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        errno = error;
        return -1;
    }
    out->fd = fd;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    int written = out->created ? -1 : wire_out_written_descriptor(fd, &st);
    if (written >= 0) {
        // Written where the descriptor stands, after what the program buffered for it.
        int copy = fcntl(written, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            int error = errno;
            close(fd);
            out->fd = -1;
            errno = error;
            return -1;
        }
        close(fd);
        fflush(nullptr);
        out->fd = copy;
        out->own = true;
        return 0;
    }
    out->regular = S_ISREG(st.st_mode);
    return 0;
}

/* The writing begins: a regular file loses its earlier content. */
inline int wire_out_begin(struct wire_out_file *out)
{
    if (out->begun) {
        return 0;
    }
    out->begun = true;
    return out->regular ? ftruncate(out->fd, 0) : 0;
}

/* Every byte, or -1 with errno (a write that takes nothing is ENOSPC); *done counts what was taken. */
inline int wire_out_write(struct wire_out_file *out, const void *data, size_t size, size_t *done)
{
    *done = 0;
    if (wire_out_begin(out) != 0) {
        return -1;
    }
    while (*done < size) {
        ssize_t count = write(out->fd, static_cast<const char *>(data) + *done, size - *done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = ENOSPC;
            }
            return -1;
        }
        out->wrote = true;
        *done += size_t(count);
    }
    return 0;
}

/* The output is whole: one that wrote nothing is empty now, a regular file is synced when asked,
 * and the descriptor closed (a copy of the program's own leaves that open). */
inline int wire_out_close(struct wire_out_file *out, bool sync)
{
    int error = wire_out_begin(out) != 0 ? errno : 0;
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

/* A file that this open made and nothing was written to is removed, while its path still names it.
 * Async-signal-safe, for a forced exit. */
inline void wire_out_remove_unwritten(const struct wire_out_file *out)
{
    struct stat st;
    if (out->created && !out->wrote && lstat(out->path, &st) == 0 && st.st_dev == out->dev &&
        st.st_ino == out->ino) {
        unlink(out->path);
    }
}

/* The output failed: closed, and a file it made without writing to it removed; an earlier file is
 * as it was unless the writing had begun. */
inline void wire_out_drop(struct wire_out_file *out)
{
    if (out->fd < 0) {
        return;
    }
    int error = errno;
    wire_out_remove_unwritten(out);
    close(out->fd);
    out->fd = -1;
    errno = error;
}

#endif

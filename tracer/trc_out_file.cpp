#include "tracer/trc_out_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tracer/trc_log.h"
#include "wire/own_descriptor.h"
#include "wire/replaced_file_mode.h"

namespace
{

// The temporary files being written, for the forced exit; one run writes at most two at once.
constexpr int kPendingSlots = 4;
trc_out_file *volatile g_pending[kPendingSlots];

void add_pending(trc_out_file *out)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i] == nullptr) {
            g_pending[i] = out;
            return;
        }
    }
}

void drop_pending(trc_out_file *out)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i] == out) {
            g_pending[i] = nullptr;
        }
    }
}

bool copy_path(char *dst, const char *src)
{
    size_t len = strlen(src);
    if (len >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(dst, src, len + 1);
    return true;
}

// Links followed before the path is taken for a loop, as the system counts them.
constexpr int kMaxLinkHops = 40;

// The link's text read from *path, resolved against the folder the link is in.
bool step_through_link(char *path, const char *link)
{
    if (link[0] == '/') {
        return copy_path(path, link);
    }
    const char *slash = strrchr(path, '/');
    size_t dir_len = slash != nullptr ? size_t(slash - path) + 1 : 0;
    size_t link_len = strlen(link);
    if (dir_len + link_len >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(path + dir_len, link, link_len + 1);
    return true;
}

// The file the path leads to once the links at its end are followed: the path itself when it
// is no link or nothing is there. The folders on the way stay as written. A step that is one of
// the process's own descriptors open for writing ends the walk with it in *descriptor (else -1).
int follow_links(const char *path, char *target, int *descriptor)
{
    *descriptor = -1;
    if (!copy_path(target, path)) {
        return -1;
    }
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        *descriptor = own_written_descriptor(target);
        if (*descriptor >= 0) {
            return 0;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(target, link, sizeof(link) - 1);
        if (n < 0) {
            return errno == EINVAL || errno == ENOENT ? 0 : -1;
        }
        if (size_t(n) >= sizeof(link) - 1) {
            errno = ENAMETOOLONG;
            return -1;
        }
        link[n] = '\0';
        if (!step_through_link(target, link)) {
            return -1;
        }
    }
    errno = ELOOP;
    return -1;
}

// The file a path to be replaced names; the fixed names are never followed, so that a link
// planted at one is refused.
int name_target(trc_out_file *out, int flags)
{
    if ((flags & TRC_OUT_FILE_REGULAR_ONLY) != 0) {
        return copy_path(out->target, out->path) ? 0 : -1;
    }
    int descriptor = -1;
    return follow_links(out->path, out->target, &descriptor);
}

// The descriptor of the process's own, open for writing, that the path leads to through its
// links (/dev/stdout, /dev/fd/N), else -1; a path that cannot be followed is left to the open.
int own_descriptor_at(const char *path)
{
    char target[PATH_MAX];
    int descriptor = -1;
    return follow_links(path, target, &descriptor) == 0 ? descriptor : -1;
}

void close_keeping_errno(int fd)
{
    int error = errno;
    close(fd);
    errno = error;
}

// Judges the output by the descriptor opened on it, so that what is written is what was judged,
// and without waiting for a FIFO's reader (ENXIO): a regular file, or nothing, is replaced
// through a temporary file of mode *mode; a device or FIFO is written in place through *fd. A
// link is followed as the system follows it (a fixed name's link is refused instead).
int judge_target(const char *path, int flags, mode_t *mode, int *fd)
{
    *fd = -1;
    bool regular_only = (flags & TRC_OUT_FILE_REGULAR_ONLY) != 0;
    int opened = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NOFOLLOW : 0));
    if (opened < 0) {
        if (errno == ENOENT) {
            *mode = replaced_file_mode(nullptr);
            return 0;
        }
        if (errno == ENXIO && regular_only) {
            errno = EINVAL;
        }
        return -1;
    }
    struct stat st;
    if (fstat(opened, &st) != 0) {
        close_keeping_errno(opened);
        return -1;
    }
    if (S_ISREG(st.st_mode)) {
        *mode = replaced_file_mode(&st);
        close(opened);
        return 0;
    }
    if (regular_only || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
        close(opened);
        errno = EINVAL;
        return -1;
    }
    *fd = opened;
    return 0;
}

// The opened device or FIFO, blocking again as writes to it do.
int open_in_place(trc_out_file *out, int fd, const char *fmode)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (out->file = fdopen(fd, fmode)) == nullptr) {
        close_keeping_errno(fd);
        return -1;
    }
    return 0;
}

// A descriptor the program was started with (standard output through /dev/stdout, one the shell
// opened through /dev/fd/N) is written where it stands, as the shell opened it: a file renamed over
// the one it reaches would drop what that held (an appending redirection) and what the program
// writes there itself. A copy is written, unbuffered as standard output is, so that the lines keep
// their order with the program's own; closing it leaves the descriptor open.
int open_descriptor(trc_out_file *out, int descriptor, const char *fmode)
{
    fflush(nullptr);
    int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return -1;
    }
    out->file = fdopen(copy, fmode);
    if (out->file == nullptr) {
        close_keeping_errno(copy);
        return -1;
    }
    setvbuf(out->file, nullptr, _IONBF, 0);
    memcpy(out->target, out->path, sizeof(out->target));
    return 0;
}

int open_temp(trc_out_file *out, const char *fmode, mode_t mode)
{
    int n = snprintf(out->temp, sizeof(out->temp), "%s.XXXXXX", out->target);
    if (n < 0 || size_t(n) >= sizeof(out->temp)) {
        out->temp[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = mkstemp(out->temp);
    if (fd < 0) {
        out->temp[0] = '\0';
        return -1;
    }
    out->file = fchmod(fd, mode) == 0 ? fdopen(fd, fmode) : nullptr;
    if (out->file == nullptr) {
        close_keeping_errno(fd);
        int error = errno;
        unlink(out->temp);
        out->temp[0] = '\0';
        errno = error;
        return -1;
    }
    add_pending(out);
    return 0;
}

// A stream's file is new but replaces the old one before the first byte, so that whatever the
// stream wrote stays when it fails.
int take_path_now(trc_out_file *out)
{
    if (rename(out->temp, out->target) != 0) {
        int error = errno;
        fclose(out->file);
        out->file = nullptr;
        unlink(out->temp);
        drop_pending(out);
        out->temp[0] = '\0';
        errno = error;
        return -1;
    }
    drop_pending(out);
    out->temp[0] = '\0';
    return 0;
}

}  // namespace

int trc_out_file_open(trc_out_file *out, const char *path, int flags)
{
    TRC_FUNC_SCOPE();
    memset(out, 0, sizeof(*out));
    out->synced = (flags & TRC_OUT_FILE_UNSYNCED) == 0;
    if (path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    const char *fmode = (flags & TRC_OUT_FILE_BINARY) != 0 ? "wb" : "w";
    if (!copy_path(out->path, path)) {
        return -1;
    }
    int descriptor = (flags & TRC_OUT_FILE_REGULAR_ONLY) != 0 ? -1 : own_descriptor_at(path);
    if (descriptor >= 0) {
        return open_descriptor(out, descriptor, fmode);
    }
    mode_t mode = 0;
    int fd = -1;
    if (judge_target(path, flags, &mode, &fd) != 0) {
        return -1;
    }
    if (fd >= 0) {
        memcpy(out->target, out->path, sizeof(out->target));
        return open_in_place(out, fd, fmode);
    }
    if (name_target(out, flags) != 0) {
        return -1;
    }
    if (open_temp(out, fmode, mode) != 0) {
        return -1;
    }
    return (flags & TRC_OUT_FILE_STREAM) != 0 ? take_path_now(out) : 0;
}

int trc_out_file_commit(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    int error = 0;
    if (fflush(out->file) != 0) {
        error = errno;
    } else if (ferror(out->file)) {
        // An earlier write failed and its errno is gone; a full disk is what fails a write.
        error = ENOSPC;
    } else if (out->temp[0] != '\0' && out->synced && fsync(fileno(out->file)) != 0) {
        error = errno;
    }
    if (fclose(out->file) != 0 && error == 0) {
        error = errno;
    }
    out->file = nullptr;
    int rc = error == 0 ? 0 : -1;
    if (error == 0 && out->temp[0] != '\0' && rename(out->temp, out->target) != 0) {
        error = errno;
        rc = -2;
    }
    if (error != 0 && out->temp[0] != '\0') {
        unlink(out->temp);
    }
    drop_pending(out);
    out->temp[0] = '\0';
    errno = error;
    return rc;
}

void trc_out_file_abort(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    if (out->file != nullptr) {
        fclose(out->file);
        out->file = nullptr;
    }
    if (out->temp[0] != '\0') {
        unlink(out->temp);
    }
    drop_pending(out);
    out->temp[0] = '\0';
}

void trc_out_file_remove_pending(void)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        trc_out_file *out = g_pending[i];
        if (out != nullptr && out->temp[0] != '\0') {
            unlink(out->temp);
        }
    }
}

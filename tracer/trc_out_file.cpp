#include "tracer/trc_out_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tracer/trc_log.h"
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

// Refuses what cannot be replaced by a file; 1 when the target is a device or FIFO written in
// place. A symbolic link at the path is replaced by the new file, never written through.
int choose_target(trc_out_file *out, const char *path, int flags, mode_t *mode)
{
    if (!copy_path(out->path, path)) {
        return -1;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        *mode = replaced_file_mode(nullptr);
        return errno == ENOENT ? 0 : -1;
    }
    *mode = replaced_file_mode(&st);
    if (S_ISREG(st.st_mode)) {
        return 0;
    }
    if (S_ISLNK(st.st_mode) && (flags & TRC_OUT_FILE_REGULAR_ONLY) == 0) {
        return 0;
    }
    if ((flags & TRC_OUT_FILE_REGULAR_ONLY) != 0 || S_ISDIR(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return 1;
}

int open_temp(trc_out_file *out, const char *fmode, mode_t mode)
{
    int n = snprintf(out->temp, sizeof(out->temp), "%s.XXXXXX", out->path);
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
        int error = errno;
        close(fd);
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
    if (rename(out->temp, out->path) != 0) {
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
    const char *fmode = (flags & TRC_OUT_FILE_BINARY) != 0 ? "wb" : "w";
    mode_t mode = 0;
    int kind = choose_target(out, path, flags, &mode);
    if (kind < 0) {
        return -1;
    }
    if (kind == 1) {
        out->file = fopen(out->path, fmode);
        return out->file != nullptr ? 0 : -1;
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
    } else if (out->temp[0] != '\0' && fsync(fileno(out->file)) != 0) {
        error = errno;
    }
    if (fclose(out->file) != 0 && error == 0) {
        error = errno;
    }
    out->file = nullptr;
    int rc = error == 0 ? 0 : -1;
    if (error == 0 && out->temp[0] != '\0' && rename(out->temp, out->path) != 0) {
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

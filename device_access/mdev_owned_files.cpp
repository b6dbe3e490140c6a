// Folders and files at paths every user knows, taken only as their owner's own.
#include "device_access/mdev_owned_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

int mdev_owned_dir_check(const char *path, uid_t owner, struct stat *found)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return -1;
    if (found)
        *found = st;
    int err = S_ISLNK(st.st_mode) ? ELOOP : !S_ISDIR(st.st_mode) ? ENOTDIR : st.st_uid != owner ? EPERM : 0;
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

int mdev_owned_file_open(const char *path, int flags, mode_t mode, uid_t owner, struct stat *found)
{
    // Non-blocking, so that a pipe planted at the name cannot hold the open.
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : 0;
    if (found && !err)
        *found = st;
    err = err ? err : !S_ISREG(st.st_mode) ? EINVAL : st.st_uid != owner ? EPERM : 0;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Lock files of direct handles and of the BAR gateway: the shared folder, made and checked
// without following links, and root's own regular files in it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_access/mdev_pci_direct.h"

const char *mdev_lockfile_dir = "/tmp/dorvel_lockfiles";

int mdev_lockfile_dir_ready(void)
{
    char parent[DIRECT_PATH_MAX];
    snprintf(parent, sizeof parent, "%s", mdev_lockfile_dir);
    char *slash = strrchr(parent, '/');
    if (slash && slash != parent) {
        *slash = '\0';
        mkdir(parent, 0777);
    }
    mkdir(mdev_lockfile_dir, 0755);
    // The folder's path is known to every user: a symbolic link planted there or a folder of
    // another user could steer root's lock files anywhere. Other tools make it writable by all,
    // which the lock files' own checks make safe.
    struct stat st;
    if (lstat(mdev_lockfile_dir, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

int mdev_lockfile_open(const char *path, int access)
{
    // Non-blocking, so that a pipe planted at the name cannot hold the open.
    int fd = open(path, access | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0777);
    if (fd < 0)
        return -1;
    // In a folder others may write into, anything but root's own regular file is someone else's.
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : st.st_uid != 0 ? EPERM : 0;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int direct_lockfile_open(unsigned domain, unsigned bus, unsigned dev, unsigned func, const char *kind)
{
    char path[DIRECT_PATH_MAX], name[63];
    snprintf(name, sizeof name, "%04x:%02x:%02x.%x_%s", domain, bus, dev, func, kind);
    snprintf(path, sizeof path, "%s/%s", mdev_lockfile_dir, name);
    int fd = mdev_lockfile_dir_ready() == 0 ? mdev_lockfile_open(path, O_RDONLY) : -1;
    if (fd < 0)
        fprintf(stderr, "Warrning: Failed to create lockfile: %s (parallel access not supported)\n", path);
    return fd;
}

// Lock files of direct handles and of the BAR gateway: the shared folder, made and checked
// without following links, and root's own regular files in it.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "device_access/mdev_owned_files.h"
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
    return mdev_owned_dir_check(mdev_lockfile_dir, 0, NULL);
}

int mdev_lockfile_open(const char *path, int access)
{
    // In a folder others may write into, anything but root's own regular file is someone else's.
    return mdev_owned_file_open(path, access | O_CREAT, 0777, 0, NULL);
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

// Folders and files at paths every user knows (the device-access lock files), checked without
// following links: nothing planted there may steer a root program's files elsewhere.
#ifndef DEVICE_ACCESS_MDEV_OWNED_FILES_H
#define DEVICE_ACCESS_MDEV_OWNED_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

// Checks the folder at path without following a link: a folder owned by owner, which others may
// write into (the files' own checks make that safe). 0, or -1 with errno: ENOENT when nothing is
// there, ELOOP for a symbolic link, ENOTDIR for anything else but a folder, EPERM for another user's
// folder. found, when given, gets what was found.
int mdev_owned_dir_check(const char *path, uid_t owner, struct stat *found);

// Opens path with open's flags (mode for a file it creates) without following a link and without
// blocking on a FIFO, and keeps it only when it is a regular file owned by owner: the descriptor,
// close-on-exec, or -1 with errno: ELOOP for a symbolic link, EINVAL for anything but a regular
// file, EPERM for another user's file. found, when given, gets what was opened.
int mdev_owned_file_open(const char *path, int flags, mode_t mode, uid_t owner, struct stat *found);

#endif

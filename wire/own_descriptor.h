// Whether an output path that both programs are given names one of their own descriptors, as
// /dev/stdout and /dev/fd/N do through the system's links: such an output is written through the
// descriptor as the shell opened it, never replaced by a new file at the path it reaches.
#ifndef WIRE_OWN_DESCRIPTOR_H
#define WIRE_OWN_DESCRIPTOR_H

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The descriptor of this process, open for writing, that the path names as an entry of its /proc
// fd folder, else -1. Only the path's last name is looked at as a descriptor: a caller that follows
// links asks at each step. One open only for reading names its file, like any other path.
inline int own_written_descriptor(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *number = slash != nullptr ? slash + 1 : path;
    size_t digits = strspn(number, "0123456789");
    if (digits == 0 || digits > 9 || number[digits] != '\0') {
        return -1;
    }
    // The folder that holds the name: "/" for a name at the root, "." for a bare name.
    size_t length = slash == nullptr ? 0 : slash == path ? 1 : size_t(slash - path);
    if (length >= PATH_MAX) {
        return -1;
    }
    char folder[PATH_MAX] = ".";
    if (length > 0) {
        memcpy(folder, path, length);
        folder[length] = '\0';
    }
    char own[32];
    snprintf(own, sizeof(own), "/proc/%ld/fd", static_cast<long>(getpid()));
    char real[PATH_MAX];
    if (realpath(folder, real) == nullptr || strcmp(real, own) != 0) {
        return -1;
    }
    int fd = atoi(number);
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
}

#endif

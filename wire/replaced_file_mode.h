// The mode of a file that both programs write whole and rename over an older file at its path. The
// older file may have been planted by another user in a shared folder: its mode is kept only when
// the running user owns it, and never its setuid, setgid or sticky bits nor write access for group
// and others, which would let another user rewrite what root wrote.
#ifndef WIRE_REPLACED_FILE_MODE_H
#define WIRE_REPLACED_FILE_MODE_H

#include <sys/stat.h>
#include <unistd.h>

// old: the lstat of the path, or null when nothing is there. The result for a new file is what a
// plain create gives under the process's file-creation mask.
inline mode_t replaced_file_mode(const struct stat *old)
{
    if (old != nullptr && S_ISREG(old->st_mode) && old->st_uid == geteuid()) {
        return old->st_mode & 0755;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

#endif

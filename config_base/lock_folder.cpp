// sormat's lock and journal folder, opened once and held; its files reached relative to it.
#include "config_base/lock_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

LockFolderHooks lockFolderHooks = {nullptr, nullptr};

namespace
{

// Only the running user writes the folder, so an entry changes between its look and its open only
// when another run makes the same lock file: a few looks settle it.
const int kOpenAttempts = 3;

const struct {
    mode_t type;
    const char *name;
} kShapes[] = {
    {.type = S_IFLNK, .name = "a symbolic link"},
    {.type = S_IFDIR, .name = "a folder"},
    {.type = S_IFIFO, .name = "a FIFO"},
    {.type = S_IFSOCK, .name = "a socket"},
    {.type = S_IFCHR, .name = "a character device"},
    {.type = S_IFBLK, .name = "a block device"},
};

std::string ownerProblem(const struct stat &found)
{
    if (found.st_uid == geteuid()) {
        return std::string();
    }
    char text[96];
    snprintf(text, sizeof(text), "it is owned by user %u, not by the running user %u", unsigned(found.st_uid),
             unsigned(geteuid()));
    return text;
}

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the folder opened as found is not used, or empty.
std::string folderProblem(const struct stat &found)
{
    std::string owner = ownerProblem(found);
    if (!owner.empty() || (found.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return owner;
    }
    char text[96];
    snprintf(text, sizeof(text), "users other than its owner can write to it (mode %04o)",
             unsigned(found.st_mode & 07777));
    return text;
}

}  // namespace

std::string entryProblem(const struct stat &found)
{
    if (S_ISREG(found.st_mode)) {
        return ownerProblem(found);
    }
    for (const auto &shape : kShapes) {
        if ((found.st_mode & S_IFMT) == shape.type) {
            return std::string("it is ") + shape.name;
        }
    }
    return "it is not a regular file";
}

LockFolder::~LockFolder()
{
    if (fd >= 0) {
        close(fd);
    }
}

bool LockFolder::stillAtPath() const
{
    struct stat held, atPath;
    return fd >= 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &atPath) == 0 && S_ISDIR(atPath.st_mode) &&
           sameEntry(held, atPath) && folderProblem(held).empty();
}

std::string LockFolder::hold(bool create)
{
    if (fd >= 0) {
        if (stillAtPath()) {
            return std::string();
        }
        // Removed, renamed or changed since its check: other runs lock in what is at the path now,
        // so that is opened and checked in its turn.
        close(fd);
        fd = -1;
    }
    failure = 0;
    if (create && !makeFolder()) {
        failure = errno;
        return "Failed to create the lock folder " + path + ": " + strerror(failure);
    }
    int opened = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    std::string reason;
    struct stat found;
    if (opened < 0) {
        // Nothing there: nothing waits in it, and making it says why it cannot be. O_NOFOLLOW with
        // O_DIRECTORY refuses a link as not a folder; the entry is looked at only to say which.
        if (lstat(path.c_str(), &found) != 0) {
            if (!create) {
                return std::string();
            }
            failure = error;
            return "The lock folder " + path + " is not used: " + strerror(error);
        }
        // A link is a folder not to use; a file or a FIFO in the folder's place is no folder at all,
        // and no run can lock there.
        failure = S_ISLNK(found.st_mode) ? 0 : error;
        reason = S_ISLNK(found.st_mode)   ? "it is a symbolic link"
                 : S_ISDIR(found.st_mode) ? strerror(error)
                                          : "it is not a folder";
    } else if (fstat(opened, &found) != 0) {
        failure = errno;
        reason = strerror(failure);
    } else {
        reason = folderProblem(found);
    }
    if (!reason.empty()) {
        if (opened >= 0) {
            close(opened);
        }
        return "The lock folder " + path + " is not used: " + reason;
    }
    fd = opened;
    if (lockFolderHooks.held != nullptr) {
        lockFolderHooks.held(path);
    }
    return std::string();
}

bool LockFolder::makeFolder() const
{
    // 0700 whatever the umask: a narrower mode would keep the running user out of the folder.
    mode_t umaskBefore = umask(077);
    bool made = mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
    int error = errno;
    umask(umaskBefore);
    errno = error;
    return made;
}

bool LockFolder::look(const std::string &name, struct stat &found) const
{
    return fstatat(fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
}

int LockFolder::openOwn(const std::string &name, int flags, struct stat &found) const
{
    found = {};
    for (int attempt = 0; attempt < kOpenAttempts; attempt++) {
        struct stat seen;
        if (!look(name, seen)) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) {
                return -1;
            }
            int made = createNew(name, flags & ~O_CREAT);
            if (made >= 0 || errno != EEXIST) {
                return made;
            }
            continue;
        }
        if (!entryProblem(seen).empty()) {
            found = seen;
            return -1;
        }
        // Non-blocking still: should the entry have become a FIFO since, its open must not wait.
        int opened = openat(fd, name.c_str(), (flags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) {
            return -1;
        }
        struct stat now;
        if (fstat(opened, &now) == 0 && sameEntry(seen, now) && entryProblem(now).empty()) {
            return opened;
        }
        close(opened);
    }
    errno = EAGAIN;
    return -1;
}

int LockFolder::createNew(const std::string &name, int flags) const
{
    if (lockFolderHooks.beforeCreate != nullptr) {
        lockFolderHooks.beforeCreate(fd, name.c_str());
    }
    return openat(fd, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool LockFolder::remove(const std::string &name) const
{
    return unlinkat(fd, name.c_str(), 0) == 0;
}

bool LockFolder::rename(const std::string &from, const std::string &to) const
{
    return renameat(fd, from.c_str(), fd, to.c_str()) == 0;
}

void LockFolder::sync() const
{
    fsync(fd);
}

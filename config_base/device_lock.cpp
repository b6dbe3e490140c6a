#include "config_base/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_access/mdev_owned_files.h"

const char kSormatLockDir[] = "/run/sormat";

namespace
{

// Device names may hold slashes and colons ("/dev/qvst/qd0_pciconf0", "0000:03:00.0"); the file
// name keeps letters, digits, dots, dashes and underscores and turns the rest into underscores.
std::string lockFileName(const std::string &deviceName)
{
    std::string name;
    for (char c : deviceName) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name += kept ? c : '_';
    }
    return name + ".lock";
}

}  // namespace

std::string refusedPathReason(int error, const struct stat &found, const char *kind)
{
    char text[128];
    if (error == ELOOP) {
        return "it is a symbolic link";
    }
    if (found.st_mode == 0 || (error != ENOTDIR && error != EINVAL && error != EPERM && error != EACCES)) {
        return strerror(error);
    }
    if (error == EPERM) {
        snprintf(text, sizeof(text), "it is owned by user %u, not by the running user %u",
                 unsigned(found.st_uid), unsigned(geteuid()));
    } else if (error == EACCES) {
        snprintf(text, sizeof(text), "users other than its owner can write to it (mode %04o)",
                 unsigned(found.st_mode & 07777));
    } else {
        snprintf(text, sizeof(text), "it is not a %s", kind);
    }
    return text;
}

DeviceLock::~DeviceLock()
{
    if (fd >= 0) {
        close(fd);
    }
}

std::string DeviceLock::keyOf(mfile *mf, const std::string &deviceName)
{
    uint16_t domain = 0;
    uint8_t bus = 0, device = 0, function = 0;
    if (mf == nullptr || mget_pci_address(mf, &domain, &bus, &device, &function) != 0) {
        return deviceName;
    }
    char key[32];
    snprintf(key, sizeof(key), "pci-%04x:%02x:%02x", unsigned(domain), unsigned(bus), unsigned(device));
    return key;
}

std::string DeviceLock::lockPathOf(const std::string &dir, const std::string &key)
{
    return dir + "/" + lockFileName(key);
}

std::string DeviceLock::journalPathOf(const std::string &lockPath)
{
    const std::string suffix = ".lock";
    return lockPath.substr(0, lockPath.size() - suffix.size()) + ".journal";
}

std::string DeviceLock::folderProblem(const std::string &dir)
{
    // Where nothing is found, making the folder or its files tells why.
    struct stat found = {};
    if (mdev_owned_dir_check(dir.c_str(), geteuid(), MDEV_DIR_OWNER_ONLY, &found) == 0 ||
        found.st_mode == 0) {
        return std::string();
    }
    std::string reason = refusedPathReason(errno, found, "folder");
    return "The lock folder " + dir + " is not used: " + reason;
}

bool DeviceLock::acquire(const std::string &dir, const std::string &deviceName, std::string &error,
                         int waitSeconds)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Failed to create the lock folder " + dir + ": " + strerror(errno);
        return false;
    }
    error = folderProblem(dir);
    if (!error.empty()) {
        return false;
    }
    path = lockPathOf(dir, deviceName);
    // A link, a pipe or another user's file planted under the lock's name is never used.
    fd = mdev_owned_file_open(path.c_str(), O_RDWR | O_CREAT, 0600, geteuid(), nullptr);
    if (fd < 0) {
        error = "Failed to open the lock file " + path + ": " + strerror(errno);
        return false;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "Failed to lock the device " + deviceName + ": " + strerror(errno);
            break;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds alone would give up as much as a second early.
        int64_t waitedNs = int64_t(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
        if (waitedNs >= int64_t(waitSeconds) * 1000000000) {
            error = "The device " + deviceName + " is in use by another sormat run (lock file " + path +
                    "); waited " + std::to_string(waitSeconds) + " seconds.";
            break;
        }
        usleep(10000);
    }
    close(fd);
    fd = -1;
    return false;
}

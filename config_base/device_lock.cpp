// The per-device lock file of sormat's configuration commands, held with flock.
#include "config_base/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char kSormatLockDir[] = "/run/sormat";

namespace
{

// Only the running user can replace the folder at its path; a few rounds settle a replacement
// made while a lock was being taken, and a folder replaced at every round is not used.
const int kLockRounds = 4;

// Failures of making or opening the folder or the lock file that say nothing of the place: the
// run's or the system's resources, or an entry that other runs were making meanwhile.
const int kPassingErrors[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EAGAIN, EINTR};

// Whether a failure to make or open the folder or the lock file means no run can lock there.
bool noLockCanBeHad(int error)
{
    if (error == 0) {
        return false;
    }
    for (int passing : kPassingErrors) {
        if (error == passing) {
            return false;
        }
    }
    return true;
}

// Device names may hold slashes and colons ("/dev/qvst/qd0_pciconf0", "0000:03:00.0"); the file
// name keeps letters, digits, dots, dashes and underscores and turns the rest into underscores.
std::string fileStemOf(const std::string &deviceName)
{
    std::string name;
    for (char c : deviceName) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name += kept ? c : '_';
    }
    return name;
}

}  // namespace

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

std::string DeviceLock::lockNameOf(const std::string &key)
{
    return fileStemOf(key) + ".lock";
}

std::string DeviceLock::journalNameOf(const std::string &key)
{
    return fileStemOf(key) + ".journal";
}

bool DeviceLock::acquire(LockFolder &folder, const std::string &deviceName, std::string &error,
                         int waitSeconds)
{
    const std::string name = lockNameOf(deviceName);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    noLock = false;
    for (int round = 0; round < kLockRounds; round++) {
        error = folder.hold(true);
        if (!error.empty()) {
            noLock = noLockCanBeHad(folder.holdFailure());
            return false;
        }
        path = folder.pathOf(name);
        struct stat found;
        fd = folder.openOwn(name, O_RDWR | O_CREAT, found);
        if (fd < 0) {
            int openError = errno;
            noLock = found.st_mode != 0 || noLockCanBeHad(openError);
            error = found.st_mode != 0 ? "The lock file " + path + " is kept: " + entryProblem(found)
                                       : "Failed to open the lock file " + path + ": " + strerror(openError);
            return false;
        }
        bool locked = lockWithin(deviceName, start, waitSeconds, error);
        // Other runs lock in the folder at the path: one put there since the check holds a lock
        // file of its own, so a lock taken in the folder that was there is let go and taken anew.
        if (locked && folder.stillAtPath()) {
            return true;
        }
        close(fd);
        fd = -1;
        if (!locked) {
            return false;
        }
    }
    error = "The lock folder " + folder.getPath() + " is not used: it was replaced each of the " +
            std::to_string(kLockRounds) + " times its lock was taken";
    return false;
}

bool DeviceLock::lockWithin(const std::string &deviceName, const struct timespec &start, int waitSeconds,
                            std::string &error)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "Failed to lock the device " + deviceName + ": " + strerror(errno);
            return false;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds alone would give up as much as a second early.
        int64_t waitedNs = int64_t(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
        if (waitedNs >= int64_t(waitSeconds) * 1000000000) {
            error = "The device " + deviceName + " is in use by another sormat run (lock file " + path +
                    "); waited " + std::to_string(waitSeconds) + " seconds.";
            return false;
        }
        usleep(10000);
    }
}

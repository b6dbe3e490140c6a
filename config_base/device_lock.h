// The per-device lock of the commands that read, check and write a device's configuration (set,
// reset, backup, set_raw, apply): a lock file per device under a fixed run-time folder, held with
// flock while the command reads and writes, so that two runs on one device happen one after the
// other. The lock is keyed by the device itself, not by the name it was reached through, and taken
// only once the device is open. The kernel drops the lock when its holder dies, so a killed run never
// leaves a device locked. The folder also holds the rollback journals, which are written onto the
// device: it is used only as the running user's own folder that no other user can write.
#pragma once

#include <sys/stat.h>

#include <string>

#include "device_access/vdra.h"

// The fixed folder of the lock files.
extern const char kSormatLockDir[];

// Why a folder or file that mdev_owned_dir_check or mdev_owned_file_open refused with error is not
// used ("it is a symbolic link"), from what they found there (kind: "folder" or "regular file");
// the system's text of the error when they found nothing.
std::string refusedPathReason(int error, const struct stat &found, const char *kind);

// How long a run waits for a device that another run holds before it gives up.
const int kDeviceLockWaitSeconds = 30;

class DeviceLock
{
  public:
    DeviceLock() = default;
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;
    ~DeviceLock();

    // What names the device in its lock: the PCI device (domain, bus, device; its functions share one
    // configuration) of a local handle, else the name it was opened by.
    static std::string keyOf(mfile *mf, const std::string &deviceName);

    // Waits up to waitSeconds for the lock of the device key in the folder dir; false with the reason
    // in error.
    bool acquire(const std::string &dir, const std::string &key, std::string &error,
                 int waitSeconds = kDeviceLockWaitSeconds);
    // The lock file's path, set by acquire, and the rollback journal's beside it.
    const std::string &getPath() const { return path; }
    std::string getJournalPath() const { return journalPathOf(path); }
    // The same paths before any lock is taken: a run that only reads looks for a journal there.
    static std::string lockPathOf(const std::string &dir, const std::string &key);
    static std::string journalPathOf(const std::string &lockPath);
    // Why the folder dir may not hold locks and journals (a link, another user's, one that others
    // can write), or empty when it may or when nothing is found there (making it then says why).
    static std::string folderProblem(const std::string &dir);

  private:
    int fd = -1;
    std::string path;
};

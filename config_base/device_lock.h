// The per-device lock of the commands that read, check and write a device's configuration (query,
// set, reset, backup, set_raw, apply): a lock file per device under a fixed run-time folder, held with
// flock while the command reads and writes, so that two runs on one device happen one after the
// other. The lock is keyed by the device itself, not by the name it was reached through, and taken
// only once the device is open. The kernel drops the lock when its holder dies, so a killed run never
// leaves a device locked. The folder also holds the rollback journals, which are written onto the
// device: it is used only as the running user's own folder that no other user can write.
#pragma once

#include <time.h>

#include <string>

#include "config_base/lock_folder.h"
#include "device_access/vdra.h"

// The fixed folder of the lock files.
extern const char kSormatLockDir[];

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

    // Waits up to waitSeconds for the lock of the device key in the folder, which it makes and
    // holds unless it is held already; false with the reason in error. Only the running user's own
    // regular file is taken as the lock: anything else at its name is kept, and error says what.
    // Once locked, the folder held must still be the folder at the path; else the lock is let go
    // and taken in the folder there now, checked as the first.
    bool acquire(LockFolder &folder, const std::string &key, std::string &error,
                 int waitSeconds = kDeviceLockWaitSeconds);
    // Whether the last acquire failed where no run can lock the device: the folder or the lock
    // file cannot be made or opened (a file or a FIFO in the folder's place too), or what is at
    // the lock's name is no file of the user's to lock. A held lock, a folder not to use and a
    // failure another try may not meet (no descriptor or memory left, an entry that kept
    // changing) are not that.
    bool unavailable() const { return noLock; }
    // The lock file's path, set by acquire, for messages.
    const std::string &getPath() const { return path; }
    // The names in the folder of the device key's lock file and of its rollback journal beside it: a
    // run that only reads looks for the journal before any lock is taken.
    static std::string lockNameOf(const std::string &key);
    static std::string journalNameOf(const std::string &key);

  private:
    // Waits for the flock of the lock file open in fd, until waitSeconds after start; false with
    // the reason in error.
    bool lockWithin(const std::string &deviceName, const struct timespec &start, int waitSeconds,
                    std::string &error);

    int fd = -1;
    std::string path;
    bool noLock = false;
};

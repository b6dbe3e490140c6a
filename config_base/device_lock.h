// The per-device lock of the commands that read, check and write a device's configuration (set,
// reset, backup, set_raw): a lock file per device name under a fixed run-time folder, held with flock
// for the whole command, so that two runs on one device happen one after the other. The kernel drops
// the lock when its holder dies, so a killed run never leaves a device locked.
#pragma once

#include <string>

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

    // Waits up to waitSeconds for the lock of the device in the folder dir; false with the reason in
    // error.
    bool acquire(const std::string &dir, const std::string &deviceName, std::string &error,
                 int waitSeconds = kDeviceLockWaitSeconds);

  private:
    int fd = -1;
};

// Sleeps of the firmware command paths (semaphore retries, busy-bit polls). A test installs a
// hook to run the polls without waiting and to see the schedule the library keeps.
#ifndef DEVICE_ACCESS_MDEV_SLEEP_H
#define DEVICE_ACCESS_MDEV_SLEEP_H

#include <stdint.h>

typedef void (*mdev_sleep_hook_fn)(uint64_t usec);

// A null hook puts back the real sleep.
void mdev_set_sleep_hook(mdev_sleep_hook_fn hook);
void mdev_sleep_us(uint64_t usec);
void mdev_sleep_ms(uint64_t msec);

#endif

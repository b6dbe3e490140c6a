#include "device_access/mdev_sleep.h"

#include <errno.h>
#include <time.h>

namespace
{

mdev_sleep_hook_fn sleep_hook = nullptr;

}  // namespace

void mdev_set_sleep_hook(mdev_sleep_hook_fn hook)
{
    sleep_hook = hook;
}

void mdev_sleep_us(uint64_t usec)
{
    if (sleep_hook) {
        sleep_hook(usec);
        return;
    }
    struct timespec ts = {time_t(usec / 1000000), long(usec % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void mdev_sleep_ms(uint64_t msec)
{
    mdev_sleep_us(msec * 1000);
}

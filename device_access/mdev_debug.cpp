#include "device_access/mdev_debug.h"

#include <stdarg.h>
#include <stdio.h>

#include "device_access/mdev_env.h"

int mdev_debug_on()
{
    return mdev_env().debug;
}

void mdev_debug(const char *fmt, ...)
{
    if (!mdev_debug_on())
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

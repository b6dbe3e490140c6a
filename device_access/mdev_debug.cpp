#include "device_access/mdev_debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

int mdev_debug_on()
{
    return getenv("QTK_DEBUG") != nullptr;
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

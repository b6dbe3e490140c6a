// Debug lines of the library: written to standard error only while QTK_DEBUG is set.
#ifndef DEVICE_ACCESS_MDEV_DEBUG_H
#define DEVICE_ACCESS_MDEV_DEBUG_H

int mdev_debug_on();
void mdev_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif

// The USB dongle transport.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_usb_ops = MDEV_UNAVAILABLE_BACKEND("usb");

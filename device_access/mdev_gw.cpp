// Devices behind the cr-space gateway of another device.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_gw_ops = MDEV_UNAVAILABLE_BACKEND("gw", 0, 4, 0);

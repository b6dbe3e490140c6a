// Switches reached through a switch driver: that driver does not exist on this platform, so
// every entry fails with ENOSYS (this is the back-end's whole behaviour).
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_swdrv_ops = MDEV_UNAVAILABLE_BACKEND("swdrv");

// I2C block transfers through the driver, with address widths and SMBus selection.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_i2c_ops = MDEV_UNAVAILABLE_BACKEND("i2c");

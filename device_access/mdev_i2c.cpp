// I2C block transfers through the driver node; the bus carries each word byte-reversed.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_i2c_ops = MDEV_UNAVAILABLE_BACKEND("i2c", 0, 32, 0);
const mdev_backend mdev_dev_i2c_ops = {
    "dev_i2c", MDEV_DEV_I2C, nullptr, mdev_drv_close, mdev_unavailable_read4, mdev_unavailable_write4,
    mdev_unavailable_block, mdev_unavailable_block, 32, nullptr, 0,
    MDEV_BE_REVERSED_READ | MDEV_BE_REVERSED_WRITE, nullptr, nullptr, nullptr};

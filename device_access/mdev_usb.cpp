// The USB dongle transport; its bus carries each word byte-reversed.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include <errno.h>

#include "device_access/mdev_unavailable.h"

namespace
{

// The first-generation dongle has no node kind of its own here.
int usb_i2c_open(mfile *, const char *, int, int)
{
    errno = EINVAL;
    return -1;
}

// The dongle moves 128 bytes at once when the process's probe found it, else word by word.
int usb_chunk_size(mfile *)
{
    return mdev_usb_probe_found() ? 128 : 4;
}

}  // namespace

const mdev_backend mdev_usb_ops = {
    "usb", MDEV_USB_I2C2, mdev_unavailable_open, mdev_drv_close, mdev_unavailable_read4, mdev_unavailable_write4,
    mdev_unavailable_block, mdev_unavailable_block, 4, usb_chunk_size, 64,
    MDEV_BE_REVERSED_READ | MDEV_BE_REVERSED_WRITE, nullptr, nullptr, nullptr};
const mdev_backend mdev_usb_i2c_ops = {
    "usb_i2c", MDEV_USB_I2C, usb_i2c_open, mdev_drv_close, nullptr, nullptr,
    mdev_unavailable_block, mdev_unavailable_block, 64, nullptr, 0, MDEV_BE_REVERSED_WRITE, nullptr, nullptr,
    nullptr};

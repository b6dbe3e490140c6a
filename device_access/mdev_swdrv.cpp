// Switches reached through a switch driver: that driver does not exist on this platform, so
// every entry fails with ENOSYS (this is the back-end's whole behaviour). Words go as 4-byte
// blocks, and the bus carries written words byte-reversed.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_swdrv_ops = {
    "swdrv", MDEV_SWITCH_DRV, mdev_unavailable_open, mdev_unavailable_close, mdev_word_as_block_read,
    mdev_word_as_block_write, mdev_unavailable_block, mdev_unavailable_block, 4, nullptr, 0,
    MDEV_BE_REVERSED_WRITE, nullptr, nullptr, nullptr};

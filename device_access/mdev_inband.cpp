// In-band access through vendor-specific management datagrams.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_inband_ops = {
    "inband", MDEV_INBAND, mdev_unavailable_open, mdev_unavailable_close, mdev_unavailable_read4,
    mdev_unavailable_write4, mdev_unavailable_block, mdev_unavailable_block, 4, mdev_unavailable_chunk_size, 0, 0,
    nullptr, nullptr, mdev_unavailable_close};

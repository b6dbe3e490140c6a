// Inside the device access library: the entry points of a back-end that is not built yet.
#ifndef DEVICE_ACCESS_MDEV_UNAVAILABLE_H
#define DEVICE_ACCESS_MDEV_UNAVAILABLE_H

#include "device_access/mdev_backend.h"

int mdev_unavailable_open(mfile *mf, const char *name, int arg1, int arg2);
int mdev_unavailable_close(mfile *mf);
int mdev_unavailable_read4(mfile *mf, unsigned int offset, uint32_t *value);
int mdev_unavailable_write4(mfile *mf, unsigned int offset, uint32_t value);
int mdev_unavailable_block(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_unavailable_chunk_size(mfile *mf);

// The row of a kind whose back-end is not built yet: every entry fails with ENOSYS, while the
// kind's own facts (chunk size, byte order) are already the row's.
#define MDEV_UNAVAILABLE_BACKEND(label, kind_, chunk_, flags_)                                        \
    {                                                                                                 \
        .name = label, .kind = kind_, .open = mdev_unavailable_open, .close = mdev_unavailable_close, \
        .read4 = mdev_unavailable_read4, .write4 = mdev_unavailable_write4,                           \
        .read_block = mdev_unavailable_block, .write_block = mdev_unavailable_block, .chunk = chunk_, \
        .flags = flags_,                                                                              \
    }

#endif

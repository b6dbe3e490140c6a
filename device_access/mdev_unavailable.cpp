// Entry points of the back-ends that this build does not carry yet: each fails with ENOSYS,
// so a name of such a kind reaches its back-end and gets a clear "Function not implemented".
#include "device_access/mdev_unavailable.h"

#include <errno.h>

int mdev_unavailable_open(mfile *, const char *, int, int)
{
    errno = ENOSYS;
    return -1;
}

int mdev_unavailable_close(mfile *)
{
    errno = ENOSYS;
    return -1;
}

int mdev_unavailable_read4(mfile *, unsigned int, uint32_t *)
{
    errno = ENOSYS;
    return -1;
}

int mdev_unavailable_write4(mfile *, unsigned int, uint32_t)
{
    errno = ENOSYS;
    return -1;
}

int mdev_unavailable_block(mfile *, unsigned int, void *, int)
{
    errno = ENOSYS;
    return -1;
}

int mdev_unavailable_chunk_size(mfile *)
{
    return 4;
}

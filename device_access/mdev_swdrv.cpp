// Switches reached through a switch driver: that driver does not exist on this platform, so
// every entry fails with ENOSYS (this is the back-end's whole behaviour). Words go as 4-byte
// blocks, and the bus carries written words byte-reversed.
#include <errno.h>

#include "device_access/mdev_backend.h"

namespace
{

int no_driver()
{
    errno = ENOSYS;
    return -1;
}

int swdrv_open(mfile *mf, const char *name, int, int)
{
    return msw_drv_open(name, mf);
}

}  // namespace

int msw_drv_open(const char *, mfile *)
{
    return no_driver();
}

int msw_drv_close(mfile *)
{
    return no_driver();
}

int msw_drv_aux(mfile *, uint32_t, void *)
{
    return no_driver();
}

int msw_drv_reg_access(mfile *, int, int, void *, uint32_t, int *)
{
    return no_driver();
}

int msw_drv_read4_block(mfile *, unsigned int, void *, int)
{
    return no_driver();
}

int msw_drv_write4_block(mfile *, unsigned int, void *, int)
{
    return no_driver();
}

int mswitch_drv_aux(mfile *mf, uint32_t value, void *ptr)
{
    if (!mf || !ptr) {
        errno = EINVAL;
        return -1;
    }
    return msw_drv_aux(mf, value, ptr);
}

const mdev_backend mdev_swdrv_ops = {"swdrv",
                                     MDEV_SWITCH_DRV,
                                     swdrv_open,
                                     msw_drv_close,
                                     mdev_word_as_block_read,
                                     mdev_word_as_block_write,
                                     msw_drv_read4_block,
                                     msw_drv_write4_block,
                                     4,
                                     nullptr,
                                     0,
                                     MDEV_BE_REVERSED_WRITE,
                                     nullptr,
                                     nullptr,
                                     nullptr};

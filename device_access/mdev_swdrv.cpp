// Switches reached through a switch driver: that driver does not exist on this platform, so
// every entry fails with ENOSYS (this is the back-end's whole behaviour). Words go as 4-byte
// blocks, and the bus carries written words byte-reversed.
#include <errno.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mreg_access.h"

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

const mdev_backend mdev_swdrv_ops = {
    .name = "swdrv",
    .kind = MDEV_SWITCH_DRV,
    .open = swdrv_open,
    .close = msw_drv_close,
    .read4 = mdev_word_as_block_read,
    .write4 = mdev_word_as_block_write,
    .read_block = msw_drv_read4_block,
    .write_block = msw_drv_write4_block,
    .chunk = 4,
    .flags = MDEV_BE_REVERSED_WRITE,
    .i2c_transfer = mdev_i2c_unsupported,
    .reg_size_limit = REG_ACCESS_SMP_MAX_DATA,  // the driver carries what a SMP MAD would
};

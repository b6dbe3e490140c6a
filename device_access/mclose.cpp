// Closing a handle, whatever made it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/nkvt.h"
#include "platform/plat_io.h"

namespace
{

void print_wa_stats(const mfile *mf)
{
    if (!mf->wa_addr || !getenv("VDRA_HALVOR_WA"))
        return;
    printf("-D- Halvor WA stats:\n");
    printf("-D- : num of write flushes: %lu\n", (unsigned long)mf->write_flushes);
    printf("-D- : num of retry flushes: %lu\n", (unsigned long)mf->retry_flushes);
    printf("-D- : max_retries:          %lu\n", (unsigned long)mf->max_retries);
}

// The node's descriptors; the configuration twin of a memory node is closed for both memory
// kinds, so the gateway kind does not leak it.
int close_local(mfile *mf)
{
    switch (mf->dev_type) {
        case MDEV_INBAND:
            return mdev_inband_ops.close(mf);
        case MDEV_SWITCH_DRV:
            return mdev_swdrv_ops.close(mf);
        case MDEV_CALLBACK:
            return 0;
        case MDEV_PCI_MEM:
        case MDEV_PCI_BAR_GW:
            if (mf->dev_type == MDEV_PCI_MEM)
                print_wa_stats(mf);
            if (mf->map)
                munmap(mf->map, mf->map_size);
            if (mf->conf_fd > 0)
                nkvt_close(mf->conf_fd);
            break;
        case MDEV_LPC:
            if (mf->io_region_count)
                free(mf->io_regions);
            mf->io_regions = nullptr;
            plat_iopl(0);
            break;
        default:
            break;
    }
    return nkvt_close(mf->fd);
}

}  // namespace

int mclose(mfile *mf)
{
    if (!mf)
        return 0;
    if (mf->secondary) {
        mclose_pci_direct(mf->secondary);
        mf->secondary = nullptr;
    }
    if (mf->restore_type)
        mf->dev_type = mf->restore_type;
    // A semaphore still held goes back while the device can still be reached.
    if (mf->icmd.opened && icmd_close)
        icmd_close(mf);
    // A cable handle whose plug-in has no close entry stays open (the back-end answers 1).
    if ((mf->dev_type == MDEV_CABLE || mf->dev_type == MDEV_CABLE_CHIP) && mdev_cable_ops.close(mf) == 1)
        return -1;
    int rc;
    if (mf->remote_socket != -1) {
        rc = mdev_remote_ops.close(mf);
        mf->remote_socket = -1;
    } else {
        rc = close_local(mf);
    }
    int err = errno;
    // The gateway's lock descriptor is ours (made by the open); nothing else would release it.
    if (mf->lock_fd > 0)
        close(mf->lock_fd);
    free(mf->plugin_data);
    mdev_free_info(mf);
    free(mf->io_regions);
    free(mf);
    errno = err;
    return rc;
}

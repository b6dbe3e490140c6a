// Closing a handle, whatever made it: what every handle holds here, what its kind holds in
// its row's close.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"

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
    const mdev_backend *be = mdev_backend_of(mf);
    int rc = be->close(mf);
    if (rc == MDEV_CLOSE_STAYS_OPEN)
        return -1;
    int err = errno;
    // The gateway's lock descriptor is ours (made by the open); nothing else would release it.
    if (mf->lock_fd >= 0)
        close(mf->lock_fd);
    free(mf->plugin_data);
    mdev_free_info(mf);
    free(mf->io_regions);
    free(mf);
    errno = err;
    return rc;
}

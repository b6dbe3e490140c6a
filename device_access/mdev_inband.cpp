// In-band access through vendor-specific management datagrams.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_inband_ops = MDEV_UNAVAILABLE_BACKEND("inband");

int mdev_inband_swreset(mfile *mf)
{
    return mdev_unavailable_close(mf);
}

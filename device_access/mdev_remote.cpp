// Remote access server: the text protocol over TCP, or UDP for "uboot" names.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_remote_ops = MDEV_UNAVAILABLE_BACKEND("remote");

int mdev_remote_set_addr_space(mfile *mf, int space)
{
    return mdev_unavailable_open(mf, nullptr, space, 0);
}

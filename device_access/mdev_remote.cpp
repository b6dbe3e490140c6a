// Remote access server: the text protocol over TCP, or UDP for "uboot" names.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

namespace
{

int remote_close(mfile *mf)
{
    int rc = mdev_unavailable_close(mf);
    mf->remote_socket = -1;
    return rc;
}

int remote_set_addr_space(mfile *mf, int space)
{
    return mdev_unavailable_open(mf, nullptr, space, 0);
}

}  // namespace

const mdev_backend mdev_remote_ops = {
    "remote", MDEV_REMOTE, mdev_unavailable_open, remote_close, mdev_unavailable_read4, mdev_unavailable_write4,
    mdev_unavailable_block, mdev_unavailable_block, 512, nullptr, 0, 0, nullptr, remote_set_addr_space, nullptr};

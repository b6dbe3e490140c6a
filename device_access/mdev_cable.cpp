// Cables and the chips behind them, through the cable plug-in loaded at run time.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

namespace
{

// The plug-in's close first: a plug-in without one leaves the handle open (1); then the node.
int cable_close(mfile *mf)
{
    if (mdev_unavailable_close(mf) == 1)
        return 1;
    return mdev_drv_close(mf);
}

}  // namespace

const mdev_backend mdev_cable_ops = {
    "cable", MDEV_CABLE, mdev_unavailable_open, cable_close, mdev_unavailable_read4, mdev_unavailable_write4,
    mdev_unavailable_block, mdev_unavailable_block, 48, nullptr, 0, MDEV_BE_WHOLE_BLOCKS, nullptr, nullptr, nullptr};
const mdev_backend mdev_cable_chip_ops = {
    "cable_chip", MDEV_CABLE_CHIP, mdev_unavailable_open, cable_close, mdev_unavailable_read4,
    mdev_unavailable_write4, mdev_unavailable_block, mdev_unavailable_block, 4, nullptr, 0, MDEV_BE_WHOLE_BLOCKS,
    nullptr, nullptr, nullptr};

int mdev_cable_load(mfile *mf, int attempt)
{
    return mdev_unavailable_open(mf, nullptr, attempt, 0);
}

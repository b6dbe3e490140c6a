// Cables and the chips behind them, through the cable plug-in loaded at run time.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_cable_ops = MDEV_UNAVAILABLE_BACKEND("cable");

int mdev_cable_load(mfile *mf, int attempt)
{
    return mdev_unavailable_open(mf, nullptr, attempt, 0);
}

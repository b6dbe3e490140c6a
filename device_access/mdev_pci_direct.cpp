// Direct PCI handles: configuration files, kernel nodes and the mapped cr-space window.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_pci_direct_ops = MDEV_UNAVAILABLE_BACKEND("pci_direct", 0, 4, 0);

mfile *mopen_pci_direct(const char *name, int force_flags)
{
    mdev_unavailable_open(nullptr, name, force_flags, 0);
    return nullptr;
}

int mclose_pci_direct(mfile *mf)
{
    return mdev_unavailable_close(mf);
}

int mdev_switch_access(mfile *mf, int kind)
{
    return mdev_unavailable_open(mf, nullptr, kind, 0);
}

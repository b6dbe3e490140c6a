// The test build's tool package configuration file and lock folders: the ones SORMAT_TEST_CONF_PATH,
// SORMAT_TEST_LOCK_DIR and QTK_TEST_PCI_LOCK_DIR (direct PCI handles) name, so that each test has its
// own; the installed paths without them.
#include <cstdlib>

#include "config_base/device_lock.h"
#include "config_tool/commander.h"
#include "config_tool/lock_dir.h"
#include "device_access/mdev_pci_direct.h"

namespace
{

// Set before main, so before any device is opened.
const bool kPciLockDirChosen = [] {
    const char *dir = getenv("QTK_TEST_PCI_LOCK_DIR");
    if (dir != nullptr) {
        mdev_lockfile_dir = dir;
    }
    return dir != nullptr;
}();

}  // namespace

const char *qtkConfPath()
{
    const char *path = getenv("SORMAT_TEST_CONF_PATH");
    return path != nullptr ? path : kQtkConfPath;
}

const char *sormatLockDir()
{
    const char *dir = getenv("SORMAT_TEST_LOCK_DIR");
    return dir != nullptr ? dir : kSormatLockDir;
}

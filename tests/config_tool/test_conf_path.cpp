// The test build's tool package configuration file and lock folder: the ones SORMAT_TEST_CONF_PATH and
// SORMAT_TEST_LOCK_DIR name, so that each test has its own; the installed paths without them.
#include <cstdlib>

#include "config_base/device_lock.h"
#include "config_tool/commander.h"
#include "config_tool/lock_dir.h"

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

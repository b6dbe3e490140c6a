// Where the program looks for the tool package's configuration file and keeps its device locks. Its
// own unit, so that the test build of the program can link another.
#include "config_base/device_lock.h"
#include "config_tool/commander.h"
#include "config_tool/lock_dir.h"

const char *qtkConfPath()
{
    return kQtkConfPath;
}

const char *sormatLockDir()
{
    return kSormatLockDir;
}

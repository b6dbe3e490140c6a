// Where the program looks for the tool package's configuration file. Its own unit, so that the test
// build of the program can link another.
#include "config_tool/commander.h"

const char *qtkConfPath()
{
    return kQtkConfPath;
}

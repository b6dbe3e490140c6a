// The test build's tool package configuration file: the one SORMAT_TEST_CONF_PATH names, so that each
// test reads a file of its own; the installed path without it.
#include <cstdlib>

#include "config_tool/commander.h"

const char *qtkConfPath()
{
    const char *path = getenv("SORMAT_TEST_CONF_PATH");
    return path != nullptr ? path : kQtkConfPath;
}

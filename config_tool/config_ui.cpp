#include "config_tool/config_ui.h"

#include <cstdio>

int ConfigUi::run(int argc, char **argv)
{
    printf("-E- No command is available in this build of sormat.\n");
    return 3;
}

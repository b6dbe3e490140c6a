#include "config_tool/config_ui.h"

#include <cstdio>

#include "config_tool/sormat_exit_codes.h"

int ConfigUi::run(int argc, char **argv)
{
    printf("-E- No command is available in this build of sormat.\n");
    return SORMAT_EXIT_FAILURE;
}

// Entry of sormat: the signal handlers first, then the front end, whose result is the exit code.
#include <cstdio>
#include <exception>

#include "config_tool/config_ui.h"
#include "config_base/sormat_exit_codes.h"
#include "config_base/sormat_signals.h"

int main(int argc, char **argv)
{
    installSignalHandlers();
    try {
        ConfigUi ui;
        return ui.run(argc, argv);
    } catch (const std::exception &e) {
        // QvrcfgException never gets here: every command handler catches it.
        printf("-E- %s\n", e.what());
        return SORMAT_EXIT_FAILURE;
    }
}

// Entry of sormat: the signal handlers first, then the front end; exit codes 0, 2, 3 and 5 come from it.
#include <cstdio>
#include <exception>

#include "config_tool/config_ui.h"
#include "config_tool/sormat_signals.h"

int main(int argc, char **argv)
{
    installSignalHandlers();
    try {
        ConfigUi ui;
        return ui.run(argc, argv);
    } catch (const std::exception &e) {
        // QvrcfgException never gets here: every command handler catches it.
        printf("-E- %s\n", e.what());
        return 3;
    }
}

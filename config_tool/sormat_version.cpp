// The version line: fixed when the program is built. Kept apart so that a new revision rebuilds only this.
#include <cstdio>

#include "config_tool/config_ui.h"
#include "sormat_revision.h"

void ConfigUi::printVersion()
{
    char line[1024];
    int used = snprintf(line, sizeof(line), "%s, ", "sormat");
    snprintf(line + used, sizeof(line) - used, "%s, built on %s, %s. Git SHA Hash: %s",
             "qtk " QTK_PACKAGE_VERSION, __DATE__, __TIME__, QTK_GIT_SHA);
    printf("%s\n", line);
}

// Entry of sormat: the signal handlers first, then the front end, whose result is the exit code.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "config_base/sormat_exit_codes.h"
#include "config_base/sormat_signals.h"
#include "config_tool/config_ui.h"
#include "device_access/out_file.h"

namespace
{

// Before any start-up code opens a file of the program's (the platform's handles, syslog): the
// descriptors the caller gave, and no closed standard one left for such a file to take.
__attribute__((constructor(101))) void noteDescriptorsAtStart()
{
    out_file_note_start();
}

// A printout that did not reach its reader (a full disk under a redirected output) is a failure,
// never a success.
int checkOutput(int result)
{
    int error = fflush(stdout) != 0 ? errno : 0;
    if (error == 0 && !ferror(stdout)) {
        return result;
    }
    // An earlier write that failed took its reason with it.
    if (error != 0) {
        fprintf(stderr, "-E- Failed to write the standard output: %s\n", strerror(error));
    } else {
        fprintf(stderr, "-E- Failed to write the standard output\n");
    }
    return result == SORMAT_EXIT_OK ? SORMAT_EXIT_FAILURE : result;
}

}  // namespace

int main(int argc, char **argv)
{
    installSignalHandlers();
    // A write past the file size limit fails with EFBIG and is told as any failed write, instead of
    // ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    int result = SORMAT_EXIT_FAILURE;
    try {
        ConfigUi ui;
        result = ui.run(argc, argv);
    } catch (const std::exception &e) {
        // QvrcfgException never gets here: every command handler catches it.
        printf("-E- %s\n", e.what());
    }
    return checkOutput(result);
}

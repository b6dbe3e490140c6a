// Exit codes of sormat. A signal of the main handler ends the process by that signal instead.
#pragma once

enum SormatExitCode {
    // Success; also after --help and --version.
    SORMAT_EXIT_OK = 0,
    // The user answered no to a confirmation (set, reset, set_raw).
    SORMAT_EXIT_DECLINED = 2,
    // Any failure: command line, device, database or file, refused device, an escaped standard exception.
    SORMAT_EXIT_FAILURE = 3,
    // A SPLIT_PORT index below 1 in a query or set argument.
    SORMAT_EXIT_SPLIT_PORT_INDEX = 5,
};

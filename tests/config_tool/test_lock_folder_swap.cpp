// The test build's swap of the lock folder between its check and its use: with
// SORMAT_TEST_LOCK_DIR_SWAP=exchange:PATH the folder the run has just checked trades places with
// PATH (renameat2, RENAME_EXCHANGE); with link:PATH it moves to its own path with ".checked" added,
// and a symbolic link to PATH takes its place. Only the test build of sormat links it.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config_base/lock_folder.h"

namespace
{

std::string g_swap;

void swapFolder(const std::string &path)
{
    const std::string other = g_swap.substr(g_swap.find(':') + 1);
    bool ok = g_swap.compare(0, 9, "exchange:") == 0
                  ? renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0
                  : rename(path.c_str(), (path + ".checked").c_str()) == 0 &&
                        symlink(other.c_str(), path.c_str()) == 0;
    if (!ok) {
        perror("swapping the lock folder");
        _exit(99);
    }
}

// Set before main, so before any folder is looked into.
const bool kSwapChosen = [] {
    const char *swap = getenv("SORMAT_TEST_LOCK_DIR_SWAP");
    if (swap != nullptr) {
        g_swap = swap;
        lockFolderHooks.held = swapFolder;
    }
    return swap != nullptr;
}();

}  // namespace

// A pseudo-terminal for the output tests, raw so that the bytes a program writes pass as written.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace output_tests
{

// Opens a pseudo-terminal's two sides, the slave side raw: "" and both descriptors, or why none can
// be made, with both -1.
inline std::string openRawTerminal(int &master, int &slave)
{
    slave = -1;
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios raw;
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
        (slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0 && tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        if (tcsetattr(slave, TCSANOW, &raw) == 0) {
            return "";
        }
    }
    const std::string why = strerror(errno);
    for (int *fd : {&slave, &master}) {
        if (*fd >= 0) {
            close(*fd);
        }
        *fd = -1;
    }
    return why;
}

}  // namespace output_tests

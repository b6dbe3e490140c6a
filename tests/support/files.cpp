// Whole-file reads and writes for the tests, whether a path exists, what a folder holds, a socket
// left at a name, and a text made of one piece over and over.
#include "tests/support/files.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace test_support
{

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened leaves the text empty, so a missing file and an empty one read
    // the same here.
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the function returns. Old content is replaced, and a failed write is not reported.
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string &path)
{
    // Links are followed, so a link whose target is gone counts as not existing.
    return access(path.c_str(), F_OK) == 0;
}

std::set<std::string> names_in(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return {"(" + folder + " cannot be listed: " + strerror(errno) + ")"};
    }
    std::set<std::string> names;
    while (const struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    closedir(dir);
    return names;
}

bool make_socket(const std::string &path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // On Linux sun_path holds 108 bytes: a path of 107 fits and keeps a zero byte after it from
    // the initializer, while one of 108 is refused.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind() makes the name in the folder, and fails where the name is already taken. Closing the
    // descriptor does not remove it, and as nothing listens, a later connect is refused.
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return bound;
}

std::string repeated(const std::string &piece, size_t n)
{
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; i++) {
        out += piece;
    }
    return out;
}

}  // namespace test_support

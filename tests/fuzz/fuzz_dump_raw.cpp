// A dump file as raw bytes: the loader, then the event parser on whatever loads. The last byte
// also picks the printing options and whether the dump comes through a pipe, where the loader
// cannot know the size beforehand and grows its event array as data arrives.
#include <fcntl.h>
#include <unistd.h>

#include "tests/fuzz/dump_parse.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init_tracer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t options = size != 0 ? data[size - 1] : 0;
    int fds[2];
    // The whole input fits in the pipe's buffer, so it is written before the loader opens it.
    if ((options & 0x80) != 0 && pipe(fds) == 0) {
        bool written =
            fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) >= int(size) && write(fds[1], data, size) == ssize_t(size);
        close(fds[1]);
        if (written) {
            fuzz::load_and_parse("/proc/self/fd/" + std::to_string(fds[0]), options);
        }
        close(fds[0]);
        return 0;
    }
    std::string path = fuzz::write_file("input.trc", data, size);
    fuzz::load_and_parse(path, options);
    return 0;
}

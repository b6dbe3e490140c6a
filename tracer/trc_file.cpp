// The tracer's file helpers: a file's size, whether a path is a directory, and input that may
// wait for data until a stop request ends the wait.
#include "tracer/trc_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device_access/out_file_names.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

int64_t trc_get_file_size(const char *path)
{
    TRC_FUNC_SCOPE();
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        trc_set_last_error("Failed to open the file for reading: %s, Reason: %s", path, strerror(errno));
        return 0;
    }
    int64_t size = 0;
    if (fseeko(file, 0, SEEK_END) != 0) {
        trc_set_last_error("Reached End Of the file: %s, Reason: %s", path, strerror(errno));
    } else {
        off_t pos = ftello(file);
        if (pos < 0) {
            trc_set_last_error("Failed to get file size: %s, Reason: %s", path, strerror(errno));
        } else {
            size = pos;
        }
    }
    fclose(file);
    return size;
}

int trc_is_directory(const char *path)
{
    struct stat st;
    return path != nullptr && out_file_stat_input(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int trc_input_exists(const char *path)
{
    struct stat st;
    return out_file_stat_input(path, &st) == 0;
}

namespace
{

volatile sig_atomic_t g_input_stop;
volatile sig_atomic_t g_output_stop;

ssize_t wait_and_read(void *cookie, char *buf, size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // Wait first: a FIFO without a writer yet reads as its end, but poll(2) waits for one.
    for (;;) {
        if (g_input_stop) {
            errno = EINTR;
            return -1;
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        ssize_t n = read(fd, buf, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
    }
}

int close_input(void *cookie)
{
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

}  // namespace

void trc_request_input_stop(void)
{
    g_input_stop = 1;
    g_output_stop = 1;
}

int trc_input_stop_requested(void)
{
    return g_input_stop != 0;
}

int trc_output_stop_requested(void)
{
    return g_output_stop != 0;
}

void trc_output_stop_forget(void)
{
    g_output_stop = 0;
}

FILE *trc_open_input(const char *path)
{
    // Without a writer yet, a FIFO opened this way waits in poll(2), which a signal always ends. A
    // descriptor the program was given is read as the caller left it: its flags are not changed.
    bool given = false;
    int fd = out_file_open_input(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &given);
    struct stat st;
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        int flags = given ? 0 : fcntl(fd, F_GETFL);
        FILE *file = flags < 0 || (!given && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) ? nullptr
                                                                                           : fdopen(fd, "rb");
        if (file == nullptr) {
            close(fd);
        }
        return file;
    }
    cookie_io_functions_t io = {wait_and_read, nullptr, nullptr, close_input};
    FILE *file = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), "rb", io);
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

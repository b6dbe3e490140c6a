// Reading an input that may wait for its data: a regular file through stdio as usual, anything else
// through a stdio stream whose reads wait in ppoll(2), where a stop signal ends the wait.
#include "device_access/out_file_input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "device_access/out_file.h"
#include "device_access/out_file_names.h"

namespace
{

// After a stop, how long a read still waits for data that does not come: a writer that writes,
// only slower than the run reads, still gives the whole input. The outputs' grace.
constexpr long long kNanosecondsPerSecond = 1000LL * 1000 * 1000;
constexpr long long kStopGraceNanoseconds = kNanosecondsPerSecond;

struct waiting_input {
    int fd;
    int (*stop_requested)(void);
};

long long monotonic_now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

// 0 once the descriptor has data, its end or an error to read; -1 with errno EINTR when the run
// was asked to stop and nothing came for the grace. The stop signals are let in only inside
// ppoll(2), so one that comes after the stop was looked at still ends that wait.
int wait_for_data(const waiting_input *in)
{
    const sigset_t stops = out_file_stop_signals();
    long long deadline = -1;
    for (;;) {
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        bool stopping = in->stop_requested != nullptr && in->stop_requested() != 0;
        long long now = stopping ? monotonic_now() : 0;
        deadline = stopping && deadline < 0 ? now + kStopGraceNanoseconds : deadline;
        long long left = stopping ? deadline - now : 0;
        if (stopping && left <= 0) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            errno = EINTR;
            return -1;
        }
        struct timespec timeout = {time_t(left / kNanosecondsPerSecond), long(left % kNanosecondsPerSecond)};
        struct pollfd p = {in->fd, POLLIN, 0};
        int ready = ppoll(&p, 1, stopping ? &timeout : nullptr, &before);
        int error = errno;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (ready > 0) {
            return 0;
        }
        if (ready < 0 && error != EINTR) {
            errno = error;
            return -1;
        }
    }
}

// Waits first: a FIFO opened without waiting reads as its end until a writer comes, while
// ppoll(2) waits for one.
ssize_t read_waiting(void *cookie, char *buf, size_t size)
{
    const waiting_input *in = static_cast<const waiting_input *>(cookie);
    for (;;) {
        if (wait_for_data(in) != 0) {
            return -1;
        }
        ssize_t n = read(in->fd, buf, size);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
    }
}

int close_waiting(void *cookie)
{
    waiting_input *in = static_cast<waiting_input *>(cookie);
    int rc = close(in->fd);
    free(in);
    return rc;
}

FILE *fail_closing(int fd)
{
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
}

// A regular file through stdio; a descriptor of its own reads blocking again, a given one as it is.
FILE *open_regular(int fd, bool given)
{
    int flags = given ? 0 : fcntl(fd, F_GETFL);
    if (flags < 0 || (!given && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        return fail_closing(fd);
    }
    FILE *file = fdopen(fd, "rb");
    return file != nullptr ? file : fail_closing(fd);
}

}  // namespace

FILE *out_file_fopen_input_waiting(const char *path, int (*stop_requested)(void))
{
    bool given = false;
    int fd = out_file_open_input(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &given);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return fail_closing(fd);
    }
    if (S_ISREG(st.st_mode)) {
        return open_regular(fd, given);
    }
    waiting_input *in = static_cast<waiting_input *>(malloc(sizeof(waiting_input)));
    if (in == nullptr) {
        return fail_closing(fd);
    }
    *in = {fd, stop_requested};
    cookie_io_functions_t io = {read_waiting, nullptr, nullptr, close_waiting};
    FILE *file = fopencookie(in, "rb", io);
    if (file == nullptr) {
        free(in);
        return fail_closing(fd);
    }
    return file;
}

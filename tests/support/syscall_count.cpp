// Preloaded into a program a test starts (LD_PRELOAD): counts its calls to write(2), writev(2),
// send(2), poll(2) and ppoll(2), and the writes and sends the kernel refused (EAGAIN) or took only
// a part of, to show how its outputs are written. At its exit the counts go to the file QTK_SYSCALL_COUNT
// names, a line "name count" each; with QTK_SYSCALL_SIZES_FD=N there follows a line "size S" for each
// write(2) to descriptor N, in order. A program that ends by _exit(2) or a signal leaves no counts.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

namespace
{

enum Call { WRITE, WRITEV, SEND, POLL, PPOLL, REFUSED, SHORT, CALLS };
const char *const kNames[CALLS] = {"write", "writev", "send", "poll", "ppoll", "refused", "short"};
std::atomic<long> g_counts[CALLS];

// The sizes of the writes to one descriptor; more than fit are not noted.
constexpr long kMaxSizes = 1 << 20;
long g_sizes[kMaxSizes];
std::atomic<long> g_size_count;
int g_sized_fd = -1;

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A write the kernel took nothing of, for now, or only a part of.
ssize_t note_taken(ssize_t result, size_t size)
{
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        ++g_counts[REFUSED];
    } else if (result >= 0 && size_t(result) < size) {
        ++g_counts[SHORT];
    }
    return result;
}

__attribute__((constructor)) void start()
{
    const char *fd = getenv("QTK_SYSCALL_SIZES_FD");
    g_sized_fd = fd != nullptr ? atoi(fd) : -1;
}

__attribute__((destructor)) void finish()
{
    const char *path = getenv("QTK_SYSCALL_COUNT");
    FILE *out = path != nullptr ? fopen(path, "we") : nullptr;
    if (out == nullptr) {
        return;
    }
    for (int call = 0; call < CALLS; ++call) {
        fprintf(out, "%s %ld\n", kNames[call], g_counts[call].load());
    }
    long sizes = g_size_count.load();
    for (long i = 0; i < sizes && i < kMaxSizes; ++i) {
        fprintf(out, "size %ld\n", g_sizes[i]);
    }
    fclose(out);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void *data, size_t size)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    ++g_counts[WRITE];
    if (fd == g_sized_fd) {
        long at = g_size_count++;
        if (at < kMaxSizes) {
            g_sizes[at] = long(size);
        }
    }
    return note_taken(real(fd, data, size), size);
}

ssize_t writev(int fd, const struct iovec *pieces, int count)
{
    static auto real = next<ssize_t (*)(int, const struct iovec *, int)>("writev");
    ++g_counts[WRITEV];
    return real(fd, pieces, count);
}

ssize_t send(int fd, const void *data, size_t size, int flags)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t, int)>("send");
    ++g_counts[SEND];
    return note_taken(real(fd, data, size, flags), size);
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static auto real = next<int (*)(struct pollfd *, nfds_t, int)>("poll");
    ++g_counts[POLL];
    return real(fds, count, timeout);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask)
{
    static auto real =
        next<int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *)>("ppoll");
    ++g_counts[PPOLL];
    return real(fds, count, timeout, mask);
}
}

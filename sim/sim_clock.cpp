/*
 * Gives a device its time, from the system's real clock or from a count that processes share in a
 * mapped file. A manual reading maps the file when first needed, keeps the mapping until the Clock
 * goes, and adds the count to a fixed start. advance_clock maps the same file just long enough for
 * one atomic add, so no Clock has to exist for it.
 */
#include "sim/sim_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "sim/sim_device.h"

namespace sim
{

namespace
{

constexpr size_t kWordBytes = sizeof(uint64_t);

std::string clock_path(const std::string &device_dir)
{
    return device_dir + "/clock";
}

// The clock file's word, mapped shared (the file made when missing); null with errno set.
uint64_t *map_word(const std::string &path, int &fd)
{
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    // Growing an empty file zero-fills it: a new clock has not been advanced yet.
    ok = ok && (uint64_t(st.st_size) >= kWordBytes || ftruncate(fd, off_t(kWordBytes)) == 0);
    void *p = ok ? mmap(nullptr, kWordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        // close may set errno itself, and the caller is to see why the earlier step failed.
        int saved = errno;
        close(fd);
        fd = -1;
        errno = saved;
        return nullptr;
    }
    return static_cast<uint64_t *>(p);
}

void unmap_word(uint64_t *word, int fd)
{
    if (word != nullptr)
        munmap(word, kWordBytes);
    if (fd >= 0)
        close(fd);
}

}  // namespace

Clock::Clock(bool manual, std::string device_dir) : manual_(manual), dir_(std::move(device_dir)) {}

Clock::~Clock()
{
    unmap_word(word_, fd_);
}

uint64_t Clock::now_ns()
{
    if (!manual_) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
    // Mapped at the first reading: the device's folder exists by then.
    if (word_ == nullptr)
        word_ = map_word(clock_path(dir_), fd_);
    // With an advance of 5 this gives kManualClockStartNs + 5. While the mapping fails the advance
    // counts as 0, and the next call tries to map again.
    return kManualClockStartNs + (word_ != nullptr ? __atomic_load_n(word_, __ATOMIC_ACQUIRE) : 0);
}

bool advance_clock(const std::string &state_dir, const std::string &label, uint64_t ns)
{
    if (!safe_name(label)) {
        errno = EINVAL;
        return false;
    }
    std::string dir = state_dir + "/" + label;
    int fd = -1;
    uint64_t *word =
        make_private_dir(state_dir) && make_private_dir(dir) ? map_word(clock_path(dir), fd) : nullptr;
    if (word == nullptr)
        return false;
    // Atomic, so that advances made by several processes at once all add up.
    __atomic_fetch_add(word, ns, __ATOMIC_ACQ_REL);
    unmap_word(word, fd);
    return true;
}

}  // namespace sim

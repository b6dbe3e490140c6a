#include "sim/sim_device.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "sim/sim_access_fault.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

// Another process holds the lock only for one access, so a few seconds is far beyond any
// legitimate wait; past it the access fails instead of hanging.
constexpr int kLockTries = 20000;
constexpr long kLockPauseNs = 250000;
// While waiting, whether the holder still lives is asked this often (every 10 ms).
constexpr int kLockTriesPerHolderCheck = 40;
constexpr size_t kLockFileBytes = 4096;

// A store's file grows in whole steps and is never shortened, so its mapping never reaches past
// the file's end; a step is sparse until written.
constexpr uint64_t kStoreStep = 1u << 20;

uint64_t whole_steps(uint64_t bytes)
{
    return (bytes + kStoreStep - 1) / kStoreStep * kStoreStep;
}

// The process's pid, as the lock word records it; a forked child takes its own.
uint32_t g_pid = 0;

void note_pid()
{
    g_pid = uint32_t(getpid());
}

uint32_t self_pid()
{
    static const bool registered = (note_pid(), pthread_atfork(nullptr, nullptr, note_pid) == 0);
    (void)registered;
    return g_pid;
}

// A holder that is no process, or one that ended: a killed process is a zombie until its parent
// reaps it, and its locks went with it.
bool holder_gone(uint32_t pid)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return true;
    if (kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    char path[32];
    snprintf(path, sizeof path, "/proc/%u/stat", unsigned(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char *end = strrchr(text, ')');
    return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

// Device locks this process holds now (a thread of a test's server may hold one): a word that
// names this process while it holds none is left from an earlier process of the same pid.
std::atomic<int> g_locks_held{0};

// Takes the word from `from` (free, or a gone holder's) to this process.
bool take_word(uint32_t *word, uint32_t from)
{
    return __atomic_compare_exchange_n(word, &from, self_pid(), false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

bool full_pwrite(int fd, const void *buf, size_t len, off_t off)
{
    auto *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
        off += n;
    }
    return true;
}

// Marks an access of a front end; the accesses it makes through the device's own calls are
// nested inside it.
struct Depth {
    explicit Depth(int &d) : d_(d) { d_++; }
    ~Depth() { d_--; }
    Depth(const Depth &) = delete;
    Depth &operator=(const Depth &) = delete;
    int &d_;
};

int open_state_file(const std::string &path, int flags)
{
    return open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// A state file that cannot be written (a full disk, a file size limit): the access fails as a bus
// error, and the reason is told once per file, since the program's own message cannot say it.
void report_unwritable(const std::string &path)
{
    int err = errno;
    static std::mutex reported_lock;
    static auto &reported = *new std::set<std::string>;
    std::lock_guard<std::mutex> hold(reported_lock);
    if (reported.insert(path).second)
        fprintf(stderr, "-E- Failed to write the simulated device's state %s: %s\n", path.c_str(),
                strerror(err));
    errno = err;
}

}  // namespace

bool safe_name(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

bool Unit::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    return dev.raw_read(space, addr, value);
}

bool Unit::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    return dev.raw_write(space, addr, value);
}

bool Unit::read_block(Device &dev, uint32_t space, uint32_t addr, void *buf, size_t bytes)
{
    auto *p = static_cast<uint8_t *>(buf);
    for (size_t done = 0; done < bytes; done += 4) {
        uint32_t word;
        if (!read(dev, space, addr + uint32_t(done), word))
            return false;
        memcpy(p + done, &word, bytes - done < 4 ? bytes - done : 4);
    }
    return true;
}

bool make_private_dir(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

std::string default_state_dir()
{
    // A run that must keep its devices apart (a build's own tour) names another directory.
    const char *dir = getenv("NKVT_SIM_STATE_DIR");
    if (dir && dir[0] == '/')
        return dir;
    char buf[64];
    snprintf(buf, sizeof buf, "/tmp/qtk-sim-%u", unsigned(geteuid()));
    return buf;
}

Device::Device(std::string label, Identity id, const std::string &state_dir)
    : label_(std::move(label)), dir_(state_dir + "/" + label_), id_(id)
{
    for (const std::string &dir : {state_dir, dir_})
        if (!make_private_dir(dir)) {
            report_unwritable(dir);
            return;
        }
    lock_fd_ = open_state_file(dir_ + "/lock", O_RDWR | O_CREAT);
    if (lock_fd_ < 0 || !map_lock_word()) {
        report_unwritable(dir_ + "/lock");
        return;
    }
    // The identity is a property of the model, not of stored state: put it back on every start.
    bool identified;
    {
        Lock guard(*this);
        uint32_t word = 0;
        identified = guard.held() && raw_read(SPACE_CR, HW_ID_ADDR, word) &&
                     (word == id_.word() || raw_write(SPACE_CR, HW_ID_ADDR, id_.word()));
    }
    // Unmapped only once the lock is let go: the word is the lock.
    if (!identified) {
        munmap(lock_word_, kLockFileBytes);
        lock_word_ = nullptr;
    }
}

// The lock file is grown to its size under a file lock, so that two first openers never shorten
// it; from then on the word alone is the lock.
bool Device::map_lock_word()
{
    int rc;
    while ((rc = flock(lock_fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return false;
    struct stat st;
    bool sized = fstat(lock_fd_, &st) == 0 &&
                 (uint64_t(st.st_size) >= kLockFileBytes || ftruncate(lock_fd_, off_t(kLockFileBytes)) == 0);
    flock(lock_fd_, LOCK_UN);
    if (!sized)
        return false;
    void *p = mmap(nullptr, kLockFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
    if (p == MAP_FAILED)
        return false;
    lock_word_ = static_cast<uint32_t *>(p);
    return true;
}

Device::~Device()
{
    for (Store &s : stores_) {
        if (s.base != nullptr)
            munmap(s.base, s.size);
        close(s.fd);
    }
    if (lock_word_ != nullptr)
        munmap(lock_word_, kLockFileBytes);
    if (lock_fd_ >= 0)
        close(lock_fd_);
}

bool Device::lock()
{
    if (lock_word_ == nullptr)
        return false;
    if (lock_depth_ > 0) {
        lock_depth_++;
        return true;
    }
    for (int i = 0; i < kLockTries; i++) {
        if (take_word(lock_word_, 0)) {
            lock_depth_ = 1;
            g_locks_held++;
            return true;
        }
        uint32_t holder = __atomic_load_n(lock_word_, __ATOMIC_RELAXED);
        // Another device object of this process holding it is a live holder, as with a file lock.
        bool check = i % kLockTriesPerHolderCheck == kLockTriesPerHolderCheck - 1;
        bool gone = holder == self_pid() ? g_locks_held == 0 : check && holder_gone(holder);
        if (gone && take_word(lock_word_, holder)) {
            lock_depth_ = 1;
            g_locks_held++;
            return true;
        }
        struct timespec ts = {0, kLockPauseNs};
        nanosleep(&ts, nullptr);
    }
    errno = ETIMEDOUT;
    return false;
}

void Device::unlock()
{
    if (lock_depth_ > 0 && --lock_depth_ == 0) {
        g_locks_held--;
        uint32_t self = self_pid();
        __atomic_compare_exchange_n(lock_word_, &self, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
    }
}

Device::Lock::Lock(Device &dev) : dev_(dev), held_(dev.lock()) {}

Device::Lock::~Lock()
{
    if (held_)
        dev_.unlock();
}

std::string Device::space_path(uint32_t space) const
{
    char name[32];
    snprintf(name, sizeof name, "/space-%u.bin", unsigned(space));
    return dir_ + name;
}

Device::Store *Device::store(uint32_t space)
{
    // Units read their own words of one space many times in a row.
    if (last_store_ < stores_.size() && stores_[last_store_].space == space)
        return &stores_[last_store_];
    for (size_t i = 0; i < stores_.size(); i++)
        if (stores_[i].space == space) {
            last_store_ = i;
            return &stores_[i];
        }
    int fd = open_state_file(space_path(space), O_RDWR | O_CREAT);
    if (fd < 0) {
        report_unwritable(space_path(space));
        return nullptr;
    }
    stores_.push_back({space, fd, nullptr, 0});
    return &stores_.back();
}

bool Device::reach(Store &s, uint64_t end, bool grow)
{
    if (end <= s.size)
        return true;
    // Another process (or a node's positioned write) may have grown the file meanwhile.
    struct stat st;
    if (fstat(s.fd, &st) != 0)
        return false;
    uint64_t length = uint64_t(st.st_size);
    uint64_t want = whole_steps(grow && length < end ? end : length);
    if (want <= s.size)
        return true;
    if (length < want && ftruncate(s.fd, off_t(want)) != 0) {
        report_unwritable(space_path(s.space));
        return false;
    }
    void *p = mmap(nullptr, size_t(want), PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, 0);
    if (p == MAP_FAILED)
        return false;
    if (s.base != nullptr)
        munmap(s.base, s.size);
    s.base = static_cast<uint8_t *>(p);
    s.size = want;
    return true;
}

bool Device::raw_read_block(uint32_t space, uint32_t addr, void *buf, size_t bytes)
{
    Store *s = store(space);
    uint64_t end = uint64_t(addr) + bytes;
    if (s == nullptr || !reach(*s, end, false))
        return false;
    // Beyond the end of a sparse store: never written, reads as zero.
    size_t have = addr < s->size ? size_t((end < s->size ? end : s->size) - addr) : 0;
    if (have > 0)
        memcpy(buf, s->base + addr, have);
    if (have < bytes)
        memset(static_cast<uint8_t *>(buf) + have, 0, bytes - have);
    return true;
}

bool Device::raw_write_block(uint32_t space, uint32_t addr, const void *buf, size_t bytes)
{
    Store *s = store(space);
    if (s == nullptr || !reach(*s, uint64_t(addr) + bytes, true))
        return false;
    if (bytes > 0)
        memcpy(s->base + addr, buf, bytes);
    return true;
}

Device::Coverage Device::units_over(uint32_t space, uint32_t addr, size_t bytes, Unit *&sole) const
{
    // The last unit attached over any part of the range wins there; it serves all of the range
    // when it covers the range whole.
    uint64_t end = uint64_t(addr) + bytes;
    sole = nullptr;
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        if (it->space != space || uint64_t(addr) >= uint64_t(it->base) + it->size || it->base >= end)
            continue;
        if (addr < it->base || end > uint64_t(it->base) + it->size)
            return Coverage::MIXED;
        sole = it->unit.get();
        return Coverage::SOLE;
    }
    return Coverage::NONE;
}

Unit *Device::unit_at(uint32_t space, uint32_t addr) const
{
    for (auto it = units_.rbegin(); it != units_.rend(); ++it)
        if (it->space == space && addr >= it->base && addr - it->base < it->size)
            return it->unit.get();
    return nullptr;
}

bool Device::note_access(AccessKind kind)
{
    return !fault_ || fault_->pass(kind);
}

bool Device::front_access()
{
    return access_depth_ > 1 || note_access(AccessKind::CR);
}

void Device::attach(uint32_t space, uint32_t base, uint32_t size, std::shared_ptr<Unit> unit)
{
    units_.push_back({space, base, size, std::move(unit)});
}

bool Device::read(uint32_t space, uint32_t addr, uint32_t &value)
{
    Depth depth(access_depth_);
    Lock guard(*this);
    if (!guard.held() || !front_access())
        return false;
    Unit *u = unit_at(space, addr);
    return u ? u->read(*this, space, addr, value) : raw_read(space, addr, value);
}

bool Device::write(uint32_t space, uint32_t addr, uint32_t value)
{
    Depth depth(access_depth_);
    Lock guard(*this);
    if (!guard.held() || !front_access())
        return false;
    Unit *u = unit_at(space, addr);
    return u ? u->write(*this, space, addr, value) : raw_write(space, addr, value);
}

bool Device::read_block(uint32_t space, uint32_t addr, void *buf, size_t bytes)
{
    Depth depth(access_depth_);
    Lock guard(*this);
    if (!guard.held() || !front_access())
        return false;
    // Plain store only: one copy; a unit that serves the whole range reads it in one go, else
    // each word goes to the unit at its address.
    Unit *sole;
    Coverage units = units_over(space, addr, bytes, sole);
    if (units == Coverage::NONE)
        return raw_read_block(space, addr, buf, bytes);
    if (units == Coverage::SOLE)
        return sole->read_block(*this, space, addr, buf, bytes);
    auto *p = static_cast<uint8_t *>(buf);
    for (size_t done = 0; done < bytes; done += 4) {
        uint32_t word;
        if (!read(space, addr + uint32_t(done), word))
            return false;
        memcpy(p + done, &word, bytes - done < 4 ? bytes - done : 4);
    }
    return true;
}

bool Device::write_block(uint32_t space, uint32_t addr, const void *buf, size_t bytes)
{
    Depth depth(access_depth_);
    Lock guard(*this);
    if (!guard.held() || !front_access())
        return false;
    Unit *sole;
    Coverage units = units_over(space, addr, bytes, sole);
    if (units == Coverage::NONE)
        return raw_write_block(space, addr, buf, bytes);
    if (units == Coverage::SOLE && bytes == 4) {
        uint32_t word;
        memcpy(&word, buf, 4);
        return sole->write(*this, space, addr, word);
    }
    auto *p = static_cast<const uint8_t *>(buf);
    for (size_t done = 0; done < bytes; done += 4) {
        uint32_t word = 0;
        size_t n = bytes - done < 4 ? bytes - done : 4;
        // A short last word keeps the bytes it does not cover.
        if (n < 4 && !read(space, addr + uint32_t(done), word))
            return false;
        memcpy(&word, p + done, n);
        if (!write(space, addr + uint32_t(done), word))
            return false;
    }
    return true;
}

bool Device::load_blob(const std::string &name, std::string &data)
{
    data.clear();
    if (!safe_name(name))
        return false;
    Lock guard(*this);
    int fd = open_state_file(dir_ + "/" + name + ".blob", O_RDONLY);
    if (!guard.held() || fd < 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            data.append(buf, size_t(n));
    close(fd);
    return n == 0;
}

bool Device::save_blob(const std::string &name, const std::string &data)
{
    if (!safe_name(name))
        return false;
    Lock guard(*this);
    if (!guard.held() || !note_access(AccessKind::STATE))
        return false;
    std::string path = dir_ + "/" + name + ".blob";
    std::string tmp = path + ".tmp";
    unlink(tmp.c_str());
    int fd = open_state_file(tmp, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        report_unwritable(tmp);
        return false;
    }
    bool ok = full_pwrite(fd, data.data(), data.size(), 0) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    // The blob stays as it was: the new one is only ever written beside it.
    report_unwritable(ok ? path : tmp);
    unlink(tmp.c_str());
    return false;
}

}  // namespace sim

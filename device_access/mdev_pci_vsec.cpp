// Configuration cycles of direct handles: the vendor-specific capability (semaphore, address
// space, address/data pair with a completion flag) and the legacy gateway at 0x58/0x5c, both
// reached by positioned reads and writes of the function's configuration-space file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "device_access/nkvt.h"
#include "platform/plat_pci.h"
#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"

namespace
{

// Register offsets from the start of the capability.
constexpr unsigned VSEC_DOMAIN = 0x04, VSEC_COUNTER = 0x08, VSEC_SEMAPHORE = 0x0c, VSEC_ADDRESS = 0x10,
                   VSEC_DATA = 0x14;
constexpr unsigned LEGACY_GW_ADDRESS = 0x58, LEGACY_GW_DATA = 0x5c;
constexpr unsigned kCapPtr = 0x34;
constexpr uint32_t kFlag = 0x80000000u;
constexpr int kSemTries = 2049, kFlagTries = 2049;
// Spaces probed at open, in this order, and the mask the VSEC operations need (bits 0, 1, 2, 8).
constexpr int kProbeOrder[] = {3, 4, 5, 6, 7, 15, 1, 10, 2};
constexpr uint32_t kRequiredSpaces = 0x107;

// Internal status codes.
enum { ST_OK = 0, ST_OFFSET = 2, ST_BUSY = 5, ST_READ = 12, ST_WRITE = 13, ST_SPACE = 14, ST_FLAG = 15 };

void file_error(const char *what)
{
    fprintf(stderr, "%s: %s\n", what, strerror(errno));
}

// The signals that end a program wait while the handle holds the device semaphore, so that an
// interrupt never leaves it held for every later user: they arrive once it is released.
class SemaphoreSignals
{
  public:
    SemaphoreSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        held_ = sigprocmask(SIG_BLOCK, &set, &old_) == 0;
    }
    ~SemaphoreSignals()
    {
        if (held_)
            sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    SemaphoreSignals(const SemaphoreSignals &) = delete;
    SemaphoreSignals &operator=(const SemaphoreSignals &) = delete;

  private:
    sigset_t old_;
    bool held_ = false;
};

// One register; true when all 4 bytes moved. A file error is printed under `what`.
bool cfg_read(mfile *mf, unsigned off, uint32_t *v, const char *what)
{
    ssize_t n = plat_pci_pread(mf->fd, v, 4, off_t(off));
    if (n < 0)
        file_error(what);
    return n == 4;
}

bool cfg_write(mfile *mf, unsigned off, uint32_t v, const char *what)
{
    ssize_t n = plat_pci_pwrite(mf->fd, &v, 4, off_t(off));
    if (n < 0)
        file_error(what);
    return n == 4;
}

int vsec_op_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return vsec_rw_single(mf, int(mf->address_space), offset, value, 0) == ST_OK ? 4 : -1;
}

int vsec_op_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return vsec_rw_single(mf, int(mf->address_space), offset, &value, 1) == ST_OK ? 4 : -1;
}

int vsec_op_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return vsec_rw_block(mf, offset, data, bytes, 0);
}

int vsec_op_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return vsec_rw_block(mf, offset, data, bytes, 1);
}

// A legacy register transfer that moved fewer than 4 bytes is 0 (with EIO, as it leaves no
// error number of its own); a file error is the file call's own negative result.
int legacy_fail(ssize_t n)
{
    if (n >= 0) {
        errno = EIO;
        return 0;
    }
    return int(n);
}

}  // namespace

uint32_t vsec_space_bit(int space)
{
    static const uint8_t bits[15] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 8, 0, 0, 0, 0, 9};
    return space >= 1 && space <= 15 ? 1u << bits[space - 1] : 1u;
}

pci_direct_ctx *direct_ctx_of(mfile *mf)
{
    return static_cast<pci_direct_ctx *>(mf->direct_ctx);
}

int direct_lock(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    return ctx && ctx->lockfile_fd >= 0 ? driver_fd_flock(ctx->lockfile_fd, LOCK_EX) : 0;
}

int direct_unlock(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    return ctx && ctx->lockfile_fd >= 0 ? driver_fd_flock(ctx->lockfile_fd, LOCK_UN) : 0;
}

uint32_t vsec_find_capability(mfile *mf, int id)
{
    uint8_t ptr = 0;
    if (direct_lock(mf) != 0)
        return 0;
    ssize_t n = plat_pci_pread(mf->fd, &ptr, 1, kCapPtr);
    direct_unlock(mf);
    if (n != 1)
        return 0;
    bool visited[256] = {};
    // Each pointer is taken once: a list that comes back to one it has seen ends the walk.
    while (ptr >= 0x40) {
        uint8_t cap[2];
        if (direct_lock(mf) != 0)
            return 0;
        n = plat_pci_pread(mf->fd, cap, 2, ptr);
        direct_unlock(mf);
        if (n != 2)
            return 0;
        visited[ptr] = true;
        if (cap[0] == id)
            return ptr;
        if (visited[cap[1]])
            return 0;
        ptr = cap[1];
    }
    return 0;
}

int vsec_semaphore(mfile *mf, int claim)
{
    unsigned base = mf->vsec_cap_offset;
    if (!claim)
        return cfg_write(mf, base + VSEC_SEMAPHORE, 0, "unlock semaphore") ? ST_OK : ST_WRITE;
    uint32_t ticket = 0;
    for (int attempt = 1; attempt <= kSemTries; attempt++) {
        uint32_t value;
        if (!cfg_read(mf, base + VSEC_SEMAPHORE, &value, "read counter"))
            return ST_READ;
        if (value == 0) {
            if (!cfg_read(mf, base + VSEC_COUNTER, &ticket, "read counter"))
                return ST_READ;
            if (!cfg_write(mf, base + VSEC_SEMAPHORE, ticket, "write counter to semaphore"))
                return ST_WRITE;
            if (!cfg_read(mf, base + VSEC_SEMAPHORE, &value, "read counter"))
                return ST_READ;
        } else {
            usleep(1000);
        }
        if (ticket == value)
            return ST_OK;
    }
    return ST_BUSY;
}

int vsec_wait_flag(mfile *mf, int expected)
{
    for (int reads = 1; reads <= kFlagTries; reads++) {
        uint32_t v;
        if (!cfg_read(mf, mf->vsec_cap_offset + VSEC_ADDRESS, &v, "read flag"))
            return ST_READ;
        if (reads % 16 == 0)
            usleep(1000);
        if (((v >> 31) & 1) == uint32_t(expected & 1))
            return ST_OK;
    }
    return ST_FLAG;
}

int vsec_set_space(mfile *mf, int space)
{
    unsigned reg = mf->vsec_cap_offset + VSEC_DOMAIN;
    uint32_t v;
    if (!cfg_read(mf, reg, &v, "read domain"))
        return ST_READ;
    v = (v & 0xffff0000u) | (uint32_t(space) & 0xffff);
    if (!cfg_write(mf, reg, v, "write domain"))
        return ST_WRITE;
    if (!cfg_read(mf, reg, &v, "read status"))
        return ST_READ;
    return (v >> 29) == 0 ? ST_SPACE : ST_OK;
}

int vsec_rw_word(mfile *mf, unsigned int offset, uint32_t *word, int write)
{
    unsigned base = mf->vsec_cap_offset;
    if (offset & 0xc0000000u)
        return ST_OFFSET;
    if (write) {
        if (!cfg_write(mf, base + VSEC_DATA, *word, "write value"))
            return ST_WRITE;
        if (!cfg_write(mf, base + VSEC_ADDRESS, offset | kFlag, "write offset"))
            return ST_WRITE;
        return vsec_wait_flag(mf, 0);
    }
    if (!cfg_write(mf, base + VSEC_ADDRESS, offset, "write offset"))
        return ST_WRITE;
    int rc = vsec_wait_flag(mf, 1);
    if (!cfg_read(mf, base + VSEC_DATA, word, "read value"))
        return ST_READ;
    return rc;
}

int vsec_rw_block(mfile *mf, unsigned int offset, void *data, int bytes, int write)
{
    if (bytes < 0 || bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    SemaphoreSignals held;
    if (vsec_semaphore(mf, 1) != ST_OK) {
        errno = EBUSY;
        return -1;
    }
    if (vsec_set_space(mf, int(mf->address_space & 0xffff)) != ST_OK) {
        vsec_semaphore(mf, 0);
        errno = EIO;
        return -1;
    }
    auto *p = static_cast<uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4) {
        uint32_t w;
        if (write)
            memcpy(&w, p + i, 4);
        if (vsec_rw_word(mf, offset + unsigned(i), &w, write) != ST_OK) {
            vsec_semaphore(mf, 0);
            errno = EIO;
            return i ? i : -1;  // nothing moved is a failure, not a count
        }
        if (!write)
            memcpy(p + i, &w, 4);
    }
    vsec_semaphore(mf, 0);
    return bytes;
}

int vsec_rw_single(mfile *mf, int space, unsigned int offset, uint32_t *word, int write)
{
    SemaphoreSignals held;
    int rc = vsec_semaphore(mf, 1);
    if (rc != ST_OK) {
        errno = EBUSY;
        return rc;
    }
    rc = vsec_set_space(mf, space);
    if (rc == ST_OK)
        rc = vsec_rw_word(mf, offset, word, write);
    int rel = vsec_semaphore(mf, 0);
    if (rc == ST_OK)
        rc = rel;
    if (rc != ST_OK)
        errno = EIO;
    return rc;
}

int vsec_probe_space(mfile *mf, int space)
{
    return vsec_set_space(mf, space) == ST_OK;
}

int legacy_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (direct_lock(mf) != 0)
        return -1;
    uint32_t addr = offset | (ctx && ctx->legacy_data_first ? 1u : 0u);
    ssize_t n = plat_pci_pwrite(mf->fd, &addr, 4, LEGACY_GW_ADDRESS);
    if (n < 0)
        file_error("write offset");
    if (n == 4) {
        n = plat_pci_pread(mf->fd, value, 4, LEGACY_GW_DATA);
        if (n < 0)
            file_error("read value");
    }
    direct_unlock(mf);
    return n == 4 ? 4 : legacy_fail(n);
}

int legacy_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (direct_lock(mf) != 0)
        return -1;
    bool data_first = ctx && ctx->legacy_data_first;
    struct {
        unsigned reg;
        uint32_t v;
        const char *what;
    } steps[2] = {{LEGACY_GW_ADDRESS, offset, "write offset"}, {LEGACY_GW_DATA, value, "write value"}};
    if (data_first)
        std::swap(steps[0], steps[1]);
    auto write_reg = [mf](const auto &step) {
        ssize_t n = plat_pci_pwrite(mf->fd, &step.v, 4, step.reg);
        if (n < 0)
            file_error(step.what);
        return n;
    };
    // A short first write moved no word: 0. Once the first register took its word, the result is
    // the second write's count, a short one with EIO (it leaves no error number of its own).
    ssize_t n = write_reg(steps[0]);
    if (n == 4)
        n = write_reg(steps[1]);
    else if (n > 0)
        n = 0;
    if (n >= 0 && n != 4)
        errno = EIO;
    direct_unlock(mf);
    return int(n);
}

int direct_read4_words(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    auto *p = static_cast<uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4) {
        uint32_t v;
        if (ctx->op_read4(mf, offset + unsigned(i), &v) != 4)
            return -1;
        memcpy(p + i, &v, 4);
    }
    return bytes;
}

int direct_write4_words(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    auto *p = static_cast<const uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4) {
        uint32_t v;
        memcpy(&v, p + i, 4);
        if (ctx->op_write4(mf, offset + unsigned(i), v) != 4)
            return -1;
    }
    return bytes;
}

int pci_conf_close(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    uint32_t v;
    if (ctx && ctx->op_read4)
        ctx->op_read4(mf, HW_ID_ADDR, &v);
    if (mf->fd > 0)
        plat_pci_close(mf->fd);
    mf->fd = -1;
    return 0;
}

int pci_conf_open(mfile *mf, const char *path, int force_flags)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    mf->fd = plat_pci_open(path, O_RDWR | O_SYNC | O_CLOEXEC, 0);
    if (mf->fd < 0)
        return -1;
    mf->dev_type = MDEV_PCICONF;
    mf->vsec_cap_offset = vsec_find_capability(mf, 9);
    if (mf->vsec_cap_offset) {
        mf->vsec_supported = 1;
        SemaphoreSignals held;
        if (force_flags & 1)
            vsec_semaphore(mf, 0);
        if (vsec_semaphore(mf, 1) != ST_OK) {
            plat_pci_close(mf->fd);
            mf->fd = -1;
            errno = EBUSY;
            return -1;
        }
        for (int space : kProbeOrder)
            if (vsec_probe_space(mf, space))
                mf->supported_spaces |= vsec_space_bit(space);
        mf->supported_spaces |= 1;
        vsec_semaphore(mf, 0);
    }
    ctx->op_close = pci_conf_close;
    if (mf->vsec_supported && (mf->supported_spaces & kRequiredSpaces) == kRequiredSpaces) {
        mf->address_space = 2;
        ctx->op_read4 = vsec_op_read4;
        ctx->op_write4 = vsec_op_write4;
        ctx->op_read4_block = vsec_op_read_block;
        ctx->op_write4_block = vsec_op_write_block;
        return 0;
    }
    uint32_t probe = HW_ID_ADDR, back = 0;
    bool ok = plat_pci_pwrite(mf->fd, &probe, 4, LEGACY_GW_ADDRESS) == 4 &&
              plat_pci_pread(mf->fd, &back, 4, LEGACY_GW_ADDRESS) == 4;
    ctx->legacy_data_first = ok && back == CR_BAD_ACCESS;
    ctx->op_read4 = legacy_read4;
    ctx->op_write4 = legacy_write4;
    ctx->op_read4_block = direct_read4_words;
    ctx->op_write4_block = direct_write4_words;
    return 0;
}

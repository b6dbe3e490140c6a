// The memory-mapped window on a function's BAR0: the mapping, its word operations and the
// adapter write flush through it.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "platform/plat_pci.h"

namespace
{

constexpr uint32_t kFlushWord = 0xf0380;
// The procfs request that makes a mapping of the function's file reach memory.
constexpr unsigned long kProcMmapIsMem = 0x50434902;

volatile uint32_t *window_word(mfile *mf, unsigned int offset)
{
    return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(mf->map) + (offset & ~3u));
}

int mapped_close(mfile *mf)
{
    return direct_unmap_and_close(mf);
}

// A word the window does not hold, or whose pending flush fails, is 0.
int mapped_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (offset >= DIRECT_WINDOW || !mf->map) {
        errno = EINVAL;
        return 0;
    }
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (ctx->flush_pending) {
        if (direct_flush_mapped(mf) != 0)
            return 0;
        ctx->flush_pending = 0;
    }
    *value = __builtin_bswap32(*window_word(mf, offset));
    return 4;
}

int mapped_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    if (offset >= DIRECT_WINDOW || !mf->map) {
        errno = EINVAL;
        return 0;
    }
    *window_word(mf, offset) = __builtin_bswap32(value);
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_pending = ctx->flush_required;
    return 4;
}

void install_window_ops(pci_direct_ctx *ctx)
{
    ctx->op_read4 = mapped_read4;
    ctx->op_write4 = mapped_write4;
    ctx->op_read4_block = direct_read4_words;
    ctx->op_write4_block = direct_write4_words;
    ctx->op_close = mapped_close;
}

// The configuration file's handle becomes the window's alternate road: its descriptor, lock file
// and operations stay open with this handle.
void take_conf_road(mfile *mf, const char *conf_path, int force_flags)
{
    mfile *conf = mopen_pci_direct(conf_path, force_flags);
    if (!conf)
        return;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    pci_direct_ctx *cc = direct_ctx_of(conf);
    mf->conf_fd = conf->fd;
    mf->interface_kind = conf->dev_type;
    mf->vsec_cap_offset = conf->vsec_cap_offset;
    mf->vsec_supported = conf->vsec_supported;
    mf->supported_spaces = conf->supported_spaces;
    mf->address_space = conf->address_space;
    ctx->alt_lockfile_fd = cc->lockfile_fd;
    ctx->alt_op_read4 = cc->op_read4;
    ctx->alt_op_write4 = cc->op_write4;
    ctx->alt_op_read4_block = cc->op_read4_block;
    ctx->alt_op_write4_block = cc->op_write4_block;
    conf->fd = -1;
    cc->lockfile_fd = -1;
    cc->op_close = nullptr;
    mclose_pci_direct(conf);
}

}  // namespace

void direct_close_fd(int32_t &fd)
{
    if (fd >= 0)
        plat_pci_close(fd);
    fd = -1;
}

int direct_flush_mapped(mfile *mf)
{
    if (direct_lock(mf) != 0)
        return -1;
    *window_word(mf, kFlushWord) = 0;
    // The device clears the word once posted writes drained; a bounded wait fails instead of
    // hanging on a device that never answers.
    for (unsigned long i = 0; i < DIRECT_FLUSH_POLLS; i++)
        if (*window_word(mf, kFlushWord) == 0) {
            direct_unlock(mf);
            return 0;
        }
    direct_unlock(mf);
    errno = ETIMEDOUT;
    return -1;
}

// Unmaps the window when one is mapped and closes both descriptors; serves node and window handles.
int direct_unmap_and_close(mfile *mf)
{
    if (mf->map)
        munmap(mf->map, DIRECT_WINDOW);
    mf->map = nullptr;
    direct_close_fd(mf->fd);
    direct_close_fd(mf->conf_fd);
    return 0;
}

int pci_bar_map(mfile *mf, const char *path, const char *conf_path, uint64_t offset, int procfs,
                int force_flags)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    mf->dev_type = MDEV_PCI_MEM;
    install_window_ops(ctx);
    mf->map = nullptr;
    ctx->flush_required = ctx->flush_pending = 0;
    mf->fd = plat_pci_open(path, O_RDWR | O_SYNC | O_CLOEXEC, 0);
    if (mf->fd < 0) {
        mf->fd = -1;
        return -1;
    }
    if (procfs && ioctl(mf->fd, kProcMmapIsMem) != 0) {
        int err = errno;
        direct_close_fd(mf->fd);
        errno = err;
        return -1;
    }
    void *map = mmap(nullptr, DIRECT_WINDOW, PROT_READ | PROT_WRITE, MAP_SHARED, mf->fd, off_t(offset));
    if (map == MAP_FAILED) {
        int err = errno;
        direct_close_fd(mf->fd);
        errno = err;
        return -1;
    }
    mf->map = map;
    int rc = direct_flush_init(mf);
    if (rc != 0) {
        int err = errno;
        direct_unmap_and_close(mf);
        errno = err;
        return rc;
    }
    if (conf_path)
        take_conf_road(mf, conf_path, force_flags);
    return 0;
}

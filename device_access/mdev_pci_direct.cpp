// Direct PCI handles: the open and its roads (kernel nodes, the memory-mapped window on BAR0,
// the configuration-space file, in-band), per-function lock files, the adapter write flush,
// the access switch and the close. Configuration cycles are in mdev_pci_vsec.cpp, the sysfs
// reader in mdev_pci_sysfs.cpp.
#include "device_access/mdev_pci_direct.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mib_inband.h"
#include "device_access/mreg_access.h"
#include "device_access/nkvt.h"
#include "device_access/tools_hcr.h"
#include "platform/plat_pci.h"
#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

const char *mdev_lockfile_dir = "/tmp/dorvel_lockfiles";
const char *mdev_node_dir = "/dev";

namespace
{

constexpr size_t kWindow = 0x100000;
constexpr uint32_t kNoFlush = 0xbad0cafe;
constexpr uint32_t kFlushWord = 0xf0380;
constexpr unsigned long kFlushPolls = 0x1000000;
constexpr int kPathMax = 4048;

// Requests of the maker's kernel nodes.
constexpr unsigned long kReqNodeParam = 0x8004d501, kReqConfParams = 0x8028d001;
constexpr unsigned long kReqRead4 = 0x800cd101, kReqWrite4 = 0x400cd102;
constexpr unsigned long kReqReadBlock = 0x810cd203, kReqWriteBlock = 0x410cd204;
constexpr unsigned long kReqVpdRead4 = 0x800cd601;
constexpr unsigned long kProcMmapIsMem = 0x50434902;
constexpr int kNodeChunk = 256;

struct node_rw {
    uint32_t space, offset, data;
};
struct node_block {
    uint32_t space, offset, size;
    uint8_t data[kNodeChunk];
};

volatile uint32_t *window_word(mfile *mf, unsigned int offset)
{
    return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(mf->map) + (offset & ~3u));
}

void close_fd(int32_t &fd)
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
    for (unsigned long i = 0; i < kFlushPolls; i++)
        if (*window_word(mf, kFlushWord) == 0) {
            direct_unlock(mf);
            return 0;
        }
    direct_unlock(mf);
    errno = ETIMEDOUT;
    return -1;
}

int node_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    node_rw b = {mf->address_space, offset, 0};
    if (ioctl(mf->fd, kReqRead4, &b) != 0)
        return -1;
    *value = b.data;
    return 4;
}

int node_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    node_rw b = {mf->address_space, offset, value};
    return ioctl(mf->fd, kReqWrite4, &b) == 0 ? 4 : -1;
}

int direct_flush_node(mfile *mf)
{
    if (node_write4(mf, mf->wa_addr, 0) != 4)
        return -1;
    for (unsigned long i = 0; i < kFlushPolls; i++) {
        uint32_t v;
        if (node_read4(mf, mf->wa_addr, &v) != 4)
            return -1;
        if (v == 0)
            return 0;
    }
    errno = ETIMEDOUT;
    return -1;
}

int node_read4_flush(mfile *mf, unsigned int offset, uint32_t *value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (ctx->flush_pending) {
        if (direct_flush_node(mf) != 0)
            return -1;
        ctx->flush_pending = 0;
    }
    return node_read4(mf, offset, value);
}

}  // namespace

int node_write4_flush(mfile *mf, unsigned int offset, uint32_t value)
{
    if (node_write4(mf, offset, value) != 4)
        return 0;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_pending = ctx->flush_required;
    return 4;
}

namespace
{

// The request of one chunk of n bytes at offset, in the handle's address space.
node_block node_chunk(const mfile *mf, unsigned int offset, int n)
{
    node_block b = {};
    b.space = mf->address_space;
    b.offset = offset;
    b.size = uint32_t(n);
    return b;
}

// The node's block requests carry at most kNodeChunk bytes; a refused read is tried once more.
int node_vsec_block_read(mfile *mf, unsigned int offset, void *data, int bytes)
{
    auto *p = static_cast<uint8_t *>(data);
    for (int done = 0; done < bytes;) {
        int n = bytes - done < kNodeChunk ? bytes - done : kNodeChunk;
        node_block b = node_chunk(mf, offset + unsigned(done), n);
        if (ioctl(mf->fd, kReqReadBlock, &b) != 0 && ioctl(mf->fd, kReqReadBlock, &b) != 0)
            return -1;
        memcpy(p + done, b.data, size_t(n));
        done += n;
    }
    return bytes;
}

int node_vsec_block_write(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (int done = 0; done < bytes;) {
        int n = bytes - done < kNodeChunk ? bytes - done : kNodeChunk;
        node_block b = node_chunk(mf, offset + unsigned(done), n);
        memcpy(b.data, p + done, size_t(n));
        if (ioctl(mf->fd, kReqWriteBlock, &b) != 0)
            return -1;
        done += n;
    }
    return bytes;
}

int node_block_read(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (mf->dev_type == MDEV_PCICONF && mf->vsec_supported)
        return node_vsec_block_read(mf, offset, data, bytes);
    return direct_read4_words(mf, offset, data, bytes);
}

int node_block_write(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (mf->dev_type == MDEV_PCICONF && mf->vsec_supported)
        return node_vsec_block_write(mf, offset, data, bytes);
    return direct_write4_words(mf, offset, data, bytes);
}

// Unmaps the window when one is mapped and closes both descriptors; serves node and window handles.
int unmap_and_close(mfile *mf)
{
    if (mf->map)
        munmap(mf->map, kWindow);
    mf->map = nullptr;
    close_fd(mf->fd);
    close_fd(mf->conf_fd);
    return 0;
}

int node_close(mfile *mf)
{
    return unmap_and_close(mf);
}

int mapped_close(mfile *mf)
{
    return unmap_and_close(mf);
}

// A word the window does not hold, or whose pending flush fails, is 0.
int mapped_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (offset >= kWindow || !mf->map) {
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
    if (offset >= kWindow || !mf->map) {
        errno = EINVAL;
        return 0;
    }
    *window_word(mf, offset) = __builtin_bswap32(value);
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_pending = ctx->flush_required;
    return 4;
}

// The adapter write workaround of direct handles: 1 when the device cannot be reached this way.
int direct_flush_init(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    uint32_t word = 0;
    errno = 0;
    if (ctx->op_read4(mf, HW_ID_ADDR, &word) != 4) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    if (word == CR_BAD_ACCESS || word == 0xffffffff)
        return 1;
    const char *env = getenv("HALVOR_FLUSH");
    if (word == kNoFlush || (env && strcmp(env, "0") == 0))
        return 0;
    if (!dev_model_needs_write_wa(word) || mf->dev_type != MDEV_PCI_MEM)
        return 0;
    ctx->flush_required = 1;
    return (ctx->ioctl_flush ? direct_flush_node(mf) : direct_flush_mapped(mf)) == 0 ? 0 : -1;
}

void install_window_ops(pci_direct_ctx *ctx)
{
    ctx->op_read4 = mapped_read4;
    ctx->op_write4 = mapped_write4;
    ctx->op_read4_block = direct_read4_words;
    ctx->op_write4_block = direct_write4_words;
    ctx->op_close = mapped_close;
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

int fail_name(const char *name)
{
    fprintf(stderr, "Unable to parse device name %s\n", name);
    errno = EINVAL;
    return 0;
}

// The function of an RDMA device name ("qdhca0", "qvr5_1" ...) by its sysfs link.
int rdma_function(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func)
{
    char path[kPathMax], target[kPathMax];
    int n = snprintf(path, sizeof path, "/sys/class/infiniband/%s/device", name);
    if (n < 0 || n >= int(sizeof path)) {
        fprintf(stderr, "Unable to print device name %s\n", name);
        return fail_name(name);
    }
    ssize_t len = readlink(path, target, sizeof target - 1);
    if (len < 0) {
        perror("read link");
        fprintf(stderr, "Unable to read link %s\n", path);
        return 0;
    }
    target[len] = '\0';
    const char *last = strrchr(target, '/');
    last = last ? last + 1 : target;
    if (sscanf(last, "%x:%x:%x.%x", domain, bus, dev, func) != 4)
        return fail_name(name);
    return 1;
}

bool pci_path_address(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func)
{
    *domain = 0;
    return sscanf(name, "/sys/bus/pci/devices/%4x:%2x:%2x.%u/resource0", domain, bus, dev, func) == 4 ||
           sscanf(name, "/sys/bus/pci/devices/%4x:%2x:%2x.%u/config", domain, bus, dev, func) == 4 ||
           sscanf(name, "/proc/bus/pci/%4x:%2x/%2x.%u", domain, bus, dev, func) == 4 ||
           (*domain = 0, sscanf(name, "/proc/bus/pci/%2x/%2x.%u", bus, dev, func) == 3);
}

int direct_close_ctx(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx)
        return 0;
    if (ctx->op_close) {
        if (mf->icmd.opened && icmd_close)
            icmd_close(mf);
        ctx->op_close(mf);
    }
    if (ctx->lockfile_fd >= 0)
        close(ctx->lockfile_fd);
    if (ctx->alt_lockfile_fd >= 0)
        close(ctx->alt_lockfile_fd);
    free(ctx);
    mf->direct_ctx = nullptr;
    return 0;
}

// The handle swaps its current node for the alternate one: descriptors, kinds, operations and
// lock files together, so that switching twice restores the handle.
int direct_switch_nodes(mfile *mf, int)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (mf->interface_kind == MDEV_PCICONF) {
        mf->dev_type = MDEV_PCICONF;
        mf->interface_kind = MDEV_PCI_MEM;
    } else if (mf->interface_kind == MDEV_PCI_MEM) {
        mf->dev_type = MDEV_PCI_MEM;
        mf->interface_kind = MDEV_PCICONF;
    } else {
        return 0;
    }
    std::swap(ctx->op_read4, ctx->alt_op_read4);
    std::swap(ctx->op_write4, ctx->alt_op_write4);
    std::swap(ctx->op_read4_block, ctx->alt_op_read4_block);
    std::swap(ctx->op_write4_block, ctx->alt_op_write4_block);
    std::swap(ctx->lockfile_fd, ctx->alt_lockfile_fd);
    std::swap(mf->fd, mf->conf_fd);
    return 0;
}

int node_roads(mfile *mf, int road, unsigned dom, unsigned bus, unsigned dev, unsigned func, const char *name)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_required = ctx->flush_pending = 0;
    ctx->ioctl_flush = 1;
    char cr[kPathMax], conf[kPathMax];
    snprintf(cr, sizeof cr, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtcr", mdev_node_dir, dom, bus, dev, func);
    snprintf(conf, sizeof conf, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtconf", mdev_node_dir, dom, bus, dev, func);
    if (road == PCI_ROAD_CR_NODE && (mf->fd = open(cr, O_RDWR | O_SYNC | O_CLOEXEC)) >= 0) {
        mf->dev_type = MDEV_PCI_MEM;
        ctx->op_read4 = node_read4_flush;
        ctx->op_write4 = node_write4_flush;
        ctx->op_read4_block = node_block_read;
        ctx->op_write4_block = node_block_write;
        ctx->op_close = node_close;
        uint32_t param = 0;
        if (ioctl(mf->fd, kReqNodeParam, &param) == 0) {
            mf->wa_addr = CR_WA_BASE_ADDR + 4 * param;
            int rc = direct_flush_init(mf);
            pci_direct_attach_info(mf, name, dom, bus, dev, func);
            if (rc != 0) {
                node_close(mf);
                if (errno == 0 || rc == 1)
                    errno = ENODEV;
                return -1;
            }
            if ((mf->conf_fd = open(conf, O_RDWR | O_SYNC | O_CLOEXEC)) < 0) {
                mf->conf_fd = -1;
                return -1;
            }
            mf->interface_kind = MDEV_PCICONF;
            ctx->alt_op_read4 = node_read4;
            ctx->alt_op_write4 = node_write4;
            ctx->alt_op_read4_block = direct_read4_words;
            ctx->alt_op_write4_block = direct_write4_words;
            return 0;
        }
        node_close(mf);
    }
    if ((mf->fd = open(conf, O_RDWR | O_SYNC | O_CLOEXEC)) < 0) {
        mf->fd = -1;
        return -1;
    }
    uint32_t params[10] = {};
    if (ioctl(mf->fd, kReqConfParams, params) != 0) {
        fprintf(stderr, "-E- Failed to get Device PARAMS!\n");
        return -1;
    }
    mf->vsec_supported = params[9];
    if (mf->vsec_supported) {
        mf->supported_spaces |= 0x10f;
        mf->address_space = 2;
    }
    mf->dev_type = MDEV_PCICONF;
    ctx->op_read4 = node_read4;
    ctx->op_write4 = node_write4;
    ctx->op_read4_block = node_block_read;
    ctx->op_write4_block = node_block_write;
    ctx->op_close = node_close;
    pci_direct_attach_info(mf, name, dom, bus, dev, func);
    return 0;
}

int inband_reg_access(mfile *mf, void *request)
{
    return mib_acces_reg_mad(mf, static_cast<uint8_t *>(request));
}

int mopen_pci_direct_inband(mfile *mf, const char *name)
{
    mf->dev_flags |= DEVF_INBAND;
    mf->dev_type = MDEV_INBAND;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->op_read4 = mdev_inband_ops.read4;
    ctx->op_write4 = mdev_inband_ops.write4;
    ctx->op_read4_block = mdev_inband_ops.read_block;
    ctx->op_write4_block = mdev_inband_ops.write_block;
    ctx->op_close = mdev_inband_ops.close;
    ctx->op_reg_access = inband_reg_access;
    const char *at = strstr(name, "ibdr-");
    if (!at)
        at = strstr(name, "iblid-");
    if (!at)
        at = strstr(name, "lid-");
    if (!at) {
        errno = EINVAL;
        return -1;
    }
    return mdev_inband_ops.open ? mdev_inband_ops.open(mf, at, 0, 0) : -1;
}

// The memory roads in order; 0 opened, 1 go on with configuration cycles, -1 failed.
int memory_roads(mfile *mf, unsigned dom, unsigned bus, unsigned dev, unsigned func, const char *conf,
                 int force)
{
    char path[kPathMax];
    snprintf(path, sizeof path, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/resource0", dom, bus, dev,
             func);
    int rc = pci_bar_map(mf, path, conf, 0, 0, force);
    if (rc != -1)
        return rc;
    uint64_t bar = 0;
    snprintf(path, sizeof path, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/resource", dom, bus, dev, func);
    if (pci_resource0_start(path, &bar) != 0) {
        if (dom != 0)
            return 1;
        bar = proc_bar0_address(bus, dev, func);
        if (bar == ~0ull)
            return 1;
    }
    snprintf(path, sizeof path, "/proc/bus/pci/%4.4x:%2.2x/%2.2x.%1.1x", dom, bus, dev, func);
    if ((rc = pci_bar_map(mf, path, conf, bar, 1, force)) != -1)
        return rc;
    if (dom == 0) {
        snprintf(path, sizeof path, "/proc/bus/pci/%2.2x/%2.2x.%1.1x", bus, dev, func);
        if ((rc = pci_bar_map(mf, path, conf, bar, 1, force)) != -1)
            return rc;
    }
    rc = pci_bar_map(mf, "/dev/mem", conf, bar, 0, force);
    return rc == 0 ? 0 : 1;
}

int config_roads(mfile *mf, unsigned dom, unsigned bus, unsigned dev, unsigned func, const char *conf,
                 int force)
{
    char path[kPathMax];
    if (pci_conf_open(mf, conf, force) == 0)
        return 0;
    snprintf(path, sizeof path, "/proc/bus/pci/%4.4x:%2.2x/%2.2x.%1.1x", dom, bus, dev, func);
    if (pci_conf_open(mf, path, force) == 0)
        return 0;
    if (dom != 0)
        return -1;
    snprintf(path, sizeof path, "/proc/bus/pci/%2.2x/%2.2x.%1.1x", bus, dev, func);
    return pci_conf_open(mf, path, force);
}

// The roads of one open after the handle exists; 0, or -1 with errno.
int open_roads(mfile *mf, const char *name, int force)
{
    int is_path = 0;
    unsigned dom = 0, bus = 0, dev = 0, func = 0;
    int road = pci_direct_name_kind(name, &is_path, &dom, &bus, &dev, &func);
    if (road == 0)
        return -1;
    if (road == PCI_ROAD_CR_NODE || road == PCI_ROAD_CONF_NODE)
        return node_roads(mf, road, dom, bus, dev, func, name);
    mf->dev_type = uint32_t(road);
    mf->dev_flags = DEVF_PCI_CR;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (road == PCI_ROAD_MEM || road == PCI_ROAD_CONF) {
        if (is_path && !pci_path_address(name, &dom, &bus, &dev, &func)) {
            errno = EINVAL;
            return -1;
        }
        char fn[32];
        snprintf(fn, sizeof fn, "%4.4x:%2.2x:%2.2x.%1.1x", dom, bus, dev, func);
        if (!pci_dev_supported(fn)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        int rc = pci_direct_attach_info(mf, name, dom, bus, dev, func);
        if (rc != 0) {
            if (rc == 1)
                errno = ENODEV;
            return -1;
        }
        // Only a function that is ours gets a lock file in the shared directory.
        ctx->lockfile_fd =
            direct_lockfile_open(dom, bus, dev, func, road == PCI_ROAD_CONF ? "config" : "mem");
    }
    char conf[kPathMax];
    snprintf(conf, sizeof conf, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/config", dom, bus, dev, func);
    if (is_path) {
        if (road == PCI_ROAD_CONF)
            return pci_conf_open(mf, name, force);
        if (road == PCI_ROAD_INBAND)
            return mopen_pci_direct_inband(mf, name);
        int rc = pci_bar_map(mf, name, nullptr, 0, 0, force);
        if (rc == 1)
            errno = ENODEV;  // the window does not reach the device
        return rc == 0 ? 0 : -1;
    }
    if (road == PCI_ROAD_MEM) {
        int rc = memory_roads(mf, dom, bus, dev, func, conf, force);
        if (rc == 0)
            return 0;
    }
    return config_roads(mf, dom, bus, dev, func, conf, force);
}

}  // namespace

int mdev_lockfile_dir_ready(void)
{
    char parent[kPathMax];
    snprintf(parent, sizeof parent, "%s", mdev_lockfile_dir);
    char *slash = strrchr(parent, '/');
    if (slash && slash != parent) {
        *slash = '\0';
        mkdir(parent, 0777);
    }
    mkdir(mdev_lockfile_dir, 0755);
    // The folder's path is known to every user: a symbolic link planted there or a folder of
    // another user could steer root's lock files anywhere. Other tools make it writable by all,
    // which the lock files' own checks make safe.
    struct stat st;
    if (lstat(mdev_lockfile_dir, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

int mdev_lockfile_open(const char *path, int access)
{
    // Non-blocking, so that a pipe planted at the name cannot hold the open.
    int fd = open(path, access | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0777);
    if (fd < 0)
        return -1;
    // In a folder others may write into, anything but root's own regular file is someone else's.
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : st.st_uid != 0 ? EPERM : 0;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int direct_lockfile_open(unsigned domain, unsigned bus, unsigned dev, unsigned func, const char *kind)
{
    char path[kPathMax], name[63];
    snprintf(name, sizeof name, "%04x:%02x:%02x.%x_%s", domain, bus, dev, func, kind);
    snprintf(path, sizeof path, "%s/%s", mdev_lockfile_dir, name);
    int fd = mdev_lockfile_dir_ready() == 0 ? mdev_lockfile_open(path, O_RDONLY) : -1;
    if (fd < 0)
        fprintf(stderr, "Warrning: Failed to create lockfile: %s (parallel access not supported)\n", path);
    return fd;
}

int pci_direct_name_kind(const char *name, int *is_path, unsigned *domain, unsigned *bus, unsigned *dev,
                         unsigned *func)
{
    *is_path = 0;
    *domain = *bus = *dev = *func = 0;
    size_t len = strlen(name);
    unsigned n;
    int preferred = 0, end = -1;
    // A PCI address form matches only when it takes the whole name.
    // A short form leaves the domain 0 even where a longer form's scan already set it.
#define FULL_SCAN(want, fmt, ...) \
    (end = -1, *domain = 0, sscanf(name, fmt, __VA_ARGS__, &end) == (want) && end > 0 && !name[end])
    if (len > 7 && str_ends_with(name, "/config")) {
        *is_path = 1;
        return PCI_ROAD_CONF;
    }
    if (len > 10 && str_ends_with(name, "/resource0")) {
        *is_path = 1;
        return PCI_ROAD_MEM;
    }
    if (strncmp(name, "/proc/bus/pci/", 14) == 0) {
        *is_path = 1;
        return PCI_ROAD_CONF;
    }
    if (sscanf(name, "lid-%x", &n) == 1 || sscanf(name, "ibdr-%x", &n) == 1 || strstr(name, "lid-") ||
        strstr(name, "ibdr-")) {
        *is_path = 1;
        return PCI_ROAD_INBAND;
    }
    if (sscanf(name, "qdhca%x", &n) == 1 || sscanf(name, "qvr4_%x", &n) == 1 ||
        sscanf(name, "qvr5_%x", &n) == 1) {
        if (!rdma_function(name, domain, bus, dev, func))
            return 0;
        preferred = sscanf(name, "qvr5_%x", &n) == 1;
    } else if (FULL_SCAN(4, "%x:%x:%x.%x%n", domain, bus, dev, func) ||
               FULL_SCAN(3, "%x:%x.%x%n", bus, dev, func)) {
        preferred = pci_config_preferred(*domain, *bus, *dev, *func);
    } else if (FULL_SCAN(4, "pciconf-%x:%x:%x.%x%n", domain, bus, dev, func) ||
               FULL_SCAN(3, "pciconf-%x:%x.%x%n", bus, dev, func)) {
        preferred = 1;
    } else {
        return fail_name(name);
    }
    if (*domain > 0xffff || *bus > 0xff || *dev > 0x1f || *func > 7)
        return fail_name(name);
    char node[kPathMax];
    snprintf(node, sizeof node, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtcr", mdev_node_dir, *domain, *bus, *dev,
             *func);
    if (exists(node))
        return PCI_ROAD_CR_NODE;
    snprintf(node, sizeof node, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtconf", mdev_node_dir, *domain, *bus, *dev,
             *func);
    if (exists(node))
        return PCI_ROAD_CONF_NODE;
    return preferred ? PCI_ROAD_CONF : PCI_ROAD_MEM;
#undef FULL_SCAN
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
        close_fd(mf->fd);
        errno = err;
        return -1;
    }
    void *map = mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_SHARED, mf->fd, off_t(offset));
    if (map == MAP_FAILED) {
        int err = errno;
        close_fd(mf->fd);
        errno = err;
        return -1;
    }
    mf->map = map;
    int rc = direct_flush_init(mf);
    if (rc != 0) {
        int err = errno;
        node_close(mf);
        errno = err;
        return rc;
    }
    if (conf_path) {
        mfile *conf = mopen_pci_direct(conf_path, force_flags);
        if (conf) {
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
            // What was taken over stays open with this handle.
            conf->fd = -1;
            cc->lockfile_fd = -1;
            cc->op_close = nullptr;
            mclose_pci_direct(conf);
        }
    }
    return 0;
}

int pci_resource0_start(const char *path, uint64_t *start)
{
    char line[256];
    unsigned long long s, e, f;
    if (sysfs_read_line(path, line, sizeof line) < 0)
        return -1;
    if (sscanf(line, "0x%llx 0x%llx 0x%llx", &s, &e, &f) != 3 || e != s + 0xfffff || s == ~0ull) {
        errno = ENOENT;
        return -1;
    }
    *start = s;
    return 0;
}

uint64_t proc_bar0_parse(const char *path, unsigned bus, unsigned dev, unsigned func)
{
    FILE *f = fopen(path, "re");
    errno = ENXIO;
    if (!f) {
        errno = ENXIO;
        return ~0ull;
    }
    uint64_t result = ~0ull;
    char line[kPathMax];
    while (fgets(line, sizeof line, f)) {
        unsigned slot, ids, irq;
        unsigned long long v[14] = {};
        int n = sscanf(line, "%x %x %x %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx %llx",
                       &slot, &ids, &irq, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                       &v[9], &v[10], &v[11], &v[12], &v[13]);
        if (n != 9 && n != 10 && n != 17) {
            int len = int(strcspn(line, "\n"));
            fprintf(stderr, "proc: parse error (read only %d items)\n", n);
            fprintf(stderr, "the offending line in /proc/bus/pci/devices is \"%.*s\"\n", len, line);
            break;
        }
        if ((slot & 0xff) != ((dev << 3) | func) || (slot >> 8) != bus)
            continue;
        if (n == 17 && v[7] == kWindow && v[8] == 0)
            result = (uint64_t(v[1]) << 32) + (v[0] & ~0xfffffull);
        break;
    }
    fclose(f);
    if (result == ~0ull)
        errno = ENXIO;
    return result;
}

uint64_t proc_bar0_address(unsigned bus, unsigned dev, unsigned func)
{
    return proc_bar0_parse("/proc/bus/pci/devices", bus, dev, func);
}

int direct_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx || !ctx->op_read4) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ctx->op_read4(mf, offset, value);
}

int direct_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx || !ctx->op_write4) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ctx->op_write4(mf, offset, value);
}

int direct_read4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx || !ctx->op_read4_block) {
        errno = EPERM;
        return -1;
    }
    return ctx->op_read4_block(mf, offset, data, bytes);
}

int direct_write4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx || !ctx->op_write4_block) {
        errno = EPERM;
        return -1;
    }
    return ctx->op_write4_block(mf, offset, data, bytes);
}

// As mread4_block_swapped and mwrite4_block_swapped: every whole word of the caller's buffer is
// reversed whatever the transfer did, and a write leaves it reversed.
int direct_read4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes)
{
    int rc = direct_read4_block(mf, offset, data, bytes);
    swap_words_in_place(data, bytes);
    return rc;
}

int direct_write4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes)
{
    swap_words_in_place(data, bytes);
    return direct_write4_block(mf, offset, data, bytes);
}

int direct_icmd_capable(mfile *mf)
{
    uint32_t word;
    if (direct_read4(mf, HW_ID_ADDR, &word) != 4)
        return 0;
    const dev_model *model = dev_model_of(word);
    return model && model->icmd == DEV_ICMD_NONE ? 0 : 1;
}

int direct_hcr_capable(mfile *mf)
{
    uint32_t word;
    if (direct_read4(mf, HW_ID_ADDR, &word) != 4)
        return 0;
    const dev_model *model = dev_model_of(word);
    if (!model || !model->tools_hcr)
        return 0;
    return tools_hcr_test(mf) == 0 ? 1 : 0;
}

int direct_max_reg_size(mfile *mf)
{
    if (direct_icmd_capable(mf))
        return DIRECT_MAX_REG_ICMD;
    return direct_hcr_capable(mf) ? DIRECT_MAX_REG_TOOLS_HCR : 0;
}

int direct_reg_access(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                      uint32_t w_size, int *reg_status)
{
    if (!mf || !data || !reg_status || size == 0)
        return ME_BAD_PARAMS;
    int max = direct_max_reg_size(mf);
    if (max == 0)
        return ME_REG_ACCESS_NOT_SUPPORTED;
    if (size > uint32_t(max))
        return ME_REG_ACCESS_REGISTER_TOO_LARGE;
    int rc = mreg_access_transport(mf, reg_id, method, data, size, r_size, w_size, reg_status);
    return rc != ME_OK ? rc : reg_status_to_me_status(uint32_t(*reg_status));
}

int direct_inband_reg_access(mfile *mf, void *request)
{
    pci_direct_ctx *ctx = mf ? direct_ctx_of(mf) : nullptr;
    if (!ctx || !request)
        return ME_BAD_PARAMS;
    if (mf->dev_type != MDEV_INBAND) {
        // The function's RDMA device is reached in-band instead: the handle moves to that road.
        const mdev_info *info = mf->dinfo;
        char **rdma =
            info ? sysfs_iface_names(info->domain, info->bus, info->device, info->function, 1) : nullptr;
        if (!rdma || !rdma[0]) {
            str_list_free(rdma);
            errno = ENODEV;
            return ME_REG_ACCESS_UNKNOWN_ERROR;
        }
        char name[128];
        snprintf(name, sizeof name, "ibdr-0,%.100s,1", rdma[0]);
        str_list_free(rdma);
        if (ctx->op_close)
            ctx->op_close(mf);
        char *renamed = strdup(name);
        if (renamed) {
            free(mf->dev_name);
            mf->dev_name = renamed;
        }
        if (!renamed || mopen_pci_direct_inband(mf, name) != 0) {
            ctx->op_close = nullptr;
            errno = ENODEV;
            return ME_REG_ACCESS_UNKNOWN_ERROR;
        }
    }
    return ctx->op_reg_access ? ctx->op_reg_access(mf, request) : ME_REG_ACCESS_NOT_SUPPORTED;
}

int direct_vpd_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    // The request belongs to the configuration node: a handle on its cr node switches over.
    bool on_cr = mf->dev_type != MDEV_PCICONF;
    if (on_cr)
        mswitch_pci_access(mf);
    uint32_t block[3] = {offset, 0, 0};
    int rc = ioctl(mf->fd, kReqVpdRead4, block);
    int err = errno;
    if (on_cr)
        mswitch_pci_access(mf);
    if (rc != 0) {
        errno = err;
        return -1;
    }
    *value = block[2];
    return 0;
}

int direct_open_test(const char *name)
{
    mfile *mf = mopen_pci_direct(name, 0);
    if (!mf)
        return 1;
    int rc = mf->dev_type == MDEV_PCI_MEM || mf->dev_type == MDEV_PCICONF ? 0 : 17;
    mclose_pci_direct(mf);
    return rc;
}

int direct_swreset(mfile *mf)
{
    if (mf->dev_type == MDEV_INBAND && mdev_inband_ops.swreset)
        return mdev_inband_ops.swreset(mf);
    errno = EPERM;
    return -1;
}

int mswitch_pci_access(mfile *mf)
{
    return mf && mf->switch_access ? mf->switch_access(mf, 0) : 0;
}

int mget_dma_page(mfile *, uint64_t *)
{
    errno = EOPNOTSUPP;
    return -1;
}

mfile *mopen_pci_direct(const char *name, int force_flags)
{
    if (geteuid() != 0) {
        errno = EACCES;
        return nullptr;
    }
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    auto *mf = static_cast<mfile *>(calloc(1, sizeof(mfile)));
    auto *ctx = static_cast<pci_direct_ctx *>(calloc(1, sizeof(pci_direct_ctx)));
    char *copy = strdup(name);
    if (!mf || !ctx || !copy) {
        free(mf);
        free(ctx);
        free(copy);
        errno = ENOMEM;
        return nullptr;
    }
    // Descriptors say "none" with -1: 0 is a descriptor like any other.
    ctx->lockfile_fd = ctx->alt_lockfile_fd = -1;
    mf->direct_ctx = ctx;
    mf->dev_name = copy;
    mf->fd = mf->conf_fd = mf->remote_socket = mf->lock_fd = -1;
    mf->address_space = 2;
    mf->switch_access = direct_switch_nodes;
    mf->backend = &mdev_pci_direct_ops;
    errno = 0;
    if (open_roads(mf, name, force_flags) != 0) {
        int err = errno ? errno : ENODEV;
        mclose_pci_direct(mf);
        errno = err;
        return nullptr;
    }
    return mf;
}

// A direct handle's device record: both name lists, then the record.
static void pci_direct_free_info(mfile *mf)
{
    mdev_free_info(mf);
}

int mclose_pci_direct(mfile *mf)
{
    if (!mf)
        return 0;
    int err = errno;
    direct_close_ctx(mf);
    free(mf->dev_name);
    pci_direct_free_info(mf);
    free(mf);
    errno = err;
    return 0;
}

// The driver handles' access switch: what it does is the kind's (a remote handle asks its
// server, a memory node trades places with its configuration twin).
int mswitch_pci_access_drv(mfile *mf, int)
{
    if (!mf)
        return 0;
    const mdev_backend *be = mdev_backend_of(mf);
    return be->access_switch ? be->access_switch(mf) : 0;
}

namespace
{

// A direct handle's row: everything goes through the operations its road installed.
int direct_row_close(mfile *mf)
{
    int rc = direct_close_ctx(mf);
    free(mf->dev_name);
    mf->dev_name = nullptr;
    return rc;
}

// The roads reached as a PCI function (memory window, nodes, configuration file) carry the
// device's own I2C masters; the in-band road has no bus here.
int direct_i2c_transfer(mfile *mf, int read, uint8_t secondary, uint32_t offset, uint8_t *data, int len)
{
    if (mf->dev_type == MDEV_INBAND) {
        errno = EPERM;
        return -1;
    }
    return mdev_i2c_master_transfer(mf, read, secondary, offset, data, len);
}

int direct_i2c_scan(mfile *mf, uint8_t *found)
{
    if (mf->dev_type == MDEV_INBAND) {
        errno = ENOSYS;
        return -1;
    }
    return mdev_i2c_scan_pci(mf, found);
}

}  // namespace

const mdev_backend mdev_pci_direct_ops = {
    .name = "pci_direct",
    .kind = 0,
    .close = direct_row_close,
    .read4 = direct_read4,
    .write4 = direct_write4,
    .read_block = direct_read4_block,
    .write_block = direct_write4_block,
    .chunk = 4,
    .flags = MDEV_BE_WHOLE_BLOCKS,
    .i2c_transfer = direct_i2c_transfer,
    .i2c_scan = direct_i2c_scan,
};

// Direct PCI handles: the open (the road a name takes: the kernel nodes, the window on BAR0, the
// configuration-space file or in-band), the handle's operations through its road, its register
// access, the access switch and the close. The roads live in mdev_pci_node.cpp,
// mdev_pci_window.cpp (BAR0's address in mdev_pci_bar0.cpp) and mdev_pci_vsec.cpp, the lock files
// in mdev_lockfile.cpp, the sysfs reader in mdev_pci_sysfs.cpp.
#include "device_access/mdev_pci_direct.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mib_inband.h"
#include "device_access/mreg_access.h"
#include "device_access/tools_hcr.h"
#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

// Opens a PCI function by name and routes every later operation through function pointers kept in
// the handle's pci_direct_ctx. mopen_pci_direct builds the handle, pci_direct_name_kind chooses a
// road, and the road's opener installs the operations that direct_read4 and its siblings call.
// Register access sits on top, sized by what the device's identity word allows, and can move a
// handle to the in-band road. Access switching swaps the current and alternate operations, and
// closing releases the road before the context that holds its pointers.
const char *mdev_node_dir = "/dev";

namespace
{

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Returns 0 so callers can pass it straight on: to rdma_function it means failure, and to
// pci_direct_name_kind it means no road.
int fail_name(const char *name)
{
    fprintf(stderr, "Unable to parse device name %s\n", name);
    errno = EINVAL;
    return 0;
}

// The function of an RDMA device name ("qdhca0", "qvr5_1" ...) by its sysfs link.
int rdma_function(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func)
{
    char path[DIRECT_PATH_MAX], target[DIRECT_PATH_MAX];
    int n = snprintf(path, sizeof path, "/sys/class/infiniband/%s/device", name);
    if (n < 0 || n >= int(sizeof path)) {
        fprintf(stderr, "Unable to print device name %s\n", name);
        return fail_name(name);
    }
    // readlink writes no terminator, so one byte is held back for the one stored below.
    ssize_t len = readlink(path, target, sizeof target - 1);
    if (len < 0) {
        perror("read link");
        fprintf(stderr, "Unable to read link %s\n", path);
        return 0;
    }
    target[len] = '\0';
    const char *last = strrchr(target, '/');
    // The last component of the link is the PCI address: "../../0000:03:00.0" is scanned from
    // "0000:03:00.0".
    last = last ? last + 1 : target;
    if (sscanf(last, "%x:%x:%x.%x", domain, bus, dev, func) != 4)
        return fail_name(name);
    return 1;
}

// Takes the address out of a sysfs or /proc path. For "/proc/bus/pci/03/00.0" the form with a
// domain first stores 3 in the domain before failing, so the domain is zeroed again ahead of the
// short form.
bool pci_path_address(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func)
{
    *domain = 0;
    return sscanf(name, "/sys/bus/pci/devices/%4x:%2x:%2x.%u/resource0", domain, bus, dev, func) == 4 ||
           sscanf(name, "/sys/bus/pci/devices/%4x:%2x:%2x.%u/config", domain, bus, dev, func) == 4 ||
           sscanf(name, "/proc/bus/pci/%4x:%2x/%2x.%u", domain, bus, dev, func) == 4 ||
           (*domain = 0, sscanf(name, "/proc/bus/pci/%2x/%2x.%u", bus, dev, func) == 3);
}

// Releases what the road and the lock files hold, then the context, but not mf. Clearing
// direct_ctx makes a second call do nothing.
int direct_close_ctx(mfile *mf)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (!ctx)
        return 0;
    // The command interface is closed first, while the road's operations can still reach the
    // device. A handle whose road never installed op_close skips both steps.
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
    // interface_kind names the kind the handle will change to, so it is exchanged with the current
    // kind. Any other value means there is no alternate node, and the handle stays as it is.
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

int inband_reg_access(mfile *mf, void *request)
{
    return mib_acces_reg_mad(mf, static_cast<uint8_t *>(request));
}

// Installs the in-band backend's operations in the context and opens it with the part of the name
// that starts at the address. Callers must have closed the earlier road, because its op_close is
// overwritten here.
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
    // "iblid-" is looked for before "lid-", which it contains; the other order would cut off its
    // first two letters.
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
    char path[DIRECT_PATH_MAX];
    snprintf(path, sizeof path, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/resource0", dom, bus, dev,
             func);
    // Only -1 moves on to the next road here. Both 0 and 1 end the sequence, since 1 already sends
    // the caller to configuration cycles.
    int rc = pci_bar_map(mf, path, conf, 0, 0, force);
    if (rc != -1)
        return rc;
    uint64_t bar = 0;
    snprintf(path, sizeof path, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/resource", dom, bus, dev, func);
    // The remaining roads need BAR0's address. The fallback lookup in /proc matches bus, device
    // and function without a domain, so it is trusted only for domain 0.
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
    // The shorter /proc path carries no domain, so it can name this function only in domain 0.
    if (dom == 0) {
        snprintf(path, sizeof path, "/proc/bus/pci/%2.2x/%2.2x.%1.1x", bus, dev, func);
        if ((rc = pci_bar_map(mf, path, conf, bar, 1, force)) != -1)
            return rc;
    }
    // This is the last memory road, so any failure becomes 1 and open_roads goes on to
    // configuration space.
    rc = pci_bar_map(mf, "/dev/mem", conf, bar, 0, force);
    return rc == 0 ? 0 : 1;
}

// Tries the sysfs file, then the /proc path with a domain, then the one without. The last is
// limited to domain 0, where leaving the domain out cannot select another function.
int config_roads(mfile *mf, unsigned dom, unsigned bus, unsigned dev, unsigned func, const char *conf,
                 int force)
{
    char path[DIRECT_PATH_MAX];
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
    // Kernel nodes take over the rest of the open, so the support check, device record and lock
    // file below apply to the other roads only.
    if (road == PCI_ROAD_CR_NODE || road == PCI_ROAD_CONF_NODE)
        return direct_node_roads(mf, road, dom, bus, dev, func, name);
    mf->dev_type = uint32_t(road);
    mf->dev_flags = DEVF_PCI_CR;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (road == PCI_ROAD_MEM || road == PCI_ROAD_CONF) {
        // pci_direct_name_kind leaves the address at zero for path names, so it has to be read
        // from the path before the checks that need it.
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
        // A result of 1 gets ENODEV here; for other failures errno is left as it stands.
        if (rc != 0) {
            if (rc == 1)
                errno = ENODEV;
            return -1;
        }
        // Only a function that is ours gets a lock file in the shared directory.
        ctx->lockfile_fd =
            direct_lockfile_open(dom, bus, dev, func, road == PCI_ROAD_CONF ? "config" : "mem");
    }
    char conf[DIRECT_PATH_MAX];
    snprintf(conf, sizeof conf, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/config", dom, bus, dev, func);
    // A path names one exact file, so it is used alone, without falling back to the other roads.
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
    // Any failure of the memory roads falls through to configuration space, so a plain address can
    // open that way even when memory access was the first choice.
    if (road == PCI_ROAD_MEM) {
        int rc = memory_roads(mf, dom, bus, dev, func, conf, force);
        if (rc == 0)
            return 0;
    }
    return config_roads(mf, dom, bus, dev, func, conf, force);
}

}  // namespace

// Returns 0 when the handle is ready, with or without a flush, 1 when the identity word reads as a
// failed access, and -1 with errno on an error. It needs op_read4 installed and dev_type set
// beforehand.
int direct_flush_init(mfile *mf)
{
    // The identity word of a device that never needs the flush.
    constexpr uint32_t kNoFlush = 0xbad0cafe;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    uint32_t word = 0;
    // Cleared so that a short read that sets no errno can be told apart and reported as EIO.
    errno = 0;
    if (ctx->op_read4(mf, HW_ID_ADDR, &word) != 4) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    if (word == CR_BAD_ACCESS || word == 0xffffffff)
        return 1;
    // Only the exact value "0" turns the flush off; an unset variable or any other text leaves the
    // decision to the device model.
    const char *env = getenv("HALVOR_FLUSH");
    if (word == kNoFlush || (env && strcmp(env, "0") == 0))
        return 0;
    // The workaround applies only to writes through the memory window, so a handle of another type
    // returns here.
    if (!dev_model_needs_write_wa(word) || mf->dev_type != MDEV_PCI_MEM)
        return 0;
    ctx->flush_required = 1;
    return (ctx->ioctl_flush ? direct_flush_node(mf) : direct_flush_mapped(mf)) == 0 ? 0 : -1;
}

// Returns the road for a name, or 0 with a message when it cannot be resolved. Path and in-band
// forms are recognised first and leave the address zero. The other forms must yield an address,
// which is then checked for kernel nodes.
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
    // The length test demands something before the suffix: "/config" itself has 7 characters and
    // is not accepted by this branch.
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
    // These names carry no PCI address, so it comes from sysfs. Of the three kinds, only "qvr5_"
    // prefers configuration space.
    if (sscanf(name, "qdhca%x", &n) == 1 || sscanf(name, "qvr4_%x", &n) == 1 ||
        sscanf(name, "qvr5_%x", &n) == 1) {
        if (!rdma_function(name, domain, bus, dev, func))
            return 0;
        preferred = sscanf(name, "qvr5_%x", &n) == 1;
    } else if (FULL_SCAN(4, "%x:%x:%x.%x%n", domain, bus, dev, func) ||
               FULL_SCAN(3, "%x:%x.%x%n", bus, dev, func)) {
        // For "03:00.1" the long scan stores 3 as the domain and fails; the short one resets the
        // domain to 0 and reads bus 3, device 0, function 1.
        preferred = pci_config_preferred(*domain, *bus, *dev, *func);
    } else if (FULL_SCAN(4, "pciconf-%x:%x:%x.%x%n", domain, bus, dev, func) ||
               FULL_SCAN(3, "pciconf-%x:%x.%x%n", bus, dev, func)) {
        preferred = 1;
    } else {
        return fail_name(name);
    }
    // The limits are the field widths of a PCI address: 16 bits of domain, 8 of bus, 5 of device
    // and 3 of function.
    if (*domain > 0xffff || *bus > 0xff || *dev > 0x1f || *func > 7)
        return fail_name(name);
    // An existing kernel node wins over the preferred road, and the _kvtcr node is tested before
    // _kvtconf.
    char node[DIRECT_PATH_MAX];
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

// Returns what the road's operation returns, which is 4 for a full word. A handle without a
// context or this operation gets EOPNOTSUPP.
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
    // A missing block operation reports EPERM, unlike the word calls, which report EOPNOTSUPP.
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

// A device whose model is unknown counts as capable; only a failed read or a model marked
// DEV_ICMD_NONE gives 0.
int direct_icmd_capable(mfile *mf)
{
    uint32_t word;
    if (direct_read4(mf, HW_ID_ADDR, &word) != 4)
        return 0;
    const dev_model *model = dev_model_of(word);
    return model && model->icmd == DEV_ICMD_NONE ? 0 : 1;
}

// Unlike the ICMD check, an unknown model counts as not capable, and a model that has the
// interface must also pass a live test.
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

// ICMD is asked first, so the tools HCR is probed only when ICMD is ruled out. Zero means that
// neither way is available.
int direct_max_reg_size(mfile *mf)
{
    if (direct_icmd_capable(mf))
        return DIRECT_MAX_REG_ICMD;
    return direct_hcr_capable(mf) ? DIRECT_MAX_REG_TOOLS_HCR : 0;
}

// Checks arguments, then support, then size, before the transport is used. The transport's own
// error takes precedence; the register's status is translated only after ME_OK.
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

// Sends the request in-band. A handle on another road is first moved there for good: later calls
// find dev_type already MDEV_INBAND and skip the move.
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
        // The precision of 100 keeps the name within the buffer: 7 characters before it, 2 after
        // it and the terminator make at most 110. The copy must be made before the list is freed.
        snprintf(name, sizeof name, "ibdr-0,%.100s,1", rdma[0]);
        str_list_free(rdma);
        // The old road is closed now because opening the in-band road replaces op_close and the
        // other pointers.
        if (ctx->op_close)
            ctx->op_close(mf);
        char *renamed = strdup(name);
        if (renamed) {
            free(mf->dev_name);
            mf->dev_name = renamed;
        }
        if (!renamed || mopen_pci_direct_inband(mf, name) != 0) {
            // The old road is already closed, so clearing the pointer keeps direct_close_ctx from
            // calling a close operation again.
            ctx->op_close = nullptr;
            errno = ENODEV;
            return ME_REG_ACCESS_UNKNOWN_ERROR;
        }
    }
    return ctx->op_reg_access ? ctx->op_reg_access(mf, request) : ME_REG_ACCESS_NOT_SUPPORTED;
}

// Returns 0 when the name opens as a memory or configuration handle, 1 when it does not open, and
// 17 when it opens as another type, such as in-band. The handle is closed again in either open
// case.
int direct_open_test(const char *name)
{
    mfile *mf = mopen_pci_direct(name, 0);
    if (!mf)
        return 1;
    int rc = mf->dev_type == MDEV_PCI_MEM || mf->dev_type == MDEV_PCICONF ? 0 : 17;
    mclose_pci_direct(mf);
    return rc;
}

// Only an in-band handle has a reset here, and only if its backend provides one; all others get
// EPERM.
int direct_swreset(mfile *mf)
{
    if (mf->dev_type == MDEV_INBAND && mdev_inband_ops.swreset)
        return mdev_inband_ops.swreset(mf);
    errno = EPERM;
    return -1;
}

// Calls the switch stored in the handle, which mopen_pci_direct sets to direct_switch_nodes. A
// null handle, or one without a switch, counts as success.
int mswitch_pci_access(mfile *mf)
{
    return mf && mf->switch_access ? mf->switch_access(mf, 0) : 0;
}

int mget_dma_page(mfile *, uint64_t *)
{
    errno = EOPNOTSUPP;
    return -1;
}

// Returns a handle to be released with mclose_pci_direct, or null with errno set. It requires
// effective root.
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
    // Any of the three allocations may have failed; free accepts null, so one path covers every
    // combination.
    if (!mf || !ctx || !copy) {
        free(mf);
        free(ctx);
        free(copy);
        errno = ENOMEM;
        return nullptr;
    }
    // Descriptors say "none" with -1: 0 is a descriptor like any other.
    ctx->lockfile_fd = ctx->alt_lockfile_fd = -1;
    // From here the handle owns the context and the name copy, so a later failure needs only
    // mclose_pci_direct.
    mf->direct_ctx = ctx;
    mf->dev_name = copy;
    mf->fd = mf->conf_fd = mf->remote_socket = mf->lock_fd = -1;
    mf->address_space = 2;
    mf->switch_access = direct_switch_nodes;
    mf->backend = &mdev_pci_direct_ops;
    // Cleared so that a road failing without an errno is reported as ENODEV, not as some stale
    // error.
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
    // Saved and restored around the cleanup, so closing a handle does not hide the error its
    // caller is about to report.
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
    // The mdev_pci_direct_ops row sets no access_switch, so for that row this returns 0 without
    // switching.
    return be->access_switch ? be->access_switch(mf) : 0;
}

namespace
{

// A direct handle's row: everything goes through the operations its road installed.
int direct_row_close(mfile *mf)
{
    // Frees the context and the name but leaves mf and its device record alone, unlike
    // mclose_pci_direct. The name pointer is cleared so that it cannot be freed twice.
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
    // The scan refuses the in-band road with ENOSYS, where a transfer reports EPERM.
    if (mf->dev_type == MDEV_INBAND) {
        errno = ENOSYS;
        return -1;
    }
    return mdev_i2c_scan_pci(mf, found);
}

}  // namespace

// The row has no open operation, because mopen_pci_direct builds these handles itself and points
// them here.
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

// Opening a device by name: the name grammar, the driver node open, and the hand-over of the
// special forms to their back-ends.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "device_access/nkvt.h"

const char *mdev_cables_dir = MDEV_CABLES_DIR_DEFAULT;

namespace
{

constexpr size_t kNameMax = 512;
constexpr uint32_t kOpenMask = 0xffee3ffe;

enum name_form { FORM_NONE, FORM_PCI, FORM_RDMA, FORM_NET };

// What one open works on; the handle gets only what the grammar decides.
struct open_ctx {
    char name[kNameMax];  // working name
    char node[kNameMax];  // the text given to the driver's open
    int form;
    unsigned domain, bus, dev, func;
    char ifname[kNameMax];
    int is_chip;
    int chip_n, chip_m;
    int cable_port;
};

// Local kinds, chosen by the first entry whose text the working name holds.
const struct {
    const char *text;
    const mdev_backend *row;
} local_kinds[] = {
    {"livefish", &mdev_livefish_ops}, {"pciconf", &mdev_pciconf_ops}, {"pci", &mdev_pci_mem_ops},
    {"Pqdusb", &mdev_pciconf_gw_ops}, {"qdusb", &mdev_usb_i2c_ops},   {"lpc", &mdev_lpc_ops},
    {"mif", &mdev_mif_ops},           {"dev-i2c", &mdev_dev_i2c_ops}, {"ppc", &mdev_ppc_ops},
};

// Releases the record and what it owns, but no descriptor: for failures before the node open.
void release(mfile *mf)
{
    mdev_free_info(mf);
    free(mf->io_regions);
    mdev_free_handle(&mf);
}

mfile *fail(mfile *mf, int err)
{
    release(mf);
    errno = err;
    return nullptr;
}

void parse_forms(open_ctx &c)
{
    if (mdev_parse_pci_name(c.name, &c.domain, &c.bus, &c.dev, &c.func) == 0)
        c.form = FORM_PCI;
    else if (mdev_parse_rdma_name(c.name, c.ifname, sizeof c.ifname) == 0)
        c.form = FORM_RDMA;
    else if (mdev_parse_net_name(c.name, c.ifname, sizeof c.ifname) == 0)
        c.form = FORM_NET;
}

void parse_chip(open_ctx &c)
{
    const char *lx = strstr(c.name, "_lx");
    if (lx) {
        c.is_chip = 1;
        c.chip_n = atoi(lx + 3);
        const char *us = strchr(lx + 3, '_');
        c.chip_m = us ? atoi(us + 1) : 0;
    }
    if (strstr(c.name, "qdusb") && !strstr(c.name, "NONE"))
        snprintf(c.node, sizeof c.node, "NONE/%.506s", c.name);
}

// A cable name needs its entry in the cable directory; the node is the device before "_cable".
int parse_cable(mfile *mf, open_ctx &c)
{
    char *cable = strstr(c.name, "_cable");
    if (!cable)
        return 0;
    char path[2 * kNameMax];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", mdev_cables_dir, c.name);
    if (stat(path, &st) != 0)
        return EINVAL;
    snprintf(c.node, sizeof c.node, "%.*s", int(cable - c.name), c.name);
    mf->is_cable = 1;
    c.cable_port = strncmp(cable, "_cable_", 7) == 0 ? atoi(cable + 7) : 0;
    return 0;
}

bool has_name(char **names, const char *name)
{
    for (char **n = names; n && *n; n++)
        if (strcmp(*n, name) == 0)
            return true;
    return false;
}

// PCI, RDMA and network forms become the node name of their device-list record.
int resolve_form(open_ctx &c, const mdev_info *list, int count)
{
    for (int i = 0; i < count; i++) {
        const mdev_info &r = list[i];
        if (r.kind != DEVF_PCI_CR)
            continue;
        bool match = c.form == FORM_PCI    ? (r.domain == c.domain && r.bus == c.bus && r.device == c.dev &&
                                           r.function == c.func)
                     : c.form == FORM_RDMA ? has_name(r.rdma_names, c.ifname)
                                           : has_name(r.net_names, c.ifname);
        if (!match)
            continue;
        const char *resolved = r.name;
        if (c.form == FORM_PCI && strncmp(c.name, "pciconf-", 8) == 0)
            resolved = r.conf_name;
        else if (c.form == FORM_PCI && strncmp(c.name, "pcicr-", 6) == 0)
            resolved = r.cr_name;
        if (!resolved[0])
            return ENOENT;
        snprintf(c.name, sizeof c.name, "%s", resolved);
        snprintf(c.node, sizeof c.node, "%s", resolved);
        return 0;
    }
    return ENOENT;
}

void set_local(mfile *mf, int mode)
{
    mf->i2c_addr_width = uint32_t(mode);
    if (!mf->is_gearbox && !mf->is_manager)
        mf->i2c_secondary = mode == I2C_ADDR_4_BYTES ? 0x48 : 0x5a;
    const char *slv = getenv("VDRA_I2C_SLV");
    if (slv) {
        char *end = nullptr;
        unsigned long v = strtoul(slv, &end, 16);
        if (*end != '\0')
            fprintf(stderr, "Failed to parse env var %s (%s). Ignoring\n", "VDRA_I2C_SLV", slv);
        else
            mf->i2c_secondary = uint8_t(v);
    }
    mf->local_device = 1;
}

// The BAR gateway's lock file, shared by path with other tools. Opened by us, not through the
// driver, without following links and only when it is root's own regular file.
int create_lock(mfile *mf, const char *name)
{
    const char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (mkdir("/tmp", 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "create_lock: Failed to create tmp directory");
        return -1;
    }
    if (mdev_lockfile_dir_ready() != 0) {
        fprintf(stderr, "create_lock: Failed to create lock file dir: %s", mdev_lockfile_dir);
        return -1;
    }
    char path[255];  // other tools cut the path at the same length
    if (snprintf(path, sizeof path, "%s/%s_%s", mdev_lockfile_dir, base, "mem") < 0)
        return -1;
    int fd = mdev_lockfile_open(path, O_RDWR);
    if (fd < 0) {
        int err = errno;
        fprintf(stderr, "create_lock: Failed to create lockfile: %s  errno %d\n", path, err);
        errno = err;
        return -1;
    }
    mf->lock_fd = fd;
    return 0;
}

// Picks the local kind's row; null when the name names none.
const mdev_backend *choose_row(mfile *mf, open_ctx &c)
{
    const mdev_backend *row = nullptr;
    const char *text = nullptr;
    for (const auto &k : local_kinds)
        if (strstr(c.name, k.text)) {
            row = k.row;
            text = k.text;
            break;
        }
    if (row == &mdev_pciconf_ops) {
        if (str_ends_with(c.name, "_fpga")) {
            row = &mdev_fpga_ops;
            if (str_ends_with(c.node, "_fpga"))
                c.node[strlen(c.node) - 5] = '\0';
        } else if (str_ends_with(c.name, "_fpga_i2c") || str_ends_with(c.name, "_fpga_rdma")) {
            row = &mdev_fpga_drv_ops;
        }
    }
    if (text && strcmp(text, "Pqdusb") == 0)
        mf->use_gateway = 1;
    return row;
}

// Opens the node and its configuration twin; errno set on failure.
bool open_node(mfile *mf, const open_ctx &c)
{
    int fd = nkvt_open(c.node, O_RDWR | O_SYNC);
    if (fd < 0)
        return false;
    mf->fd = fd;
    mf->conf_fd = -1;
    char conf[kNameMax];
    if (mf->interface_kind == MDEV_PCICONF &&
        str_replace_first(c.node, conf, sizeof conf, "_cr", "conf") == 0) {
        int cfd = nkvt_open(conf, O_RDWR | O_SYNC);
        mf->conf_fd = cfd < 0 ? -1 : cfd;
    }
    mf->driver_access = 1;
    return true;
}

// The kind's own set-up after the node open; null when the open failed (handle released).
mfile *finish_kind(mfile *mf, const open_ctx &c)
{
    const mdev_backend *be = mf->backend;
    if (!be->open || be->open(mf, c.name, 0, 0) == 0)
        return mf;
    int err = errno;
    mclose(mf);
    errno = err;
    return nullptr;
}

// Loads the cable plug-in and opens the cable and then the chip behind it.
mfile *plugin_stage(mfile *mf, const open_ctx &c)
{
    bool ok = mdev_cable_load(mf, 0) == 0 || mdev_cable_load(mf, 1) == 0;
    if (ok && mf->is_cable)
        ok = mdev_cable_ops.open(mf, c.name, c.cable_port, -1) == 0;
    if (ok && c.is_chip && mdev_cable_ops.open(mf, c.name, c.chip_n, c.chip_m) != 0) {
        printf("failed to call qcables_chip_open\n");
        ok = false;
    }
    if (ok)
        return mf;
    int err = errno;
    mclose(mf);
    errno = err;
    return nullptr;
}

const char *inband_text(const char *node, int *init)
{
    const char *forms[] = {"iblid-", "ibdr-", "lid-"};
    for (const char *f : forms)
        if (const char *at = strstr(node, f)) {
            *init = 1;
            return at;
        }
    *init = 0;
    return strstr(node, "lid_noinit-");
}

// The device list decides PCI, RDMA and network forms and the handle's device record.
int resolve_with_list(mfile *mf, open_ctx &c)
{
    int count = 0;
    mdev_info *list = get_ib_net_devs(0xffffff, &count, 1);
    if (!list)
        count = 0;
    int err = c.form != FORM_NONE ? resolve_form(c, list, count) : 0;
    if (err == 0) {
        mf->dev_flags = mdev_flags_from_name(c.name);
        if (mdev_attach_info(mf, c.name, list, count) != 0)
            err = ENOENT;
    }
    mdevices_info_free(list, count);
    return err;
}

// The handle's kind is its row's, chosen once here.
void take_row(mfile *mf, const mdev_backend *row)
{
    mf->backend = row;
    mf->dev_type = row->kind;
}

// Everything after the device list: remote, in-band, switch driver and the local kinds.
mfile *open_by_kind(mfile *mf, open_ctx &c, int mode)
{
    if (strchr(c.name, ':') && !strstr(c.name, "_fpga")) {
        mf->use_gateway = 0;
        take_row(mf, &mdev_remote_ops);
        mf->remote_mode = strstr(c.name, "uboot") ? 1 : 0;
        if (mf->backend->open(mf, c.name, mode, 0) == 0)
            return mf;
        return fail(mf, errno);
    }
    mf->remote_socket = -1;
    int init;
    if (const char *ib = inband_text(c.node, &init)) {
        take_row(mf, &mdev_inband_ops);
        if (mf->backend->open(mf, ib, init, 0) != 0)
            return fail(mf, errno);
    } else if (const char *sw = strstr(c.name, "qrvnsw-")) {
        take_row(mf, &mdev_swdrv_ops);
        mf->backend->open(mf, sw, 0, 0);
        return fail(mf, ENOSYS);
    } else {
        set_local(mf, mode);
        const mdev_backend *row = choose_row(mf, c);
        if (!row)
            return fail(mf, ENOENT);
        if (row == &mdev_pci_mem_ops) {
            mf->interface_kind = MDEV_PCICONF;
            int gw = mdev_read_bar_gw_offset(c.name);
            if (gw >= 0) {
                row = &mdev_pci_bar_gw_ops;
                mf->bar_gw_offset = gw;
                if (create_lock(mf, c.name) != 0)
                    return fail(mf, errno);
            }
        }
        take_row(mf, row);
        if (row == &mdev_fpga_drv_ops) {
            char target[kNameMax];
            ssize_t n = readlink(c.node, target, sizeof target - 1);
            if (n < 0)
                return fail(mf, errno);
            target[n] = '\0';
            memcpy(c.node, target, size_t(n) + 1);
        }
        if (!open_node(mf, c)) {
            int err = errno;
            if (mf->lock_fd >= 0)
                close(mf->lock_fd);
            return fail(mf, err);
        }
        if (!(mf = finish_kind(mf, c)))
            return nullptr;
    }
    return mf->is_cable || c.is_chip ? plugin_stage(mf, c) : mf;
}

// Whether a listed node name names the device: the name itself, or the node's path, whose last
// component is the node name (the driver decides which paths it opens).
bool names_node(const char *listed, const char *name)
{
    if (strcmp(listed, name) == 0)
        return true;
    const char *base = strrchr(name, '/');
    return base && listed[0] && !strchr(listed, '/') && strcmp(listed, base + 1) == 0;
}

}  // namespace

int mdev_attach_info(mfile *mf, const char *name, const mdev_info *list, int count)
{
    if ((mf->dev_flags & DEVF_PCI_CR) && !(mf->dev_flags & DEVF_LIVEFISH)) {
        for (int i = 0; i < count; i++) {
            const mdev_info &r = list[i];
            bool match = r.kind == DEVF_PCI_CR ? names_node(r.conf_name, name) || names_node(r.cr_name, name)
                                               : names_node(r.name, name);
            if (!match)
                continue;
            mf->dinfo = static_cast<mdev_info *>(calloc(1, sizeof(mdev_info)));
            if (!mf->dinfo || mdev_info_copy(mf->dinfo, &r) != 0) {
                mdev_free_info(mf);
                return 1;
            }
            snprintf(mf->dinfo->name, sizeof mf->dinfo->name, "%s", name);
            return 0;
        }
        return 1;
    }
    if (mf->dev_flags & (DEVF_I2C | DEVF_SWITCH_DRV | DEVF_CABLE | DEVF_LIVEFISH | DEVF_CABLE_CHIP)) {
        mf->dinfo = static_cast<mdev_info *>(calloc(1, sizeof(mdev_info)));
        if (!mf->dinfo)
            return 1;
        snprintf(mf->dinfo->name, sizeof mf->dinfo->name, "%s", name);
    }
    return 0;
}

mfile *mopen_ext(const char *name, int i2c_addr_width)
{
    if (getuid() != 0) {
        errno = EACCES;
        return nullptr;
    }
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    // The working buffers hold 511 characters; a longer name is refused, never cut.
    if (strlen(name) >= kNameMax) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    mfile *mf = static_cast<mfile *>(calloc(1, sizeof(mfile)));
    auto *c = static_cast<open_ctx *>(calloc(1, sizeof(open_ctx)));
    if (!mf || !c) {
        free(mf);
        free(c);
        errno = ENOMEM;
        return nullptr;
    }
    mf->address_space = 2;
    mf->bar_gw_offset = -1;
    mf->lock_fd = -1;  // no lock; 0 is a descriptor like any other
    mf->conf_fd = -1;
    snprintf(c->name, sizeof c->name, "%s", name);
    parse_forms(*c);
    if (strstr(c->name, "_gbox"))
        mdev_parse_gearbox_name(mf, c->name);
    snprintf(c->node, sizeof c->node, "%s", c->name);
    parse_chip(*c);
    int err = parse_cable(mf, *c);
    if (err == 0) {
        mf->switch_access = mswitch_pci_access_drv;
        err = resolve_with_list(mf, *c);
    }
    mfile *res = err ? fail(mf, err) : open_by_kind(mf, *c, i2c_addr_width);
    err = errno;
    free(c);
    errno = err;
    return res;
}

mfile *mopen_type_mask(const char *name, uint32_t kind_mask)
{
    mfile *mf = mopen_ext(name, I2C_ADDR_4_BYTES);
    if (mf && !(mf->dev_type & kind_mask)) {
        errno = EPERM;
        mclose(mf);
        return nullptr;
    }
    return mf;
}

mfile *mopen(const char *name)
{
    return mopen_type_mask(name, kOpenMask);
}

mfile *mcreate_callback_dev(void *context, mdev_cb_access_fn access, void *user_data, void *extra)
{
    if (!context || !access || !extra) {
        errno = EINVAL;
        return nullptr;
    }
    mfile *mf = static_cast<mfile *>(calloc(1, sizeof(mfile)));
    if (!mf) {
        errno = ENOMEM;
        return nullptr;
    }
    take_row(mf, &mdev_callback_ops);
    mf->lock_fd = -1;
    mf->conf_fd = -1;
    mf->dev_flags = DEVF_SWITCH_DRV | DEVF_PPC;
    mf->remote_socket = -1;
    mf->cb_context = context;
    mf->cb_access = access;
    mf->cb_user_data = user_data;
    return mf;
}

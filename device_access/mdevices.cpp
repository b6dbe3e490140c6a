// The device list: the driver's nodes and the cable directory, as names and as records.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "device_access/mdev_backend.h"
#include "device_access/nkvt.h"

namespace
{

constexpr int kTableNames = 64;
constexpr int kTableNameLen = 32;
constexpr int kTooSmall = -2;
constexpr size_t kMaxListBytes = size_t(1) << 30;
constexpr uint32_t kCableKinds = DEVF_CABLE | DEVF_CABLE_CHIP;

struct __attribute__((packed)) nic_pci_addr {
    uint16_t domain;
    uint8_t bus, device, function;
};
struct __attribute__((packed)) nic_uplinks {
    char names[2][32];
    uint8_t count;
    uint32_t status;
};
static_assert(sizeof(nic_pci_addr) == 5 && sizeof(nic_uplinks) == 69, "NIC driver blocks");

struct name_buf {
    char *buf;
    int len;
    int used;
};

bool append(name_buf &b, const char *name)
{
    int n = int(strlen(name)) + 1;
    if (b.used + n >= b.len)
        return false;
    memcpy(b.buf + b.used, name, size_t(n));
    b.used += n;
    return true;
}

// Functions other than 0 are listed only verbosely.
bool hidden_function(const char *name)
{
    int a, b, fn;
    return (sscanf(name, "qd%d_pciconf%d.%d", &a, &b, &fn) == 3 ||
            sscanf(name, "qd%d_pci_cr%d.%d", &a, &b, &fn) == 3) &&
           fn != 0;
}

// Count of names listed; -1 on a driver failure, kTooSmall when the buffer runs out.
int list_cables(name_buf &b, uint32_t mask, int count)
{
    DIR *dir = opendir(mdev_cables_dir);
    if (!dir)
        return count;
    while (struct dirent *e = readdir(dir)) {
        uint32_t flags = mdev_flags_from_name(e->d_name);
        if (!(flags & mask) || !(flags & kCableKinds))
            continue;
        if (!append(b, e->d_name)) {
            count = kTooSmall;
            break;
        }
        count++;
    }
    closedir(dir);
    return count;
}

int list_names(char *buf, int len, uint32_t mask, int verbosity)
{
    uint32_t reported = 0, status = 0;
    char table[kTableNames * kTableNameLen] = {};
    void *params[3] = {&reported, table, &status};
    int rc = vmk_MgmtUserCallbackInvokeInt(nkvt_mgmt_handle, 0, NKVT_CB_LIST_DEVICES, 3, params);
    if (rc != 0) {
        printf("failed vmk_MgmtUserCallbackInvoke [%s:%d], rc=0x%x\n", "mdevices_v", 1132, rc);
        return -1;
    }
    if (status != 0) {
        nkvt_status_to_errno(status);
        return -1;
    }
    name_buf b = {buf, len, 0};
    int count = 0;
    for (uint32_t i = 0; i < reported && i < kTableNames; i++) {
        char name[kTableNameLen + 1] = {};
        memcpy(name, table + kTableNameLen * i, kTableNameLen);
        if (name[0] == '.' || (verbosity == 0 && hidden_function(name)) ||
            !(mdev_flags_from_name(name) & mask))
            continue;
        if (!append(b, name))
            return kTooSmall;
        count++;
    }
    return mask & kCableKinds ? list_cables(b, mask, count) : count;
}

char **uplink_names(const nic_uplinks &ans)
{
    int n = ans.count < 2 ? ans.count : 2;
    char **list = static_cast<char **>(calloc(size_t(n) + 1, sizeof(char *)));
    for (int i = 0; list && i < n; i++) {
        list[i] = strndup(ans.names[i], sizeof ans.names[i]);
        if (!list[i]) {
            for (int j = 0; j < i; j++)
                free(list[j]);
            free(list);
            list = nullptr;
        }
    }
    if (!list) {
        fprintf(stderr, "Memory allocation failure for ib/net devices\n");
        return nullptr;
    }
    if (n == 2 && strlen(list[0]) > strlen(list[1])) {
        char *t = list[0];
        list[0] = list[1];
        list[1] = t;
    }
    return list;
}

// The network interface names of a PCI function, from the NIC driver.
char **query_uplinks(const mdev_info &r)
{
    syslog(LOG_ERR, "Getting uplink for SBDF: %04x:%02x:%02x.%x\n", r.domain, r.bus, r.device, r.function);
    nic_pci_addr addr = {r.domain, r.bus, r.device, r.function};
    nic_uplinks ans = {};
    void *params[2] = {&addr, &ans};
    int rc = vmk_MgmtUserCallbackInvokeInt(nic_mgmt_handle, 0, NIC_CB_GET_UPLINK_BY_PCI_ADDR, 2, params);
    if (rc != 0) {
        syslog(LOG_ERR, "-E- Failed vmk_MgmtUserCallbackInvoke [%s:%d], rc=0x%x\n", "get_ib_net_devs", 1396,
               rc);
        return nullptr;
    }
    if (ans.status != 0) {
        nkvt_status_to_errno(ans.status);
        syslog(LOG_ERR, "-E- Failed GET_UPLINK_BY_PCI_ADDR [%s:%d], Status=0x%x\n", "get_ib_net_devs", 1400,
               ans.status);
        return nullptr;
    }
    return uplink_names(ans);
}

void copy_name(char *dst, const char *src)
{
    snprintf(dst, 512, "%s", src);
}

// One PCI node name into its function's record; false when the name is left out.
bool add_pci_name(mdev_info *recs, int &used, const char *name, int with_interfaces)
{
    int fd = nkvt_open(name, 0x101002);
    if (fd < 0) {
        fprintf(stderr, "-E- Failed to open (%s) for reading: %s\n", name, strerror(errno));
        return false;
    }
    nkvt_pci_block pci = {};
    int rc = nkvt_ioctl(fd, NKVT_CB_PCI_INFO, &pci);
    nkvt_close(fd);
    if (rc != 0 || ((pci.function & 0xff) != 0 && !with_interfaces))
        return false;
    mdev_info *r = nullptr;
    for (int i = 0; i < used && !r; i++)
        if (recs[i].kind == DEVF_PCI_CR && recs[i].domain == uint16_t(pci.domain) &&
            recs[i].bus == uint8_t(pci.bus) && recs[i].device == uint8_t(pci.device) &&
            recs[i].function == uint8_t(pci.function))
            r = &recs[i];
    if (!r)
        r = &recs[used++];
    r->kind = DEVF_PCI_CR;
    if (!r->name[0] || strstr(name, "_cr")) {
        copy_name(r->name, name);
        if (strstr(name, "conf"))
            copy_name(r->conf_name, name);
        else if (strstr(name, "_cr"))
            copy_name(r->cr_name, name);
    } else if (strstr(name, "conf")) {
        copy_name(r->conf_name, name);
    }
    if (r->device_id != 0)
        return true;
    r->domain = uint16_t(pci.domain);
    r->bus = uint8_t(pci.bus);
    r->device = uint8_t(pci.device);
    r->function = uint8_t(pci.function);
    r->device_id = uint16_t(pci.device_id);
    r->vendor_id = uint16_t(pci.vendor_id);
    r->subsystem_id = uint16_t(pci.subsystem_id);
    r->subsystem_vendor_id = uint16_t(pci.subsystem_vendor_id);
    r->net_names = with_interfaces && nic_handle_valid ? query_uplinks(*r) : nullptr;
    r->rdma_names = nullptr;
    return true;
}

void free_names(char **names)
{
    for (char **n = names; n && *n; n++)
        free(*n);
    free(names);
}

char **dup_names(char **names, bool &ok)
{
    if (!names)
        return nullptr;
    int n = 0;
    while (names[n])
        n++;
    char **out = static_cast<char **>(calloc(size_t(n) + 1, sizeof(char *)));
    for (int i = 0; out && i < n; i++)
        if (!(out[i] = strdup(names[i]))) {
            free_names(out);
            out = nullptr;
        }
    ok = ok && out;
    return out;
}

}  // namespace

int mdevices_v(char *buf, int len, uint32_t kind_mask, int verbosity)
{
    int n = list_names(buf, len, kind_mask, verbosity);
    return n < 0 ? -1 : n;
}

int mdevices(char *buf, int len, uint32_t kind_mask)
{
    return mdevices_v(buf, len, kind_mask, 0);
}

mdev_info *get_ib_net_devs(uint32_t kind_mask, int *count, int with_interfaces)
{
    *count = 0;
    char *buf = nullptr;
    int names = kTooSmall;
    // A buffer that is too small doubles; a failing driver ends the listing with its error.
    for (size_t len = 4096; names == kTooSmall; len *= 2) {
        free(buf);
        buf = len <= kMaxListBytes ? static_cast<char *>(malloc(len)) : nullptr;
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
        names = list_names(buf, int(len), kind_mask, with_interfaces);
    }
    if (names < 0) {
        free(buf);
        return nullptr;
    }
    auto *recs = static_cast<mdev_info *>(calloc(size_t(names) + 1, sizeof(mdev_info)));
    if (!recs) {
        free(buf);
        errno = ENOMEM;
        return nullptr;
    }
    int used = 0;
    for (const char *name = buf; names-- > 0; name += strlen(name) + 1) {
        uint32_t flags = mdev_flags_from_name(name);
        uint32_t kind = flags & DEVF_REMOTE     ? uint32_t(DEVF_REMOTE)
                        : flags & DEVF_LIVEFISH ? uint32_t(DEVF_LIVEFISH)
                                                : flags;
        if (kind == DEVF_PCI_CR) {
            add_pci_name(recs, used, name, with_interfaces);
            continue;
        }
        recs[used].kind = kind;
        copy_name(recs[used].name, name);
        used++;
    }
    free(buf);
    *count = used;
    return recs;
}

mdev_info *mdevices_info(uint32_t kind_mask, int *count)
{
    return get_ib_net_devs(kind_mask, count, 0);
}

void mdevices_info_free(mdev_info *devs, int count)
{
    if (!devs)
        return;
    for (int i = 0; i < count; i++) {
        if (devs[i].kind != DEVF_PCI_CR)
            continue;
        free_names(devs[i].rdma_names);
        free_names(devs[i].net_names);
        for (int v = 0; devs[i].vfs && v < devs[i].vf_count; v++) {
            free_names(devs[i].vfs[v].net_names);
            free_names(devs[i].vfs[v].rdma_names);
        }
        free(devs[i].vfs);
    }
    free(devs);
}

void mdev_info_set_pci(mdev_info *info, uint16_t domain, uint8_t bus, uint8_t device, uint8_t function)
{
    info->domain = domain;
    info->bus = bus;
    info->device = device;
    info->function = function;
    info->net_names = nullptr;
    info->rdma_names = nullptr;
}

int mdev_info_copy(mdev_info *dst, const mdev_info *src)
{
    *dst = *src;
    dst->vfs = nullptr;
    dst->vf_count = 0;
    dst->net_names = dst->rdma_names = nullptr;
    if (src->kind != DEVF_PCI_CR)
        return 0;
    bool ok = true;
    dst->net_names = dup_names(src->net_names, ok);
    dst->rdma_names = dup_names(src->rdma_names, ok);
    return ok ? 0 : 1;
}

// Discovery of the maker's PCI functions through the host's sysfs tree: the supported-device
// test, the configuration header, the function list with interface names, NUMA node and
// virtual functions, and the record a direct handle keeps of its function.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "platform/plat_pci.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

constexpr char kDevices[] = "/sys/bus/pci/devices";
constexpr int kTooSmall = -1, kNoTree = -2;

void free_names(char **list)
{
    for (char **n = list; n && *n; n++)
        free(*n);
    free(list);
}

// Appends a copy of a name to a null-terminated list; false (list untouched) when memory runs out.
bool append_name(char ***list, int &count, const char *name)
{
    char *copy = strdup(name);
    auto *grown = copy ? static_cast<char **>(realloc(*list, sizeof(char *) * size_t(count + 2))) : nullptr;
    if (!grown) {
        free(copy);
        return false;
    }
    grown[count++] = copy;
    grown[count] = nullptr;
    *list = grown;
    return true;
}

char **dup_list(char **src, bool &ok)
{
    char **out = nullptr;
    int n = 0;
    for (char **s = src; ok && s && *s; s++)
        if (!append_name(&out, n, *s)) {
            free_names(out);
            out = nullptr;
            ok = false;
        }
    return out;
}

unsigned long number_line(const char *path, bool &ok)
{
    char line[64];
    ok = sysfs_read_line(path, line, sizeof line) > 0;
    return ok ? strtoul(line, nullptr, 0) : 0;
}

bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The names of a directory's entries that begin with a prefix, each followed by its NUL.
char *entries_with_prefix(const char *dir, const char *prefix, int &count, bool &missing)
{
    missing = false;
    count = 0;
    for (size_t size = 4096;; size *= 2) {
        DIR *d = opendir(dir);
        if (!d) {
            missing = true;
            return nullptr;
        }
        char *buf = static_cast<char *>(malloc(size));
        if (!buf) {
            closedir(d);
            return nullptr;
        }
        size_t used = 0;
        bool fits = true;
        count = 0;
        for (struct dirent *e; (e = readdir(d)) != nullptr;) {
            if (strncmp(e->d_name, prefix, strlen(prefix)) != 0)
                continue;
            size_t len = strlen(e->d_name) + 1;
            if (used + len > size) {
                fits = false;
                break;
            }
            memcpy(buf + used, e->d_name, len);
            used += len;
            count++;
        }
        closedir(d);
        if (fits)
            return buf;
        free(buf);
    }
}

void sysfs_vf_info(unsigned domain, unsigned bus, unsigned dev, unsigned func, const char *entry,
                   mdev_vf_info *vf)
{
    char path[512], target[128];
    snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%x/%s", kDevices, domain, bus, dev, func, entry);
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0)
        return;
    target[n] = '\0';
    const char *last = strrchr(target, '/');
    last = last ? last + 1 : target;
    snprintf(vf->name, sizeof vf->name, "%s", last);
    unsigned d = 0, b = 0, s = 0, f = 0;
    int is_path;
    if (pci_direct_name_kind(last, &is_path, &d, &b, &s, &f) == 0)
        return;
    vf->domain = uint16_t(d);
    vf->bus = uint8_t(b);
    vf->device = uint8_t(s);
    vf->function = uint8_t(f);
    vf->rdma_names = sysfs_iface_names(d, b, s, f, 1);
    vf->net_names = sysfs_iface_names(d, b, s, f, 0);
}

}  // namespace

int sysfs_read_line(const char *path, char *out, int size)
{
    if (size < 1)
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, out, size_t(size - 1));
    close(fd);
    if (n < 0)
        return -1;
    out[n] = '\0';
    out[strcspn(out, "\n")] = '\0';
    return int(strlen(out));
}

void str_list_free(char **list)
{
    free_names(list);
}

int sysfs_config_header(unsigned domain, unsigned bus, unsigned dev, unsigned func, uint8_t header[64])
{
    char path[128];
    snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%x/config", kDevices, domain, bus, dev, func);
    int fd = plat_pci_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    ssize_t n = plat_pci_pread(fd, header, 64, 0);
    int err = errno;
    plat_pci_close(fd);
    if (n != 64) {
        fprintf(stderr, "Failed to read from (%s): %s\n", path, n < 0 ? strerror(err) : "short read");
        return 1;
    }
    return 0;
}

int pci_config_preferred(unsigned domain, unsigned bus, unsigned dev, unsigned func)
{
    uint8_t h[64];
    if (sysfs_config_header(domain, bus, dev, func, h) != 0)
        return 0;
    unsigned id = le32(h) >> 16;
    return (id & 0xfffb) != PCI_ID_HALVOR3;
}

int pci_dev_id_known(unsigned id)
{
    if (id == 0)
        return 0;
    for (const dev_model &model : dev_models)
        if (model.pci_id == id || model.pci_vf_id == id || model.livefish_pci_id == id)
            return 1;
    return 0;
}

int pci_dev_supported(const char *function)
{
    char path[63];
    snprintf(path, sizeof path, "%s/%s/device", kDevices, function);
    char line[64];
    // A function whose id cannot be read is not known to be one of ours: it is not opened.
    if (sysfs_read_line(path, line, sizeof line) <= 0)
        return 0;
    return pci_dev_id_known(unsigned(strtoul(line, nullptr, 0)));
}

int sysfs_pci_names(char *buf, int size, uint32_t kind_mask, int with_functions)
{
    if (!(kind_mask & DEVF_PCI_CR))
        return 0;
    DIR *d = opendir(kDevices);
    if (!d)
        return kNoTree;
    int count = 0, used = 0;
    for (struct dirent *e; (e = readdir(d)) != nullptr;) {
        const char *name = e->d_name;
        size_t len = strlen(name);
        if (name[0] == '.')
            continue;
        char path[128];
        if (!with_functions) {
            if (len < 2 || strcmp(name + len - 2, ".0") != 0)
                continue;
            snprintf(path, sizeof path, "%s/%.34s/physfn", kDevices, name);
            if ((len < 4 || strcmp(name + len - 4, "00.0") != 0) && is_dir(path))
                continue;
        }
        snprintf(path, sizeof path, "%s/%.34s/vendor", kDevices, name);
        bool ok;
        unsigned long vendor = number_line(path, ok);
        if (!ok && access(path, R_OK) != 0) {
            closedir(d);
            return kNoTree;
        }
        if (vendor != PCI_VENDOR_ID_MAKER || !pci_dev_supported(name))
            continue;
        if (used + int(len) + 1 > size) {
            closedir(d);
            return kTooSmall;
        }
        memcpy(buf + used, name, len + 1);
        used += int(len) + 1;
        count++;
    }
    closedir(d);
    return count;
}

char **sysfs_iface_names(unsigned domain, unsigned bus, unsigned dev, unsigned func, int rdma)
{
    const char *sub = rdma ? "infiniband" : "net";
    char path[256], prefix[16];
    snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%x/%s", kDevices, domain, bus, dev, func, sub);
    snprintf(prefix, sizeof prefix, "%s:", sub);
    bool by_prefix = false;
    DIR *d = opendir(path);
    if (!d) {
        // Older kernels name the interfaces in the function's own directory ("net:eth0").
        snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%x", kDevices, domain, bus, dev, func);
        if (!(d = opendir(path)))
            return nullptr;
        by_prefix = true;
    }
    char **list = nullptr;
    int count = 0;
    for (struct dirent *e; (e = readdir(d)) != nullptr;) {
        const char *name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (by_prefix) {
            const char *at = strstr(name, prefix);
            if (!at)
                continue;
            name = at + strlen(prefix);
        }
        if (!append_name(&list, count, name)) {
            fprintf(stderr, "Memory allocation failure for ib/net devices\n");
            free_names(list);
            closedir(d);
            return nullptr;
        }
    }
    closedir(d);
    return list;
}

mdev_vf_info *sysfs_vf_list(unsigned domain, unsigned bus, unsigned dev, unsigned func, uint16_t *count)
{
    char dir[256];
    snprintf(dir, sizeof dir, "%s/%04x:%02x:%02x.%x", kDevices, domain, bus, dev, func);
    int n = 0;
    bool missing;
    char *names = entries_with_prefix(dir, "virtfn", n, missing);
    if (!names) {
        if (missing)
            *count = 0;
        return nullptr;
    }
    if (n == 0 || n > 0xffff) {
        free(names);
        *count = 0;
        return nullptr;
    }
    auto *vfs = static_cast<mdev_vf_info *>(calloc(size_t(n), sizeof(mdev_vf_info)));
    if (!vfs) {
        free(names);
        return nullptr;
    }
    const char *p = names;
    for (int i = 0; i < n; i++, p += strlen(p) + 1)
        sysfs_vf_info(domain, bus, dev, func, p, &vfs[i]);
    free(names);
    *count = uint16_t(n);
    return vfs;
}

mdev_info *sysfs_mdevices_info(uint32_t kind_mask, int *count, int with_functions)
{
    *count = 0;
    char *buf = nullptr;
    int names = kTooSmall;
    for (size_t size = 4096; names == kTooSmall && size <= (1u << 24); size *= 2) {
        free(buf);
        if (!(buf = static_cast<char *>(malloc(size))))
            return nullptr;
        names = sysfs_pci_names(buf, int(size), kind_mask, with_functions);
    }
    if (names < 1) {
        free(buf);
        return nullptr;
    }
    auto *recs = static_cast<mdev_info *>(calloc(size_t(names), sizeof(mdev_info)));
    if (!recs) {
        free(buf);
        return nullptr;
    }
    const char *name = buf;
    for (int i = 0; i < names; i++, name += strlen(name) + 1) {
        mdev_info *r = &recs[i];
        unsigned d, b, s, f;
        r->kind = DEVF_PCI_CR;
        snprintf(r->name, sizeof r->name, "%.511s", name);
        snprintf(r->cr_name, sizeof r->cr_name, "%.511s", name);
        char tail;
        if (sscanf(name, "%x:%x:%x.%x%c", &d, &b, &s, &f, &tail) != 4 || d > 0xffff || b > 0xff || s > 0x1f ||
            f > 7) {
            mdevices_info_free(recs, names);
            free(buf);
            return nullptr;
        }
        r->domain = uint16_t(d);
        r->bus = uint8_t(b);
        r->device = uint8_t(s);
        r->function = uint8_t(f);
        snprintf(r->conf_name, sizeof r->conf_name, "%s/%04x:%02x:%02x.%x/config", kDevices, d, b, s, f);
        r->rdma_names = sysfs_iface_names(d, b, s, f, 1);
        r->net_names = sysfs_iface_names(d, b, s, f, 0);
        char path[256];
        snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%x/numa_node", kDevices, d, b, s, f);
        if (sysfs_read_line(path, r->numa_node, sizeof r->numa_node) < 0)
            snprintf(r->numa_node, sizeof r->numa_node, "NA");
        r->vfs = sysfs_vf_list(d, b, s, f, &r->vf_count);
        uint8_t h[64];
        if (sysfs_config_header(d, b, s, f, h) == 0) {
            r->vendor_id = uint16_t(le32(h));
            r->device_id = uint16_t(le32(h) >> 16);
            r->class_code = le32(h + 8) >> 8;
            r->subsystem_vendor_id = uint16_t(le32(h + 0x2c));
            r->subsystem_id = uint16_t(le32(h + 0x2c) >> 16);
        }
    }
    free(buf);
    *count = names;
    return recs;
}

int pci_direct_attach_info(mfile *mf, const char *name, unsigned domain, unsigned bus, unsigned dev,
                           unsigned func)
{
    int count = 0;
    mdev_info *list = sysfs_mdevices_info(0xffffffff, &count, 1);
    const mdev_info *found = nullptr;
    for (int i = 0; i < count; i++)
        if (list[i].domain == domain && list[i].bus == bus && list[i].device == dev &&
            list[i].function == func)
            found = &list[i];
    if (!found) {
        mdevices_info_free(list, count);
        return 1;
    }
    auto *copy = static_cast<mdev_info *>(malloc(sizeof(mdev_info)));
    if (!copy) {
        mdevices_info_free(list, count);
        errno = ENOMEM;
        return 2;
    }
    *copy = *found;
    snprintf(copy->name, sizeof copy->name, "%.511s", name);
    copy->vfs = nullptr;
    copy->vf_count = 0;
    copy->rdma_names = copy->net_names = nullptr;
    bool ok = true;
    copy->rdma_names = dup_list(found->rdma_names, ok);
    int rc = ok ? 0 : 3;
    if (ok) {
        copy->net_names = dup_list(found->net_names, ok);
        rc = ok ? 0 : 4;
    }
    mdevices_info_free(list, count);
    if (rc != 0) {
        free_names(copy->rdma_names);
        free(copy);
        errno = ENOMEM;
        return rc;
    }
    mdev_free_info(mf);
    mf->dinfo = copy;
    return 0;
}

int sysfs_vpd_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (!mf->dinfo) {
        errno = EPERM;
        return -1;
    }
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (ctx && ctx->ioctl_flush)
        return direct_vpd_read4(mf, offset, value);
    char path[128];
    snprintf(path, sizeof path, "%s/%04x:%02x:%02x.%d/vpd", kDevices, mf->dinfo->domain, mf->dinfo->bus,
             mf->dinfo->device, mf->dinfo->function);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ssize_t n = pread(fd, value, 4, off_t(offset));
    int err = n < 0 ? errno : EIO;
    close(fd);
    return n == 4 ? 0 : err;
}

int sysfs_vpd_read4_unaligned(mfile *mf, unsigned int offset, uint32_t *value)
{
    uint32_t pair[2] = {0, 0};
    int rc = sysfs_vpd_read4(mf, offset & ~3u, &pair[0]);
    if (rc == 0 && offset % 4)
        rc = sysfs_vpd_read4(mf, (offset & ~3u) + 4, &pair[1]);
    if (rc == 0)
        memcpy(value, reinterpret_cast<uint8_t *>(pair) + offset % 4, 4);
    return rc;
}

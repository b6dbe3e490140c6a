// Device names: flags from the name and the register route they ask for, PCI, RDMA, network and
// gearbox forms, and the small description files a name can point at (BAR gateway offset, LPC I/O
// regions).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_backend.h"

namespace
{

// Substrings that OR a flag in, in the order they are applied.
const struct {
    const char *text;
    uint32_t flag;
} name_flags[] = {
    {"pci_ddr", DEVF_PCI_DDR}, {"pci_uar", DEVF_PCI_UAR},    {"pci_cr", DEVF_PCI_CR},
    {"_pciconf", DEVF_PCI_CR}, {"qdvarn", DEVF_OLD_ADAPTER}, {"vtop", DEVF_VTOP},
    {"calbr", DEVF_I2C},       {"calibre", DEVF_I2C},        {"qdusb", DEVF_I2C},
    {"mif", DEVF_MIF},         {"dev-i2c", DEVF_DEV_I2C},    {"ppc", DEVF_PPC},
    {"i2cm", DEVF_I2C},        {"livefish", DEVF_LIVEFISH},
};

// PCI address forms in the order they are tried: a prefix, then domain:bus:device.function
// or bus:device.function.
const struct {
    const char *prefix;
    // When false, the scan fills bus, device and function only and the domain is reported as 0.
    bool with_domain;
} pci_forms[] = {
    {"pci-", true},     {"", true},          {"pci-", false},  {"", false},
    {"pciconf-", true}, {"pciconf-", false}, {"pcicr-", true}, {"pcicr-", false},
};

// A number right after "lid-", ended by the end of the name or ','.
bool lid_number_follows(const char *name)
{
    // Only the first "lid-" is examined. Base 0 accepts decimal and 0x forms, so "lid-0x12,a"
    // passes while "lid-5x" fails because the number is not followed by ',' or the end.
    const char *lid = strstr(name, "lid-");
    if (!lid || lid[4] == '\0')
        return false;
    char *end = nullptr;
    strtoul(lid + 4, &end, 0);
    return end != lid + 4 && (*end == '\0' || *end == ',');
}

void copy_bounded(char *dst, size_t size, const char *src)
{
    snprintf(dst, size, "%s", src);
}

}  // namespace

// Builds the flags in stages whose order matters, since some stages add to the set and others
// replace it. "h:1,lid-5" first becomes DEVF_REMOTE alone through its colon, then gains
// DEVF_INBAND from the later lid test.
uint32_t mdev_flags_from_name(const char *name)
{
    uint32_t flags = 0;
    for (const auto &nf : name_flags)
        if (strstr(name, nf.text))
            flags |= nf.flag;
    // "_fpga" keeps the flags found so far and also skips the colon test; otherwise a colon
    // discards everything the table matched.
    if (strstr(name, "_fpga"))
        flags |= DEVF_FPGA;
    else if (strchr(name, ':'))
        flags = DEVF_REMOTE;
    if (strstr(name, "ibdr-"))
        flags |= DEVF_INBAND;
    if (strstr(name, "qrvnsw-"))
        flags |= DEVF_SWITCH_DRV;
    if (strstr(name, "lpc"))
        flags |= DEVF_LPC;
    if (lid_number_follows(name))
        flags |= DEVF_INBAND;
    // These two tests come last and assign, so they override all earlier flags; a name with both
    // "cable" and "_lx" ends as DEVF_CABLE_CHIP alone.
    if (strstr(name, "cable"))
        flags = DEVF_CABLE;
    if (strstr(name, "_lx"))
        flags = DEVF_CABLE_CHIP;
    return flags;
}

// Picks one route by priority. A remote switch driver fails the first test, goes by MAD if it is
// also in-band, and otherwise gets MDEV_REG_ROUTE_NONE_SMP. The mailbox is the default when no
// flag decides.
uint32_t mdev_reg_route_of_flags(uint32_t flags)
{
    // A switch driver's own handle takes the driver's call; one behind a remote server nothing
    // but a MAD.
    if ((flags & (DEVF_SWITCH_DRV | DEVF_REMOTE)) == DEVF_SWITCH_DRV)
        return MDEV_REG_ROUTE_SWITCH_DRV;
    if (flags & DEVF_INBAND)
        return MDEV_REG_ROUTE_MAD;
    if (flags & DEVF_SWITCH_DRV)
        return MDEV_REG_ROUTE_NONE_SMP;
    if (flags & DEVF_PPC)
        return MDEV_REG_ROUTE_NONE_PPC;
    return MDEV_REG_ROUTE_MAILBOX;
}

// Returns 0 at the first form that scans, or 1 with the outputs untouched. "03:00.1" fails the
// domain form after two numbers, then matches the bare short form as domain 0, bus 3, device 0,
// function 1. Function is read as decimal, the other parts as hex. Text after the function number
// is not examined.
int mdev_parse_pci_name(const char *name, unsigned *domain, unsigned *bus, unsigned *dev, unsigned *func)
{
    for (const auto &form : pci_forms) {
        size_t plen = strlen(form.prefix);
        if (strncmp(name, form.prefix, plen) != 0)
            continue;
        // Fresh zeros for each form keep the numbers of a failed partial scan out of the next one
        // and supply domain 0 to the short forms.
        unsigned v[4] = {0, 0, 0, 0};
        bool ok = form.with_domain ? sscanf(name + plen, "%x:%x:%x.%u", &v[0], &v[1], &v[2], &v[3]) == 4
                                   : sscanf(name + plen, "%x:%x.%u", &v[1], &v[2], &v[3]) == 3;
        if (!ok)
            continue;
        *domain = v[0];
        *bus = v[1];
        *dev = v[2];
        *func = v[3];
        return 0;
    }
    return 1;
}

// "rdma-" is only a marker and is stripped, while the "qvr4_" and "qvr5_" prefixes belong to the
// device name and stay. A result longer than out_len - 1 is cut, still with return 0.
int mdev_parse_rdma_name(const char *name, char *out, int out_len)
{
    if (strncmp(name, "rdma-", 5) == 0 && name[5] != '\0') {
        copy_bounded(out, size_t(out_len), name + 5);
        return 0;
    }
    if (strncmp(name, "qvr4_", 5) == 0 || strncmp(name, "qvr5_", 5) == 0) {
        copy_bounded(out, size_t(out_len), name);
        return 0;
    }
    return 1;
}

int mdev_parse_net_name(const char *name, char *out, int out_len)
{
    if (strncmp(name, "net-", 4) != 0 || name[4] == '\0')
        return 1;
    copy_bounded(out, size_t(out_len), name + 4);
    return 0;
}

// Fills in the gearbox fields and then shortens the caller's string in place, so name must be
// writable and must contain "_gbox". "dev_gbox_2" gives index 2, manager "dev_gbox_mngr" and base
// name "dev". The full name has to be copied before the cut.
void mdev_parse_gearbox_name(mfile *mf, char *name)
{
    mf->dev_type = MDEV_GEARBOX;
    mf->gearbox_index = -1;
    if (strstr(name, "_mngr")) {
        mf->is_manager = 1;
        mf->is_gearbox = 0;
        copy_bounded(mf->manager_name, sizeof mf->manager_name, name);
        mf->gearbox_name[0] = '\0';
        mf->gearbox_i2c_secondary = mf->i2c_secondary = '3';
    } else {
        size_t len = strlen(name);
        mf->is_gearbox = 1;
        mf->is_manager = 0;
        copy_bounded(mf->gearbox_name, sizeof mf->gearbox_name, name);
        // Only the last character counts as the index, so it covers one digit; the manager's name
        // is built by swapping that same character for "mngr".
        mf->gearbox_index = name[len - 1] - '0';
        snprintf(mf->manager_name, sizeof mf->manager_name, "%.*smngr", int(len - 1), name);
        mf->gearbox_i2c_secondary = mf->i2c_secondary = 'H';
    }
    mf->i2c_addr_width = I2C_ADDR_4_BYTES;
    *strstr(name, "_gbox") = '\0';
    copy_bounded(mf->base_name, sizeof mf->base_name, name);
}

// Returns 1 both when pattern is absent, leaving out untouched, and when the result does not fit,
// leaving a truncated string in out. Only a return of 0 means out holds the full result.
int str_replace_first(const char *text, char *out, int out_len, const char *pattern, const char *replacement)
{
    const char *at = strstr(text, pattern);
    if (!at)
        return 1;
    int n =
        snprintf(out, size_t(out_len), "%.*s%s%s", int(at - text), text, replacement, at + strlen(pattern));
    return n < 0 || n >= out_len;
}

int str_ends_with(const char *text, const char *suffix)
{
    size_t t = strlen(text), s = strlen(suffix);
    // The length test comes first so that text + t - s cannot point before the string.
    return t >= s && strcmp(text + t - s, suffix) == 0;
}

// Gives -1 when the file cannot be opened or has no key. If the key appears on several lines, the
// last one wins.
int mdev_read_bar_gw_offset(const char *name)
{
    FILE *f = fopen(name, "r");
    if (!f)
        return -1;
    const char key[] = "bar_gw_offset = ";
    char line[1024];
    int offset = -1;
    while (fgets(line, sizeof line, f)) {
        const char *at = strstr(line, key);
        if (!at)
            continue;
        unsigned v;
        // The value needs its 0x prefix: "bar_gw_offset = 0x1000" gives 4096. A malformed value
        // cancels an offset read earlier and ends the search.
        if (sscanf(at + strlen(key), "0x%x", &v) != 1) {
            offset = -1;
            break;
        }
        offset = int(v);
    }
    fclose(f);
    return offset;
}

// Returns 0 with the regions loaded, or 1 when the file cannot be opened, the count is refused or
// memory runs out. A nonzero return leaves the region count at 0.
int mdev_load_io_regions(mfile *mf, const char *name)
{
    FILE *f = fopen(name, "r");
    if (!f)
        return 1;
    char line[512];
    int rc = 0;
    mf->io_region_count = 0;
    // The header has to be the very first line; a file without it counts as having no regions,
    // which is not an error. The match also guarantees the colon that strchr looks for next.
    if (!fgets(line, sizeof line, f) || !strstr(line, "IO regions num: ")) {
        fclose(f);
        return 0;
    }
    long count = strtol(strchr(line, ':') + 1, nullptr, 10);
    // The count sizes an allocation: refuse what no description file holds.
    if (count < 0 || count > 65536) {
        errno = EINVAL;
        rc = 1;
    } else if (count > 0 && !(mf->io_regions = static_cast<mdev_io_region *>(
                                  calloc(size_t(count), sizeof(mdev_io_region))))) {
        errno = ENOMEM;
        rc = 1;
    }
    // The index moves with every line read, matching or not. Entries without a parsed line stay
    // zero from calloc, and a 0-0 region admits no access of nonzero length.
    for (long i = 0; rc == 0 && i < count && fgets(line, sizeof line, f); i++) {
        const char *colon = strchr(line, ':');
        if (strstr(line, "IO region") && colon)
            sscanf(colon + 1, "%x-%x", &mf->io_regions[i].start, &mf->io_regions[i].end);
    }
    if (rc == 0)
        mf->io_region_count = int32_t(count);
    fclose(f);
    return rc;
}

// The end is the bound that port + len may reach: region 100-200 (hex) admits 4 bytes at 1fc but
// not at 1fd. The 64-bit sum keeps a port near the top of the 32-bit range from wrapping into a
// region.
int mdev_io_region_ok(const mfile *mf, unsigned int port, unsigned int len)
{
    for (int i = 0; i < mf->io_region_count; i++)
        if (mf->io_regions[i].start <= port && uint64_t(port) + len <= mf->io_regions[i].end)
            return 1;
    return 0;
}

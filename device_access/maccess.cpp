// Word and block access: the one place that sends each access down the path of its kind.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_drv.h"
#include "device_access/nkvt.h"

namespace
{

typedef int (*read4_fn)(mfile *, unsigned int, uint32_t *);
typedef int (*write4_fn)(mfile *, unsigned int, uint32_t);
typedef int (*chunk_fn)(mfile *, unsigned int, void *, int);

int word_as_block_read(mfile *mf, unsigned int offset, uint32_t *value)
{
    return mread4_block(mf, offset, value, 4);
}

int word_as_block_write(mfile *mf, unsigned int offset, uint32_t value)
{
    return mwrite4_block(mf, offset, &value, 4);
}

int not_supported_word(mfile *, unsigned int, uint32_t *)
{
    errno = EOPNOTSUPP;
    return -1;
}

int not_supported_wword(mfile *, unsigned int, uint32_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

int not_supported_chunk(mfile *, unsigned int, void *, int)
{
    errno = EOPNOTSUPP;
    return -1;
}

#define VIA(ops, member) [](mfile *mf, unsigned int o, auto v) { return ops.member(mf, o, v); }

// Per kind: word read, word write, block read chunk, block write chunk, chunk size (0: ask
// chunk_size_of). Remote handles and gateway handles are decided before this table.
struct kind_paths {
    uint32_t kind;
    read4_fn read4;
    write4_fn write4;
    chunk_fn read_chunk;
    chunk_fn write_chunk;
    int chunk;
};

// The I2C, dongle and switch-driver buses carry each word byte-reversed: a whole read has its
// words reversed, a write reverses them first (in the caller's buffer, as the swapped writes do).
int read_reversed(const mdev_backend &ops, mfile *mf, unsigned int o, void *d, int n)
{
    int rc = ops.read_block(mf, o, d, n);
    if (rc == n)
        swap_words_in_place(d, n);
    return rc;
}

int write_reversed(const mdev_backend &ops, mfile *mf, unsigned int o, void *d, int n)
{
    swap_words_in_place(d, n);
    return ops.write_block(mf, o, d, n);
}

int i2c_write_chunk(mfile *mf, unsigned int o, void *d, int n)
{
    return write_reversed(mdev_i2c_ops, mf, o, d, n);
}

const kind_paths paths[] = {
    {MDEV_SWITCH_DRV, word_as_block_read, word_as_block_write,
     [](mfile *mf, unsigned int o, void *d, int n) { return mdev_swdrv_ops.read_block(mf, o, d, n); },
     [](mfile *mf, unsigned int o, void *d, int n) { return write_reversed(mdev_swdrv_ops, mf, o, d, n); },
     4},
    {MDEV_LPC, word_as_block_read, word_as_block_write, mdev_lpc_read_block, mdev_lpc_write_block, 256},
    {MDEV_PCI_MEM, mdev_mem_read4, mdev_mem_write4, mdev_space_read_chunk, write4_words, 256},
    {MDEV_PPC, mdev_mem_read4, mdev_mem_write4, mdev_space_read_chunk, write4_words, 4},
    {MDEV_PCI_BAR_GW, mdev_bar_gw_read4, mdev_bar_gw_write4, mdev_space_read_chunk, write4_words, 256},
    {MDEV_PCICONF, mdev_conf_read4, mdev_conf_write4, mdev_space_read_chunk, mdev_space_write_chunk, 0},
    {MDEV_USB_I2C, not_supported_word, not_supported_wword, not_supported_chunk, i2c_write_chunk, 64},
    {MDEV_USB_I2C2, VIA(mdev_usb_ops, read4), VIA(mdev_usb_ops, write4),
     [](mfile *mf, unsigned int o, void *d, int n) { return read_reversed(mdev_usb_ops, mf, o, d, n); },
     i2c_write_chunk, 0},
    {MDEV_INBAND, VIA(mdev_inband_ops, read4), VIA(mdev_inband_ops, write4),
     [](mfile *mf, unsigned int o, void *d, int n) { return mdev_inband_ops.read_block(mf, o, d, n); },
     [](mfile *mf, unsigned int o, void *d, int n) { return mdev_inband_ops.write_block(mf, o, d, n); }, 0},
    {MDEV_MIF, mdev_mif_read4, mdev_mif_write4, mdev_mif_read_chunk, mdev_space_write_chunk, 64},
    {MDEV_DEV_I2C, VIA(mdev_i2c_ops, read4), VIA(mdev_i2c_ops, write4),
     [](mfile *mf, unsigned int o, void *d, int n) { return read_reversed(mdev_i2c_ops, mf, o, d, n); },
     i2c_write_chunk, 32},
    {MDEV_FPGA, VIA(mdev_fpga_ops, read4), VIA(mdev_fpga_ops, write4), nullptr, nullptr, 16},
    {MDEV_FPGA_DRV, VIA(mdev_fpga_ops, read4), VIA(mdev_fpga_ops, write4), nullptr, nullptr, 16},
    {MDEV_CABLE, VIA(mdev_cable_ops, read4), VIA(mdev_cable_ops, write4), nullptr, nullptr, 48},
    {MDEV_CABLE_CHIP, VIA(mdev_cable_ops, read4), VIA(mdev_cable_ops, write4), nullptr, nullptr, 4},
    {MDEV_LIVEFISH, mdev_livefish_read4, mdev_livefish_write4, mdev_livefish_read_chunk,
     mdev_livefish_write_chunk, 4},
};

const kind_paths *paths_of(const mfile *mf)
{
    for (const kind_paths &p : paths)
        if (p.kind == mf->dev_type)
            return &p;
    return nullptr;
}

bool is_remote(const mfile *mf)
{
    return mf->remote_socket != -1;
}

// Set once per process by the first chunk-size query.
uint32_t usb_probe_state = 0xffffffff;

int usb_probe(mfile *mf)
{
    if (mf->dev_type != MDEV_USB_I2C2)
        return 1;
    uint32_t words[2] = {0, 0};  // a failed read leaves no indeterminate word to test
    mread4_block_swapped(mf, 0xf0010, words, 8);
    return words[1] != 0xffffffff;
}

int pciconf_fallback(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!mf->secondary) {
        if (!mf->dinfo)
            return -22;
        char name[32];
        snprintf(name, sizeof name, "%x:%x.%x", mf->dinfo->bus, mf->dinfo->device, mf->dinfo->function);
        mf->secondary = mopen_pci_direct(name, 0);
        if (!mf->secondary)
            return -22;
    }
    if (mf->icmd.opened)
        mf->secondary->icmd = mf->icmd;
    mf->secondary->address_space = mf->address_space;
    return mdev_pci_direct_ops.read_block(mf->secondary, offset, data, bytes);
}

// The bit of `supported_spaces` that an address space maps to.
uint32_t space_bit(int space)
{
    if (space >= 1 && space <= 7)
        return 1u << space;
    if (space == 10)
        return 1u << 8;
    if (space == 15)
        return 1u << 9;
    return 1u;
}

int vpd_checks(mfile *mf, const void *value)
{
    if (!mf || !value) {
        errno = EINVAL;
        return 2;
    }
    if (mf->dev_type != MDEV_PCICONF) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

}  // namespace

int read4_words(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    auto *p = static_cast<uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4) {
        uint32_t v;
        if (mread4(mf, offset + unsigned(i), &v) != 4)
            return -1;
        memcpy(p + i, &v, 4);
    }
    return bytes;
}

int write4_words(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes % 4) {
        errno = EINVAL;
        return -1;
    }
    auto *p = static_cast<const uint8_t *>(data);
    for (int i = 0; i < bytes; i += 4) {
        uint32_t v;
        memcpy(&v, p + i, 4);
        if (mwrite4(mf, offset + unsigned(i), v) != 4)
            return -1;
    }
    return bytes;
}

int mread4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (offset % 4) {
        errno = EINVAL;
        return -1;
    }
    if (is_remote(mf))
        return mdev_remote_ops.read4(mf, offset, value);
    const kind_paths *p = paths_of(mf);
    return p ? p->read4(mf, offset, value) : not_supported_word(mf, offset, value);
}

int mwrite4(mfile *mf, unsigned int offset, uint32_t value)
{
    if (offset % 4) {
        errno = EINVAL;
        return -1;
    }
    if (is_remote(mf))
        return mdev_remote_ops.write4(mf, offset, value);
    const kind_paths *p = paths_of(mf);
    return p ? p->write4(mf, offset, value) : not_supported_wword(mf, offset, value);
}

int mget_block_chunk_size(mfile *mf)
{
    if (usb_probe_state == 0xffffffff) {
        usb_probe_state = 2;
        usb_probe_state = uint32_t(usb_probe(mf));
    }
    if (is_remote(mf))
        return 512;
    switch (mf->dev_type) {
        case MDEV_PCICONF:
            return mf->vsec_supported ? 256 : 4;
        case MDEV_USB_I2C2:
            return usb_probe_state ? 128 : 4;
        case MDEV_INBAND:
            return mdev_inband_ops.chunk_size(mf);
        default:
            break;
    }
    const kind_paths *p = paths_of(mf);
    return p ? p->chunk : 4;
}

int read4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (is_remote(mf))
        return mdev_remote_ops.read_block(mf, offset, data, bytes);
    if (mf->use_gateway)
        return read4_words(mf, offset, data, bytes);
    const kind_paths *p = paths_of(mf);
    if (!p || !p->read_chunk) {
        errno = EPERM;
        return -1;
    }
    return p->read_chunk(mf, offset, data, bytes);
}

int write4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (is_remote(mf))
        return mdev_remote_ops.write_block(mf, offset, data, bytes);
    if (mf->use_gateway)
        return write4_words(mf, offset, data, bytes);
    const kind_paths *p = paths_of(mf);
    if (!p || !p->write_chunk) {
        errno = EPERM;
        return -1;
    }
    return p->write_chunk(mf, offset, data, bytes);
}

int mread4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!is_remote(mf) && (mf->dev_type == MDEV_FPGA))
        return mdev_fpga_ops.read_block(mf, offset, data, bytes);
    if (!is_remote(mf) && (mf->dev_type == MDEV_CABLE || mf->dev_type == MDEV_CABLE_CHIP))
        return mdev_cable_ops.read_block(mf, offset, data, bytes);
    int chunk = mget_block_chunk_size(mf);
    auto *p = static_cast<uint8_t *>(data);
    for (int left = bytes; left > 0; left -= chunk) {
        int piece = left < chunk ? left : chunk;
        int n = read4_block_chunk(mf, offset, p, piece);
        if (n == -1 && mf->dev_type == MDEV_PCICONF)
            return pciconf_fallback(mf, offset, data, bytes);
        if (n != piece)
            return bytes - left;
        offset += unsigned(chunk);
        p += chunk;
    }
    return bytes;
}

int mwrite4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (!is_remote(mf) && mf->dev_type == MDEV_FPGA)
        return mdev_fpga_ops.write_block(mf, offset, data, bytes);
    if (!is_remote(mf) && (mf->dev_type == MDEV_CABLE || mf->dev_type == MDEV_CABLE_CHIP))
        return mdev_cable_ops.write_block(mf, offset, data, bytes);
    int chunk = mget_block_chunk_size(mf);
    if (mf->dev_type == MDEV_USB_I2C2 && chunk > 4)
        chunk = 64;
    if (bytes < 1)
        return bytes;
    auto *p = static_cast<uint8_t *>(data);
    for (int left = bytes; left > 0; left -= chunk) {
        int piece = left < chunk ? left : chunk;
        if (write4_block_chunk(mf, offset, p, piece) != piece)
            return bytes - left;
        offset += unsigned(chunk);
        p += chunk;
    }
    return bytes;
}

int mread4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes)
{
    int rc = mread4_block(mf, offset, data, bytes);
    swap_words_in_place(data, bytes);
    return rc;
}

int mwrite4_block_swapped(mfile *mf, unsigned int offset, void *data, int bytes)
{
    swap_words_in_place(data, bytes);
    return mwrite4_block(mf, offset, data, bytes);
}

int mset_addr_space(mfile *mf, int space)
{
    if (space < 0 || space > 15)
        return -1;
    if (is_remote(mf)) {
        if (mdev_remote_set_addr_space(mf, space) != 0)
            return -1;
    } else if (!mf->vsec_supported || (mf->supported_spaces & 0x10d) != 0x10d ||
               !(mf->supported_spaces & space_bit(space))) {
        return -1;
    }
    mf->address_space = uint32_t(space);
    return 0;
}

int mget_addr_space(mfile *mf)
{
    return int(mf->address_space);
}

int mis_vsec_supported(mfile *mf)
{
    return mf->dev_type == MDEV_PCI_BAR_GW ? 1 : int(mf->vsec_supported);
}

int mswreset(mfile *mf)
{
    if (mf->dev_type == MDEV_INBAND)
        return mdev_inband_swreset(mf);
    errno = EPERM;
    return -1;
}

int mvpd_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    int rc = vpd_checks(mf, value);
    if (rc != 0)
        return rc;
    nkvt_vpd_block b = {offset, 0, 0};
    rc = nkvt_ioctl(mf->fd, NKVT_CB_VPD_READ4, &b);
    if (rc != 0) {
        syslog(LOG_ERR, "LIBVDRA: VPD_READ IOCTL failed [%d]", rc);
        return rc;
    }
    *value = b.value;
    return 0;
}

int mvpd_read4_unaligned(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (offset % 4 == 0)
        return mvpd_read4(mf, offset, value);
    uint32_t pair[2] = {0, 0};
    int rc = mvpd_read4(mf, offset & ~3u, &pair[0]);
    if (rc != 0)
        return rc;
    mvpd_read4(mf, (offset & ~3u) + 4, &pair[1]);
    memcpy(value, reinterpret_cast<uint8_t *>(pair) + offset % 4, 4);
    return 0;
}

int mvpd_write4(mfile *mf, unsigned int offset, const uint32_t *value)
{
    int rc = vpd_checks(mf, value);
    if (rc != 0)
        return rc;
    nkvt_vpd_block b = {offset, 0, *value};
    return nkvt_ioctl(mf->fd, NKVT_CB_VPD_WRITE4, &b) == 0 ? 0 : -1;
}

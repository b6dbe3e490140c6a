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

// Kinds that no row serves (a handle made by hand with another kind) refuse every access.
const mdev_backend none_ops = {.name = "none", .kind = 0, .close = mdev_drv_close, .chunk = 4};

// Every kind's row: the one place that chooses among the back-ends by kind, for handles that
// no open gave a row.
const mdev_backend *const rows[] = {
    &mdev_swdrv_ops,    &mdev_lpc_ops,      &mdev_pci_mem_ops,  &mdev_ppc_ops,    &mdev_pci_bar_gw_ops,
    &mdev_pciconf_ops,  &mdev_usb_i2c_ops,  &mdev_usb_ops,      &mdev_inband_ops, &mdev_mif_ops,
    &mdev_dev_i2c_ops,  &mdev_fpga_ops,     &mdev_fpga_drv_ops, &mdev_cable_ops,  &mdev_cable_chip_ops,
    &mdev_livefish_ops, &mdev_callback_ops, &mdev_remote_ops,
};

int refuse_word()
{
    errno = EOPNOTSUPP;
    return -1;
}

int refuse_block()
{
    errno = EPERM;
    return -1;
}

// Set once per process by the first chunk-size query.
uint32_t usb_probe_state = 0xffffffff;

int usb_probe(mfile *mf)
{
    if (!(mdev_backend_of(mf)->flags & MDEV_BE_DONGLE_PROBE))
        return 1;
    uint32_t words[2] = {0, 0};  // a failed read leaves no indeterminate word to test
    mread4_block_swapped(mf, 0xf0010, words, 8);
    return words[1] != 0xffffffff;
}

int vpd_checks(mfile *mf, const void *value)
{
    if (!mf || !value) {
        errno = EINVAL;
        return 2;
    }
    if (!(mdev_backend_of(mf)->flags & MDEV_BE_VPD)) {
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

const mdev_backend *mdev_backend_of(const mfile *mf)
{
    const mdev_backend *be = mf->backend;
    for (size_t i = 0; !be && i < sizeof rows / sizeof rows[0]; i++)
        if (rows[i]->kind == mf->dev_type)
            be = rows[i];
    if (!be)
        return &none_ops;
    return be->alt && be->alt->kind == mf->dev_type ? be->alt : be;
}

int mdev_word_as_block_read(mfile *mf, unsigned int offset, uint32_t *value)
{
    return mread4_block(mf, offset, value, 4);
}

int mdev_word_as_block_write(mfile *mf, unsigned int offset, uint32_t value)
{
    return mwrite4_block(mf, offset, &value, 4);
}

int mread4(mfile *mf, unsigned int offset, uint32_t *value)
{
    if (offset % 4) {
        errno = EINVAL;
        return -1;
    }
    const mdev_backend *be = mdev_backend_of(mf);
    return be->read4 ? be->read4(mf, offset, value) : refuse_word();
}

int mwrite4(mfile *mf, unsigned int offset, uint32_t value)
{
    if (offset % 4) {
        errno = EINVAL;
        return -1;
    }
    const mdev_backend *be = mdev_backend_of(mf);
    return be->write4 ? be->write4(mf, offset, value) : refuse_word();
}

int mget_block_chunk_size(mfile *mf)
{
    if (usb_probe_state == 0xffffffff) {
        usb_probe_state = 2;
        usb_probe_state = uint32_t(usb_probe(mf));
    }
    const mdev_backend *be = mdev_backend_of(mf);
    return be->chunk_size ? be->chunk_size(mf) : be->chunk;
}

int mdev_usb_probe_found(void)
{
    return usb_probe_state != 0;
}

int read4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const mdev_backend *be = mdev_backend_of(mf);
    if (!be->read_block)
        return refuse_block();
    int rc = be->read_block(mf, offset, data, bytes);
    if ((be->flags & MDEV_BE_REVERSED_READ) && rc == bytes)
        swap_words_in_place(data, bytes);
    return rc;
}

int write4_block_chunk(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const mdev_backend *be = mdev_backend_of(mf);
    if (!be->write_block)
        return refuse_block();
    if (be->flags & MDEV_BE_REVERSED_WRITE)
        swap_words_in_place(data, bytes);
    return be->write_block(mf, offset, data, bytes);
}

int mread4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const mdev_backend *be = mdev_backend_of(mf);
    if (be->flags & MDEV_BE_WHOLE_BLOCKS)
        return be->read_block ? be->read_block(mf, offset, data, bytes) : refuse_block();
    int chunk = mget_block_chunk_size(mf);
    if (chunk < 1)
        return -1;  // a kind that cannot say its chunk (an in-band handle without its context)
    auto *p = static_cast<uint8_t *>(data);
    unsigned int at = offset;
    for (int left = bytes; left > 0; left -= chunk) {
        int piece = left < chunk ? left : chunk;
        int n = read4_block_chunk(mf, at, p, piece);
        // The fallback reads what is left, from the chunk that failed on; its failure is the
        // block's result.
        if (n == -1 && be->read_fallback) {
            int rest = be->read_fallback(mf, at, p, left);
            return rest < 0 ? rest : bytes - left + rest;
        }
        if (n != piece)
            return bytes - left;
        at += unsigned(chunk);
        p += chunk;
    }
    return bytes;
}

int mwrite4_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const mdev_backend *be = mdev_backend_of(mf);
    if (be->flags & MDEV_BE_WHOLE_BLOCKS)
        return be->write_block ? be->write_block(mf, offset, data, bytes) : refuse_block();
    int chunk = mget_block_chunk_size(mf);
    if (chunk < 1)
        return -1;
    if (be->write_chunk_max && chunk > be->write_chunk_max)
        chunk = be->write_chunk_max;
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
    const mdev_backend *be = mdev_backend_of(mf);
    if (be->set_addr_space) {
        if (be->set_addr_space(mf, space) != 0)
            return -1;
    } else if (!mf->vsec_supported || (mf->supported_spaces & 0x10d) != 0x10d ||
               !(mf->supported_spaces & vsec_space_bit(space))) {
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
    return (mdev_backend_of(mf)->flags & MDEV_BE_ALWAYS_VSEC) ? 1 : int(mf->vsec_supported);
}

int mswreset(mfile *mf)
{
    const mdev_backend *be = mdev_backend_of(mf);
    if (be->swreset)
        return be->swreset(mf);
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

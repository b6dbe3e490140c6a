// LPC devices: cr-space blocks as I/O port accesses inside the device's declared regions.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_backend.h"
#include "platform/plat_io.h"

namespace
{

// 1, 2, 3 (16 bits then a byte) or 4 bytes at once; longer runs as words, then bytes.
void port_in(uint16_t port, uint8_t *p, int bytes)
{
    int i = 0;
    if (bytes == 2 || bytes == 3) {
        uint16_t v = plat_inw(port);
        memcpy(p, &v, 2);
        i = 2;
    }
    // Seven bytes become one 32-bit read at port and single bytes at port + 4, + 5 and + 6. Three
    // bytes already took their word above, so just p[2] is left.
    for (; bytes != 2 && bytes != 3 && i + 4 <= bytes; i += 4) {
        uint32_t v = plat_inl(uint16_t(port + i));
        memcpy(p + i, &v, 4);
    }
    for (; i < bytes; i++)
        p[i] = plat_inb(uint16_t(port + i));
}

// Splits a run just as port_in does, so equal lengths use equal access widths in both directions.
// The memcpy calls let p have any alignment.
void port_out(uint16_t port, const uint8_t *p, int bytes)
{
    int i = 0;
    if (bytes == 2 || bytes == 3) {
        uint16_t v;
        memcpy(&v, p, 2);
        plat_outw(v, port);
        i = 2;
    }
    for (; bytes != 2 && bytes != 3 && i + 4 <= bytes; i += 4) {
        uint32_t v;
        memcpy(&v, p + i, 4);
        plat_outl(v, uint16_t(port + i));
    }
    for (; i < bytes; i++)
        plat_outb(p[i], uint16_t(port + i));
}

// A description file without the region header still opens, but with no regions, so block
// transfers are then refused.
int lpc_open(mfile *mf, const char *name, int, int)
{
    return mdev_load_io_regions(mf, name) == 0 && plat_iopl(3) == 0 ? 0 : -1;
}

int lpc_close(mfile *mf)
{
    // The count becomes nonzero only after the region array was allocated, so it tells whether
    // there is one to free.
    if (mf->io_region_count)
        free(mf->io_regions);
    mf->io_regions = nullptr;
    plat_iopl(0);
    return mdev_drv_close(mf);
}

int lpc_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    // The sign is tested first because the cast would turn a negative length into a huge one. The
    // whole run must fit one region before a port is touched.
    if (bytes < 0 || !mdev_io_region_ok(mf, offset, unsigned(bytes))) {
        errno = EINVAL;
        return -1;
    }
    port_in(uint16_t(offset), static_cast<uint8_t *>(data), bytes);
    return bytes;
}

int lpc_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || !mdev_io_region_ok(mf, offset, unsigned(bytes))) {
        errno = EINVAL;
        return -1;
    }
    port_out(uint16_t(offset), static_cast<const uint8_t *>(data), bytes);
    return bytes;
}

}  // namespace

// Words go as 4-byte blocks.
const mdev_backend mdev_lpc_ops = {
    .name = "lpc",
    .kind = MDEV_LPC,
    .open = lpc_open,
    .close = lpc_close,
    .read4 = mdev_word_as_block_read,
    .write4 = mdev_word_as_block_write,
    .read_block = lpc_read_block,
    .write_block = lpc_write_block,
    .chunk = 256,
};

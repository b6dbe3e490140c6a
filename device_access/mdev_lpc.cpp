// LPC devices: cr-space blocks as I/O port accesses inside the device's declared regions.
#include <errno.h>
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
    for (; bytes != 2 && bytes != 3 && i + 4 <= bytes; i += 4) {
        uint32_t v = plat_inl(uint16_t(port + i));
        memcpy(p + i, &v, 4);
    }
    for (; i < bytes; i++)
        p[i] = plat_inb(uint16_t(port + i));
}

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

}  // namespace

int mdev_lpc_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || !mdev_io_region_ok(mf, offset, unsigned(bytes))) {
        errno = EINVAL;
        return -1;
    }
    port_in(uint16_t(offset), static_cast<uint8_t *>(data), bytes);
    return bytes;
}

int mdev_lpc_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (bytes < 0 || !mdev_io_region_ok(mf, offset, unsigned(bytes))) {
        errno = EINVAL;
        return -1;
    }
    port_out(uint16_t(offset), static_cast<const uint8_t *>(data), bytes);
    return bytes;
}

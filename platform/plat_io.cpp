#include "platform/plat_io.h"

#include <errno.h>

#include "platform/plat_drivers.h"

namespace
{

int io_level = 0;

// The device behind the first LPC node; ports are bytes of its I/O space, little-endian as on
// the bus.
sim::Device *io_device()
{
    for (const sim::NodeSpec &n : plat::setup().config().nodes)
        if (n.name.find("lpc") != std::string::npos)
            return plat::setup().device(n.device);
    return nullptr;
}

uint32_t port_read(uint16_t port, unsigned bytes)
{
    sim::Device *dev = io_device();
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; i++) {
        uint32_t p = uint32_t(port) + i, word = 0xffffffff;  // an absent device floats high
        if (io_level == 3 && dev && !dev->read(sim::SPACE_IO, p & ~3u, word))
            word = 0xffffffff;
        value |= ((word >> (8 * (p & 3))) & 0xff) << (8 * i);
    }
    return value;
}

void port_write(uint32_t value, uint16_t port, unsigned bytes)
{
    sim::Device *dev = io_device();
    if (io_level != 3 || !dev)
        return;
    sim::Device::Lock guard(*dev);
    for (unsigned i = 0; i < bytes; i++) {
        uint32_t p = uint32_t(port) + i, word = 0, shift = 8 * (p & 3);
        if (!dev->read(sim::SPACE_IO, p & ~3u, word))
            return;
        word = (word & ~(0xffu << shift)) | (((value >> (8 * i)) & 0xff) << shift);
        dev->write(sim::SPACE_IO, p & ~3u, word);
    }
}

}  // namespace

extern "C" {

int plat_iopl(int level)
{
    if (level != 0 && level != 3) {
        errno = EINVAL;
        return -1;
    }
    io_level = level;
    return 0;
}

uint8_t plat_inb(uint16_t port)
{
    return uint8_t(port_read(port, 1));
}
uint16_t plat_inw(uint16_t port)
{
    return uint16_t(port_read(port, 2));
}
uint32_t plat_inl(uint16_t port)
{
    return port_read(port, 4);
}
void plat_outb(uint8_t value, uint16_t port)
{
    port_write(value, port, 1);
}
void plat_outw(uint16_t value, uint16_t port)
{
    port_write(value, port, 2);
}
void plat_outl(uint32_t value, uint16_t port)
{
    port_write(value, port, 4);
}
}

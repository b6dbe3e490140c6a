#include "sim/sim_wire.h"

#include <string.h>

#include <algorithm>

namespace sim
{

WireImage::WireImage(size_t size, const uint8_t *data, size_t len) : bytes_(size, 0)
{
    memcpy(bytes_.data(), data, std::min(len, size));
}

uint32_t WireImage::get(WireField f, unsigned base_byte) const
{
    uint32_t value = 0;
    for (unsigned i = 0; i < f.width; i++) {
        unsigned bit = base_byte * 8 + f.offset + i;
        value = value << 1 | ((bytes_[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

void WireImage::set(WireField f, uint32_t value, unsigned base_byte)
{
    for (unsigned i = 0; i < f.width; i++) {
        unsigned bit = base_byte * 8 + f.offset + i;
        uint8_t mask = uint8_t(1u << (7 - bit % 8));
        bool on = (value >> (f.width - 1 - i)) & 1u;
        bytes_[bit / 8] = uint8_t(on ? bytes_[bit / 8] | mask : bytes_[bit / 8] & ~mask);
    }
}

void WireImage::answer(uint8_t *data, size_t len) const
{
    memset(data, 0, len);
    memcpy(data, bytes_.data(), std::min(len, bytes_.size()));
}

}  // namespace sim

// Big-endian 32-bit words in byte buffers, as the device's mailboxes, gateways and dump files
// hold them: the four-byte case of the MSB-first packing.
#ifndef WIRE_WIRE_BE32_H
#define WIRE_WIRE_BE32_H

#include <stdint.h>

#include "wire/wire_bits.h"

inline uint32_t wire_get_be32(const uint8_t *p)
{
    return static_cast<uint32_t>(wire_get_bytes_be(p, 0, 4));
}

inline void wire_put_be32(uint8_t *p, uint32_t value)
{
    wire_put_bytes_be(p, 0, 4, value);
}

#endif

#include "device_access/tlv_bits.h"

#include <stdio.h>
#include <string.h>

#include "wire/wire_bits.h"

void tlv_push_bits(uint8_t *buf, uint32_t bit_offset, uint32_t width, uint32_t value)
{
    if (width <= 32)
        wire_put_bits(buf, bit_offset, width, value);
}

uint32_t tlv_pop_bits(const uint8_t *buf, uint32_t bit_offset, uint32_t width)
{
    return width <= 32 ? wire_get_bits(buf, bit_offset, width) : 0;
}

void tlv_push32(uint8_t *buf, uint32_t bit_offset, uint32_t value)
{
    wire_put_bytes_be(buf, bit_offset, 4, value);
}

uint32_t tlv_pop32(const uint8_t *buf, uint32_t bit_offset)
{
    return uint32_t(wire_get_bytes_be(buf, bit_offset, 4));
}

void tlv_push64(uint8_t *buf, uint32_t bit_offset, uint64_t value)
{
    memcpy(buf + bit_offset / 8, &value, sizeof value);
}

uint64_t tlv_pop64(const uint8_t *buf, uint32_t bit_offset)
{
    uint64_t value;
    memcpy(&value, buf + bit_offset / 8, sizeof value);
    return value;
}

uint32_t tlv_calc_array_field_address(uint32_t start_bit_offset, uint32_t elem_size_bits, uint32_t index,
                                      uint32_t parent_size_bits, int big_endian_array)
{
    if (elem_size_bits > 32 && elem_size_bits % 32)
        fprintf(stderr, "\n-W- Array field size is not 32 bit aligned.\n");
    return wire_array_element_offset(start_bit_offset, elem_size_bits, index, parent_size_bits,
                                     big_endian_array != 0);
}

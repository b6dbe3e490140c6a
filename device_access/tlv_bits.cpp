#include "device_access/tlv_bits.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Floor division by 32, also for the offsets below 0 that a big-endian array can reach.
int64_t word_of(int64_t bit)
{
    return bit >= 0 ? bit / 32 : -((-bit + 31) / 32);
}

}  // namespace

void tlv_push_bits(uint8_t *buf, uint32_t bit_offset, uint32_t width, uint32_t value)
{
    if (width > 32)
        return;
    uint32_t done = 0;
    while (done < width) {
        uint32_t pos = bit_offset + done;
        uint32_t in_byte = pos % 8;
        uint32_t take = 8 - in_byte < width - done ? 8 - in_byte : width - done;
        uint32_t shift = 8 - in_byte - take;  // position of the piece within its byte
        uint32_t piece = uint32_t(uint64_t(value) >> (width - done - take)) & ((1u << take) - 1);
        uint8_t mask = uint8_t(((1u << take) - 1) << shift);
        buf[pos / 8] = uint8_t((buf[pos / 8] & ~mask) | (piece << shift));
        done += take;
    }
}

uint32_t tlv_pop_bits(const uint8_t *buf, uint32_t bit_offset, uint32_t width)
{
    if (width > 32)
        return 0;
    uint64_t value = 0;
    uint32_t done = 0;
    while (done < width) {
        uint32_t pos = bit_offset + done;
        uint32_t in_byte = pos % 8;
        uint32_t take = 8 - in_byte < width - done ? 8 - in_byte : width - done;
        uint32_t shift = 8 - in_byte - take;
        value = (value << take) | ((buf[pos / 8] >> shift) & ((1u << take) - 1));
        done += take;
    }
    return uint32_t(value);
}

void tlv_push32(uint8_t *buf, uint32_t bit_offset, uint32_t value)
{
    uint8_t *p = buf + bit_offset / 8;
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

uint32_t tlv_pop32(const uint8_t *buf, uint32_t bit_offset)
{
    const uint8_t *p = buf + bit_offset / 8;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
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
    if (elem_size_bits > 32) {
        if (elem_size_bits % 32)
            fprintf(stderr, "\n-W- Array field size is not 32 bit aligned.\n");
        return start_bit_offset + index * elem_size_bits;
    }
    int64_t start = start_bit_offset;
    int64_t step = int64_t(index) * elem_size_bits;
    int64_t o = start + step;
    if (big_endian_array) {
        int64_t d = start - step;
        o = word_of(start) == word_of(d) ? d : d + 64 * (word_of(start) - word_of(d));
    }
    int64_t parent = parent_size_bits < 32 ? parent_size_bits : 32;
    int64_t in_word = o - 32 * word_of(o);
    return uint32_t(parent - elem_size_bits + 32 * word_of(o) - in_word);
}

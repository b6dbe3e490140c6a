// MSB-first bit packing of wire images, the one implementation under the layout runtime and the
// device access library's own records. Bit offsets count from the most significant bit of
// byte 0: a field of w bits at offset o takes bits o .. o+w-1, its most significant bit first.
// Multi-byte values are big-endian. Nothing here checks bounds: callers pass offsets inside
// their buffers.
#ifndef WIRE_WIRE_BITS_H
#define WIRE_WIRE_BITS_H

#include <stdint.h>

namespace wire_detail
{

inline uint32_t low_bits_mask(uint32_t width)
{
    return width >= 32 ? 0xffffffffu : (1u << width) - 1u;
}

// Floor division by 32, for register-description addresses that may lie below 0.
inline int64_t word_of(int64_t address)
{
    return address >= 0 ? address / 32 : -((-address + 31) / 32);
}

}  // namespace wire_detail

// Writes the low `width` (0 to 32) bits of `value` at `bit_offset`; other bits stay as they were.
inline void wire_put_bits(uint8_t *buff, uint32_t bit_offset, uint32_t width, uint32_t value)
{
    uint32_t byte_n = bit_offset / 8;
    uint32_t bit_in_byte = bit_offset % 8;
    uint32_t written = 0;
    while (written < width) {
        uint32_t room = 8 - bit_in_byte;
        uint32_t take = width - written < room ? width - written : room;
        written += take;
        uint32_t chunk = (value >> (width - written)) & wire_detail::low_bits_mask(take);
        uint32_t shift = room - take;
        uint8_t mask = static_cast<uint8_t>(wire_detail::low_bits_mask(take) << shift);
        buff[byte_n] = static_cast<uint8_t>((buff[byte_n] & ~mask) | ((chunk << shift) & mask));
        byte_n++;
        bit_in_byte = 0;
    }
}

// The field of `width` (0 to 32) bits at `bit_offset`, zero-extended.
inline uint32_t wire_get_bits(const uint8_t *buff, uint32_t bit_offset, uint32_t width)
{
    uint32_t byte_n = bit_offset / 8;
    uint32_t bit_in_byte = bit_offset % 8;
    uint32_t read = 0;
    uint32_t value = 0;
    while (read < width) {
        uint32_t room = 8 - bit_in_byte;
        uint32_t take = width - read < room ? width - read : room;
        read += take;
        uint32_t chunk =
            (static_cast<uint32_t>(buff[byte_n]) >> (room - take)) & wire_detail::low_bits_mask(take);
        value |= chunk << (width - read);
        byte_n++;
        bit_in_byte = 0;
    }
    return value;
}

// The low `count` (at most 8) bytes of `value`, most significant first, from byte bit_offset / 8.
inline void wire_put_bytes_be(uint8_t *buff, uint32_t bit_offset, uint32_t count, uint64_t value)
{
    if (count > 8)
        count = 8;
    uint8_t *dst = buff + bit_offset / 8;
    for (uint32_t i = 0; i < count; i++)
        dst[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

inline uint64_t wire_get_bytes_be(const uint8_t *buff, uint32_t bit_offset, uint32_t count)
{
    if (count > 8)
        count = 8;
    const uint8_t *src = buff + bit_offset / 8;
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; i++)
        value = (value << 8) | src[i];
    return value;
}

// MSB-first offset of a field of `width` (up to 32) bits whose least significant bit has the
// given register-description address (words counted from the start, bits from a word's least
// significant end), in a parent of `parent_bits` bits.
inline uint32_t wire_address_to_offset(int64_t address, uint32_t width, uint32_t parent_bits)
{
    int64_t word_bits = parent_bits < 32 ? parent_bits : 32;
    int64_t word = wire_detail::word_of(address);
    return static_cast<uint32_t>(32 * word + word_bits - width - (address - 32 * word));
}

// The array rule: the MSB-first offset of element `index` of an array that starts at `start`
// (element 0's register-description address; its plain offset for elements over 32 bits, which
// follow each other). A big-endian array of narrower elements runs down its word and on at the
// top of the next one.
inline uint32_t wire_array_element_offset(uint32_t start, uint32_t elem_bits, uint32_t index,
                                          uint32_t parent_bits, bool big_endian)
{
    if (elem_bits > 32)
        return start + index * elem_bits;
    int64_t step = static_cast<int64_t>(index) * elem_bits;
    int64_t address = static_cast<int64_t>(start) + step;
    if (big_endian) {
        address = static_cast<int64_t>(start) - step;
        int64_t words_down = wire_detail::word_of(start) - wire_detail::word_of(address);
        address += 64 * words_down;
    }
    return wire_address_to_offset(address, elem_bits, parent_bits);
}

#endif

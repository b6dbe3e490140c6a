// The library's own bit packing, for the small records it builds itself (the register-access
// frame, the FPGA records). Bit offsets count from the most significant bit of byte 0; a field
// of width w at offset o takes bits o .. o+w-1, its most significant bit first.
#ifndef DEVICE_ACCESS_TLV_BITS_H
#define DEVICE_ACCESS_TLV_BITS_H

#include <stdint.h>

// Width 0..32; a wider field writes nothing and reads 0. Other bits of the bytes touched keep
// their values.
void tlv_push_bits(uint8_t *buf, uint32_t bit_offset, uint32_t width, uint32_t value);
uint32_t tlv_pop_bits(const uint8_t *buf, uint32_t bit_offset, uint32_t width);
// Big-endian 32-bit value at byte bit_offset / 8.
void tlv_push32(uint8_t *buf, uint32_t bit_offset, uint32_t value);
uint32_t tlv_pop32(const uint8_t *buf, uint32_t bit_offset);
// 64-bit value in host byte order at byte bit_offset / 8.
void tlv_push64(uint8_t *buf, uint32_t bit_offset, uint64_t value);
uint64_t tlv_pop64(const uint8_t *buf, uint32_t bit_offset);
// Bit offset of element `index` of an array field (elements of 32 bits or less are laid out
// within 32-bit words; a big-endian array runs downwards from its start).
uint32_t tlv_calc_array_field_address(uint32_t start_bit_offset, uint32_t elem_size_bits, uint32_t index,
                                      uint32_t parent_size_bits, int big_endian_array);

#endif

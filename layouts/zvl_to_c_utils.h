// Bit and byte packing runtime of the generated register layouts.
//
// Bit offsets count from the most significant bit of byte 0 of a wire image; multi-byte values are
// big-endian on the wire whatever the host's byte order. Nothing here checks its arguments: callers
// (generated code by construction) pass widths of 1 to 32 bits and byte counts of 1 to 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bit fields of 1 to 32 bits at an MSB-first bit offset; only the field's bits are touched.
void zvl2c_put_bits(uint8_t *buff, uint32_t bit_offset, uint32_t field_size, uint32_t field_value);
uint32_t zvl2c_get_bits(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size);

// 1 to 8 whole bytes from byte bit_offset / 8, most significant byte first.
void zvl2c_put_bytes_be(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size, uint64_t field_value);
uint64_t zvl2c_get_bytes_be(const uint8_t *buff, uint32_t bit_offset, uint32_t byte_size);

// The same, least significant byte first.
void zvl2c_put_bytes_le(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size, uint64_t field_value);
uint64_t zvl2c_get_bytes_le(const uint8_t *buff, uint32_t bit_offset, uint32_t byte_size);

// Bit fields whose bytes lie in reverse order from a byte-aligned bit offset.
void zvl2c_put_bits_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size, uint32_t field_value);
uint32_t zvl2c_get_bits_le(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size);

// Fields addressed the register-description way (32-bit words, bits from the word's least
// significant end); widths above 32 must be a multiple of 32.
void zvl2c_put_field(uint8_t *buff, uint32_t address, uint32_t field_size, uint64_t field_value);
uint64_t zvl2c_get_field(const uint8_t *buff, uint32_t address, uint32_t field_size);
void zvl2c_put_field_le(uint8_t *buff, uint32_t address, uint32_t field_size, uint64_t field_value);
uint64_t zvl2c_get_field_le(const uint8_t *buff, uint32_t address, uint32_t field_size);

// MSB-first bit offset of element arr_idx of an array. An element size above 32 that is not a
// multiple of 32 stops the process on an assertion.
uint32_t zvl2c_calc_array_field_address(uint32_t start_bit_offset, uint32_t arr_elemnt_size, uint32_t arr_idx,
                                        uint32_t parent_node_size, uint32_t is_big_endian_arr);

// Writes indent_level tab characters.
void zvl2c_print_indent(FILE *fd, unsigned indent_level);

// Hex dump: each group of four bytes on a line headed by its index.
void zvl2c_print_raw(FILE *fd, const uint8_t *buff, int len);

// Lookup helpers over descriptor records; no layout builds one.
struct zvl2c_enum_pair {
    uint64_t value;
    const char *name;
};
struct zvl2c_enum_desc {
    const zvl2c_enum_pair *pairs;
    size_t count;
};
const char *zvl2c_enum_value_to_name(const zvl2c_enum_desc *desc, uint64_t value);
int64_t zvl2c_enum_name_to_value(const zvl2c_enum_desc *desc, const char *name);

struct zvl2c_name_value {
    const char *name;
    uint64_t value;
};
// One entry of seven words, the first being the entry's name.
struct zvl2c_entry {
    const char *words[7];
};
// The two kinds of descriptor record: of a layout node and of a field.
struct zvl2c_node_info {
    const char *name;
    const zvl2c_name_value *values;
    size_t value_count;
    const zvl2c_entry *entries;
    size_t entry_count;
};
struct zvl2c_field_info {
    const char *name;
    uint32_t bit_offset;
    uint32_t bit_size;
    const zvl2c_name_value *values;
    size_t value_count;
    const zvl2c_entry *entries;
    size_t entry_count;
};
// The value paired with name, or 0.
uint64_t zvl2c_find_value_by_name(const zvl2c_node_info *desc, const char *name);
uint64_t zvl2c_find_value_by_name(const zvl2c_field_info *desc, const char *name);
// The entry whose first word is name, or null.
const zvl2c_entry *zvl2c_find_entry_by_name(const zvl2c_node_info *desc, const char *name);
const zvl2c_entry *zvl2c_find_entry_by_name(const zvl2c_field_info *desc, const char *name);

// The array address assertion must stop the process in every build type.
#undef NDEBUG
#include "layouts/zvl_to_c_utils.h"

#include <cassert>
#include <cstring>

#include "wire/wire_bits.h"

namespace
{

uint32_t low_bits_mask(uint32_t width)
{
    return width >= 32 ? 0xffffffffu : (1u << width) - 1u;
}

}  // namespace

void zvl2c_put_bits(uint8_t *buff, uint32_t bit_offset, uint32_t field_size, uint32_t field_value)
{
    wire_put_bits(buff, bit_offset, field_size, field_value);
}

uint32_t zvl2c_get_bits(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size)
{
    return wire_get_bits(buff, bit_offset, field_size);
}

void zvl2c_put_bytes_be(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size, uint64_t field_value)
{
    wire_put_bytes_be(buff, bit_offset, byte_size, field_value);
}

uint64_t zvl2c_get_bytes_be(const uint8_t *buff, uint32_t bit_offset, uint32_t byte_size)
{
    return wire_get_bytes_be(buff, bit_offset, byte_size);
}

void zvl2c_put_bytes_le(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size, uint64_t field_value)
{
    uint32_t count = byte_size > 8 ? 8 : byte_size;
    uint8_t *dst = buff + bit_offset / 8;
    for (uint32_t i = 0; i < count; i++) {
        dst[i] = static_cast<uint8_t>(field_value >> (8 * i));
    }
}

uint64_t zvl2c_get_bytes_le(const uint8_t *buff, uint32_t bit_offset, uint32_t byte_size)
{
    uint32_t count = byte_size > 8 ? 8 : byte_size;
    const uint8_t *src = buff + bit_offset / 8;
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; i++) {
        value |= static_cast<uint64_t>(src[i]) << (8 * i);
    }
    return value;
}

// The byte at the highest address holds the value's (width mod 8) most significant bits in its
// high bits (a whole byte for a multiple of 8); each lower byte holds the next 8 bits.
void zvl2c_put_bits_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size, uint32_t field_value)
{
    uint32_t byte_n = bit_offset / 8 + field_size / 8 - (field_size % 8 == 0 ? 1 : 0);
    uint32_t left = field_size;
    while (left > 0) {
        uint32_t take = left % 8 ? left % 8 : 8;
        left -= take;
        zvl2c_put_bits(buff, byte_n * 8, take, (field_value >> left) & low_bits_mask(take));
        byte_n--;
    }
}

uint32_t zvl2c_get_bits_le(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size)
{
    uint32_t byte_n = bit_offset / 8 + field_size / 8 - (field_size % 8 == 0 ? 1 : 0);
    uint32_t left = field_size;
    uint32_t value = 0;
    while (left > 0) {
        uint32_t take = left % 8 ? left % 8 : 8;
        left -= take;
        value |= zvl2c_get_bits(buff, byte_n * 8, take) << left;
        byte_n--;
    }
    return value;
}

namespace
{

// The field helpers over either byte order: fields of up to 32 bits by their converted offset,
// wider ones (a multiple of 32 bits) as whole bytes at the address itself.
struct field_primitives {
    void (*put_bits)(uint8_t *, uint32_t, uint32_t, uint32_t);
    uint32_t (*get_bits)(const uint8_t *, uint32_t, uint32_t);
    void (*put_bytes)(uint8_t *, uint32_t, uint32_t, uint64_t);
    uint64_t (*get_bytes)(const uint8_t *, uint32_t, uint32_t);
};
const field_primitives kBigEndian = {zvl2c_put_bits, zvl2c_get_bits, zvl2c_put_bytes_be, zvl2c_get_bytes_be};
const field_primitives kLittleEndian = {zvl2c_put_bits_le, zvl2c_get_bits_le, zvl2c_put_bytes_le,
                                        zvl2c_get_bytes_le};

void check_wide_size(uint32_t arr_elemnt_size)
{
    assert(!(arr_elemnt_size % 32));
}

void put_field(const field_primitives &p, uint8_t *buff, uint32_t address, uint32_t field_size,
               uint64_t value)
{
    if (field_size <= 32) {
        p.put_bits(buff, wire_address_to_offset(address, field_size, 32), field_size,
                   static_cast<uint32_t>(value));
        return;
    }
    check_wide_size(field_size);
    p.put_bytes(buff, address, field_size / 8, value);
}

uint64_t get_field(const field_primitives &p, const uint8_t *buff, uint32_t address, uint32_t field_size)
{
    if (field_size <= 32) {
        return p.get_bits(buff, wire_address_to_offset(address, field_size, 32), field_size);
    }
    check_wide_size(field_size);
    return p.get_bytes(buff, address, field_size / 8);
}

}  // namespace

void zvl2c_put_field(uint8_t *buff, uint32_t address, uint32_t field_size, uint64_t field_value)
{
    put_field(kBigEndian, buff, address, field_size, field_value);
}

uint64_t zvl2c_get_field(const uint8_t *buff, uint32_t address, uint32_t field_size)
{
    return get_field(kBigEndian, buff, address, field_size);
}

void zvl2c_put_field_le(uint8_t *buff, uint32_t address, uint32_t field_size, uint64_t field_value)
{
    put_field(kLittleEndian, buff, address, field_size, field_value);
}

uint64_t zvl2c_get_field_le(const uint8_t *buff, uint32_t address, uint32_t field_size)
{
    return get_field(kLittleEndian, buff, address, field_size);
}

uint32_t zvl2c_calc_array_field_address(uint32_t start_bit_offset, uint32_t arr_elemnt_size, uint32_t arr_idx,
                                        uint32_t parent_node_size, uint32_t is_big_endian_arr)
{
    if (arr_elemnt_size > 32) {
        assert(!(arr_elemnt_size % 32));
    }
    return wire_array_element_offset(start_bit_offset, arr_elemnt_size, arr_idx, parent_node_size,
                                     is_big_endian_arr != 0);
}

void zvl2c_print_indent(FILE *fd, unsigned indent_level)
{
    for (unsigned i = 0; i < indent_level; i++) {
        fputc('\t', fd);
    }
}

void zvl2c_print_raw(FILE *fd, const uint8_t *buff, int len)
{
    for (int i = 0; i < len; i++) {
        if (i % 4 == 0) {
            fprintf(fd, "\n0x%08x: ", static_cast<unsigned>(i));
        }
        fprintf(fd, " 0x%02x", buff[i]);
    }
    fputc('\n', fd);
}

const char *zvl2c_enum_value_to_name(const zvl2c_enum_desc *desc, uint64_t value)
{
    for (size_t i = 0; i < desc->count; i++) {
        if (desc->pairs[i].value == value) {
            return desc->pairs[i].name;
        }
    }
    return "Unknown Enum Value";
}

int64_t zvl2c_enum_name_to_value(const zvl2c_enum_desc *desc, const char *name)
{
    for (size_t i = 0; i < desc->count; i++) {
        if (strcmp(desc->pairs[i].name, name) == 0) {
            return static_cast<int64_t>(desc->pairs[i].value);
        }
    }
    return -1;
}

namespace
{

uint64_t value_by_name(const zvl2c_name_value *values, size_t count, const char *name)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(values[i].name, name) == 0) {
            return values[i].value;
        }
    }
    return 0;
}

const zvl2c_entry *entry_by_name(const zvl2c_entry *entries, size_t count, const char *name)
{
    for (size_t i = 0; i < count; i++) {
        if (entries[i].words[0] && strcmp(entries[i].words[0], name) == 0) {
            return &entries[i];
        }
    }
    return nullptr;
}

}  // namespace

uint64_t zvl2c_find_value_by_name(const zvl2c_node_info *desc, const char *name)
{
    return value_by_name(desc->values, desc->value_count, name);
}

uint64_t zvl2c_find_value_by_name(const zvl2c_field_info *desc, const char *name)
{
    return value_by_name(desc->values, desc->value_count, name);
}

const zvl2c_entry *zvl2c_find_entry_by_name(const zvl2c_node_info *desc, const char *name)
{
    return entry_by_name(desc->entries, desc->entry_count, name);
}

const zvl2c_entry *zvl2c_find_entry_by_name(const zvl2c_field_info *desc, const char *name)
{
    return entry_by_name(desc->entries, desc->entry_count, name);
}

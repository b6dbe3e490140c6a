// The engine behind every generated layout: each layout is a descriptor table, and its five
// generated functions are thin calls into the walkers below. Program code uses the generated
// functions, never these.
#pragma once

#include <cstdint>
#include <cstdio>

enum zvl_field_kind : uint8_t {
    ZVL_UINT,       // unsigned scalar, 1 to 32 or 64 bits
    ZVL_ENUM,       // scalar printed by value name
    ZVL_STRING,     // characters, host array one longer for the closing NUL
    ZVL_NESTED,     // nested struct or union
    ZVL_UNLIMITED,  // trailing array of no fixed count: print only
};

enum zvl_field_flag : uint8_t {
    ZVL_F_BIG_ENDIAN = 1,  // array element order flag of the array rule
    ZVL_F_NO_INDENT = 2,   // line printed in the first column
    ZVL_F_SUBNODE = 4,     // unlimited array printed as a subnode line
    ZVL_F_ARRAY = 8,       // count elements addressed by the array rule
};

struct zvl_enum_value {
    uint32_t value;
    const char *name;
};

struct zvl_enum_list {
    const zvl_enum_value *values;
    uint32_t count;
};

struct zvl_layout_desc;

struct zvl_field_desc {
    const char *name;
    uint32_t host_offset;  // of the host member
    uint32_t bit_offset;   // MSB-first offset, or the array-rule start
    uint32_t width;        // bits; of one element for arrays and strings
    uint32_t count;        // elements (characters for strings); 1 for a single field
    uint32_t parent_bits;  // parent size handed to the array rule
    uint32_t host_stride;  // bytes between host elements
    uint8_t kind;
    uint8_t flags;
    const zvl_layout_desc *child;  // nested layouts
    const zvl_enum_list *enums;    // enumerations
    const char *mask;              // fixed text printed instead of the value, or null
};

struct zvl_layout_desc {
    const char *name;
    uint32_t size;  // bytes
    uint32_t field_count;
    const zvl_field_desc *fields;
    const zvl_field_desc *route;  // unions: what pack and unpack go through; null for structs
};

void zvl_layout_pack(const zvl_layout_desc *desc, const void *host, uint8_t *buff);
void zvl_layout_unpack(const zvl_layout_desc *desc, void *host, const uint8_t *buff);
void zvl_layout_print(const zvl_layout_desc *desc, const void *host, FILE *fd, unsigned indent_level);

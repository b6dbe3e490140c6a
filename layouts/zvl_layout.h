// The engine behind every generated layout: each family is one set of tables, and a layout's five
// generated functions are thin calls into the walkers below with the family's tables and the
// layout's index in them. Program code uses the generated functions, never these.
//
// The tables hold no addresses: names are offsets into the family's one string table, nested
// layouts and enumerations are indices, so the loader relocates none of them at a program's start
// and their pages are read only when a layout of the family is used.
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

// No row, no text: a union's route of a struct, a field's mask where it has none.
constexpr uint32_t ZVL_NONE = UINT32_MAX;

struct zvl_enum_value {
    uint32_t value;
    uint32_t name;  // offset in the family's names
};

struct zvl_field_desc {
    uint32_t name;         // offset in the family's names
    uint32_t host_offset;  // of the host member
    uint32_t bit_offset;   // MSB-first offset, or the array-rule start
    uint32_t width;        // bits; of one element for arrays and strings
    uint32_t count;        // elements (characters for strings); 1 for a single field
    uint32_t parent_bits;  // parent size handed to the array rule
    uint32_t host_stride;  // bytes between host elements
    uint32_t child;        // nested layouts: the layout's index in the tables of child_family
    uint32_t values;       // enumerations: the first of value_count values in the family's values
    uint32_t mask;         // offset in the names of a fixed text printed instead of the value, or ZVL_NONE
    uint16_t value_count;
    uint8_t kind;
    uint8_t flags;
    uint8_t child_family;  // 0: the field's own family; n: the family's dependency n
};

struct zvl_layout_desc {
    uint32_t name;  // offset in the family's names
    uint32_t size;  // bytes
    uint32_t field_count;
    uint32_t fields;  // the index of its first field in the family's fields
    uint32_t route;   // unions: the field that pack and unpack go through; ZVL_NONE for structs
};

struct zvl_tables {
    const char *names;                 // every name and fixed text, each closed by a NUL
    const zvl_layout_desc *layouts;    // by index, in ASCII order of their names
    const zvl_field_desc *fields;      // each layout's fields in a run, then the routes of their own
    const zvl_enum_value *values;      // each enumeration's values in a run, ascending
    const zvl_tables *const *depends;  // the families whose layouts it nests
};

inline const char *zvl_name(const zvl_tables *tables, uint32_t offset)
{
    return tables->names + offset;
}

// The tables that hold the layout a nested field embeds.
inline const zvl_tables *zvl_child_tables(const zvl_tables *tables, const zvl_field_desc *f)
{
    return f->child_family == 0 ? tables : tables->depends[f->child_family - 1];
}

void zvl_layout_pack(const zvl_tables *tables, uint32_t layout, const void *host, uint8_t *buff);
void zvl_layout_unpack(const zvl_tables *tables, uint32_t layout, void *host, const uint8_t *buff);
void zvl_layout_print(const zvl_tables *tables, uint32_t layout, const void *host, FILE *fd,
                      unsigned indent_level);

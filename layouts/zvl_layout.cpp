// The walkers of the layout tables: pack, unpack and print of any generated layout.
#include "layouts/zvl_layout.h"

#include <cstring>

#include "layouts/zvl_to_c_utils.h"

namespace
{

// Has to match the 20 written into the "%-20s" formats below.
const unsigned kLabelColumns = 20;

// Host scalars are 1, 2, 4 or 8 bytes by field width.
uint32_t host_bytes(uint32_t width)
{
    return width <= 8 ? 1 : width <= 16 ? 2 : width <= 32 ? 4 : 8;
}

// Widens a host scalar to 64 bits; a 12-bit field, for instance, is read from two bytes. memcpy
// keeps the access valid for a host pointer with no particular alignment.
uint64_t read_host(const uint8_t *host, uint32_t width)
{
    switch (host_bytes(width)) {
        case 1:
            return *host;
        case 2: {
            uint16_t v;
            memcpy(&v, host, sizeof(v));
            return v;
        }
        case 4: {
            uint32_t v;
            memcpy(&v, host, sizeof(v));
            return v;
        }
        default: {
            uint64_t v;
            memcpy(&v, host, sizeof(v));
            return v;
        }
    }
}

// Counterpart of read_host: the same width picks the same host size, and higher bits of value are
// cut off.
void write_host(uint8_t *host, uint32_t width, uint64_t value)
{
    switch (host_bytes(width)) {
        case 1:
            *host = static_cast<uint8_t>(value);
            break;
        case 2: {
            uint16_t v = static_cast<uint16_t>(value);
            memcpy(host, &v, sizeof(v));
            break;
        }
        case 4: {
            uint32_t v = static_cast<uint32_t>(value);
            memcpy(host, &v, sizeof(v));
            break;
        }
        default:
            memcpy(host, &value, sizeof(value));
            break;
    }
}

// Fields below 32 bits go through the bit helper, wider ones through the byte helper. A width of
// 32 or more therefore has to be a multiple of 8, since width / 8 drops a remainder.
void put_scalar(uint8_t *buff, uint32_t offset, uint32_t width, uint64_t value)
{
    if (width < 32) {
        zvl2c_put_bits(buff, offset, width, static_cast<uint32_t>(value));
    } else {
        zvl2c_put_bytes_be(buff, offset, width / 8, value);
    }
}

// The split at 32 has to stay the same as in put_scalar, or a packed field would not read back.
uint64_t get_scalar(const uint8_t *buff, uint32_t offset, uint32_t width)
{
    return width < 32 ? zvl2c_get_bits(buff, offset, width) : zvl2c_get_bytes_be(buff, offset, width / 8);
}

uint32_t element_offset(const zvl_field_desc *f, uint32_t i)
{
    // Without the array flag the index is ignored, so a field with a count above 1 needs the flag
    // to keep its elements from sharing one offset.
    if (!(f->flags & ZVL_F_ARRAY)) {
        return f->bit_offset;
    }
    return zvl2c_calc_array_field_address(f->bit_offset, f->width, i, f->parent_bits,
                                          (f->flags & ZVL_F_BIG_ENDIAN) ? 1 : 0);
}

// A layout and the tables it lives in: what every walker below needs to read its fields.
struct layout_ref {
    const zvl_tables *tables;
    const zvl_layout_desc *desc;
};

// A nested layout may live in another set of tables. f->child is an index into that set, so the
// two must travel together in the result.
layout_ref child_of(const zvl_tables *tables, const zvl_field_desc *f)
{
    const zvl_tables *child = zvl_child_tables(tables, f);
    return {child, &child->layouts[f->child]};
}

// desc->fields is the position of the layout's first field in the shared field table: with 40
// there, n = 2 is entry 42.
const zvl_field_desc *field_at(layout_ref l, uint32_t n)
{
    return &l.tables->fields[l.desc->fields + n];
}

void pack_at(layout_ref l, const uint8_t *host, uint8_t *buff, uint32_t base);
void unpack_at(layout_ref l, uint8_t *host, const uint8_t *buff, uint32_t base);

void pack_field(const zvl_tables *tables, const zvl_field_desc *f, const uint8_t *host, uint8_t *buff,
                uint32_t base)
{
    // An unlimited array is left out of both pack and unpack; print_field only writes a line
    // naming it.
    if (f->kind == ZVL_UNLIMITED) {
        return;
    }
    for (uint32_t i = 0; i < f->count; i++) {
        uint32_t offset = base + element_offset(f, i);
        // The host position comes from the byte offset and stride, independent of the bit offset
        // in the buffer: host_offset 8 and stride 4 put element 2 at byte 16. Nested elements
        // recurse with their own bit offset as the new base.
        const uint8_t *elem = host + f->host_offset + i * f->host_stride;
        if (f->kind == ZVL_NESTED) {
            pack_at(child_of(tables, f), elem, buff, offset);
        } else {
            put_scalar(buff, offset, f->width, read_host(elem, f->width));
        }
    }
}

void unpack_field(const zvl_tables *tables, const zvl_field_desc *f, uint8_t *host, const uint8_t *buff,
                  uint32_t base)
{
    if (f->kind == ZVL_UNLIMITED) {
        return;
    }
    for (uint32_t i = 0; i < f->count; i++) {
        uint32_t offset = base + element_offset(f, i);
        uint8_t *elem = host + f->host_offset + i * f->host_stride;
        if (f->kind == ZVL_NESTED) {
            unpack_at(child_of(tables, f), elem, buff, offset);
        } else {
            write_host(elem, f->width, get_scalar(buff, offset, f->width));
        }
    }
    // The terminator goes one past the last character, so the host member needs count + 1 bytes.
    if (f->kind == ZVL_STRING) {
        host[f->host_offset + f->count] = '\0';
    }
}

void pack_at(layout_ref l, const uint8_t *host, uint8_t *buff, uint32_t base)
{
    // A layout with a route packs that one field and ignores its own list. route indexes the whole
    // field table, unlike the n given to field_at. Nothing on this path clears buff beforehand.
    if (l.desc->route != ZVL_NONE) {
        pack_field(l.tables, &l.tables->fields[l.desc->route], host, buff, base);
        return;
    }
    for (uint32_t n = 0; n < l.desc->field_count; n++) {
        pack_field(l.tables, field_at(l, n), host, buff, base);
    }
}

void unpack_at(layout_ref l, uint8_t *host, const uint8_t *buff, uint32_t base)
{
    // The same route test as in pack_at, so that both directions cover the same fields.
    if (l.desc->route != ZVL_NONE) {
        unpack_field(l.tables, &l.tables->fields[l.desc->route], host, buff, base);
        return;
    }
    for (uint32_t n = 0; n < l.desc->field_count; n++) {
        unpack_field(l.tables, field_at(l, n), host, buff, base);
    }
}

void indent_line(const zvl_field_desc *f, FILE *fd, unsigned level)
{
    zvl2c_print_indent(fd, (f->flags & ZVL_F_NO_INDENT) ? 0 : level);
}

// The label of a plain field is padded to 20 columns; an element label is padded as if its
// three-digit index took four, so its " : " stands one column further left.
void print_label(const char *name, const zvl_field_desc *f, FILE *fd, uint32_t i)
{
    size_t len = strlen(name);
    if (!(f->flags & ZVL_F_ARRAY)) {
        fprintf(fd, "%-20s : ", name);
        return;
    }
    // For "port" used is 9, so 11 blanks follow the 8 characters of "port_000", 19 columns in all.
    // The comparison comes before the subtraction because both are unsigned: a 16-letter name
    // gives 21, which would wrap instead of giving no padding.
    size_t used = len + 5;
    fprintf(fd, "%s_%03u%*s : ", name, i, used < kLabelColumns ? static_cast<int>(kLabelColumns - used) : 0,
            "");
}

const char *enum_name(const zvl_tables *tables, const zvl_field_desc *f, uint64_t value)
{
    // The first match wins if a value is listed twice. An unlisted value yields "unknown", and
    // print_value still shows the number beside it.
    for (uint32_t n = 0; n < f->value_count; n++) {
        const zvl_enum_value &v = tables->values[f->values + n];
        if (v.value == value) {
            return zvl_name(tables, v.name);
        }
    }
    return "unknown";
}

void print_value(const zvl_tables *tables, const zvl_field_desc *f, FILE *fd, uint64_t value)
{
    // The mask is tested before kind and width, so a masked field prints the mask's name and its
    // value stays out of the output.
    if (f->mask != ZVL_NONE) {
        fprintf(fd, "%s\n", zvl_name(tables, f->mask));
    } else if (f->kind == ZVL_ENUM) {
        if (f->width == 32) {
            fprintf(fd, "%s (0x%08x)\n", enum_name(tables, f, value), static_cast<uint32_t>(value));
        } else {
            fprintf(fd, "%s (0x%x)\n", enum_name(tables, f, value), static_cast<uint32_t>(value));
        }
    } else if (f->width == 64) {
        fprintf(fd, "0x%016lx\n", static_cast<unsigned long>(value));
    } else if (f->width == 32) {
        fprintf(fd, "0x%08x\n", static_cast<uint32_t>(value));
    } else {
        fprintf(fd, "0x%x\n", static_cast<uint32_t>(value));
    }
}

// Text up to its first NUL, and never past its declared length.
void print_string(const zvl_tables *tables, const zvl_field_desc *f, const uint8_t *host, FILE *fd,
                  unsigned level)
{
    const char *name = zvl_name(tables, f->name);
    const char *text = reinterpret_cast<const char *>(host + f->host_offset);
    indent_line(f, fd, level);
    // Strings do not pass through print_value, so the mask has to be honoured here as well.
    if (f->mask != ZVL_NONE) {
        fprintf(fd, "%-20s : %s\n", name, zvl_name(tables, f->mask));
        return;
    }
    fprintf(fd, "%-20s : \"%.*s\"\n", name, static_cast<int>(strnlen(text, f->count)), text);
}

void print_at(layout_ref l, const uint8_t *host, FILE *fd, unsigned level);

void print_field(const zvl_tables *tables, const zvl_field_desc *f, const uint8_t *host, FILE *fd,
                 unsigned level)
{
    const char *name = zvl_name(tables, f->name);
    if (f->kind == ZVL_UNLIMITED) {
        indent_line(f, fd, level);
        fprintf(fd,
                (f->flags & ZVL_F_SUBNODE) ? "unlimited array subnode: (%s)\n" : "unlimited array: (%s)\n",
                name);
        return;
    }
    // Strings leave before the loop, which would otherwise print one line per character.
    if (f->kind == ZVL_STRING) {
        print_string(tables, f, host, fd, level);
        return;
    }
    for (uint32_t i = 0; i < f->count; i++) {
        const uint8_t *elem = host + f->host_offset + i * f->host_stride;
        indent_line(f, fd, level);
        if (f->kind == ZVL_NESTED) {
            if (f->flags & ZVL_F_ARRAY) {
                fprintf(fd, "%s_%03u:\n", name, i);
            } else {
                fprintf(fd, "%s:\n", name);
            }
            // The nested layout prints its own header line, one level deeper than the field name
            // above it.
            print_at(child_of(tables, f), elem, fd, level + 1);
        } else {
            print_label(name, f, fd, i);
            print_value(tables, f, fd, read_host(elem, f->width));
        }
    }
}

void print_at(layout_ref l, const uint8_t *host, FILE *fd, unsigned level)
{
    zvl2c_print_indent(fd, level);
    fprintf(fd, "======== %s ========\n", zvl_name(l.tables, l.desc->name));
    // Unlike pack_at and unpack_at, this walk ignores route and prints every field in the layout's
    // list.
    for (uint32_t n = 0; n < l.desc->field_count; n++) {
        print_field(l.tables, field_at(l, n), host, fd, level);
    }
}

}  // namespace

// layout indexes the table directly and is not range checked, so it must be a valid entry. The
// base of 0 makes the top layout's offsets count from the start of buff.
void zvl_layout_pack(const zvl_tables *tables, uint32_t layout, const void *host, uint8_t *buff)
{
    pack_at({tables, &tables->layouts[layout]}, static_cast<const uint8_t *>(host), buff, 0);
}

void zvl_layout_unpack(const zvl_tables *tables, uint32_t layout, void *host, const uint8_t *buff)
{
    unpack_at({tables, &tables->layouts[layout]}, static_cast<uint8_t *>(host), buff, 0);
}

// Takes the host form, as filled by zvl_layout_unpack, not the packed buffer.
void zvl_layout_print(const zvl_tables *tables, uint32_t layout, const void *host, FILE *fd,
                      unsigned indent_level)
{
    print_at({tables, &tables->layouts[layout]}, static_cast<const uint8_t *>(host), fd, indent_level);
}

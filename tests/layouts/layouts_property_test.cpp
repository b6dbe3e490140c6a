// Properties every generated layout of every family in the build must have. A family joins this
// test by being built with zvl_family; nothing here names a layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "layouts/zvl_registry.h"

// Walks a table of layout families and puts each registered layout through the same checks, using
// the function pointers and descriptors that its registry entry carries. The walk goes from family
// to part to entry, and each check builds its own byte image and host record, so no layout depends
// on what another one left behind. Images come from a seeded generator or a fixed pattern, pass
// through unpack into a zeroed host record, and are then packed, printed or compared with the
// field tables.
extern const zvl_family_registry *const zvl_all_families[];
// The array above is declared without a bound, so sizeof cannot give its length and loops have to
// take it from here.
extern const size_t zvl_all_family_count;

namespace
{

using Bytes = std::vector<uint8_t>;

// Room past the layout's size: pack and unpack must never touch it.
const size_t kGuard = 16;

// A fatal assertion inside `check` returns from that callback alone, so the walk goes on to the
// next layout.
template <typename Check>
void for_each_layout(Check check)
{
    for (size_t f = 0; f < zvl_all_family_count; f++) {
        const zvl_family_registry *family = zvl_all_families[f];
        for (size_t p = 0; p < family->part_count; p++) {
            const zvl_registry_part *part = family->parts[p];
            for (size_t n = 0; n < part->count; n++) {
                // The trace lives for one pass of the loop and puts the family and layout names on
                // failures raised inside `check`, which has no names of its own to print.
                SCOPED_TRACE(std::string(family->family) + ": " + part->entries[n].name);
                check(part->entries[n]);
            }
        }
    }
}

size_t layout_count(const zvl_family_registry *family)
{
    size_t count = 0;
    for (size_t p = 0; p < family->part_count; p++) {
        count += family->parts[p]->count;
    }
    return count;
}

// Layouts narrower than a byte report size 0 but own bits of byte 0.
size_t image_size(const zvl_registry_entry &e)
{
    return e.size() ? e.size() : 1;
}

// The guard bytes are random too, so a whole-vector comparison also covers the bytes after the
// layout.
Bytes random_image(const zvl_registry_entry &e, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes image(image_size(e) + kGuard);
    for (auto &b : image) {
        b = static_cast<uint8_t>(random());
    }
    return image;
}

// The bytes start at zero, so whatever unpack does not write reads as zero. A size of 0 becomes 1
// to keep a real byte behind get().
struct Host {
    explicit Host(size_t size) : bytes(size ? size : 1, 0) {}
    std::vector<uint8_t> bytes;
    void *get() { return bytes.data(); }
};

TEST(LayoutProperties, EveryFamilyHasLayouts)
{
    ASSERT_GT(zvl_all_family_count, 0u);
    for (size_t f = 0; f < zvl_all_family_count; f++) {
        // A non-fatal check, so one empty family does not hide the next.
        EXPECT_GT(layout_count(zvl_all_families[f]), 0u) << zvl_all_families[f]->family;
    }
}

TEST(LayoutProperties, SizeIsTheDescribedSize)
{
    for_each_layout([](const zvl_registry_entry &e) {
        // The size function, the constant and the layout table each have to agree with the one
        // described size.
        EXPECT_EQ(e.size(), e.described_size);
        EXPECT_EQ(e.size_constant, e.described_size);
        EXPECT_EQ(e.tables->layouts[e.layout].size, e.described_size);
    });
}

// Unpacking an image and packing it back into a copy of the same image gives the image back, and
// packing into a different image changes exactly the bits that the layout's fields cover.
TEST(LayoutProperties, UnpackThenPackGivesTheImageBack)
{
    // The seed is captured by reference and grows by one per layout, which gives each its own
    // image and makes a failure repeatable.
    uint32_t seed = 1;
    for_each_layout([&seed](const zvl_registry_entry &e) {
        Bytes image = random_image(e, seed++);
        Host host(e.host_size);
        e.unpack(host.get(), image.data());
        Bytes copy = image;
        e.pack(host.get(), copy.data());
        ASSERT_EQ(copy, image);

        // The bits the fields cover: what an all-ones host writes into a zero image.
        Bytes ones(image.size(), 0xff);
        Host full(e.host_size);
        e.unpack(full.get(), ones.data());
        Bytes covered(image.size(), 0);
        e.pack(full.get(), covered.data());
        // Starts at the first guard byte: the host holds ones here, so a field packed too far
        // would leave a set bit.
        for (size_t i = image_size(e); i < covered.size(); i++) {
            ASSERT_EQ(covered[i], 0) << "pack wrote byte " << i << " past the layout's size";
        }

        // The complement differs from the image in each bit, so a bit that pack writes is told
        // apart from one it leaves.
        Bytes other(image.size());
        for (size_t i = 0; i < image.size(); i++) {
            other[i] = static_cast<uint8_t>(~image[i]);
        }
        e.pack(host.get(), other.data());
        for (size_t i = 0; i < image.size(); i++) {
            // With image 0xa5 and covered 0x0f, the low half comes from the image (0x05) and the
            // high half stays complemented (0x50), giving 0x55.
            uint8_t expected = static_cast<uint8_t>((image[i] & covered[i]) | (~image[i] & ~covered[i]));
            ASSERT_EQ(other[i], expected) << "byte " << i;
        }
    });
}

// Declared ahead because the two functions call each other for nested layouts.
void expect_all_ones(const zvl_tables *tables, const zvl_layout_desc *desc, const uint8_t *host,
                     const std::string &path);

void expect_field_all_ones(const zvl_tables *tables, const zvl_field_desc *f, const uint8_t *host,
                           const std::string &path)
{
    // Fields of this kind are passed over, so nothing below checks them.
    if (f->kind == ZVL_UNLIMITED) {
        return;
    }
    const std::string name = zvl_name(tables, f->name);
    for (uint32_t i = 0; i < f->count; i++) {
        const uint8_t *elem = host + f->host_offset + i * f->host_stride;
        std::string where = path + "." + name + "[" + std::to_string(i) + "]";
        if (f->kind == ZVL_NESTED) {
            const zvl_tables *child = zvl_child_tables(tables, f);
            expect_all_ones(child, &child->layouts[f->child], elem, where);
            continue;
        }
        // Zeroed first because an element narrower than eight bytes fills just the low bytes;
        // host_stride must not exceed 8 here.
        uint64_t value = 0;
        memcpy(&value, elem, f->host_stride);  // little-endian host
        // Shifting a 64-bit one by 64 is undefined, hence the separate case. A width of 6 gives
        // 0x3f.
        uint64_t ones = f->width == 64 ? ~0ull : (1ull << f->width) - 1;
        EXPECT_EQ(value, ones) << where;
    }
    if (f->kind == ZVL_STRING) {
        EXPECT_EQ(host[f->host_offset + f->count], 0) << path << "." << name << " has no closing NUL";
    }
}

void expect_all_ones(const zvl_tables *tables, const zvl_layout_desc *desc, const uint8_t *host,
                     const std::string &path)
{
    // A route is an index into the whole field table, not an offset from desc->fields, and it
    // replaces the walk over the layout's fields.
    if (desc->route != ZVL_NONE) {
        expect_field_all_ones(tables, &tables->fields[desc->route], host, path);
        return;
    }
    for (uint32_t n = 0; n < desc->field_count; n++) {
        expect_field_all_ones(tables, &tables->fields[desc->fields + n], host, path);
    }
}

TEST(LayoutProperties, UnpackOfAllOnesSetsEveryScalarToAllOnes)
{
    for_each_layout([](const zvl_registry_entry &e) {
        Bytes ones(image_size(e) + kGuard, 0xff);
        Host host(e.host_size);
        e.unpack(host.get(), ones.data());
        expect_all_ones(e.tables, &e.tables->layouts[e.layout], host.bytes.data(), e.name);
    });
}

// Print and dump walk every member; dump is print at level 0.
TEST(LayoutProperties, DumpIsPrintAtLevelZero)
{
    for_each_layout([](const zvl_registry_entry &e) {
        Bytes image(image_size(e) + kGuard, 0xa5);
        Host host(e.host_size);
        e.unpack(host.get(), image.data());
        char *printed = nullptr;
        char *dumped = nullptr;
        size_t printed_size = 0;
        size_t dumped_size = 0;
        FILE *p = open_memstream(&printed, &printed_size);
        FILE *d = open_memstream(&dumped, &dumped_size);
        e.print(host.get(), p, 0);
        e.dump(host.get(), d);
        // The memstream buffers and sizes can be relied on only after a flush or close, so both
        // streams close before the strings are built.
        fclose(p);
        fclose(d);
        std::string header = std::string("======== ") + e.name + " ========\n";
        EXPECT_EQ(std::string(printed, printed_size).substr(0, header.size()), header);
        EXPECT_EQ(std::string(printed, printed_size), std::string(dumped, dumped_size));
        // The buffers that open_memstream allocates belong to the caller.
        free(printed);
        free(dumped);
    });
}

}  // namespace

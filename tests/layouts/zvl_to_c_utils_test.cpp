/*
 * Checks the bit, byte, field, array, print and lookup helpers of the layout code against buffers,
 * offsets and texts worked out by hand. The writers run on a filled or zeroed buffer whose bytes
 * are then compared, so a stray write beside the field shows up, and the matching getter reads the
 * same place back. Bit offsets count from the most significant bit of byte 0, while field and
 * array addresses are first turned into such offsets, word by 32-bit word. Print functions write
 * into a memory stream and are compared as strings. Each test builds its own data, so their order
 * doesn't matter.
 */
#include "layouts/zvl_to_c_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/layouts/zvl_test_capture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

struct BitCase {
    const char *what;
    // Sets the buffer's size as well as its start, so it must reach the last byte the field
    // touches.
    Bytes before;
    uint32_t offset;
    uint32_t width;
    // May have bits above the width; the test expects them to be dropped, not to spill into the
    // bits before the field.
    uint32_t value;
    Bytes after;
};

TEST(ZvlBits, PutChangesOnlyTheFieldBits)
{
    const std::vector<BitCase> cases = {
        // Six high bits of the value end in byte 0's low bits, six low bits in byte 1's high bits.
        {"12 bits at 2 across a byte boundary", {0xff, 0xff}, 2, 12, 0, {0xc0, 0x03}},
        {"12 bits at 2 into zeros", {0x00, 0x00}, 2, 12, 0xfff, {0x3f, 0xfc}},
        {"12 bits at 2, mixed value", {0x00, 0x00}, 2, 12, 0xa5c, {0x29, 0x70}},
        {"1 bit at 7 is byte 0's least significant bit", {0x00}, 7, 1, 1, {0x01}},
        {"4 bits at 412 are the low nibble of byte 51", Bytes(52, 0xff), 412, 4, 0x2,
         [] {
             Bytes b(52, 0xff);
             b[51] = 0xf2;
             return b;
         }()},
        {"a value wider than its field is cut to the field", Bytes(13, 0), 101, 3, 0xff,
         [] {
             Bytes b(13, 0);
             // 101 is 12 * 8 + 5, so the field is the last three bits of byte 12, and 0xff is cut
             // to 7.
             b[12] = 0x07;
             return b;
         }()},
        {"32 bits at a bit offset span five bytes",
         {0xff, 0xff, 0xff, 0xff, 0xff},
         4,
         32,
         0x12345678,
         {0xf1, 0x23, 0x45, 0x67, 0x8f}},
        {"24 bits at 8", {0, 0, 0, 0, 0}, 8, 24, 0xabcdef, {0, 0xab, 0xcd, 0xef, 0}},
        {"width 0 writes nothing", {0x5a}, 3, 0, 0xffffffff, {0x5a}},
    };
    for (const auto &c : cases) {
        Bytes buff = c.before;
        zvl2c_put_bits(buff.data(), c.offset, c.width, c.value);
        EXPECT_EQ(buff, c.after) << c.what;
        // Shifting a 32-bit 1 by 32 is undefined in C++, so the full width gets its mask spelled
        // out. Width 0 gives mask 0, which expects the getter to return 0.
        uint32_t mask = c.width == 32 ? 0xffffffffu : (1u << c.width) - 1;
        EXPECT_EQ(zvl2c_get_bits(buff.data(), c.offset, c.width), c.value & mask) << c.what;
    }
}

TEST(ZvlBits, GetReadsOnlyTheFieldBits)
{
    // Bits 7 and 8 are the only ones set in the first two bytes, so a read that is off by one on
    // either side of the byte boundary gives a different number.
    const Bytes buff = {0x01, 0x80, 0x7e, 0xff};
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 7, 1), 1u);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 8, 1), 1u);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 9, 7), 0u);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 7, 2), 3u);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 16, 16), 0x7effu);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 0, 32), 0x01807effu);
    EXPECT_EQ(zvl2c_get_bits(buff.data(), 5, 0), 0u);
}

TEST(ZvlBytes, BigEndianWholeBytes)
{
    // The 0xee filler makes an overrun visible: bit offset 128 is byte 16, so four bytes end at
    // byte 19, and bytes 15 and 20 must stay as they were.
    Bytes buff(24, 0xee);
    zvl2c_put_bytes_be(buff.data(), 128, 4, 0x12345678);
    EXPECT_EQ(Bytes(buff.begin() + 16, buff.begin() + 20), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(buff[15], 0xee);
    EXPECT_EQ(buff[20], 0xee);
    EXPECT_EQ(zvl2c_get_bytes_be(buff.data(), 128, 4), 0x12345678u);

    zvl2c_put_bytes_be(buff.data(), 64, 8, 0x0102030405060708ull);
    EXPECT_EQ(Bytes(buff.begin() + 8, buff.begin() + 16), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(zvl2c_get_bytes_be(buff.data(), 64, 8), 0x0102030405060708ull);

    // Only the low count bytes of the value are written; the offset's bit part is ignored.
    zvl2c_put_bytes_be(buff.data(), 3, 2, 0xaabbccdd);
    EXPECT_EQ(buff[0], 0xcc);
    EXPECT_EQ(buff[1], 0xdd);
    // Offsets 3 and 7 both round down to byte 0, so this reads back what the write at 3 stored.
    EXPECT_EQ(zvl2c_get_bytes_be(buff.data(), 7, 2), 0xccddu);
}

TEST(ZvlBytes, LittleEndianTwins)
{
    Bytes buff(8, 0);
    zvl2c_put_bytes_le(buff.data(), 16, 3, 0x112233);
    EXPECT_EQ(buff, (Bytes{0, 0, 0x33, 0x22, 0x11, 0, 0, 0}));
    EXPECT_EQ(zvl2c_get_bytes_le(buff.data(), 16, 3), 0x112233u);
    // Reading five bytes takes in the two zero bytes after the value; in little-endian order they
    // are the most significant, so the number stays the same.
    EXPECT_EQ(zvl2c_get_bytes_le(buff.data(), 16, 5), 0x112233u);

    // For width 12, 0xabc puts its low byte 0xbc in byte 0 and the remaining 0xa in the high
    // nibble of byte 1. The low nibble keeps its old ones, giving 0xaf.
    struct Case {
        uint32_t width;
        uint32_t value;
        Bytes after;
    };
    // The highest byte holds the width mod 8 most significant bits in its high bits.
    const std::vector<Case> cases = {
        {16, 0x1234, {0x34, 0x12, 0xff}},
        {12, 0xabc, {0xbc, 0xaf, 0xff}},
        {4, 0x5, {0x5f, 0xff, 0xff}},
        {24, 0x010203, {0x03, 0x02, 0x01}},
    };
    for (const auto &c : cases) {
        Bytes b(3, 0xff);
        zvl2c_put_bits_le(b.data(), 0, c.width, c.value);
        EXPECT_EQ(b, c.after) << c.width;
        EXPECT_EQ(zvl2c_get_bits_le(b.data(), 0, c.width), c.value) << c.width;
    }
}

TEST(ZvlField, RegisterDescriptionAddresses)
{
    // Addresses count from the least significant end of each 32-bit word. For a field inside one
    // word the offset is the word's start + 32 - width - (address mod 32): address 36, width 4
    // gives 32 + 32 - 4 - 4 = 56, the high nibble of byte 7. Whole-word fields keep their address
    // as the offset.
    struct Case {
        uint32_t address;
        uint32_t width;
        uint64_t value;
        Bytes after;
    };
    const std::vector<Case> cases = {
        {24, 8, 0xab, {0xab, 0, 0, 0, 0, 0, 0, 0}},  // an 8-bit field at address 24 has offset 0
        {0, 8, 0xab, {0, 0, 0, 0xab, 0, 0, 0, 0}},   // at address 0 it has offset 24
        {36, 4, 0x9, {0, 0, 0, 0, 0, 0, 0, 0x90}},   // word 1, bits 4..7 from its least significant end
        {0, 64, 0x1122334455667788ull, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {32, 32, 0xdeadbeef, {0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef}},
    };
    for (const auto &c : cases) {
        Bytes b(8, 0);
        zvl2c_put_field(b.data(), c.address, c.width, c.value);
        EXPECT_EQ(b, c.after) << c.address << "/" << c.width;
        EXPECT_EQ(zvl2c_get_field(b.data(), c.address, c.width), c.value);
    }
    Bytes b(8, 0);
    zvl2c_put_field_le(b.data(), 0, 64, 0x1122334455667788ull);
    // The whole 64-bit value is reversed, not each 32-bit word by itself.
    EXPECT_EQ(b, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(zvl2c_get_field_le(b.data(), 0, 64), 0x1122334455667788ull);
    zvl2c_put_field_le(b.data(), 16, 16, 0xa1b2);  // offset 0: bytes 0 and 1 in reverse order
    EXPECT_EQ(b[0], 0xb2);
    EXPECT_EQ(b[1], 0xa1);
    EXPECT_EQ(zvl2c_get_field_le(b.data(), 16, 16), 0xa1b2u);
}

TEST(ZvlArray, ElementAddresses)
{
    struct Case {
        uint32_t start, size, parent, big_endian;
        std::vector<uint32_t> offsets;  // of elements 0, 1, ...
    };
    // With big_endian 1 the start is converted once and elements then follow upwards: start 60,
    // size 4 gives 32, 36, 40. With 0 each element's address is converted by itself, so bytes run
    // down within a word and jump to the next: 24, 16, 8, 0, then 56. Elements of 32 bits or more
    // simply add index * size in both orders.
    const std::vector<Case> cases = {
        {24, 8, 512, 1, {0, 8, 16, 24, 32, 40}},
        {0, 8, 512, 0, {24, 16, 8, 0, 56, 48, 40, 32}},
        {60, 4, 96, 1, {32, 36, 40, 44, 48, 52, 56, 60, 64, 68}},
        {60, 4, 128, 1, {32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92}},
        {64, 32, 448, 1, {64, 96, 128, 160}},
        {64, 32, 448, 0, {64, 96, 128, 160}},
        {512, 512, 131584, 1, {512, 1024, 1536}},
        {56, 8, 352, 1, {32, 40, 48}},
        {1, 3, 256, 1, {28, 31}},  // element 1 straddles bytes 3 and 4
        {152, 8, 512, 1, {128, 136, 144, 152, 160}},
        {7, 1, 8, 0, {0}},  // in a 1-byte parent the word is the parent
        {0, 1, 8, 0, {7, 6, 5}},
    };
    for (const auto &c : cases) {
        for (uint32_t i = 0; i < c.offsets.size(); i++) {
            EXPECT_EQ(zvl2c_calc_array_field_address(c.start, c.size, i, c.parent, c.big_endian),
                      c.offsets[i])
                << "start " << c.start << " size " << c.size << " index " << i;
        }
    }
}

TEST(ZvlArrayDeathTest, ElementSizeOverThirtyTwoNotAMultipleStops)
{
    // The message names the assertion, the array function and its unit.
    EXPECT_DEATH(
        zvl2c_calc_array_field_address(0, 48, 1, 512, 1),
        "zvl_to_c_utils\\.cpp:[0-9]+: .*zvl2c_calc_array_field_address.*!\\(arr_elemnt_size % 32\\)");
    // The field writer stops on the same assertion, since 40 % 32 is 8. The null buffer is never
    // reached, as the check on the size comes first.
    EXPECT_DEATH(zvl2c_put_field(nullptr, 0, 40, 0), "!\\(arr_elemnt_size % 32\\)");
}

TEST(ZvlPrint, IndentAndRawDump)
{
    EXPECT_EQ(zvl_test_capture([](FILE *fd) { zvl2c_print_indent(fd, 0); }), "");
    EXPECT_EQ(zvl_test_capture([](FILE *fd) { zvl2c_print_indent(fd, 3); }), "\t\t\t");

    // Five bytes give one full row of four and a short second row, whose label is the offset of
    // its first byte.
    const Bytes buff = {1, 2, 3, 4, 0xab};
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvl2c_print_raw(fd, buff.data(), 5); }),
              "\n0x00000000:  0x01 0x02 0x03 0x04\n0x00000004:  0xab\n");
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvl2c_print_raw(fd, buff.data(), 0); }), "\n");
    // The length is signed, and a negative one prints just the leading newline, as zero does.
    EXPECT_EQ(zvl_test_capture([&](FILE *fd) { zvl2c_print_raw(fd, buff.data(), -3); }), "\n");
}

TEST(ZvlLookup, EnumsValuesAndEntries)
{
    const zvl2c_enum_pair pairs[] = {{0, "OFF"}, {7, "ON"}};
    const zvl2c_enum_desc colours = {pairs, 2};
    // A null table is valid as long as its count is 0, because the lookup must then read no pair.
    const zvl2c_enum_desc empty = {nullptr, 0};
    EXPECT_STREQ(zvl2c_enum_value_to_name(&colours, 7), "ON");
    EXPECT_STREQ(zvl2c_enum_value_to_name(&colours, 5), "Unknown Enum Value");
    EXPECT_STREQ(zvl2c_enum_value_to_name(&empty, 0), "Unknown Enum Value");
    EXPECT_EQ(zvl2c_enum_name_to_value(&colours, "OFF"), 0);
    EXPECT_EQ(zvl2c_enum_name_to_value(&colours, "ON"), 7);
    // Names match by exact case, and -1 means not found, so an enum that used -1 as a value could
    // not be told from a miss.
    EXPECT_EQ(zvl2c_enum_name_to_value(&colours, "on"), -1);

    const zvl2c_name_value values[] = {{"size", 16}, {"count", 3}};
    const zvl2c_entry entries[] = {{{"first", "a", "b", "c", "d", "e", "f"}},
                                   {{"second", "1", "2", "3", "4", "5", "6"}}};
    // The same lookups take a node or a field, and each count must match its array, as it bounds
    // the search.
    const zvl2c_node_info node = {"node", values, 2, entries, 2};
    const zvl2c_field_info field = {"field", 0, 8, values, 2, entries, 2};
    EXPECT_EQ(zvl2c_find_value_by_name(&node, "count"), 3u);
    EXPECT_EQ(zvl2c_find_value_by_name(&field, "size"), 16u);
    // A missing name gives 0, the same as a stored 0.
    EXPECT_EQ(zvl2c_find_value_by_name(&node, "missing"), 0u);
    // The result points into the caller's own array, so it is valid only while that array lives.
    EXPECT_EQ(zvl2c_find_entry_by_name(&node, "second"), &entries[1]);
    EXPECT_EQ(zvl2c_find_entry_by_name(&field, "first"), &entries[0]);
    EXPECT_EQ(zvl2c_find_entry_by_name(&field, "third"), nullptr);
}

}  // namespace

/*
 * Checks the bit-field helpers on plain byte buffers, with literal expected values. Offsets count
 * bits from the top bit of byte 0, so a field may straddle bytes. The first test pushes a field
 * and pops it from the same buffer, the second does so with whole words, and the third checks the
 * array address arithmetic, which needs no buffer.
 */
#include "device_access/tlv_bits.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(TlvBits, PushAndPopFields)
{
    // Width 7 at offset 3 fills the low five bits of byte 0 (0x1f) and the top two of byte 1
    // (0xc0). Widths 0 and 33 leave the buffer as it was.
    const struct {
        uint32_t offset, width, value;
        Bytes start, expected;
    } cases[] = {
        {5, 11, 4, {0, 0, 0, 0}, {0x00, 0x04, 0x00, 0x00}},
        {0, 5, 1, {0, 0x04, 0, 0}, {0x08, 0x04, 0x00, 0x00}},
        {0, 32, 0xdeadbeef, {0, 0, 0, 0}, {0xde, 0xad, 0xbe, 0xef}},
        {3, 7, 0x7f, {0, 0, 0, 0}, {0x1f, 0xc0, 0x00, 0x00}},
        {17, 7, 0x24, {0, 0, 0x80, 0}, {0x00, 0x00, 0xa4, 0x00}},
        {12, 16, 0xabcd, {0, 0, 0, 0}, {0x00, 0x0a, 0xbc, 0xd0}},
        // Bits outside the field keep their values; only the low `width` bits are written.
        {5, 11, 0, {0xff, 0xff, 0xff, 0xff}, {0xf8, 0x00, 0xff, 0xff}},
        {9, 3, 0xfd, {0x00, 0xff, 0x00, 0x00}, {0x00, 0xdf, 0x00, 0x00}},
        {0, 0, 0xff, {0x12, 0, 0, 0}, {0x12, 0, 0, 0}},
        {0, 33, 0xff, {0x12, 0, 0, 0}, {0x12, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
        Bytes buf = c.start;
        tlv_push_bits(buf.data(), c.offset, c.width, c.value);
        EXPECT_EQ(buf, c.expected);
        // Shifting a 32-bit value by 32 is undefined, so the full mask is spelled out. Above 32 a
        // pop must give 0.
        uint32_t mask = c.width >= 32 ? 0xffffffffu : (1u << c.width) - 1;
        EXPECT_EQ(tlv_pop_bits(buf.data(), c.offset, c.width), c.width > 32 ? 0u : c.value & mask);
    }
}

TEST(TlvBits, WholeWords)
{
    // Offsets are in bits: 32 is byte 4 and 64 is byte 8.
    Bytes buf(16, 0);
    tlv_push32(buf.data(), 32, 0x01020304);
    EXPECT_EQ(buf, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tlv_pop32(buf.data(), 32), 0x01020304u);

    const uint64_t v = 0x1122334455667788ull;
    tlv_push64(buf.data(), 64, v);  // in host byte order
    EXPECT_EQ(memcmp(buf.data() + 8, &v, 8), 0);
    EXPECT_EQ(tlv_pop64(buf.data(), 64), v);
}

TEST(TlvBits, ArrayFieldAddress)
{
    // In a 32-bit parent, element 1 of 8 bits starts at 32 - 2 * 8 = 16, and element 4 opens the
    // next word at 32 + 24 = 56.
    const struct {
        uint32_t start, elem, index, parent;
        int big_endian;
        uint32_t expected;
    } cases[] = {
        // Elements of a word are numbered from its low end.
        {0, 8, 0, 32, 0, 24},
        {0, 8, 1, 32, 0, 16},
        {0, 8, 3, 32, 0, 0},
        {0, 8, 4, 32, 0, 56},
        {0, 4, 1, 8, 0, 0},
        // A big-endian array runs downwards and continues at the top of the next word.
        {24, 8, 1, 32, 1, 8},
        {32, 8, 1, 64, 1, 64},
        // Wide elements sit one after the other.
        {64, 64, 2, 256, 0, 192},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "/" << c.elem << "/" << c.index);
        EXPECT_EQ(tlv_calc_array_field_address(c.start, c.elem, c.index, c.parent, c.big_endian), c.expected);
    }

    testing::internal::CaptureStderr();
    // The warning doesn't stop the calculation: 16 + 2 * 48 = 112.
    EXPECT_EQ(tlv_calc_array_field_address(16, 48, 2, 256, 0), 112u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n-W- Array field size is not 32 bit aligned.\n");
}

}  // namespace

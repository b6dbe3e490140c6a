/*
 * Checks how a 64-bit event value splits into timestamp, lost bit, data and event id for a range
 * of device types, and how it is tested, copied, byte-reversed and printed. The tests build events
 * with event_of and compare the getters with fixed values. The device type is shared state set by
 * the latest init: trc_event_get_data_width takes no event at all, so the init for the wanted type
 * must come right before such calls.
 */
#include "tracer/trc_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

// EXPECT is used because ASSERT needs a function returning void; a failed init is recorded and the
// test runs on.
trc_event event_of(uint64_t value, uint32_t type)
{
    trc_event e;
    EXPECT_EQ(0, trc_event_init_from_u64(&e, value, type));
    return e;
}

// Each layout, read back from one value that holds distinct patterns in every field.
TEST(TrcEvent, LayoutOfEachDeviceType)
{
    // Type 17 reads the top byte 0xfe as lost bit 1 and timestamp 0x7e, then 0xdc as the id and
    // the low 48 bits as data. Types 12 and 14 give two and three of those data bits to the id:
    // 0xdc followed by binary 101 is 0x6e5.
    const uint64_t v = 0xfedcba9876543210ull;
    const struct {
        std::vector<uint32_t> types;
        uint32_t ts;
        uint32_t lost;
        uint64_t data;
        // For type 9 the nine-bit id starts at bit 55, which is also the top bit of the 48-bit
        // data: 0xfe followed by that 1 is 0x1fd.
        uint32_t id;
        uint32_t data_width;
    } layouts[] = {
        {{1, 2, 11}, 0x10, 0, 0xdcba98765432, 0xfe, 48},
        {{9}, 0x10, 0, 0xdcba98765432, 0x1fd, 48},
        {{10, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}, 0x7e, 1, 0xba9876543210, 0xdc, 48},
        {{12, 16}, 0x7e, 1, 0x3a9876543210, 0x372, 46},
        {{14}, 0x7e, 1, 0x1a9876543210, 0x6e5, 45},
    };
    for (const auto &l : layouts) {
        for (uint32_t type : l.types) {
            trc_event e = event_of(v, type);
            EXPECT_EQ(l.ts, trc_event_get_ts(&e)) << type;
            EXPECT_EQ(l.lost, trc_event_get_lost_bit(&e)) << type;
            EXPECT_EQ(l.data, trc_event_get_data_field(&e, 0, l.data_width)) << type;
            EXPECT_EQ(l.id, trc_event_get_event_id(&e)) << type;
            EXPECT_EQ(l.data_width, trc_event_get_data_width()) << type;
            EXPECT_EQ(type, trc_event_get_device_type(&e));
            EXPECT_EQ(8u, trc_event_get_event_size(&e));
        }
    }
    trc_event e;
    EXPECT_EQ(TRC_RET_DEV_ERR, trc_event_init_from_u64(&e, v, 27));
    EXPECT_EQ(TRC_RET_DEV_ERR, trc_event_init_from_u64(&e, v, 5));
    EXPECT_EQ(0, trc_event_has_format(0));
}

TEST(TrcEvent, UnreliableBitPositions)
{
    const struct {
        uint32_t type;
        uint32_t bit;
    } cases[] = {{2, 55}, {9, 54}, {17, 55}, {12, 45}, {16, 45}, {14, 45}, {26, 55}};
    for (const auto &c : cases) {
        // The event itself is dropped; only the type it leaves set matters, as
        // trc_event_get_ts_unrel_bit takes a bare value.
        event_of(0, c.type);
        EXPECT_EQ(1u, trc_event_get_ts_unrel_bit(uint64_t{1} << c.bit)) << c.type;
        EXPECT_EQ(0u, trc_event_get_ts_unrel_bit(~(uint64_t{1} << c.bit))) << c.type;
    }
}

TEST(TrcEvent, TimestampEvents)
{
    // Type 14 ignores the lowest id bit, so 0x54 and 0x55 both match 0x2a. Type 9 accepts 0x2a and
    // the next id, while 17 and 2 need an exact match.
    const struct {
        uint32_t type;
        uint32_t ts_id;
        uint32_t id;
        int is_ts;
    } cases[] = {
        {14, 0x2a, 0x54, 1}, {14, 0x2a, 0x55, 1}, {14, 0x2a, 0x2a, 0}, {9, 0x2a, 0x2a, 1}, {9, 0x2a, 0x2b, 1},
        {9, 0x2a, 0x2c, 0},  {17, 0xff, 0xff, 1}, {17, 0xff, 0xfe, 0}, {2, 0, 0, 1},       {2, 0, 1, 0},
    };
    for (const auto &c : cases) {
        uint32_t offset = c.type == 14 ? 45 : c.type == 9 ? 55 : c.type == 2 ? 56 : 48;
        trc_event e = event_of(uint64_t{c.id} << offset, c.type);
        EXPECT_EQ(c.is_ts, trc_event_is_ts(&e, c.ts_id)) << c.type << " id " << c.id;
    }
    trc_event ff;
    ASSERT_EQ(0, trc_event_set_invalid(&ff, 17));
    EXPECT_EQ(1, trc_event_is_invalid(&ff));
    // An invalid event is no timestamp event, even when asked with id 0xff.
    EXPECT_EQ(0, trc_event_is_ts(&ff, 0xff));
    trc_event e = event_of(0xfffffffffffffffe, 17);
    EXPECT_EQ(0, trc_event_is_invalid(&e));
}

TEST(TrcEvent, FullTimestampOfTimestampEvents)
{
    // The whole top byte, lost bit included, becomes the low byte of the result: 0x1234 shifted
    // left by 8, plus 0x80, is 0x123480.
    trc_event e = event_of(0x80ff000000001234ull, 17);
    EXPECT_EQ(0x123480u, trc_event_get_full_ts(&e));
    EXPECT_EQ(1u, trc_event_get_lost_bit(&e));
    // Forty-seven data bits go in for the adapters, forty-five for gld and forty-four for trv.
    e = event_of(0x01ffffffffffffffull, 17);
    EXPECT_EQ(0x7fffffffffff01u, trc_event_get_full_ts(&e));
    e = event_of(0x01ffffffffffffffull, 12);
    EXPECT_EQ(0x1fffffffffff01u, trc_event_get_full_ts(&e));
    e = event_of(0x01ffffffffffffffull, 14);
    EXPECT_EQ(0x0fffffffffff01u, trc_event_get_full_ts(&e));
    // Here the timestamp already lies in order in the low bits, so only the id above it is
    // dropped: 0x7f for type 2, and the bits from 55 up for type 9.
    e = event_of(0x7f00123456789abcull, 2);
    EXPECT_EQ(0x00123456789abcu, trc_event_get_full_ts(&e));
    e = event_of(0xffffffffffffffffull >> 1, 9);
    EXPECT_EQ(0x7fffffffffffffu, trc_event_get_full_ts(&e));
}

TEST(TrcEvent, FieldsCopiesAndBytes)
{
    trc_event e = event_of(0x0123456789abcdefull, 17);
    EXPECT_EQ(0x0123456789abcdefull, trc_event_get_field_64(&e, 12, 64));
    EXPECT_EQ(0u, trc_event_get_field(&e, 12, 0));
    EXPECT_EQ(0xcdu, trc_event_get_field(&e, 8, 8));
    // Only eight bits remain from bit 56 up, so a width of 30 yields just those; an offset of 64
    // yields 0.
    EXPECT_EQ(0x01u, trc_event_get_field(&e, 56, 30));
    EXPECT_EQ(0u, trc_event_get_field(&e, 64, 4));
    EXPECT_EQ(0x2u, trc_event_get_data_field(&e, 4, 2));

    trc_event a = event_of(1, 17);
    trc_event b = event_of(2, 17);
    trc_event_swap(&a, &b);
    EXPECT_EQ(2u, a.value);
    trc_event_copy(&b, &e);
    EXPECT_EQ(e.value, b.value);
    trc_event_reverse_bytes(&b);
    EXPECT_EQ(0xefcdab8967452301ull, b.value);
    const uint8_t bytes[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    trc_event c;
    ASSERT_EQ(0, trc_event_init_from_buf(&c, bytes, 17));
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(0, memcmp(bytes, trc_event_get_data_buf(&c), 8));
}

TEST(TrcEvent, RawText)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    trc_event e = event_of(255, 17);
    EXPECT_EQ(0, trc_event_print_raw_str(&e, stream));
    e = event_of(0xabcdef0123456789ull, 17);
    EXPECT_EQ(0, trc_event_print_raw_str(&e, stream));
    // The stream must be flushed or closed before text is read, and the buffer is then the
    // caller's to free.
    fclose(stream);
    EXPECT_EQ("0x00000000000000FF0xABCDEF0123456789", std::string(text));
    free(text);
    EXPECT_EQ(1, trc_event_print_raw_str(nullptr, stdout));
    EXPECT_STREQ("Uninitialized objects passed to: trc_event_print_raw_str", trc_get_last_error());
    EXPECT_EQ(1, trc_event_print_raw_str(&e, nullptr));
    trc_test::FullStream full;
    if (full.file == nullptr) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    EXPECT_EQ(5, trc_event_print_raw_str(&e, full.file));
    EXPECT_STREQ("Failed to write event raw data to output stream", trc_get_last_error());
}

}  // namespace

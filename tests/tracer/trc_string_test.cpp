/*
 * Pins down the text helpers through tables of input and expected result, so a new case is usually
 * one more row. The first test runs each text through the 32-bit and then the 64-bit conversion
 * and reads the last-error text they share. The second covers whitespace, line classification and
 * trimmed comparison, which leave no state to check.
 */
#include "tracer/trc_string.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tracer/trc_error.h"

namespace
{

TEST(TrcNumbers, WholeTextConversions)
{
    // The prefix picks the base: "010" is octal 8, so "08" fails on its digit. 0x100000000 needs
    // 33 bits, so it fails with 6 at 32 bits yet converts at 64.
    const struct {
        const char *text;
        int rc32;
        uint32_t value32;
        int rc64;
        uint64_t value64;
        const char *error; /* last error of the 32-bit conversion, or null when it succeeds */
    } cases[] = {
        {"0x10", 0, 16, 0, 16, nullptr},
        {"010", 0, 8, 0, 8, nullptr},
        {"42", 0, 42, 0, 42, nullptr},
        {" 7\r", 0, 7, 0, 7, nullptr},
        {"0", 0, 0, 0, 0, nullptr},
        {"0xffffffff", 0, 0xffffffff, 0, 0xffffffff, nullptr},
        {"0x100000000", 6, 0, 0, 0x100000000, "Integer is out of (32 bit widtt)range : 0x100000000"},
        {"0x1ffffffffffffffff", 6, 0, 6, 0, "Integer is out of (32 bit widtt)range : 0x1ffffffffffffffff"},
        {"", 6, 0, 6, 0, "Bad integer string syntax: EMPTY STRING"},
        {"  ", 6, 0, 6, 0, "Bad integer string syntax:   "},
        {"12abc", 6, 0, 6, 0, "Bad integer string syntax: 12abc"},
        {"1;2", 6, 0, 6, 0, "Bad integer string syntax: 1;2"},
        {"0x", 6, 0, 6, 0, "Bad integer string syntax: 0x"},
        {"08", 6, 0, 6, 0, "Bad integer string syntax: 08"},
        {"-1", 6, 0, 6, 0, "Bad integer string syntax: -1"},
        {"+1", 6, 0, 6, 0, "Bad integer string syntax: +1"},
    };
    for (const auto &c : cases) {
        uint32_t v32 = 0;
        uint64_t v64 = 0;
        EXPECT_EQ(c.rc32, trc_string_to_u32(c.text, &v32)) << "'" << c.text << "'";
        // Must come before the 64-bit call, whose failure would replace the message with its own.
        if (c.error != nullptr) {
            EXPECT_STREQ(c.error, trc_get_last_error()) << c.text;
        }
        EXPECT_EQ(c.rc64, trc_string_to_u64(c.text, &v64)) << "'" << c.text << "'";
        // Outputs count only on success; the zeros in failing rows are fillers.
        if (c.rc32 == 0) {
            EXPECT_EQ(c.value32, v32) << c.text;
        }
        if (c.rc64 == 0) {
            EXPECT_EQ(c.value64, v64) << c.text;
        }
    }
    uint32_t v = 0;
    // A null text has its own code, 1, apart from the 6 of bad syntax or range.
    EXPECT_EQ(1, trc_string_to_u32(nullptr, &v));
    EXPECT_STREQ("Bad integer string : NULL", trc_get_last_error());
    uint64_t w = 0;
    // 2^64, one past the largest 64-bit value.
    EXPECT_EQ(6, trc_string_to_u64("0x10000000000000000", &w));
    EXPECT_STREQ("Integer is out of (64 bit widtt)range : 0x10000000000000000", trc_get_last_error());
}

TEST(TrcText, SpacesLinesAndTrimmedComparison)
{
    for (int c = 0; c < 256; c++) {
        bool space = c == 4 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xa0;
        // Where char is signed, codes from 128 arrive negative, yet 0x85 and 0xa0 must still count
        // as spaces.
        EXPECT_EQ(space ? 1 : 0, trc_is_space(static_cast<char>(c))) << c;
    }
    // A quote is skipped only directly before the #: "\" # text" is no comment.
    const struct {
        const char *line;
        int empty;
        int comment;
    } lines[] = {
        {"", 1, 0},          {" \t\r\n", 1, 0}, {"   # text", 0, 1}, {"\"# quoted", 0, 1},
        {"\" # text", 0, 0}, {"a # not", 0, 0}, {"#", 0, 1},         {"x", 0, 0},
    };
    for (const auto &l : lines) {
        EXPECT_EQ(l.empty, trc_is_empty_line(l.line)) << "'" << l.line << "'";
        EXPECT_EQ(l.comment, trc_is_comment_line(l.line)) << "'" << l.line << "'";
    }
    // Only the ends are trimmed: in "a b" against "a  b", 'b' meets a space and gives 1. "\x80"
    // sorts below "a" as a negative char, but "a\x80" beats "a" because a longer text wins over
    // its own prefix.
    const struct {
        const char *a;
        const char *b;
        int result;
    } cmps[] = {
        {"  abc  ", "abc", 0}, {"ab", "abc", -1},  {"abc", "ab", 1},  {"", "  ", 0},     {"abd", "abc", 1},
        {"\tx\r", "x", 0},     {"a b", "a  b", 1}, {"\x80", "a", -1}, {"a\x80", "a", 1}, {"", "a", -1},
    };
    for (const auto &c : cmps) {
        EXPECT_EQ(c.result, trc_str_trim_cmp(c.a, c.b)) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

}  // namespace

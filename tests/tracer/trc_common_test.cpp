/*
 * Checks the tracer's shared helpers against literal expected values: device type numbers and
 * names, return codes and the last error text, number parsing, text comparison and file queries.
 * Most tests walk a table and add the row's input to the failure message, so a failing row can be
 * told. The last error is one shared text that a later failure overwrites, so it is compared
 * before anything runs that may replace it.
 */
#include "tracer/trc_common.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "trc_test_util.h"

namespace
{

TEST(TrcDevTypes, NamesBothWays)
{
    const struct {
        uint32_t type;
        const char *name;
    } rows[] = {
        {1, "hv2"},     {2, "hv3"},      {9, "pl"},       {10, "ovk"},   {11, "hv3plus"}, {12, "gld"},
        {13, "hv4"},    {14, "trv"},     {15, "hv4le"},   {16, "gld2"},  {17, "hv5"},     {18, "hv6"},
        {19, "dravon"}, {20, "marlow2"}, {21, "sevrin"},  {22, "hv6ve"}, {23, "sevrin2"}, {24, "marlow3"},
        {25, "hv6le"},  {26, "hv7"},     {27, "unknown"},
    };
    for (const auto &r : rows) {
        EXPECT_STREQ(r.name, trc_dev_type_to_str(r.type)) << r.type;
        EXPECT_EQ(r.type, trc_str_to_dev_type(r.name)) << r.name;
        EXPECT_EQ(8u, trc_get_device_event_size(r.type));
    }
    // Numbers with no name of their own also read as "unknown", so the mapping cannot be reversed
    // for them: 0 gives "unknown", which gives 27.
    for (uint32_t missing : {0u, 3u, 5u, 8u, 28u, 1000u}) {
        EXPECT_STREQ("unknown", trc_dev_type_to_str(missing)) << missing;
    }
    // Names match exactly, case and trailing blank included; a failed lookup returns 27, not an
    // error.
    EXPECT_EQ(27u, trc_str_to_dev_type("HV6"));
    EXPECT_EQ(27u, trc_str_to_dev_type("hv6 "));
    EXPECT_EQ(27u, trc_str_to_dev_type(""));
}

TEST(TrcDevTypes, EachPredicateHoldsForItsTypesOnly)
{
    const struct {
        int (*predicate)(uint32_t);
        std::vector<uint32_t> types;
    } rows[] = {
        {trc_is_legacy_hv, {1, 2, 11}},
        {trc_is_pl, {9}},
        {trc_is_ovk, {10}},
        {trc_is_gld, {12}},
        {trc_is_hv4, {13}},
        {trc_is_trv, {14}},
        {trc_is_hv4le, {15}},
        {trc_is_gld2, {16}},
        {trc_is_hv5, {17}},
        {trc_is_hv6, {18}},
        {trc_is_dravon, {19}},
        {trc_is_marlow2, {20}},
        {trc_is_sevrin, {21}},
        {trc_is_hv6ve, {22}},
        {trc_is_sevrin2, {23}},
        {trc_is_marlow3, {24}},
        {trc_is_hv6le, {25}},
        {trc_is_hv7, {26}},
        {trc_is_dynamic_id_dev, {18, 19, 20, 22, 23, 24, 25, 26}},
    };
    for (const auto &r : rows) {
        // The range runs one past each end of the named types 1 to 27, so a predicate that also
        // accepts an unassigned number fails here.
        for (uint32_t type = 0; type <= 28; type++) {
            bool expected = std::find(r.types.begin(), r.types.end(), type) != r.types.end();
            EXPECT_EQ(expected ? 1 : 0, r.predicate(type)) << "type " << type;
        }
    }
}

TEST(TrcReturnCodes, NamesAndLastError)
{
    // The position in the array is the return code, so the order matters: the bare 6 expected by
    // the number conversions is TRC_RET_SYNTAX_ERR.
    const char *names[] = {"TRC_RET_OK",          "TRC_RET_INVALID_OBJ_ERR", "TRC_RET_MEM_ERR",
                           "TRC_RET_GENERAL_ERR", "TRC_RET_DEV_ERR",         "TRC_RET_IO_ERR",
                           "TRC_RET_SYNTAX_ERR",  "TRC_RET_KVT_ERR"};
    for (int code = 0; code < 8; code++) {
        EXPECT_STREQ(names[code], trc_get_exit_code_str(code));
    }
    EXPECT_STREQ("TRC_RET_UNKNOWN_ERR", trc_get_exit_code_str(8));
    EXPECT_STREQ("TRC_RET_UNKNOWN_ERR", trc_get_exit_code_str(-1));

    // The snapshot stays valid as an argument while the next message is formatted.
    trc_set_last_error("first %d", 1);
    trc_set_last_error("wrapped, Reason: %s", trc_get_last_error());
    EXPECT_STREQ("wrapped, Reason: first 1", trc_get_last_error());
    // Text that does not fit is cut to 1023 characters, not refused.
    std::string longer(3000, 'x');
    trc_set_last_error("%s", longer.c_str());
    EXPECT_EQ(std::string(1023, 'x'), trc_get_last_error());
}

TEST(TrcNumbers, WholeTextConversions)
{
    // The prefix picks the base: "010" is octal 8, and "08" is refused because 8 is no octal
    // digit. Blanks around a number are skipped, but a sign is refused. Only 0x100000000 separates
    // the two widths: it fails in 32 bits and fits in 64.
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
        // The text has to be compared before the 64-bit conversion runs, which sets its own
        // message when it fails.
        if (c.error != nullptr) {
            EXPECT_STREQ(c.error, trc_get_last_error()) << c.text;
        }
        EXPECT_EQ(c.rc64, trc_string_to_u64(c.text, &v64)) << "'" << c.text << "'";
        if (c.rc32 == 0) {
            EXPECT_EQ(c.value32, v32) << c.text;
        }
        if (c.rc64 == 0) {
            EXPECT_EQ(c.value64, v64) << c.text;
        }
    }
    uint32_t v = 0;
    EXPECT_EQ(1, trc_string_to_u32(nullptr, &v));
    EXPECT_STREQ("Bad integer string : NULL", trc_get_last_error());
    uint64_t w = 0;
    EXPECT_EQ(6, trc_string_to_u64("0x10000000000000000", &w));
    EXPECT_STREQ("Integer is out of (64 bit widtt)range : 0x10000000000000000", trc_get_last_error());
}

TEST(TrcText, SpacesLinesAndTrimmedComparison)
{
    // Bytes from 0x80 up become negative where char is signed, 0x85 turning into -123, so the loop
    // also covers negative arguments.
    for (int c = 0; c < 256; c++) {
        bool space = c == 4 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xa0;
        EXPECT_EQ(space ? 1 : 0, trc_is_space(static_cast<char>(c))) << c;
    }
    // A quote may stand directly before the '#' of a comment, but a blank between the two makes
    // the line ordinary text.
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
    // Only the ends are trimmed: "a b" against "a  b" differs at the third character, where 'b' is
    // above the blank. Bytes compare as signed, so "\x80" is -128 and sorts below "a". When one
    // text is the start of the other, the longer is greater, even if its next byte is negative.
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

TEST(TrcFiles, SizeDirectoryAndRegularOpens)
{
    trc_test::TempDir dir;
    trc_test::write_file(dir.file("five"), "12345");
    EXPECT_EQ(5, trc_get_file_size(dir.file("five").c_str()));
    // Zero also stands for a file that cannot be opened, so only the error text tells a missing
    // file from an empty one.
    EXPECT_EQ(0, trc_get_file_size(dir.file("missing").c_str()));
    EXPECT_EQ(
        "Failed to open the file for reading: " + dir.file("missing") + ", Reason: No such file or directory",
        trc_get_last_error());
    EXPECT_EQ(1, trc_is_directory(dir.path().c_str()));
    EXPECT_EQ(0, trc_is_directory(dir.file("five").c_str()));
    EXPECT_EQ(0, trc_is_directory(dir.file("missing").c_str()));

    int fd = trc_open_regular_file(dir.file("five").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, symlink(dir.file("five").c_str(), dir.file("link").c_str()));
    EXPECT_EQ(-1, trc_open_regular_file(dir.file("link").c_str(), O_WRONLY | O_CREAT));
    EXPECT_EQ(ELOOP, errno);
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    // A plain open for writing would wait here for a reader, so this also shows that the call
    // returns.
    EXPECT_EQ(-1, trc_open_regular_file(dir.file("fifo").c_str(), O_WRONLY | O_CREAT));
    // open() itself accepts a directory for reading, so this refusal has to come from a check of
    // the file type.
    EXPECT_EQ(-1, trc_open_regular_file(dir.path().c_str(), O_RDONLY));
    EXPECT_EQ(EINVAL, errno);
}

}  // namespace

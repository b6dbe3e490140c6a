#include "config_base/cfg_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"

namespace
{

std::string messageOf(void (*call)(const std::string &), const std::string &arg)
{
    try {
        call(arg);
    } catch (const QvrcfgException &e) {
        return e.getMessage();
    }
    return "(no exception)";
}

}  // namespace

TEST(CfgUtils, StrToNum)
{
    struct Case {
        const char *text;
        int base;
        bool ok;
        uint32_t number;
    };
    const Case cases[] = {
        {"12abc", 0, false, 12},
        {"0x10", 0, true, 16},
        {"010", 0, true, 8},
        {"", 0, true, 0},
        {"ff", 16, true, 255},
        {"0x1F", 16, true, 31},
        {" 12", 0, true, 12},
        {"12 ", 0, false, 12},
        {"-1", 0, true, 0xFFFFFFFF},
        {"0x100000005", 0, true, 5},
        {"99999999999999999999", 0, false, 0xFFFFFFFF},
        {"abc", 10, false, 0},
        {"0x", 0, false, 0},
    };
    for (const Case &c : cases) {
        uint32_t number = 0xdeadbeef;
        EXPECT_EQ(strToNum(c.text, number, c.base), c.ok) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
}

// The strict form refuses what 32 bits cannot hold, where strToNum keeps the low bits.
TEST(CfgUtils, StrToNum32)
{
    const std::pair<const char *, bool> cases[] = {
        {"0xFFFFFFFF", true},   {"4294967296", false},   {"0x100000005", false},
        {"-1", true},           {"-2147483648", true},   {"-2147483649", false},
        {"-4294967295", false}, {" -0x10", true},        {"", true},
        {"12 ", false},         {"040000000000", false},
    };
    for (const auto &c : cases) {
        uint32_t number = 0;
        EXPECT_EQ(strToNum32(c.first, number, 0), c.second) << c.first;
    }
}

TEST(CfgUtils, NumToStrAndTrim)
{
    EXPECT_EQ(numToStr(255, true), "0xFF");
    EXPECT_EQ(numToStr(0, true), "0x0");
    EXPECT_EQ(numToStr(0), "0");
    EXPECT_EQ(numToStr(4294967295u), "4294967295");

    struct Case {
        const char *text;
        const char *left, *right, *both;
    };
    const Case cases[] = {
        {" \t a b \r\n", "a b \r\n", " \t a b", "a b"},
        {"\v\f", "", "", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trimLeft(c.text), c.left);
        EXPECT_EQ(trimRight(c.text), c.right);
        EXPECT_EQ(trim(c.text), c.both);
    }
}

TEST(CfgUtils, SplitString)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(splitString("a,b,c", ','), (List{"a", "b", "c"}));
    EXPECT_EQ(splitString("a,,b", ','), (List{"a", "", "b"}));
    EXPECT_EQ(splitString("a,b,", ','), (List{"a", "b"}));
    EXPECT_EQ(splitString(",a", ','), (List{"", "a"}));
    EXPECT_EQ(splitString("", ','), List{});
    EXPECT_EQ(splitString("x\n\ny\n", '\n'), (List{"x", "", "y"}));
}

// A whole array's label shows its indices as the user gives them: from 0, and from 1 for SPLIT_PORT only.
TEST(CfgUtils, ArrayLabels)
{
    const struct {
        const char *base;
        uint64_t elements;
        const char *label;
    } cases[] = {
        {"LANE_MAP", 4, "Array[0..3]"},        {"SPLIT_PORT", 4, "Array[1..4]"},
        {"PORT_LIST", 1, "Array[0..0]"},       {"SPLIT_PORT", 1, "Array[1..1]"},
        {"PORT_LIST", 64, "Array[0..63]"},     {"SPLIT_PORT", 96, "Array[1..96]"},
        {"SPLIT_PORT_1_32", 4, "Array[0..3]"}, {"split_port", 4, "Array[0..3]"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(arrayLabel(c.base, c.elements), c.label) << c.base << " " << c.elements;
    }
}

TEST(CfgUtils, IndexedNames)
{
    EXPECT_TRUE(isSplitPort("SPLIT_PORT"));
    EXPECT_FALSE(isSplitPort("SPLIT_PORT[1]"));
    EXPECT_TRUE(hasIndex("MAC[0]"));
    EXPECT_FALSE(hasIndex("MAC"));
    EXPECT_EQ(indexText("MAC[3]"), "3");
    EXPECT_EQ(indexText("MAC[1..4]x"), "1..4");
    EXPECT_EQ(indexText("a]b[c"), "c");
    EXPECT_EQ(messageOf([](const std::string &n) { indexText(n); }, "MAC[3"),
              "Expected a parameter with index");
    EXPECT_EQ(messageOf([](const std::string &n) { indexText(n); }, "MAC"),
              "Expected a parameter with index");

    std::string name = "PF_BW[0x21]";
    uint32_t index = 0;
    splitIndexedName(name, index);
    EXPECT_EQ(name, "PF_BW");
    EXPECT_EQ(index, 33u);
    auto split = [](const std::string &n) {
        std::string copy = n;
        uint32_t i = 0;
        splitIndexedName(copy, i);
    };
    EXPECT_EQ(messageOf(split, "PF_BW[x]"), "Can not parse the index of PF_BW[x]\n");
    // An index past 32 bits is refused, not wrapped onto index 1; the largest 32-bit one is taken.
    EXPECT_EQ(messageOf(split, "PF_BW[4294967297]"), "Index 4294967297 is out of range");
    name = "PF_BW[0xFFFFFFFF]";
    splitIndexedName(name, index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
}

TEST(CfgUtils, ParseIndexRange)
{
    using List = std::vector<uint32_t>;
    EXPECT_EQ(parseIndexRange("1..1"), List{1});
    EXPECT_EQ(parseIndexRange("2..4"), (List{2, 3, 4}));
    EXPECT_EQ(parseIndexRange("0x3"), List{3});
    EXPECT_EQ(parseIndexRange("0..3", 4), (List{0, 1, 2, 3}));

    struct Case {
        const char *text;
        uint32_t length;
        const char *message;
    };
    const Case cases[] = {
        {"3..1", 8, "Left index 3 can not be greater than right index 1"},
        {"a..2", 8, "Can not parse the index a"},
        {"1..b", 8, "Can not parse the index b"},
        {"x", 8, "Can not parse the index x"},
        {"0..4", 4, "Index 4 is out of range"},
        {"7", 4, "Index 7 is out of range"},
        // A range ending at the largest number would never end without the cap.
        {"0..4294967295", kMaxIndexRangeLength, "Index 4294967295 is out of range"},
        // Past 32 bits an index is refused, not wrapped onto one of the array's.
        {"4294967296", 8, "Index 4294967296 is out of range"},
        {"0..0x100000001", 8, "Index 0x100000001 is out of range"},
    };
    for (const Case &c : cases) {
        try {
            parseIndexRange(c.text, c.length);
            ADD_FAILURE() << c.text;
        } catch (const QvrcfgException &e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
}

// Before the array is known a single index stands as typed, for the checks and the database that
// judge it; only a range is capped.
TEST(CfgUtils, ParseIndexSpan)
{
    using List = std::vector<uint32_t>;
    EXPECT_EQ(parseIndexSpan("4294967295"), List{4294967295u});
    EXPECT_EQ(parseIndexSpan("5000"), List{5000});
    EXPECT_EQ(parseIndexSpan("4294967294..4294967294"), List{4294967294u});
    EXPECT_EQ(parseIndexSpan("10..1033").size(), kMaxIndexRangeLength);
    // A negative index within 32 bits is its two's complement, as the SPLIT_PORT check compares it.
    EXPECT_EQ(parseIndexSpan("-1"), List{4294967295u});
    const struct {
        const char *text;
        const char *message;
    } refused[] = {
        {"10..1034", "Index 1034 is out of range"},
        {"0..4294967295", "Index 4294967295 is out of range"},
        {"4294967295..4294967295", "Index 4294967295 is out of range"},
        {"3..1", "Left index 3 can not be greater than right index 1"},
        {"x", "Can not parse the index x"},
        {"4294967298", "Index 4294967298 is out of range"},
        {"0x100000001", "Index 0x100000001 is out of range"},
        {"-4294967295", "Index -4294967295 is out of range"},
        {"1..4294967297", "Index 4294967297 is out of range"},
    };
    for (const auto &c : refused) {
        try {
            parseIndexSpan(c.text);
            ADD_FAILURE() << c.text;
        } catch (const QvrcfgException &e) {
            EXPECT_EQ(e.getMessage(), c.message) << c.text;
        }
    }
}

TEST(CfgUtils, ChunkNames)
{
    struct Case {
        uint32_t index;
        const char *suffix;
    };
    const Case suffixes[] = {
        {0, "_1_32"}, {31, "_1_32"}, {32, "_33_64"}, {40, "_33_64"}, {4294967295u, "_4294967265_4294967296"}};
    for (const Case &c : suffixes) {
        EXPECT_EQ(arrayChunkSuffix(c.index), c.suffix) << c.index;
    }

    struct Name {
        const char *name;
        const char *suffix;
        const char *stripped;
    };
    const Name names[] = {
        {"PORT_1_32", "_1_32", "PORT"}, {"PORT_33_64", "_33_64", "PORT"}, {"PORT_NAME", "", "PORT_NAME"},
        {"PORT_1_", "", "PORT_1_"},     {"_1_32", "_1_32", ""},           {"PORT_x_32", "", "PORT_x_32"},
        {"P__32", "", "P__32"},
    };
    for (const Name &n : names) {
        EXPECT_EQ(chunkSuffixOf(n.name), n.suffix) << n.name;
        EXPECT_EQ(stripChunkSuffix(n.name), n.stripped) << n.name;
    }
}

TEST(CfgUtils, DisplayParamName)
{
    struct Case {
        const char *name;
        const char *shown;
    };
    const Case cases[] = {
        {"SPLIT_PORT[0]", "SPLIT_PORT[1]"},
        {"SPLIT_PORT[3]x", "SPLIT_PORT[4]"},
        {"MAC[0]", "MAC[0]"},
        {"SPLIT_PORT[a]", "SPLIT_PORT[a]"},
        {"SPLIT_PORT", "SPLIT_PORT"},
        {"SPLIT_PORT[1..2]", "SPLIT_PORT[1..2]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayParamName(c.name), c.shown) << c.name;
    }
}

TEST(CfgUtils, WriterIdNames)
{
    const char *const names[] = {
        "Unspecified",        "Chassis BMC",   "MAD",          "BMC",         "CMD IF",     "ICMD",
        "ICMD UEFI HII",      "ICMD UEFI CLP", "ICMD PRELION", "ICMD SORMAT", "ICMD USER1", "ICMD USER2",
        "ICMD SORMAT SET RAW"};
    for (uint32_t id = 0; id < 13; id++) {
        EXPECT_EQ(writerIdName(id), names[id]);
    }
    EXPECT_EQ(writerIdName(13), "Unknown");
    EXPECT_EQ(writerIdName(30), "Unknown");
    EXPECT_EQ(writerIdName(31), "OTHER");
    EXPECT_EQ(writerIdName(32), "Unknown");
}

TEST(CfgUtils, WordsAndBytesInMemoryOrder)
{
    std::vector<uint32_t> words = {0x04030201, 0x08070605};
    std::vector<uint8_t> bytes = {0xff};
    wordsToBytes(words, bytes);
    ASSERT_EQ(bytes.size(), 8u);
    std::vector<uint32_t> back;
    bytes.push_back(0xaa);  // a remainder of less than a word is dropped
    bytesToWords(bytes, back);
    EXPECT_EQ(back, words);
    uint32_t first;
    memcpy(&first, bytes.data(), 4);
    EXPECT_EQ(first, 0x04030201u);
}

/*
 * Checks how a parameter table is laid out: the padding of a value, the star on a row whose
 * columns differ, and the folding of array chunks into one row. Most tests build rows with row(),
 * which puts the same value in three columns, and then change just the field under test. Printing
 * functions run inside printed(), so their output is compared exactly, trailing blanks included,
 * while grouped rows are reduced by namesOf() to short name and text pairs. The tests use no
 * device and share no rows, so their order does not matter.
 */
#include "config_tool/query_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// GoogleTest allows one capture of standard output at a time, so print must not call printed()
// itself.
std::string printed(const std::function<void()> &print)
{
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// With equal values in the three columns a fresh row never differs; a test makes it differ by
// changing one of them. The new value is left as QueryRow sets it up.
QueryRow row(const std::string &name, uint32_t nextBoot, const std::string &text = "")
{
    QueryRow r;
    r.name = name;
    r.nextBoot = QueryValue{nextBoot, text};
    r.current = QueryValue{nextBoot, text};
    r.defaultValue = QueryValue{nextBoot, text};
    return r;
}

std::vector<std::string> namesOf(const std::vector<QueryRow> &rows)
{
    std::vector<std::string> names;
    for (const QueryRow &r : rows) {
        // Only the next-boot text is kept, so a row without text ends in a bare colon, as in "X:".
        names.push_back(r.name + ":" + r.nextBoot.text);
    }
    return names;
}

}  // namespace

TEST(QueryTable, PrintValue)
{
    struct Case {
        std::string text;
        uint32_t value;
        std::string out;
    };
    // A value is padded to 16 characters: "ETH(2)" gets 10 blanks. The number stands alone when
    // the text reads as that same number, and an array range is printed without one. The last text
    // comes to 26 characters and is printed uncut, without padding.
    const Case cases[] = {
        {"", 5, "5               "},
        {"5", 5, "5               "},
        {"0x5", 5, "0x5(5)          "},  // only base 10 reads as the number itself
        {"05", 5, "5               "},
        {"ETH", 2, "ETH(2)          "},
        {"Array[0..31]", 0, "Array[0..31]    "},
        {"True", 1, "True(1)         "},
        {"A_VERY_LONG_ENUMERATION", 7, "A_VERY_LONG_ENUMERATION(7)"},
    };
    for (const Case &c : cases) {
        int count = 0;
        EXPECT_EQ(printed([&] { count = printValue(c.text, c.value); }), c.out) << c.text;
        // The returned count includes the padding, so it is 16 for the short values and 26 for the
        // long one.
        EXPECT_EQ(count, int(c.out.size())) << c.text;
    }
    // The missing value wins over the text: "ETH" is not printed.
    EXPECT_EQ(printed([] { printValueOrNA("ETH", kNoValue); }), "N/A             ");
    EXPECT_EQ(printed([] { printValueOrNA("ETH", 2); }), "ETH(2)          ");
}

TEST(QueryTable, RowColumnsAndStar)
{
    QueryRow plain = row("LINK_MODE", 2, "ETH");
    QueryRow changed = plain;
    changed.current = QueryValue{1, "IB"};
    QueryRow wide = plain;
    wide.defaultValue = QueryValue{7, "A_VERY_LONG_ENUMERATION"};
    // Element indexes are zero-based in the row but printed from one for this parameter, so this
    // row appears as SPLIT_PORT[1].
    QueryRow split = row("SPLIT_PORT[0]", 1);
    QueryRow newValue = plain;
    newValue.newValue = QueryValue{1, "IB"};
    QueryRow absent = row("NUM_OF_VFS", kNoValue);

    struct Case {
        const QueryRow *r;
        int columns;
        bool setMode;
        std::string out;
    };
    // Nine characters for the star or blank and its indent, then the name padded to 36.
    const std::string name = "         LINK_MODE                           ";
    // Next boot is printed after the current and default columns, whatever the order of the flags,
    // and set mode adds one more column at the end. In the starred "changed" row, current IB(1)
    // therefore stands before next boot ETH(2).
    const Case cases[] = {
        {&plain, COLUMN_NEXT_BOOT, false, name + "ETH(2)          \n"},
        {&plain, COLUMN_NEXT_BOOT | COLUMN_DEFAULT | COLUMN_CURRENT, false,
         name + "ETH(2)          ETH(2)          ETH(2)          \n"},
        // A current value that differs is only starred when its column is shown.
        {&changed, COLUMN_NEXT_BOOT, false, name + "ETH(2)          \n"},
        {&changed, COLUMN_NEXT_BOOT | COLUMN_CURRENT, false,
         "*        LINK_MODE                           IB(1)           ETH(2)          \n"},
        // A value wider than its column keeps one blank before the next.
        {&wide, COLUMN_NEXT_BOOT | COLUMN_DEFAULT, false,
         "*        LINK_MODE                           A_VERY_LONG_ENUMERATION(7) ETH(2)          \n"},
        {&split, COLUMN_NEXT_BOOT, false, "         SPLIT_PORT[1]                       1               \n"},
        {&newValue, COLUMN_NEXT_BOOT, true, name + "ETH(2)          IB(1)           \n"},
        // No new value repeats the next-boot column.
        {&plain, COLUMN_NEXT_BOOT, true, name + "ETH(2)          ETH(2)          \n"},
        {&absent, COLUMN_NEXT_BOOT, false, "         NUM_OF_VFS                          N/A             \n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(printed([&] { printQueryRow(*c.r, c.columns, c.setMode); }), c.out) << c.r->name;
        // Ties the function to the printed star, so the two cannot disagree about a row.
        EXPECT_EQ(rowDiffers(*c.r, c.columns), c.out[0] == '*') << c.r->name;
    }
}

// A text parameter's value is its text alone, a number's as before; texts differ by their text.
TEST(QueryTable, TextValues)
{
    QueryRow text = row("HOST_NAME", 0, "host-a");
    // The mark has to be set on each value separately; the number 0 beside the text is then no
    // longer printed.
    for (QueryValue *v : {&text.nextBoot, &text.current, &text.defaultValue}) {
        v->isText = true;
    }
    QueryRow renamed = text;
    renamed.current.text = "host-b";
    // Two empty texts are equal: the row gets no star, and each column is 16 blanks.
    QueryRow empty = text;
    empty.nextBoot.text = "";
    empty.current.text = "";
    // The text is still "host-a" in both columns, but the missing number makes next boot print as
    // N/A and the row count as different.
    QueryRow missing = text;
    missing.nextBoot.value = kNoValue;
    const std::string name = "         HOST_NAME                           ";
    const int all = COLUMN_NEXT_BOOT | COLUMN_CURRENT;
    const std::pair<const QueryRow *, std::string> cases[] = {
        {&text, name + "host-a          host-a          \n"},
        {&renamed, "*        HOST_NAME                           host-b          host-a          \n"},
        {&empty, name + "                                \n"},
        {&missing, "*        HOST_NAME                           host-a          N/A             \n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printed([&] { printQueryRow(*c.first, all, false); }), c.second) << c.first->current.text;
        EXPECT_EQ(rowDiffers(*c.first, all), c.second[0] == '*') << c.first->current.text;
    }
    // Without the mark the same row is a number's: the text with the number after it.
    QueryRow number = row("HOST_NAME", 0, "host-a");
    EXPECT_EQ(printed([&] { printQueryRow(number, COLUMN_NEXT_BOOT, false); }), name + "host-a(0)       \n");
}

TEST(QueryTable, FailedTlvsText)
{
    // With nothing failed the result is empty, without even the heading, so it can be printed
    // unconditionally.
    EXPECT_EQ(failedTlvsText({}, "default"), "");
    EXPECT_EQ(failedTlvsText({"nv_a", "nv_b"}, "default"),
              "    Failed to query the default values of the following TLVs:\n    nv_a nv_b \n");
}

TEST(QueryTable, GroupArrayRows)
{
    struct Case {
        std::vector<QueryRow> rows;
        std::vector<std::string> grouped;
    };
    // A chunk is named by its first and last element and covers 32 of them. Following chunks join
    // the first one: A_1_32, A_33_64 and A_65_96 make 3 * 32 = 96 elements, shown as 0..95, or as
    // 1..96 for SPLIT_PORT, which counts from one.
    const Case cases[] = {
        {{row("PORT_LIST_1_32", 0, "Array[0..31]"), row("PORT_LIST_33_64", 0, "Array[0..31]")},
         {"PORT_LIST:Array[0..63]"}},
        // A lone first chunk keeps its name.
        {{row("PORT_LIST_1_32", 0, "Array[0..31]"), row("LINK_MODE", 2, "ETH")},
         {"PORT_LIST_1_32:Array[0..31]", "LINK_MODE:ETH"}},
        {{row("A_1_32", 0), row("A_33_64", 0), row("A_65_96", 0)}, {"A:Array[0..95]"}},
        {{row("SPLIT_PORT_1_32", 0), row("SPLIT_PORT_33_64", 0), row("SPLIT_PORT_65_96", 0)},
         {"SPLIT_PORT:Array[1..96]"}},
        // A new first chunk ends the array before it.
        {{row("A_1_32", 0), row("A_33_64", 0), row("B_1_32", 0), row("B_33_64", 0)},
         {"A:Array[0..63]", "B:Array[0..63]"}},
        // An element row is never a chunk; a chunk out of order stands alone.
        {{row("A_1_32[3]", 4), row("A_33_64", 1, "x")}, {"A_1_32[3]:", "A_33_64:x"}},
        {{row("X", 1), row("A_1_32", 0), row("Y", 2)}, {"X:", "A_1_32:Array[0..31]", "Y:"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(namesOf(groupArrayRows(c.rows)), c.grouped) << c.rows.front().name;
    }
}

TEST(QueryTable, MakeArrayRowKeepsTheLastChunksValues)
{
    QueryRow last = row("PORT_LIST_33_64", 3);
    last.current = QueryValue{4, "c"};
    // The 2 is the number of chunks, giving 64 elements and the range 0..63. Name and texts are
    // replaced, even the "c" set above, while the numbers 3 and 4 come through from the chunk
    // passed in.
    QueryRow grouped = makeArrayRow(last, 2);
    EXPECT_EQ(grouped.name, "PORT_LIST");
    EXPECT_EQ(grouped.nextBoot.value, 3u);
    EXPECT_EQ(grouped.current.value, 4u);
    for (const QueryValue *v : {&grouped.nextBoot, &grouped.current, &grouped.defaultValue}) {
        EXPECT_EQ(v->text, "Array[0..63]");
    }
}

/*
 * Pins how the CSV reader turns text into rows: which lines are dropped, where an end marker cuts
 * a row, and what short rows, null objects and unreadable files give. Cells are split at each
 * comma and kept as they stand, with no quoting or trimming. Most checks load from a string; one
 * test goes through a file and the printer.
 */
#include "tracer/trc_csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

// The cells of every row, as the reader kept them.
std::vector<std::vector<std::string>> rows_of(const trc_csv *csv)
{
    std::vector<std::vector<std::string>> rows;
    for (int32_t r = 0; r < csv->rows; r++) {
        rows.emplace_back();
        // A row ends at its first null cell or at the full width; the width is tested first so
        // that a full row is not read past its end.
        for (int32_t c = 0; c < csv->cols && csv->cells[r][c] != nullptr; c++) {
            rows.back().push_back(csv->cells[r][c]);
        }
    }
    return rows;
}

TEST(TrcCsv, LineClassesAndEndMarkers)
{
    // The width counts cells before the marker cuts them: "e,f,g,^END^,h" keeps three cells but
    // makes cols 5. A line with only blank cells before a final marker is dropped, while "^END^,x"
    // stays as a row with no cells.
    const struct {
        const char *text;
        int32_t cols;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"a,b\n# comment\n  \n,,\ne,f,g,^END^,h\n^END^\n", 5, {{"a", "b"}, {"e", "f", "g"}}},
        {",,^END^\n  ^END^  \n^END^,x\n", 2, {{}}},
        {"\"#quoted comment\n\" #not,a comment\n", 2, {{"\" #not", "a comment"}}},
        {" a , b \r\nc\r\n", 2, {{" a ", " b \r"}, {"c\r"}}},
        {"\n\n\nx\n\n\ny", 1, {{"x"}, {"y"}}},
        {"# nothing\n\n , \n", 0, {}},
        {"", 0, {}},
        {"a,\"b,c\",d", 4, {{"a", "\"b", "c\"", "d"}}},
        {"a, ^END^ ,b", 3, {{"a"}}},
    };
    for (const auto &c : cases) {
        trc_csv *csv = trc_csv_load_from_string(c.text);
        ASSERT_NE(nullptr, csv) << c.text;
        EXPECT_EQ(int32_t(c.rows.size()), csv->rows) << c.text;
        EXPECT_EQ(c.cols, csv->cols) << c.text;
        EXPECT_EQ(c.rows, rows_of(csv)) << c.text;
        EXPECT_EQ(0, trc_csv_destroy(csv));
    }
}

TEST(TrcCsv, CellsBeyondARowReadEmpty)
{
    trc_csv *csv = trc_csv_load_from_string("a,b,c\nd\n");
    ASSERT_NE(nullptr, csv);
    EXPECT_STREQ("c", trc_csv_get_cell(csv, 0, 2));
    // Cells outside the data read as "" and not null, so the result can be used as a string
    // directly.
    EXPECT_STREQ("", trc_csv_get_cell(csv, 1, 1));
    EXPECT_STREQ("", trc_csv_get_cell(csv, 2, 0));
    EXPECT_STREQ("", trc_csv_get_cell(csv, 0, -1));
    EXPECT_STREQ("", trc_csv_get_cell(nullptr, 0, 0));
    trc_csv_destroy(csv);
}

TEST(TrcCsv, EmptyLinePredicateAndCutting)
{
    EXPECT_EQ(1, trc_csv_is_empty_line(" , ,\t"));
    EXPECT_EQ(1, trc_csv_is_empty_line(",, ^END^ "));
    EXPECT_EQ(0, trc_csv_is_empty_line("^END^,x"));
    EXPECT_EQ(0, trc_csv_is_empty_line(",x"));
    char text[] = "a,b,,c";
    char *end = trc_csv_replace_char(text, ',');
    // The commas become terminators in place, so the text must be writable. The result points past
    // the final terminator: six characters plus one make text + 7.
    EXPECT_EQ(text + sizeof(text), end);
    EXPECT_STREQ("a", text);
    EXPECT_STREQ("b", text + 2);
    EXPECT_STREQ("", text + 4);
    EXPECT_STREQ("c", text + 5);
}

TEST(TrcCsv, FilesPrintAndNullObjects)
{
    trc_test::TempDir dir;
    trc_test::write_file(dir.file("t.csv"), "h1,h2\nv1\n");
    trc_csv *csv = trc_csv_load_from_file(dir.file("t.csv").c_str());
    ASSERT_NE(nullptr, csv);
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    EXPECT_EQ(0, trc_csv_print(csv, stream));
    // The memory stream sets text and size for certain only once flushed or closed, and the caller
    // frees the buffer.
    fclose(stream);
    EXPECT_STREQ("Line[  0]==>     h1,h2,\nLine[  1]==>     v1,\n", text);
    free(text);
    trc_csv_destroy(csv);

    trc_test::write_file(dir.file("empty.csv"), "");
    // An empty file gives null, whereas an empty string loads as an object with no rows.
    EXPECT_EQ(nullptr, trc_csv_load_from_file(dir.file("empty.csv").c_str()));
    EXPECT_EQ(nullptr, trc_csv_load_from_file(dir.file("missing.csv").c_str()));
    EXPECT_EQ("Failed to open the file for reading: " + dir.file("missing.csv") +
                  ", Reason: No such file or directory",
              trc_get_last_error());
    EXPECT_EQ(1, trc_csv_destroy(nullptr));
    EXPECT_STREQ("CSV object is not intialized so can't be destoryed", trc_get_last_error());
    EXPECT_EQ(1, trc_csv_print(nullptr, stdout));
    EXPECT_STREQ("Can't print uninitialized CSV object", trc_get_last_error());
}

}  // namespace

/*
 * Checks how a parameter is built from one row of database columns and how it then packs, prints
 * and reports its value. The row tests start from paramRow(), which builds as it stands, alter
 * columns with set or drop, and call build<TlvParam>(), which throws on a bad row. outcome turns
 * such a call into text, either "ok" or the exception's message, so refusals are compared word for
 * word. Values set as text are then followed through pack and unpack, genXml and fillQueryRecord.
 */
#include "config_model/tlv_param.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "model_test_support.h"

namespace
{

std::string buildOutcome(const Row &row)
{
    return outcome([&] { row.build<TlvParam>(); });
}

}  // namespace

// Absent, null and empty columns are told apart. A dropped port "was not initialized" while a null
// or empty one "cannot be empty"; a null description is accepted, yet a dropped one is refused.
TEST(TlvParam, RowColumns)
{
    struct Case {
        const char *what;
        Row row;
        const char *result;
    };
    // When several columns are missing, the text names just one: name is reported ahead of
    // tlv_name. An enum error quotes the faulty entry, so "A=1," leaves an empty last entry and
    // nothing after the colon. In the last case 0x3.0 is 3 bytes, and 24 bits over 2 elements make
    // 12 bits each, not a whole 1, 2 or 4 bytes.
    const Case cases[] = {
        {"complete", paramRow(), "ok"},
        {"description null", paramRow().set("description", nullptr), "ok"},
        {"sormat_name null", paramRow().set("sormat_name", nullptr), "ok"},
        {"no array_length", paramRow().drop("array_length"), "ok"},
        {"no supported_from_version", paramRow().drop("supported_from_version"), "ok"},
        {"no version", paramRow().drop("version"), "ok"},
        {"port null", paramRow().set("port", nullptr), "The field: port, cannot be empty"},
        {"port empty", paramRow().set("port", ""), "The field: port, cannot be empty"},
        {"name empty", paramRow().set("name", ""), "The field: name, cannot be empty"},
        {"offset null", paramRow().set("offset", nullptr), "The field: offset, cannot be empty"},
        {"type empty", paramRow().set("type", ""), "The field: type, cannot be empty"},
        {"size null", paramRow().set("size", nullptr), "The field: size, cannot be empty"},
        {"tlv_name null", paramRow().set("tlv_name", nullptr), "The field: tlv_name, cannot be empty"},
        {"no regex", paramRow().drop("regex"), "The Parameter field regex was not initialized"},
        {"no port", paramRow().drop("port"), "The Parameter field port was not initialized"},
        {"no name nor tlv_name", paramRow().drop("tlv_name").drop("name"),
         "The Parameter field name was not initialized"},
        {"no description", paramRow().drop("description"),
         "The Parameter field description was not initialized"},
        {"no textual_values", paramRow().drop("textual_values"),
         "The Parameter field textual_values was not initialized"},
        {"extra column", paramRow().set("comment", "x"), "Unknown parameter field: comment"},
        {"column names are case-sensitive", paramRow().drop("name").set("Name", "p"),
         "Unknown parameter field: Name"},
        {"no columns", Row({}), "The Parameter field name was not initialized"},
        {"unknown type", paramRow().set("type", "bool"), "Unknown parameter type 'bool'"},
        {"ENUM without values", paramRow().set("type", "ENUM"),
         "The parameter: p, is type of ENUM but there is no any enum provided"},
        {"BOOL with null values", paramRow().set("type", "BOOL"), "ok"},
        {"empty values", paramRow().set("textual_values", ""), "Enum syntax error: "},
        {"trailing comma", paramRow().set("textual_values", "A=1,"), "Enum syntax error: "},
        {"entry without =", paramRow().set("textual_values", "A=1,B"), "Enum syntax error: B"},
        {"array of 12-bit elements", paramRow().set("size", "0x3.0").set("array_length", "2"),
         "The size of the elements of array values must be 1, 2 or 4 bytes."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(buildOutcome(c.row), c.result) << c.what;
    }
}

TEST(TlvParam, ColumnValues)
{
    TlvParam p = paramRow()
                     .set("type", "ENUM")
                     .set("textual_values", "A=1,B=2,A=3,Mode=0x10,Hex=10")
                     .set("port", "2")
                     .set("supported_from_version", "5")
                     .set("rule", "$x > 1")
                     .set("dependency", "$y")
                     .drop("array_length")
                     .build<TlvParam>();
    // The later of two equal names wins, so A is 3. Numbers are read as hexadecimal with or
    // without the 0x prefix, which makes both Mode=0x10 and Hex=10 come out as 16.
    EXPECT_EQ(p.textual_values, (TextualValues{{"A", 3}, {"B", 2}, {"Hex", 16}, {"Mode", 16}}));
    EXPECT_EQ(p.type, PARAM_ENUM);
    EXPECT_EQ(p.port, 2u);
    EXPECT_EQ(p.supported_from_version, 5u);
    EXPECT_EQ(p.array_length, 0u);
    EXPECT_EQ(p.rule, "$x > 1");
    EXPECT_EQ(p.dependency, "$y");
    EXPECT_EQ(p.valid_bit, "");
    TlvParam q = paramRow().set("description", nullptr).build<TlvParam>();
    EXPECT_EQ(q.description, "");

    // The names stand in the order of the ParamType values, because the loop casts the index to
    // the enum to check both directions. A type added here needs the matching place and a higher
    // loop bound.
    const char *types[] = {"BOOL", "ENUM", "INTEGER", "UNSIGNED", "STRING", "BINARY", "BYTES"};
    for (uint32_t i = 0; i < 7; i++) {
        EXPECT_EQ(paramTypeFromText(types[i]), static_cast<ParamType>(i));
        EXPECT_STREQ(paramTypeText(static_cast<ParamType>(i)), types[i]);
    }
}

// Numeric columns hold decimal numbers that fit them; array_length is bounded by the largest TLV,
// so a mistyped length never allocates gigabytes.
TEST(TlvParam, BadNumericColumnsAreRefused)
{
    struct Case {
        const char *column;
        const char *text;
        const char *max;
    };
    // 4294967297 is 2^32 + 1 and would become port 1 if cut to 32 bits, so the range must be
    // checked before narrowing. 268435456 fits 32 bits but exceeds 4064. "-5" matters because C's
    // strtoul accepts a minus sign and wraps around.
    const Case cases[] = {
        {"port", "abc", "255"},
        {"port", "4294967297", "255"},
        {"array_length", "four", "4064"},
        {"array_length", "268435456", "4064"},
        {"supported_from_version", "-5", "4294967295"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { paramRow().set(c.column, c.text).build<TlvParam>(); }),
                  std::string("Bad row of the parameter p of the TLV t in the database: column ") + c.column +
                      " holds '" + c.text + "', not a decimal number from 0 to " + c.max)
            << c.column << " " << c.text;
    }
}

TEST(TlvParam, BitPositions)
{
    struct Case {
        const char *offset;
        const char *size;
        const char *arrayLength;
        uint32_t position;
    };
    // Positions count from the most significant bit of data byte 0, while offsets count from the
    // least significant bit of a big-endian 32-bit word. A scalar's position is the word's first
    // bit + 32 - bit in the word - size: 0x8.16 with 16 bits gives 64 + 32 - 16 - 16 = 64, and 0x2
    // with 8 bits is bit 16 of word 0, so 32 - 16 - 8 = 8.
    const Case cases[] = {
        {"0x0.0", "0x0.1", "0", 31},    // least significant bit of data byte 3
        {"0x8.16", "0x0.16", "0", 64},  // data bytes 8 and 9
        {"0x2", "0x0.8", "0", 8},       // data byte 1
        {"0x4.24", "0x0.8", "0", 32},   // data byte 4
        {"0x4.0", "0x0.8", "0", 56},    // data byte 7
        {"010.0", "0x0.8", "0", 88},    // octal byte count: data byte 11
        {"0x10.0", "0x8.0", "8", 128},  // arrays start on the offset's byte
        {"0x10.8", "0x8.0", "8", 128},  // and ignore the bit count
    };
    for (const Case &c : cases) {
        ParamOffset offset = parseParamOffset(c.offset);
        bool scalar = std::string(c.arrayLength) == "0";
        EXPECT_EQ(paramBitPosition(offset, parseBitSize(c.size), scalar), c.position) << c.offset;
    }

    // 0x4.24 is position 32, so the 8-bit value lands in byte 4 and its neighbours must stay zero.
    // Unpacking goes into a second parameter, so 171 can come only from the data and not from the
    // value set in p.
    TlvParam p = paramRow().set("offset", "0x4.24").build<TlvParam>();
    p.setValueText("0xAB");
    std::vector<uint8_t> data(8, 0);
    p.pack(data);
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 0, 0xAB, 0, 0, 0}));
    TlvParam q = paramRow().set("offset", "0x4.24").build<TlvParam>();
    q.unpack(data);
    EXPECT_EQ(q.getValueText(), "171");
    // 0x8.0 maps to 64 + 32 - 0 - 8 = 88, so the value would end at bit 96 while 8 bytes hold 64
    // bits. pack has to throw here instead of writing beyond the vector.
    TlvParam outside = paramRow().set("offset", "0x8.0").build<TlvParam>();
    EXPECT_EQ(outcome([&] { outside.pack(data); }),
              "A value of 8 bits at bit 88 lies outside the 8 bytes of TLV data");
}

TEST(TlvParam, ValuesAndNames)
{
    // The value is 8 bits wide, so 256 is the first number refused. A scalar refuses the indexed
    // calls even for index 0.
    TlvParam p = paramRow().build<TlvParam>();
    EXPECT_EQ(p.getDisplayName(), "p(P)");
    EXPECT_EQ(paramRow("p", "").build<TlvParam>().getDisplayName(), "p");
    EXPECT_EQ(outcome([&] { p.setValueText("256"); }),
              "Cannot set the value 256 for the parameter p(P): The value 256 is not valid,  as its size is "
              "8 bits");
    EXPECT_EQ(outcome([&] { p.getValueTextAt(0); }), "Operation not supported for this type of parameters");
    EXPECT_EQ(outcome([&] { p.setValueTextAt("1", 0); }),
              "Operation not supported for this type of parameters");

    TlvParam s = paramRow().set("type", "STRING").build<TlvParam>();
    EXPECT_EQ(outcome([&] { s.setValueText(""); }), "ok");
    EXPECT_EQ(outcome([&] { s.setValueText("a"); }),
              "Cannot set the value a for the parameter p(P): Max allowed size is 0");

    // 4 bytes over 4 elements give one byte each, and valid indexes run from 0 to 3. setValueList
    // takes no partial list: the count must equal the array length.
    TlvParam a = paramRow().set("size", "0x4.0").set("array_length", "4").build<TlvParam>();
    EXPECT_TRUE(a.isArray());
    a.setValueTextAt("7", 3);
    EXPECT_EQ(a.getValueTextAt(3), "7");
    EXPECT_EQ(outcome([&] { a.setValueTextAt("7", 4); }), "Index 4 is out of range");
    EXPECT_EQ(outcome([&] { a.setValueList({"1"}); }),
              "The size of the given input 1 is not the same as the size of the parameter array 4");
}

TEST(TlvParam, XmlText)
{
    std::string out;
    TlvParam array = paramRow("P").set("size", "0x3.0").set("array_length", "3").build<TlvParam>();
    array.genXml(out, false);
    EXPECT_EQ(out, "<P index='0' ></P>\n<P index='1' ></P>\n<P index='2' ></P>\n");

    out.clear();
    TlvParam scalar = paramRow("P").build<TlvParam>();
    scalar.setValueText("5");
    scalar.genXml(out, false);
    EXPECT_EQ(out, "<P></P>");
    out.clear();
    scalar.genXml(out, true);
    EXPECT_EQ(out, "<P>5</P>");

    // No value was set, so both elements print A, the name of 0. The legal values come out as A|B
    // although the column lists B first, and their comment is repeated before each element.
    TlvParam enums = paramRow("P")
                         .set("type", "ENUM")
                         .set("textual_values", "B=1,A=0")
                         .set("size", "0x2.0")
                         .set("array_length", "2")
                         .build<TlvParam>();
    out.clear();
    enums.genXml(out, true);
    EXPECT_EQ(out,
              "<!-- Legal Values:A|B -->\n<P index='0' >A</P>\n"
              "<!-- Legal Values:A|B -->\n<P index='1' >A</P>\n");

    TlvParam flag = paramRow("F").set("type", "BOOL").build<TlvParam>();
    out.clear();
    flag.genXml(out, true);
    EXPECT_EQ(out, "<!-- Legal Values: False/True -->\n<F>False</F>");

    // For BYTES the array_length is the size of one text, not a number of elements: 16 hex digits
    // are 8 bytes, written in a single tag without an index.
    TlvParam bytes = paramRow("U").set("type", "BYTES").set("array_length", "8").build<TlvParam>();
    bytes.setValueText("0000000100000002");
    out.clear();
    bytes.genXml(out, true);
    EXPECT_EQ(out, "<U>0000000100000002</U>");
}

TEST(TlvParam, QueryRecords)
{
    // An array's record carries its numbers in values and a range label in valueText, while the
    // single value stays 0.
    TlvParam array =
        paramRow().set("size", "0x8.0").set("array_length", "8").set("port", "1").build<TlvParam>();
    array.setValueList({"1", "2", "3", "4", "5", "6", "7", "8"});
    ParamQueryRecord record;
    array.fillQueryRecord(record);
    EXPECT_EQ(record.valueText, "Array[0..7]");
    EXPECT_EQ(record.value, 0u);
    EXPECT_EQ(record.values, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(record.valueTexts.size(), 8u);
    EXPECT_EQ(record.toolName, "P");
    EXPECT_EQ(record.port, 1u);

    // SPLIT_PORT's indices count from 1 as the user gives them; its whole array's label does too.
    TlvParam split =
        paramRow("split_port", "SPLIT_PORT").set("size", "0x4.0").set("array_length", "4").build<TlvParam>();
    split.setValueList({"1", "2", "3", "4"});
    ParamQueryRecord splitRecord;
    split.fillQueryRecord(splitRecord);
    EXPECT_EQ(splitRecord.valueText, "Array[1..4]");
    EXPECT_EQ(splitRecord.values, (std::vector<uint32_t>{1, 2, 3, 4}));

    // "on" finds the entry On regardless of case, and the record gives back the spelling of the
    // column, not the one that was set.
    TlvParam enums = paramRow().set("type", "ENUM").set("textual_values", "Off=0,On=1").build<TlvParam>();
    enums.setValueText("on");
    ParamQueryRecord scalar;
    enums.fillQueryRecord(scalar);
    EXPECT_EQ(scalar.value, 1u);
    EXPECT_EQ(scalar.valueText, "On");
    EXPECT_EQ(scalar.type, PARAM_ENUM);
    EXPECT_EQ(scalar.textualValues.size(), 2u);

    // A text's record is its text: no number, no elements.
    const std::pair<const char *, const char *> texts[] = {{"STRING", "host-a"},
                                                           {"BYTES", "0011223344556677"}};
    for (const auto &text : texts) {
        TlvParam param = paramRow().set("type", text.first).set("array_length", "8").build<TlvParam>();
        param.setValueText(text.second);
        ParamQueryRecord shown;
        EXPECT_EQ(outcome([&] { param.fillQueryRecord(shown); }), "ok") << text.first;
        EXPECT_EQ(shown.valueText, text.first == std::string("BYTES") ? "0011223344556677" : "host-a");
        EXPECT_EQ(shown.value, 0u);
        EXPECT_TRUE(shown.values.empty());
        EXPECT_EQ(shown.toolName, "P");
    }
}

TEST(TlvParam, ExpressionVariables)
{
    struct Case {
        const char *text;
        std::vector<std::string> names;
    };
    // Names are kept in order of appearance, repeats included, and may hold dots and underscores.
    // A $ directly after a name ends it without starting another, so "$a$b" yields a alone, and a
    // $ with no name behind it yields an empty string.
    const Case cases[] = {
        {"$a + $b.c * $a", {"a", "b.c", "a"}},
        {"$a$b", {"a"}},
        {"$ + 1", {""}},
        {"$T.p_1 == 2", {"T.p_1"}},
        {"no variables", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        extractVarNames(c.text, names);
        EXPECT_EQ(names, c.names) << c.text;
    }

    // The TLV is the part before the first dot, so $THIRD.c.d gives THIRD, while $b and $_t have
    // no dot and add nothing. Duplicates stay: one OTHER comes from rule, the other from
    // temp_vars.
    TlvParam p = paramRow()
                     .set("rule", "$OTHER.a > 0")
                     .set("min_val", "$b")
                     .set("max_val", "$THIRD.c.d")
                     .set("temp_vars", "$_t = $OTHER.e")
                     .build<TlvParam>();
    std::vector<std::string> tlvs;
    p.getReferencedTlvs(tlvs);
    EXPECT_EQ(tlvs, (std::vector<std::string>{"OTHER", "THIRD", "OTHER"}));
}

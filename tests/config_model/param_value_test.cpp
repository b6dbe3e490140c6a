/*
 * Checks the parameter value classes on both of their sides: text parsed into numbers and shown
 * again, and values packed into or unpacked from the bytes of a TLV at a bit position. Scalars,
 * enumerations, booleans, strings, dword blocks and arrays each have their own rules for accepted
 * text, range and byte order. Most tests run a table of cases through one loop and compare
 * refusals by message, using outcome(). Buffers are often filled with 0xAA or 0xEE beforehand, so
 * a write outside the field shows up.
 */
#include "config_model/param_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "model_test_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Names only 0 and 1, so the 2, 3 and 5 used below are numbers without a name.
const TextualValues kOnOff = {{"Disabled", 0}, {"Enabled", 1}};

}  // namespace

TEST(ParamValue, BitSizes)
{
    struct Case {
        const char *text;
        uint32_t bits;
    };
    // A size is bytes, a dot, then extra bits: "0x1.4" is 1 * 8 + 4 = 12. Without a dot it is
    // whole bytes, so "2" is 16 bits. The byte part follows the C prefixes: "010" is octal 8,
    // hence 8 * 8 + 1 = 65.
    const Case cases[] = {{"0x4.0", 32}, {"0x0.3", 3},  {"0x1.4", 12},
                          {"2", 16},     {"010.1", 65}, {"0x10.0", 128}};
    for (const Case &c : cases) {
        EXPECT_EQ(parseBitSize(c.text), c.bits) << c.text;
    }
    // Colons, dashes, spaces, tabs and line ends are all removed, in place.
    std::string text = "12:34-56 78\n\t9";
    stripSeparators(text);
    EXPECT_EQ(text, "123456789");
}

TEST(ParamValue, NumberParsing)
{
    struct Case {
        const char *size;
        bool binary;
        const char *text;
        const char *result;  // "ok" or the message
        uint32_t number;
        const char *shown;
    };
    // Plain values take the base from the prefix, so "010" is 8, while binary values are read as
    // hex and give 0x10. At 32 bits the all-ones pattern is refused, whether written as 0xFFFFFFFF
    // or as -1, though 255 is fine at 8 bits. Negative numbers reach down to -2147483648, stored
    // as 0x80000000. Leading blanks pass in a plain number, trailing ones do not, and empty text
    // means 0.
    const Case cases[] = {
        {"0x4.0", false, "0xFFFFFFFE", "ok", 0xFFFFFFFE, "4294967294"},
        {"0x4.0", false, "0xFFFFFFFF", "The value 0xFFFFFFFF is not valid,  as its size is 32 bits", 0, ""},
        {"0x4.0", false, "-1", "The value -1 is not valid,  as its size is 32 bits", 0, ""},
        {"0x1.0", false, "255", "ok", 255, "255"},
        {"0x1.0", false, "256", "The value 256 is not valid,  as its size is 8 bits", 0, ""},
        // Past 32 bits a number is refused, not wrapped into the width.
        {"0x2.0", false, "4294967297", "The value 4294967297 is not valid,  as its size is 16 bits", 0, ""},
        {"0x4.0", false, "0x100000005", "The value 0x100000005 is not valid,  as its size is 32 bits", 0, ""},
        {"0x2.0", false, "-4294967295", "The value -4294967295 is not valid,  as its size is 16 bits", 0, ""},
        {"0x4.0", false, "-2147483649", "The value -2147483649 is not valid,  as its size is 32 bits", 0, ""},
        {"0x4.0", false, "-2147483648", "ok", 0x80000000, "2147483648"},
        {"0x4.0", false, "037777777776", "ok", 0xFFFFFFFE, "4294967294"},
        {"0x1.0", false, "010", "ok", 8, "8"},
        {"0x1.0", false, "0x10", "ok", 16, "16"},
        {"0x1.0", false, "", "ok", 0, "0"},
        {"0x1.0", false, "12 ", "Cannot parse the value", 0, ""},
        {"0x1.0", false, " 12", "ok", 12, "12"},
        {"0x1.0", false, "abc", "Cannot parse the value", 0, ""},
        {"0x1.0", true, "010", "ok", 0x10, "0x10"},
        {"0x1.0", true, "", "ok", 0, "0x0"},
        {"0x4.0", true, "AB:CD", "ok", 0xABCD, "0xABCD"},
        {"0x4.0", true, "12-34-56-78", "ok", 0x12345678, "0x12345678"},
        {"0x4.0", true, "0x1234", "ok", 0x1234, "0x1234"},
        // The "0x" a value is printed with counts no digit; nine digits are too many with it or without.
        {"0x4.0", true, "0x12345678", "ok", 0x12345678, "0x12345678"},
        {"0x4.0", true, "0XAABBCCDD", "ok", 0xAABBCCDD, "0xAABBCCDD"},
        {"0x4.0", true, "0x123456789", "Value 0x123456789 exceeds max allowed value(4 bytes)", 0, ""},
        {"0x4.0", true, "123456789", "Value 123456789 exceeds max allowed value(4 bytes)", 0, ""},
        {"0x1.0", true, "1FF", "The value 1FF is not valid,  as its size is 8 bits", 0, ""},
        {"0x4.0", true, "xyz", "Cannot parse the value", 0, ""},
    };
    for (const Case &c : cases) {
        // The binary class is handled through the plain one, so both go through the same calls and
        // only the parsing and the shown form differ.
        std::unique_ptr<UnsignedParamValue> value;
        if (c.binary) {
            value = std::make_unique<BinaryParamValue>(c.size);
        } else {
            value = std::make_unique<UnsignedParamValue>(c.size);
        }
        EXPECT_EQ(outcome([&] { value->setValueText(c.text); }), c.result) << c.text;
        if (std::string(c.result) == "ok") {
            EXPECT_EQ(value->getNumber(), c.number) << c.text;
            EXPECT_EQ(value->getValueText(), c.shown) << c.text;
        }
        // For a plain number parseValue hands back the text as it was given: "0x10" stays "0x10",
        // although getValueText shows "16".
        if (std::string(c.result) == "ok" && !c.binary) {
            uint32_t number = 0;
            std::string canonical;
            value->parseValue(c.text, number, canonical);
            EXPECT_EQ(canonical, c.text);
        }
    }
}

TEST(ParamValue, Enumerations)
{
    struct Case {
        const char *text;
        const char *result;
        uint32_t number;
    };
    // Text matches a name in either case or is read as a number, and that number must also be in
    // the table: 2 would fit the two bits but has no name. Empty text counts as 0.
    const Case cases[] = {
        {"enabled", "ok", 1},
        {"ENABLED", "ok", 1},
        {"1", "ok", 1},
        {"0x1", "ok", 1},
        {"disabled", "ok", 0},
        {"", "ok", 0},
        {"2", "Unknown value 2", 0},
        {"on", "Unknown value on", 0},
        {"4294967297", "Unknown value 4294967297", 0},  // not 1 wrapped
    };
    for (const Case &c : cases) {
        EnumParamValue value("0x0.2", kOnOff);
        EXPECT_EQ(outcome([&] { value.setValueText(c.text); }), c.result) << c.text;
        if (std::string(c.result) == "ok") {
            EXPECT_EQ(value.getNumber(), c.number) << c.text;
        }
    }

    // Unlike a plain number, an enumeration gives the table's spelling as canonical text, whether
    // a name or a number came in.
    EnumParamValue value("0x0.2", kOnOff);
    uint32_t number = 0;
    std::string canonical;
    value.parseValue("ENABLED", number, canonical);
    EXPECT_EQ(canonical, "Enabled");
    value.parseValue("0", number, canonical);
    EXPECT_EQ(canonical, "Disabled");

    value.setValueText("enabled");
    EXPECT_EQ(value.getValueText(), "Enabled");
    Bytes data = {0x05, 0, 0, 0};
    value.unpack(data,
                 0 * 8 + 5);  // the low 3 bits of byte 0 hold 5, read here as a 2-bit field at bit 5: 0b10
    // Reading from data accepts a number that has no name and shows it in decimal, so unexpected
    // device content can still be displayed. setNumber is stricter and refuses such a number, as
    // the 3 below shows.
    EXPECT_EQ(value.getValueText(), "2");
    EnumParamValue wide("0x0.8", kOnOff);
    wide.unpack(data, 0);
    EXPECT_EQ(wide.getValueText(), "5");
    EXPECT_EQ(outcome([&] { wide.setNumber(3); }), "Unknown value 3");
    EXPECT_EQ(outcome([&] { wide.setNumber(1); }), "ok");
    EXPECT_EQ(wide.getValueText(), "Enabled");
}

TEST(ParamValue, Booleans)
{
    struct Case {
        const char *text;
        const char *shown;
    };
    // The shown text comes from the table, so "true" and "1" both read back as "True".
    const Case cases[] = {{"true", "True"}, {"False", "False"}, {"0", "False"}, {"1", "True"}};
    for (const Case &c : cases) {
        BoolParamValue value("0x0.1");
        value.setValueText(c.text);
        EXPECT_EQ(value.getValueText(), c.shown) << c.text;
    }
    BoolParamValue value("0x0.1");
    EXPECT_EQ(outcome([&] { value.setValueText("yes"); }), "Unknown value yes");
    EXPECT_EQ(boolTextualValues(), (TextualValues{{"False", 0}, {"True", 1}}));
}

TEST(ParamValue, ScalarBitPlacement)
{
    struct Case {
        const char *size;
        // Counted from the most significant bit of byte 0. The 12-bit value 0x123 at bit 4 keeps
        // the upper half of byte 0 and gives A1 23; a single bit at 31 is the lowest bit of byte
        // 3.
        uint32_t bitPos;
        uint32_t number;
        Bytes packed;
    };
    // Packing into a buffer of 0xAA bytes shows that only the field's bits change.
    const Case cases[] = {
        {"0x0.1", 0, 1, {0xAA | 0x80, 0xAA, 0xAA, 0xAA}},   {"0x0.1", 31, 1, {0xAA, 0xAA, 0xAA, 0xAB}},
        {"0x0.4", 4, 0x5, {0xA5, 0xAA, 0xAA, 0xAA}},        {"0x0.12", 4, 0x123, {0xA1, 0x23, 0xAA, 0xAA}},
        {"0x4.0", 0, 0x01020304, {0x01, 0x02, 0x03, 0x04}}, {"0x0.0", 8, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case &c : cases) {
        UnsignedParamValue value(c.size);
        value.setNumber(c.number);
        Bytes data(4, 0xAA);
        value.pack(data, c.bitPos);
        EXPECT_EQ(data, c.packed) << c.size << " at " << c.bitPos;
        // A second object reads the field back, so the number can only come from the bytes. A
        // field of 0 bits writes nothing and reads as 0.
        UnsignedParamValue back(c.size);
        back.unpack(data, c.bitPos);
        EXPECT_EQ(back.getNumber(), c.number) << c.size << " at " << c.bitPos;
    }

    Bytes data(4, 0);
    UnsignedParamValue value("0x0.8");
    // Bits 25 to 32 are needed but the 4 bytes end at bit 31, so a field that is one bit over is
    // refused.
    EXPECT_EQ(outcome([&] { value.pack(data, 25); }),
              "A value of 8 bits at bit 25 lies outside the 4 bytes of TLV data");
    // 0xFFFFFFF8 + 8 wraps to 0 in 32 bits, so a range check that adds position and size in that
    // width would let this through.
    EXPECT_EQ(outcome([&] { value.unpack(data, 0xFFFFFFF8); }),
              "A value of 8 bits at bit 4294967288 lies outside the 4 bytes of TLV data");
    // A size over 32 bits is accepted by the constructor and refused only when the value is
    // packed.
    UnsignedParamValue wide("0x5.0");
    EXPECT_EQ(outcome([&] { wide.pack(data, 0); }), "Value size 40 bits is not supported");
}

TEST(ParamValue, Strings)
{
    // The size is in bytes, while pack takes a bit position: bit 8 is byte 1, and the field covers
    // bytes 1 to 4.
    StringParamValue value(4);
    value.setValueText("ab");
    Bytes data(6, 0xEE);
    value.pack(data, 8);
    // A text shorter than the field is followed by one zero byte, and the rest of the field keeps
    // its old content, here the 0xEE in byte 4. A text that fills the field gets no zero.
    EXPECT_EQ(data, (Bytes{0xEE, 'a', 'b', 0, 0xEE, 0xEE}));
    value.setValueText("abcd");
    data.assign(6, 0xEE);
    value.pack(data, 8);
    EXPECT_EQ(data, (Bytes{0xEE, 'a', 'b', 'c', 'd', 0xEE}));
    EXPECT_EQ(outcome([&] { value.setValueText("abcde"); }), "Max allowed size is 4");
    // The refused text left the earlier one in place.
    EXPECT_EQ(value.getValueText(), "abcd");

    StringParamValue read(4);
    // Reading stops at the first zero byte, so the "z" behind it is not part of the text.
    read.unpack(Bytes{'a', 'b', 0, 'z'}, 0);
    EXPECT_EQ(read.getValueText(), "ab");
    // A second read replaces the text instead of adding to it.
    read.unpack(Bytes{'x', 'y', 'z', 'w'}, 0);
    EXPECT_EQ(read.getValueText(), "xyzw");
    // The whole field must lie inside the data, even if the text in it might be shorter.
    EXPECT_EQ(outcome([&] {
                  read.unpack(Bytes{'a', 'b', 'c'}, 0);
              }),
              "A value of 4 bytes at byte 0 lies outside the 3 bytes of TLV data");

    // With size 0 the empty text is the only one that fits.
    StringParamValue none(0);
    EXPECT_EQ(outcome([&] { none.setValueText(""); }), "ok");
    EXPECT_EQ(outcome([&] { none.setValueText("a"); }), "Max allowed size is 0");
    EXPECT_EQ(outcome([&] { none.getNumber(); }), "Operation is not supported");
}

TEST(ParamValue, Bytes)
{
    BytesParamValue value(8);
    EXPECT_EQ(outcome([&] { value.setValueText("00112233-44556677"); }), "ok");
    // Elements are dwords, not bytes: 16 hex digits make 8 bytes, or two elements.
    EXPECT_EQ(value.elementCount(), 2u);
    // Eight hex digits a dword: the text reads back as the same value.
    EXPECT_EQ(value.getValueText(), "0011223344556677");
    Bytes data(8, 0);
    value.pack(data, 0);
    EXPECT_EQ(data, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));

    // A read gives every dword of the field, also to a value that held none or fewer.
    for (const char *before : {"", "00000009"}) {
        // The starting texts hold no dword and one dword, while the field has two; unpack must go
        // by the field size and not by what the value held.
        BytesParamValue read(8);
        read.setValueText(before);
        read.unpack(data, 0);
        EXPECT_EQ(read.getValueText(), "0011223344556677") << before;
    }

    // Three bytes are no multiple of a dword. The second text is aligned, 24 digits or 12 bytes,
    // but exceeds the 8 bytes given to the constructor.
    const std::pair<const char *, const char *> refused[] = {
        {"001122", "Value is not Dword aligned"},
        {"001122334455667788990011", "Value size 12 bytes is larger than max size: 8 bytes"},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(outcome([&] { value.setValueText(c.first); }), c.second);
    }
    // A new text replaces the old value whole.
    value.setValueText("000000AB");
    // One dword in a field of two is accepted, and the text is not padded to the field size.
    EXPECT_EQ(value.getValueText(), "000000AB");
    uint32_t number;
    std::string canonical;
    EXPECT_EQ(outcome([&] { value.parseValue("00", number, canonical); }), "Not supported for BYTES types\n");
    EXPECT_EQ(outcome([&] { value.setNumber(1); }), "Operation is not supported");

    BytesParamValue signature(8);
    // Each number becomes one dword, shown with leading zeros up to eight digits: 0x1122 gives
    // 00001122.
    makeBinaryParamValues(signature, {0x1122, 0xAB});
    EXPECT_EQ(signature.getValueText(), "00001122000000AB");
}

TEST(ParamValue, ArraysArePlainBigEndianOnWordBoundaries)
{
    struct Case {
        // Size of the whole array; an element is this divided by the count. "0x4.0" with 4
        // elements means 8 bits each, with 2 elements 16 bits each.
        const char *size;
        uint32_t count;
        std::vector<std::string> texts;
        uint32_t bitPos;
        Bytes packed;
    };
    const Case cases[] = {
        {"0x4.0", 4, {"1", "2", "3", "4"}, 0, {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"0x4.0", 2, {"1", "2"}, 0, {0, 1, 0, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"0x8.0", 2, {"0x01020304", "5"}, 0, {1, 2, 3, 4, 0, 0, 0, 5}},
        {"0x4.0", 4, {"1", "2", "3", "4"}, 32, {0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4}},
        // A last, incomplete group keeps the plain order; the slots without elements are left alone.
        {"0x3.0", 3, {"1", "2", "3"}, 0, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"0x6.0", 6, {"1", "2", "3", "4", "5", "6"}, 0, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}},
        // Off a word boundary the slots are still mirrored inside each dword.
        {"0x4.0", 4, {"1", "2", "3", "4"}, 16, {3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2}},
    };
    for (const Case &c : cases) {
        ArrayParamValue value(c.size, c.count, PARAM_UNSIGNED);
        value.setValueList(c.texts);
        Bytes data(8, 0xEE);
        value.pack(data, c.bitPos);
        // In the case at bit 16 the elements 1 and 2 land in bytes 6 and 7, and 3 and 4 in bytes 0
        // and 1, while bytes 2 to 5 keep their fill. Callers that rely on plain order need a
        // position that is a multiple of 32.
        EXPECT_EQ(data, c.packed) << c.size << " x" << c.count << " at " << c.bitPos;
        ArrayParamValue back(c.size, c.count, PARAM_UNSIGNED);
        // Unpacking has to undo the same placement, on and off a word boundary, so a change to one
        // side needs the matching change on the other.
        back.unpack(data, c.bitPos);
        EXPECT_EQ(back.getValueTexts(), value.getValueTexts());
    }

    struct Pos {
        uint32_t running, bits, placed;
    };
    // An 8-bit or 16-bit element is mirrored within its dword: running position 32 with 8 bits is
    // offset 0 of the second dword and goes to 32 + (32 - 8 - 0) = 56. A 32-bit element stays
    // where it is, so 40 remains 40.
    const Pos positions[] = {{0, 8, 24},  {8, 8, 16},  {24, 8, 0},  {32, 8, 56},
                             {0, 16, 16}, {16, 16, 0}, {40, 32, 40}};
    for (const Pos &p : positions) {
        EXPECT_EQ(ArrayParamValue::elementBitPos(p.running, p.bits), p.placed);
    }
    EXPECT_EQ(outcome([] { ArrayParamValue::elementBitPos(0, 4); }), "Element size 4 bits is not supported");
}

TEST(ParamValue, ArrayElementsAndChecks)
{
    ArrayParamValue value("0x4.0", 4, PARAM_UNSIGNED);
    EXPECT_EQ(value.getElementBits(), 8u);
    value.setValueList({"1", "2", "3", "4"});
    // The count is checked before an element is touched, so the old numbers are still there after
    // the refusal.
    EXPECT_EQ(outcome([&] {
                  value.setValueList({"9", "9", "9"});
              }),
              "The size of the given input 3 is not the same as the size of the parameter array 4");
    EXPECT_EQ(value.getNumbers(), (std::vector<uint32_t>{1, 2, 3, 4}));
    // Elements follow the rules of a plain number: hex is accepted, and the value is shown in
    // decimal.
    value.setValueTextAt("0x10", 2);
    EXPECT_EQ(value.getValueTextAt(2), "16");
    // Indexes start at 0, so 4 is the first one past the end; reading and writing refuse it alike.
    EXPECT_EQ(outcome([&] { value.getValueTextAt(4); }), "Index 4 is out of range");
    EXPECT_EQ(outcome([&] { value.setValueTextAt("1", 4); }), "Index 4 is out of range");
    EXPECT_EQ(outcome([&] { value.setValueTextAt("256", 0); }),
              "The value 256 is not valid,  as its size is 8 bits");
    // Calls that treat the value as a single scalar are refused for an array.
    EXPECT_EQ(outcome([&] { value.getValueText(); }), "Operation is not supported");
    EXPECT_EQ(outcome([&] { value.setNumber(1); }), "Operation is not supported");
    uint32_t number = 0;
    std::string canonical;
    // parseValue does work on an array: it judges the text as one element, and 255 is the largest
    // that 8 bits hold.
    value.parseValue("255", number, canonical);
    EXPECT_EQ(number, 255u);

    // The element sizes would be 24 / 2 = 12 bits and 64 / 1 = 64 bits. A count of 0 has no
    // element size at all and ends in the same message, already in the constructor.
    const char *badSizes[][2] = {{"0x3.0", "2"}, {"0x8.0", "1"}, {"0x4.0", "0"}};
    for (const auto &bad : badSizes) {
        EXPECT_EQ(outcome([&] { ArrayParamValue a(bad[0], std::stoul(bad[1]), PARAM_UNSIGNED); }),
                  "The size of the elements of array values must be 1, 2 or 4 bytes.")
            << bad[0];
    }

    // The type argument selects how elements are parsed and shown: here as hex, with separators
    // dropped and a "0x" in front.
    ArrayParamValue binary("0x8.0", 2, PARAM_BINARY);
    binary.setValueList({"ab:cd", "1"});
    EXPECT_EQ(binary.getValueTexts(), (std::vector<std::string>{"0xABCD", "0x1"}));

    // Each element follows the enumeration rules, so names in either case and known numbers can be
    // mixed in one list.
    EnumArrayParamValue enums("0x2.0", 2, kOnOff);
    enums.setValueList({"enabled", "0"});
    EXPECT_EQ(enums.getValueTexts(), (std::vector<std::string>{"Enabled", "Disabled"}));
    EXPECT_EQ(outcome([&] { enums.setValueTextAt("maybe", 1); }), "Unknown value maybe");
    // The array is smaller than a dword and so is the buffer. Mirrored in a full dword, the first
    // element would go to bit 24, beyond these 2 bytes; an incomplete group in plain order stays
    // inside.
    Bytes data(2, 0);
    enums.pack(data, 0);
    EXPECT_EQ(data, (Bytes{1, 0}));
}

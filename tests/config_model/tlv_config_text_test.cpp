/*
 * Checks the two outputs of a TlvConfig, its XML element and its raw words, and the decoding of
 * the type word found in raw data. The tests build a configuration from rows shaped like database
 * rows, change it through the update and set calls, then compare the output or the text of the
 * refusal. Raw output is compared both as bytes in memory and as printed words, so byte order and
 * formatting are checked apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"
#include "model_test_support.h"

namespace
{

std::string xmlOf(const TlvConfig &tlv, bool printAttributes, bool withValues, bool useDefaults)
{
    // The string starts filled, so a genXml that appended instead of replacing would fail the
    // comparisons of whole elements.
    std::string out = "old text";
    tlv.genXml(out, printAttributes, withValues, useDefaults);
    return out;
}

}  // namespace

TEST(TlvConfigText, XmlStartTags)
{
    struct Case {
        const char *what;
        const char *tlvClass;
        bool printAttributes;
        bool useDefaults;
        const char *xml;
    };
    // Defaults win over stored attributes: with ovr_en 0 and writer_id 9 stored, the rows that use
    // defaults still print 1 and 0. The port of class 1 is printed even without printAttributes,
    // whereas host and function of class 3 appear only with it.
    const Case cases[] = {
        {"global, plain", "0", false, true, "<t>\n\n</t>"},
        {"global, all attributes", "0", true, true, "<t ovr_en='1' rd_en='1' writer_id='0'>\n\n</t>"},
        {"global, stored attributes", "0", true, false, "<t ovr_en='0' rd_en='1' writer_id='9'>\n\n</t>"},
        {"per port, defaults", "1", false, true, "<t port='all'>\n\n</t>"},
        {"per port, stored", "1", false, false, "<t port='2'>\n\n</t>"},
        {"per host, plain", "3", false, true, "<t>\n\n</t>"},
        {"per host, defaults", "3", true, true,
         "<t function='all' host='all' ovr_en='1' rd_en='1' writer_id='0'>\n\n</t>"},
        {"per host, stored", "3", true, false,
         "<t function='0' host='5' ovr_en='0' rd_en='1' writer_id='9'>\n\n</t>"},
    };
    for (const Case &c : cases) {
        TlvConfig tlv = tlvRow().set("class", c.tlvClass).set("port", "2").build<TlvConfig>();
        tlv.setAttribute("ovr_en", "0");
        tlv.setAttribute("writer_id", "9");
        // Function is not set for any row, so the '0' in the last one is the value it has when
        // left alone.
        if (std::string(c.tlvClass) == "3") {
            tlv.setAttribute("host", "5");
        }
        EXPECT_EQ(xmlOf(tlv, c.printAttributes, false, c.useDefaults), c.xml) << c.what;
    }
}

TEST(TlvConfigText, XmlParameterLines)
{
    TlvFixture f(tlvRow());
    f.add(paramRow("mode").set("type", "ENUM").set("textual_values", "Off=0,On=1"));
    // Two elements share two bytes, and each is printed as an element of its own with its index.
    f.add(paramRow("list").set("size", "0x2.0").set("array_length", "2").set("offset", "0x4"));
    // The text matches without regard to case and is printed in the spelling of textual_values, so
    // "on" comes out as On.
    f.tlv.updateParamByName("mode", "on");
    f.tlv.updateArrayParamByName("list", {"3", "4"});
    EXPECT_EQ(xmlOf(f.tlv, false, true, false),
              "<t>\n\n"
              "\t<!-- Legal Values:Off|On -->\n\t<mode>On</mode>\n\n"
              "\t<list index='0' >3</list>\n\t<list index='1' >4</list>\n\n"
              "</t>");
    // Without values the comment and the elements stay, and only their content is empty.
    EXPECT_EQ(xmlOf(f.tlv, false, false, true),
              "<t>\n\n"
              "\t<!-- Legal Values:Off|On -->\n\t<mode></mode>\n\n"
              "\t<list index='0' ></list>\n\t<list index='1' ></list>\n\n"
              "</t>");
}

// Whatever the database or a raw file holds, the element stays well-formed XML: values and attributes
// are written as entities, and no comment holds "--".
TEST(TlvConfigText, XmlEscapesValuesAttributesAndComments)
{
    TlvFixture f(tlvRow());
    f.add(paramRow("name").set("type", "STRING").set("size", "0x10.0").set("array_length", "16"));
    // Both names could break an XML comment: a--b gets a space between its hyphens, and the space
    // before the closing mark keeps c- apart from it. The mode is never set and prints a--b, the
    // name for 0, unchanged, as element text may hold two hyphens.
    f.add(paramRow("mode").set("type", "ENUM").set("textual_values", "a--b=0,c-=1").set("offset", "0x10"));
    f.tlv.updateParamByName("name", "a&b<c>'d\"");
    f.tlv.setAttribute("writer_id", "1'2&");
    EXPECT_EQ(xmlOf(f.tlv, true, true, false),
              "<t ovr_en='1' rd_en='1' writer_id='1&apos;2&amp;'>\n\n"
              "\t<name>a&amp;b&lt;c&gt;&apos;d&quot;</name>\n\n"
              "\t<!-- Legal Values:a- -b|c- -->\n\t<mode>a--b</mode>\n\n"
              "</t>");

    // Tabs and line ends stay what they are when read back; what XML cannot hold is refused.
    struct Case {
        const char *text;
        const char *result;
    };
    // The refused texts are a control character, a two-byte sequence cut short, an overlong form
    // of the slash, a surrogate, the noncharacter U+FFFE and a byte that UTF-8 never uses.
    const Case cases[] = {
        {"a\tb\nc\rd", "<name>a&#9;b&#10;c&#13;d</name>"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "<name>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</name>"},
        {"a\x01", "The value of the parameter name can not be written in XML"},
        {"\xc3", "The value of the parameter name can not be written in XML"},
        {"\xc0\xaf", "The value of the parameter name can not be written in XML"},
        {"\xed\xa0\x80", "The value of the parameter name can not be written in XML"},
        {"\xef\xbf\xbe", "The value of the parameter name can not be written in XML"},
        {"\xff", "The value of the parameter name can not be written in XML"},
    };
    for (const Case &c : cases) {
        f.tlv.updateParamByName("name", c.text);
        std::string xml;
        // The update stands outside outcome: the parameter takes the value, and only writing the
        // XML refuses it.
        std::string result = outcome([&] { xml = xmlOf(f.tlv, false, true, false); });
        if (result == "ok") {
            // 7 is the length of the closing tag, so the cut keeps both tags.
            size_t start = xml.find("<name>");
            result = xml.substr(start, xml.find("</name>") + 7 - start);
        }
        EXPECT_EQ(result, c.result) << c.text;
    }
    // The last case left a value that cannot be written. Emptying it makes the attribute the only
    // cause of the refusal.
    f.tlv.updateParamByName("name", "");
    f.tlv.setAttribute("writer_id", "\x02");
    EXPECT_EQ(outcome([&] { xmlOf(f.tlv, true, true, false); }),
              "The attribute writer_id of the configuration t can not be written in XML");
}

TEST(TlvConfigText, RawTlvOfAGlobalConfiguration)
{
    TlvFixture f(tlvRow().set("size", "4"));
    f.add(paramRow("a").set("size", "0x4.0"));
    f.tlv.updateParamByName("a", "0x01020304");

    // Six filled words must become four, three of header and one of data, with no 7 left over.
    std::vector<uint32_t> words = {7, 7, 7, 7, 7, 7};
    f.tlv.genRawTlv(words, true);
    ASSERT_EQ(words.size(), 4u);
    std::vector<uint8_t> bytes(16);
    // Copying the memory shows the bytes in big-endian order whatever the host uses: the length 4
    // ends the first word and the index 0x10 ends the second.
    memcpy(bytes.data(), words.data(), bytes.size());
    EXPECT_EQ(bytes,
              (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0, 1, 2, 3, 4}));

    std::string text = "old";
    f.tlv.genRawText(text);
    EXPECT_EQ(text, "0x03000004 0x00000010 0x00000000 0x01020304 ");

    f.tlv.genRawTlv(words, false);
    ASSERT_EQ(words.size(), 1u);
    memcpy(bytes.data(), words.data(), 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(TlvConfigText, RawHeaderAttributes)
{
    struct Case {
        const char *key;
        const char *value;
        const char *result;
        const char *firstWord;
    };
    // In the first word rd_en adds 0x01000000 and ovr_en 0x02000000, so both together give 0x03.
    // The next byte takes writer_id without its bit 5: 33 is 0x21 and comes out as 0x01, while 0xc
    // passes whole. An empty ovr_en counts as 0.
    const Case cases[] = {
        {"writer_id", "33", "ok", "0x03010004"},
        {"writer_id", "0xc", "ok", "0x030c0004"},
        {"writer_id", "x", "Illegal value for writer_id", ""},
        {"rd_en", "0x1", "ok", "0x03000004"},
        {"rd_en", "0", "ok", "0x02000004"},
        {"rd_en", "2", "Illegal value for rd_en", ""},
        {"rd_en", "one", "Illegal value for rd_en", ""},
        {"ovr_en", "0", "ok", "0x01000004"},
        {"ovr_en", "", "ok", "0x01000004"},
        {"ovr_en", "5", "Illegal value for ovr_en", ""},
    };
    for (const Case &c : cases) {
        TlvConfig tlv = tlvRow().set("size", "4").build<TlvConfig>();
        tlv.setAttribute(c.key, c.value);
        std::string text;
        EXPECT_EQ(outcome([&] { tlv.genRawText(text); }), c.result) << c.key << "=" << c.value;
        // Ten characters make one printed word. After a refusal the text is still empty, which
        // matches the empty expectation.
        EXPECT_EQ(text.substr(0, 10), c.firstWord) << c.key << "=" << c.value;
    }

    // A failing raw TLV leaves the list sized, with every word 0.
    TlvConfig tlv = tlvRow().set("size", "8").set("class", "2").build<TlvConfig>();
    std::vector<uint32_t> words = {9};
    EXPECT_EQ(outcome([&] { tlv.genRawTlv(words, true); }), "The tlv t has unknown class 2");
    // Five words are the three of the header and two for the 8 data bytes.
    EXPECT_EQ(words, std::vector<uint32_t>(5, 0));
    // Without a header no type word is built, so the unknown class does not matter.
    EXPECT_EQ(outcome([&] { tlv.genRawTlv(words, false); }), "ok");
}

TEST(TlvConfigText, TypeValueDecoding)
{
    struct Case {
        uint32_t classCode;
        uint8_t bytes[4];
        uint32_t index, port, host, function;
    };
    // The class decides how the three bytes after it are split. Classes 0 and 8 take them whole as
    // the index, and class 1 takes the first as the port. For class 3 the bytes 0c 04 10 give host
    // 0x0c >> 2 = 3, function 1 from bit 10 and index 0x10 from the ten bits below.
    const Case cases[] = {
        {0, {0x00, 0x12, 0x34, 0x56}, 0x123456, 0, 0, 0}, {8, {0x08, 0x00, 0x00, 0x80}, 0x80, 0, 0, 0},
        {1, {0x01, 0x02, 0x00, 0x10}, 0x10, 2, 0, 0},     {129, {0x81, 0x00, 0x00, 0x10}, 0x10, 0, 0, 0},
        {3, {0x03, 0x0c, 0x04, 0x10}, 0x10, 0, 3, 1},     {195, {0xc3, 0xfc, 0x07, 0xff}, 0x3ff, 0, 0x3f, 1},
        {7, {0x07, 0x0c, 0x00, 0x01}, 0x1, 0, 3, 0},
    };
    for (const Case &c : cases) {
        uint32_t index = 0;
        TlvTypeFields fields = unpackTlvTypeByClass(c.classCode, c.bytes, index);
        EXPECT_EQ(index, c.index) << c.classCode;
        EXPECT_EQ(fields.param_class, c.bytes[0]) << c.classCode;
        EXPECT_EQ(fields.port, c.port) << c.classCode;
        EXPECT_EQ(fields.host, c.host) << c.classCode;
        EXPECT_EQ(fields.function, c.function) << c.classCode;
    }
    uint8_t bytes[4] = {2, 0, 0, 1};
    uint32_t index = 0;
    EXPECT_EQ(outcome([&] { unpackTlvTypeByClass(2, bytes, index); }), "Unknown TLV class 2");
}

// The look at a document's markup before the parse: attribute counts of start tags, what the count
// skips and where it stops skipping, a document type declaration, and the encodings it reads as the
// parser does.
#include "config_tool/xml_precheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The text (ASCII) as UTF-16 in either byte order, without a byte order mark.
std::string utf16le(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += std::string{c, '\0'};
    }
    return out;
}

std::string utf16be(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += std::string{'\0', c};
    }
    return out;
}

// A start tag of the element with n attributes.
std::string tag(const std::string &name, int n, const std::string &end = ">")
{
    std::string text = "<" + name;
    for (int i = 0; i < n; i++) {
        text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    }
    return text + end;
}

}  // namespace

TEST(XmlPrecheck, CountsTheAttributesOfEveryStartTag)
{
    const std::string crowded = tag("crowded", 7);
    struct Case {
        std::string xml;
        XmlPrecheck::Finding finding;
        std::string name;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n" + tag("config", 1) + tag("tlv", 6) + "</tlv></config>",
         XmlPrecheck::NOTHING, ""},
        {tag("config", 1) + tag("tlv", 6, "/>") + crowded + "</config>", XmlPrecheck::CROWDED_ELEMENT,
         "crowded"},
        {tag("first", 7), XmlPrecheck::CROWDED_ELEMENT, "first"},
        // Names without values, namespace declarations and double quotes count alike.
        {"<x a b c d e f g>", XmlPrecheck::CROWDED_ELEMENT, "x"},
        {"<x xmlns='u' xmlns:a='1' xmlns:b='2' a:c=\"3\" b:d=\"4\" e='5' f='6'/>",
         XmlPrecheck::CROWDED_ELEMENT, "x"},
        // Nothing counts inside comments, CDATA sections, processing instructions, values and end tags.
        {"<c><!-- " + crowded + " --><![CDATA[" + crowded + "]]><?pi " + crowded + "?></c " +
             crowded.substr(1),
         XmlPrecheck::NOTHING, ""},
        {"<c a='> b c d e f g h' b=\"i j k l m n o\"/>", XmlPrecheck::NOTHING, ""},
        // A quote that never closes, or a value cut by "<", hides no tag from the count.
        {"<c a='open " + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c \"" + crowded + "\">", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c></c <b>" + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // A document type before the first element, not one in a comment or after the root.
        {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE config [<!ENTITY e \"1\">]><config/>",
         XmlPrecheck::DOCTYPE, ""},
        {"<!-- <!DOCTYPE config> --><config/>", XmlPrecheck::NOTHING, ""},
        {"<config><!DOCTYPE config></config>", XmlPrecheck::NOTHING, ""},
        {"", XmlPrecheck::NOTHING, ""},
        {"<", XmlPrecheck::NOTHING, ""},
        {"<!-- unterminated " + crowded, XmlPrecheck::NOTHING, ""},
        // The parser ends a malformed XML declaration at its first ">", and stops reading a comment,
        // CDATA section, processing instruction or value at a character XML does not allow.
        {"<?xml versi\x94n=\"1.0\">" + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><!-- \x01 " + crowded + " --></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><![CDATA[\xEF\xBF\xBF" + crowded + "]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?pi \x02 " + crowded + "?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c a='\x03 " + crowded + "'/>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // The characters are read as the parser reads them: UTF-16 in its byte order, after a byte
        // order mark or without one; and from just after a declared encoding's name, that encoding.
        {std::string("\xFF\xFE<\0c\0/\0>\0", 10), XmlPrecheck::NOTHING, ""},
        {utf16le("<?xml version=\"1.0\"?>" + crowded), XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"\xFE\xFF" + utf16be("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + crowded),
         XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {utf16le("<?xml version=\"1.0\" encoding=\"UTF-8\"?><c/>"), XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-x a b c d e f g+AD4-", XmlPrecheck::CROWDED_ELEMENT,
         "x"},
        {"<?xml version=\"1.0\" encoding='IBM037'" +
             std::string("\x6F\x6E\x4C\xA7\x40\x81\x40\x82\x40\x83\x40"
                         "\x84\x40\x85\x40\x86\x40\x87\x6E"),
         XmlPrecheck::CROWDED_ELEMENT, "x"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><c>\x83\x4A\x83\x74</c>" + crowded,
         XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><c a='\x83\x4A'>\x83\x74</c>", XmlPrecheck::NOTHING,
         ""},
        // A declaration the parser would not take for an encoding's leaves the bytes as they are.
        {"<?xml version=\"1.0\" encoding=\"UTF 7\"?>" + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // Not read: what the parser takes for UCS-4 or EBCDIC, an encoding there is no converter
        // for, and UTF-16 that declares another encoding, which the parser switches to halfway.
        {std::string("\x4C\x6F\xA7\x94\x89\x94\x93", 7), XmlPrecheck::ENCODING, "EBCDIC"},
        {std::string("\0\0\0<\0\0\0c", 8), XmlPrecheck::ENCODING, "UCS-4"},
        {"<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\"?><c/>", XmlPrecheck::ENCODING, "NO-SUCH-CODE"},
        {utf16le("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><c/>"), XmlPrecheck::ENCODING, "ISO-8859-1"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\"?><c/>", XmlPrecheck::NOTHING, ""},
    };
    for (const Case &c : cases) {
        XmlPrecheck result = precheckXml(c.xml, 6);
        EXPECT_EQ(result.finding, c.finding) << c.xml;
        EXPECT_EQ(result.name, c.name) << c.xml;
    }
}

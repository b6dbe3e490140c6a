// The look at a document's markup before the parse: attribute counts of start tags, what the count
// skips and where it stops skipping, a document type declaration, and the encodings, read as the
// parser reads them.
#include "config_tool/xml_precheck.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <string>

#include "config_tool/xml_parse.h"
#include "tests/support/files.h"

using test_support::repeated;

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

// The text (ASCII) as UCS-4, most significant byte first or last.
std::string ucs4be(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += std::string{'\0', '\0', '\0', c};
    }
    return out;
}

std::string ucs4le(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += std::string{c, '\0', '\0', '\0'};
    }
    return out;
}

// The text (letters, digits and the markup's own characters) in EBCDIC, code page 37.
std::string ebcdic(const std::string &text)
{
    const std::string ascii = "<>?=/'\" -.!abcdefghijklmnopqrstuvwxyz0123456789";
    const char *const code =
        "\x4C\x6E\x6F\x7E\x61\x7D\x7F\x40\x60\x4B\x5A"
        "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94"
        "\x95\x96\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9"
        "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9";
    std::string out;
    for (char c : text) {
        out += code[ascii.find(c)];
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

// A document and what the look finds in it, with a limit of six attributes.
struct Case {
    std::string xml;
    XmlPrecheck::Finding finding;
    std::string name;
};

template <size_t N>
void expectFindings(const Case (&cases)[N])
{
    for (const Case &c : cases) {
        XmlPrecheck result = precheckXml(c.xml, 6, 6);
        EXPECT_EQ(result.finding, c.finding) << c.xml;
        EXPECT_EQ(result.name, c.name) << c.xml;
    }
}

}  // namespace

TEST(XmlPrecheck, CountsTheAttributesOfEveryStartTag)
{
    const std::string crowded = tag("crowded", 7);
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n" + tag("config", 1) + tag("tlv", 6) + "</tlv></config>",
         XmlPrecheck::NOTHING, ""},
        {tag("config", 1) + tag("tlv", 6, "/>") + crowded + "</config>", XmlPrecheck::CROWDED_ELEMENT,
         "crowded"},
        {tag("first", 7), XmlPrecheck::CROWDED_ELEMENT, "first"},
        // Line ends of either kind are blanks, between attributes and inside a comment.
        {"<?xml version=\"1.0\"?>\r\n<c a='1'\r\n b='2'\r\n\tc='3' d='4'\r\n e='5'\r\n f='6'\r\n/>\r\n",
         XmlPrecheck::NOTHING, ""},
        {"<c>\r\n<!-- a\r\n" + crowded + "\r\n -->\r\n</c>\r\n", XmlPrecheck::NOTHING, ""},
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
        // UCS-4 and EBCDIC, which the parser tells by their first bytes.
        {ucs4be("<?xml version=\"1.0\" encoding=\"UCS-4\"?>" + crowded), XmlPrecheck::CROWDED_ELEMENT,
         "crowded"},
        {ucs4be(tag("c", 6, "/>")), XmlPrecheck::NOTHING, ""},
        {ebcdic("<?xml version='1.0' encoding='ibm037'?>" + crowded), XmlPrecheck::CROWDED_ELEMENT,
         "crowded"},
        {ebcdic("<?xml version='1.0'?>" + tag("c", 6, "/>")), XmlPrecheck::NOTHING, ""},
        // What the parser does not read, it does not spend time on: an encoding it does not know, and
        // UCS-4 with the least significant byte first, which this parser does not convert.
        {"<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\"?>" + crowded, XmlPrecheck::NOTHING, ""},
        {ucs4le(crowded), XmlPrecheck::NOTHING, ""},
        {ucs4le("<?xml version=\"1.0\" encoding=\"UCS-4\"?>" + crowded), XmlPrecheck::NOTHING, ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><c/>", XmlPrecheck::NOTHING, ""},
        {"<?xml version=\"1.0\"?><c/>", XmlPrecheck::NOTHING, ""},
    };
    expectFindings(cases);
}

// Where "<?" has no target name or "<" no name, the parser reports it and reads on just after it: in
// a processing instruction so cut short and in a tag that has no name, it reads the elements that
// follow; one that has a name, however odd, runs to its "?>". A name starts as XML's names do.
TEST(XmlPrecheck, ReadsOnWhereMarkupStartsNoName)
{
    const std::string crowded = tag("crowded", 7);
    const Case cases[] = {
        // No target name: nothing, a blank, a digit, "-", "?", a character that goes on a name but
        // starts none (U+00B7, U+0300), one no name holds (U+00D7), a "<".
        {"<?" + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<?xml version=\"1.0\"?>\n<?\n" + crowded, XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?1x " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?-x " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?"
         "?>" +
             crowded + "</c>",
         XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?\xC2\xB7x " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?\xCC\x80x " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?\xC3\x97x " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?<?<?" + crowded + "</c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // A document type the parser reads after such a "<?".
        {"<?<!DOCTYPE c><c/>", XmlPrecheck::DOCTYPE, ""},
        // A target name, however odd: the instruction hides its text up to "?>".
        {"<c><?x:y " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c><?_ " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c><?x" + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c><?XmL " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c><?\xC3\x80x " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c><?\xF0\x90\x80\x80 " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        // A "<" without a name is text, its would-be attributes none; a name may start with ":".
        {"<c>< " + crowded.substr(1) + "</c>", XmlPrecheck::NOTHING, ""},
        {"<c><1" + crowded.substr(1) + "</c>", XmlPrecheck::NOTHING, ""},
        {"<c><=" + crowded.substr(1) + "</c>", XmlPrecheck::NOTHING, ""},
        {"<c><\xC2\xB7" + crowded.substr(1) + "</c>", XmlPrecheck::NOTHING, ""},
        {"<c><" + crowded + "</c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><:" + crowded.substr(1) + "</c>", XmlPrecheck::CROWDED_ELEMENT, ":crowded"},
        {"<c><\xC3\x80" + crowded.substr(1) + "</c>", XmlPrecheck::CROWDED_ELEMENT,
         "\xC3\x80"
         "crowded"},
        // "<!" that starts no comment, CDATA section or document type is text.
        {"<c><!x " + crowded + "</c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><!- " + crowded + " --></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><![cdata[ " + crowded + " ]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><![CDATA " + crowded + " ]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // From a byte that is not UTF-8 on, the parser reads each byte as a character of its own
        // (ISO-8859-1): U+05D0 starts a name, its first byte read alone (U+00D7) none, and the
        // other way round for U+00B7.
        {"<c><?\xD7\x90 " + crowded + "?></c>", XmlPrecheck::NOTHING, ""},
        {"<c>\xE9<?\xD7\x90 " + crowded + "?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c>\xC0\x80<?\xD7\x90 " + crowded + "?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c>\xE9<\xC2\xB7" + crowded.substr(1) + "</c>", XmlPrecheck::CROWDED_ELEMENT,
         "\xC2\xB7"
         "crowded"},
        // Such bytes end no value or comment: the parser reads on through them.
        {"<x a='\xDF' b='1' c='2' d='3' e='4' f='5' g='6'/>", XmlPrecheck::CROWDED_ELEMENT, "x"},
        {"<c><!-- \xDF <![CDATA[ -->" + crowded + " ]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        // Nor does a byte of the declaration set the parser on ISO-8859-1.
        {"<?xml version=\"1.0\" standalone=\"\xE9\"?><c><?\xD7\x90 " + crowded + "?></c>",
         XmlPrecheck::NOTHING, ""},
        // The parser stops reading a comment, CDATA section or instruction at the UTF-8 form of a
        // surrogate or of a number above U+10FFFF, as at any character XML does not allow.
        {"<c><!-- \xED\xA0\x80 " + crowded + " --></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?x \xF4\x90\x80\x80 " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><![CDATA[ \xF5\x80\x80\x80 " + crowded + " ]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><!-- \xF0\x90\x80\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF " + crowded + " --></c>",
         XmlPrecheck::NOTHING, ""},
        // The whole surrogate range, to its last, and only it.
        {"<c><!-- \xED\xBF\xBF " + crowded + " --></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><?x \xED\xBF\xBF " + crowded + " ?></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><![CDATA[ \xED\xB0\x80 " + crowded + " ]]></c>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c a='\xED\xBF\xBF " + crowded + "'/>", XmlPrecheck::CROWDED_ELEMENT, "crowded"},
        {"<c><!-- \xED\x9F\xBF \xEE\x80\x80 " + crowded + " --></c>", XmlPrecheck::NOTHING, ""},
    };
    expectFindings(cases);
}

namespace
{

const size_t kName = XML_MAX_NAME_LENGTH;
const size_t kText = XML_MAX_TEXT_LENGTH;

void quiet(void *, const char *, ...) {}

// Whether sormat's reader has the document read, the parser's reports kept quiet.
bool parses(const std::string &xml)
{
    xmlGenericErrorFunc function = xmlGenericError;
    void *context = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, quiet);
    bool read = parseXmlDocument(xml) != nullptr;
    xmlSetGenericErrorFunc(context, function);
    return read;
}

// A document at or past a limit: what is found (refused as too long, or nothing) and on which line,
// and whether the parser reads it (-1: it fails for another reason, as without a known entity).
struct LimitCase {
    std::string xml;
    const char *what;  // "" when the look passes it
    size_t line;
    int parsed;
};

template <size_t N>
void expectLimits(const LimitCase (&cases)[N])
{
    for (const LimitCase &c : cases) {
        // Cases alike in their first bytes are told apart by their size.
        std::string shown = std::to_string(c.xml.size()) + " bytes: " + c.xml.substr(0, 80);
        XmlPrecheck result = precheckXml(c.xml, 6, 6);
        std::string what = result.finding == XmlPrecheck::TOO_LONG ? result.what : "";
        EXPECT_EQ(what, c.what) << shown;
        EXPECT_EQ(result.line, c.line) << shown;
        if (c.parsed >= 0) {
            EXPECT_EQ(parses(c.xml), c.parsed == 1) << shown;
        }
    }
}

}  // namespace

// Names longer than the parser's name limit and texts longer than its text limit, in the bytes of
// their UTF-8 form, are refused where they start; the largest forms the parser reads pass.
TEST(XmlPrecheck, RefusesNamesAndTextsPastTheParsersLimits)
{
    const std::string a = repeated("a", kName);
    const std::string e2 = repeated("\xC3\xA9", kName / 2);  // é, two bytes each
    const std::string crowded = tag("crowded", 7);
    const std::string tail = "<!--" + repeated("t", 1 << 20) + "-->";
    const LimitCase cases[] = {
        // Element, attribute, instruction target and entity names, whole or in their qualified parts.
        {"<" + a + "/>", "", 0, 1},
        {"<" + a + "a/>", "element name", 1, 0},
        {"<c>\n<" + e2 + "/></c>", "", 0, 1},
        {"<c>\n<" + e2 + "\xC3\xA9/></c>", "element name", 2, 0},
        {"<c " + a + "='1'/>", "", 0, 1},
        {"<c " + a + "a='1'/>", "attribute name", 1, 0},
        {"<" + a + ":" + a + " xmlns:" + a + "='u' " + a + ":" + a + "='1'></" + a + ":" + a + ">", "", 0, 1},
        {"<c xmlns:" + a + "a='u'/>", "attribute name", 1, 0},
        {"<c xmlns:p='u' p:" + a + "a='1'/>", "attribute name", 1, 0},
        {"<c xmlns:p='u' p:q:" + a + "a='1'/>", "attribute name", 1, 0},
        {"<:" + a.substr(1) + ":b/>", "element name", 1, 0},
        // The part up to the second colon is measured without the colons after it.
        {"<a:" + repeated("x", 30000) + ":" + repeated("y", 30000) + "/>", "", 0, 1},
        {"<c a:" + repeated("x", 30000) + ":" + repeated("y", 30000) + "='1'/>", "", 0, 1},
        {"<c></c" + a + "></c>", "element name", 1, 0},
        {"<c><?" + a + " d?></c>", "", 0, 1},
        {"<c><?" + a + "a " + crowded + "?></c>", "processing instruction target", 1, 0},
        {"<c><?x:" + a.substr(2) + " d?></c>", "", 0, 1},
        {"<c><?x:" + a.substr(1) + " " + crowded + "?></c>", "processing instruction target", 1, 0},
        {"<c>&" + a + ";</c>", "", 0, -1},
        {"<c>&" + a + "a;</c>", "entity name", 1, 0},
        {"<c d='&" + a + "a;'/>", "entity name", 1, 0},
        // From the first byte that is not UTF-8 on, each byte is a character, kept in two when above
        // 0x7F; in UTF-16, names are measured in their UTF-8 form too.
        // U+07FF is kept in two bytes, U+0800 in three.
        {"<" + repeated("\xDF\xBF", kName / 2) + "/>", "", 0, 1},
        {"<" + repeated("\xDF\xBF", kName / 2) + "\xDF\xBF/>", "element name", 1, 0},
        {"<" + repeated("\xE0\xA0\x80", kName / 3) + "/>", "", 0, 1},
        {"<" + repeated("\xE0\xA0\x80", kName / 3 + 1) + "/>", "element name", 1, 0},
        {"<c>\xE9<" + repeated("\xE9", kName / 2) + "/></c>", "", 0, -1},
        {"<c>\xE9<" + repeated("\xE9", kName / 2 + 1) + "/></c>", "element name", 1, 0},
        {utf16le("<?xml version=\"1.0\"?>\n<" + a + "/>"), "", 0, 1},
        {utf16le("<?xml version=\"1.0\"?>\n<" + a + "a/>"), "element name", 2, 0},
        // Comments, instructions, CDATA sections and values; a carriage return before a line feed is
        // kept as one, as the parser keeps it.
        {"<c><!--\xC3\xA9" + repeated("a", kText - 2) + "--></c>", "", 0, 1},
        {"<c>\r\n\r\n<!--\xC3\xA9" + repeated("a", kText - 1) + "-->" + crowded + "</c>", "comment", 3, 0},
        {"<c><!--" + repeated("a\r\n", kText / 2) + "--></c>", "", 0, 1},
        {"<c><!--" + repeated("a", kText + 1) + "--></c>", "comment", 1, 0},
        {"<c><?t " + repeated("a", kText) + "?></c>", "", 0, 1},
        {"<c><?t " + repeated("a", kText + 1) + crowded + "?></c>", "processing instruction", 1, 0},
        {"<c><![CDATA[" + repeated("a", kText) + "]]></c>", "", 0, 1},
        {"<c><![CDATA[" + repeated("a", kText + 1) + crowded + "]]></c>", "CDATA section", 1, 0},
        {"<c d='" + repeated("a", kText - 100) + "'/>", "", 0, 1},
        {"<c d='" + repeated("a", kText + 1) + "'/>", "attribute value", 1, 0},
        {"<c d='&lt;" + repeated("a", kText) + "'/>", "attribute value", 1, 0},
        // A value keeps "&" as the five bytes of "&#38;", however it is written; markup after it,
        // as a start tag longer than the value does not stop the parser first.
        {"<c><e d='" + repeated("&amp;", kText / 5) + "'/>" + tail + "</c>", "", 0, 1},
        {"<c><e d='" + repeated("&amp;", kText / 5) + "&#38;'/>" + tail + "</c>", "attribute value", 1, 0},
        {"<c><e d='" + repeated("&#x26;", kText / 5 + 1) + "'/>" + tail + "</c>", "attribute value", 1, 0},
        // Text the parser joins from pieces (here characters beyond ASCII, each a piece) is limited;
        // plain ASCII text it reads in one, whatever its length.
        {"<c>" + repeated("\xC3\xA9", kText / 2) + "</c>", "", 0, 1},
        {"<c>" + repeated("\xC3\xA9", kText / 2) + "a</c>", "text", 1, 0},
        {"<c>" + repeated("a", kText) + "&amp;</c>", "text", 1, 0},
        {"<c>" + repeated("a", kText) + "\r\n</c>", "text", 1, 0},
        {"<c>" + repeated("a", kText) + "\x01</c>", "text", 1, 0},
        {"<c>" + repeated("a", kText + 1) + "</c>", "", 0, 1},
    };
    expectLimits(cases);
}

// A text starts just after the markup before it, where the parser starts it: after the ">" of an end
// tag, whatever the length of its name and the blanks before the ">", of a start or empty-element tag,
// and after a comment, instruction or CDATA section. Each text here the parser joins from pieces (a
// reference ends one) and reads up to its text limit.
TEST(XmlPrecheck, MeasuresATextFromTheEndOfTheMarkupBeforeIt)
{
    auto joined = [](size_t bytes) { return repeated("a", bytes - 1) + "&amp;"; };
    const std::string n = repeated("n", 45000);
    const LimitCase cases[] = {
        {"<c><nv_power_conf>x</nv_power_conf>" + joined(9999987) + "</c>", "", 0, 1},
        {"<c><nv_power_conf>x</nv_power_conf>" + joined(kText) + "</c>", "", 0, 1},
        {"<c><nv_power_conf>x</nv_power_conf>" + joined(kText + 1) + "</c>", "text", 1, 0},
        {"<c><" + n + ">x</" + n + ">" + joined(kText - 40000) + "</c>", "", 0, 1},
        {"<c><" + n + ">x</" + n + ">" + joined(kText) + "</c>", "", 0, 1},
        {"<c><" + n + ">x</" + n + ">" + joined(kText + 1) + "</c>", "text", 1, 0},
        {"<c><p:" + n + " xmlns:p='u'>x</p:" + n + " \n\t>" + joined(kText) + "</c>", "", 0, 1},
        {"<c><p:" + n + " xmlns:p='u'>x</p:" + n + " \n\t>" + joined(kText + 1) + "</c>", "text", 2, 0},
        {"<c><d><e></e></d>&#x10000;" + repeated("a", kText - 4) + "</c>", "", 0, 1},
        {"<c>\n<e a='/>'\n/>" + joined(kText) + "</c>", "", 0, 1},
        {"<c>\n<e a='/>'\n/>" + joined(kText + 1) + "</c>", "text", 3, 0},
        {"<c><!--x-->" + joined(kText) + "</c>", "", 0, 1},
        {"<c><?p x?>" + joined(kText) + "</c>", "", 0, 1},
        {"<c><![CDATA[x]]>" + joined(kText) + "</c>", "", 0, 1},
    };
    expectLimits(cases);
}

// Every element open around a start tag keeps its namespace declarations in scope (the default one
// too); an element closes at "/>" or at any end tag, and a start tag that does not end opens none.
TEST(XmlPrecheck, CountsTheNamespaceDeclarationsInScope)
{
    auto declaring = [](const std::string &name, int n, const std::string &end) {
        std::string text = "<" + name;
        for (int i = 0; i < n; i++) {
            text += " xmlns:" + name + std::to_string(i) + "='u'";
        }
        return text + end;
    };
    const Case cases[] = {
        {declaring("a", 3, ">") + declaring("b", 2, ">") + "<c xmlns='u'/></b></a>", XmlPrecheck::NOTHING,
         ""},
        {declaring("a", 3, ">") + declaring("b", 3, ">") + "<c xmlns='u'/></b></a>",
         XmlPrecheck::CROWDED_SCOPE, "c"},
        {declaring("a", 3, ">") + declaring("b", 3, ">") + declaring("c", 1, ">"), XmlPrecheck::CROWDED_SCOPE,
         "c"},
        {declaring("a", 3, ">") + declaring("b", 3, "/>") + declaring("c", 3, "></c>") +
             declaring("d", 3, "/>"),
         XmlPrecheck::NOTHING, ""},
        {declaring("a", 3, ">") + declaring("b", 3, "></x>") + declaring("c", 3, "/>"), XmlPrecheck::NOTHING,
         ""},
        {declaring("a", 3, "") + declaring("b", 3, ">") + declaring("c", 3, "/>"), XmlPrecheck::NOTHING, ""},
        {declaring("a", 3, ">") + "<b xmlnsx='1' xmlns_y='2' b:xmlns='3'>" + declaring("c", 3, "/>"),
         XmlPrecheck::NOTHING, ""},
    };
    expectFindings(cases);
    // Nested elements, each of 500 declarations and 499 prefixed attributes, are refused at the third
    // with the reader's limit; as siblings they pass.
    std::string nested;
    std::string siblings;
    for (int level = 0; level < 250; level++) {
        std::string element = "<e" + std::to_string(level);
        for (int i = 0; i < 500; i++) {
            element += " xmlns:p" + std::to_string(level) + "_" + std::to_string(i) + "='u'";
        }
        for (int i = 0; i < 499; i++) {
            element += " p0_" + std::to_string(i) + ":a='1'";
        }
        nested += element + ">";
        siblings += element + "/>";
    }
    XmlPrecheck result = precheckXml("<c>" + nested + "</c>", 1000, 1000);
    EXPECT_EQ(result.finding, XmlPrecheck::CROWDED_SCOPE);
    EXPECT_EQ(result.name, "e2");
    EXPECT_EQ(precheckXml("<c>" + siblings + "</c>", 1000, 1000).finding, XmlPrecheck::NOTHING);
}

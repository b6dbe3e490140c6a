// The look at a document's markup before the parse: attribute counts of start tags, what the count
// skips, and a document type declaration.
#include "config_tool/xml_precheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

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
        std::string element;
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
    };
    for (const Case &c : cases) {
        XmlPrecheck result = precheckXml(c.xml, 6);
        EXPECT_EQ(result.finding, c.finding) << c.xml;
        EXPECT_EQ(result.element, c.element) << c.xml;
    }
}

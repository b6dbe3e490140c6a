// The parse of a document as sormat reads it, held against libxml2's own read from memory: a broken
// document fails with the first of the library's reports alone and the parse ends there; a document
// the library reads gives the same tree and the same warnings.
#include "config_tool/xml_parse.h"

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>

#include <cstdarg>
#include <functional>
#include <string>

#include "tests/support/files.h"

using test_support::repeated;

namespace
{

void append(void *out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    static_cast<std::string *>(out)->append(text);
}

// What libxml2 writes to its error output while `run` runs.
std::string errorOutput(const std::function<void()> &run)
{
    xmlGenericErrorFunc function = xmlGenericError;
    void *context = xmlGenericErrorContext;
    std::string out;
    xmlSetGenericErrorFunc(&out, append);
    run();
    xmlSetGenericErrorFunc(context, function);
    return out;
}

std::string dump(xmlDoc *doc)
{
    if (doc == nullptr) {
        return "(none)";
    }
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    std::string dumped(reinterpret_cast<const char *>(text), size_t(size));
    xmlFree(text);
    return dumped;
}

// The library's read from memory as the reader called it before, its tree dumped, and its reports.
struct Read {
    std::string tree;
    std::string reports;
    size_t raised = 0;  // the errors the parser raised, where the watch sees them
};

Read libraryRead(const std::string &xml)
{
    Read read;
    read.reports = errorOutput([&] {
        XmlDocument doc(xmlReadMemory(xml.data(), int(xml.size()), "noname.xml", nullptr, XML_PARSE_NONET));
        read.tree = dump(doc.get());
    });
    return read;
}

class Counting : public XmlParseWatch
{
  public:
    void starting(xmlParserCtxt &) override {}
    void raised(const xmlError &) override { count++; }
    size_t count = 0;
};

Read ourRead(const std::string &xml)
{
    Read read;
    Counting counting;
    read.reports = errorOutput([&] { read.tree = dump(parseXmlDocument(xml, &counting).get()); });
    read.raised = counting.count;
    return read;
}

// The first `count` reports of the library's output, each from its line naming the file.
std::string firstReports(const std::string &output, size_t count)
{
    size_t end = 0;
    for (size_t i = 0; i < count && end != std::string::npos; i++) {
        end = output.find("\nnoname.xml:", end + 1);
    }
    return output.substr(0, end == std::string::npos ? end : end + 1);
}

const std::string kHead = "<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">";

}  // namespace

// A hundred faults of a kind: the library reports each and reads on to the end; this parse reports
// the first as the library does, after the reports that leave the document well-formed, and the
// parser raises next to nothing after it.
TEST(XmlParse, ABrokenDocumentFailsAtItsFirstError)
{
    struct Case {
        std::string xml;
        size_t reports;  // the library's reports up to the first that fails the document
    };
    const std::string tail = "</a></config>";
    const Case cases[] = {
        {kHead + "<a>" + repeated("< ", 100) + tail, 1},
        {kHead + "<a>" + repeated("& ", 100) + tail, 1},
        {kHead + "<a>" + repeated("<? ", 100) + tail, 1},
        {kHead + "<a>" + repeated("<! ", 100) + tail, 1},
        {kHead + "<a>" + repeated("]]> ", 100) + tail, 1},
        {kHead + "<a>" + repeated("\x01\x02 ", 100) + tail, 1},
        {kHead + "<!--" + repeated("a--", 100) + "--></config>", 1},
        {kHead + "<a>\n" + repeated("<b c d='1'/>\n", 100) + tail, 1},
        {kHead + "<a>" + repeated("<b c='<'/>", 100) + tail, 1},
        // A namespace error and a warning leave the document well-formed: reported, and read on.
        {kHead + "<p:a/>\n" + repeated("< ", 100) + "</config>", 2},
        {"<?xml version=\"1.1\"?>\n" + kHead.substr(22) + repeated("& ", 100) + "</config>", 2},
    };
    for (const Case &c : cases) {
        Read library = libraryRead(c.xml);
        Read ours = ourRead(c.xml);
        EXPECT_EQ(library.tree, "(none)") << c.xml.substr(0, 80);
        EXPECT_EQ(ours.tree, "(none)") << c.xml.substr(0, 80);
        EXPECT_NE(firstReports(library.reports, c.reports), library.reports) << c.xml.substr(0, 80);
        EXPECT_EQ(ours.reports, firstReports(library.reports, c.reports)) << c.xml.substr(0, 80);
        EXPECT_LT(ours.raised, c.reports + 5) << c.xml.substr(0, 80);
    }
}

// What the library reads, this parse reads the same, warnings and namespace errors reported alike.
TEST(XmlParse, AWellFormedDocumentIsReadAsTheLibraryReadsIt)
{
    const std::string body = "<nv_global_conf><num_of_vfs>4</num_of_vfs></nv_global_conf></config>";
    const std::string cases[] = {
        kHead + body,
        kHead + "<!-- a-b - c --><?pi x?><a b='&lt;&#233;'>&amp;<![CDATA[<&]]>\xC3\xA9</a>" + body,
        "<?xml version=\"1.0\"?>\r\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\r\n" + body + "\r\n",
        "<?xml version=\"1.1\"?>\n" + kHead.substr(22) + body,
        kHead + "<p:a/><b xmlns:q='relative'><q:c/></b>" + body,
        "<config xmlns=\"relative\">" + body,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><config>\xE9</config>",
        std::string("\xFF\xFE<\0c\0/\0>\0", 10),
        // Plain ASCII text the library reads in one piece, however long.
        "<c>" + std::string(XML_MAX_TEXT_LENGTH + 1, 'a') + "</c>",
    };
    for (const std::string &xml : cases) {
        Read library = libraryRead(xml);
        Read ours = ourRead(xml);
        EXPECT_NE(library.tree, "(none)") << xml.substr(0, 80);
        EXPECT_EQ(ours.tree, library.tree) << xml.substr(0, 80);
        EXPECT_EQ(ours.reports, library.reports) << xml.substr(0, 80);
    }
    EXPECT_NE(libraryRead(cases[3]).reports, "");
    EXPECT_NE(libraryRead(cases[4]).reports, "");
    // The library reads no empty document, and says nothing of it.
    EXPECT_EQ(ourRead("").tree, "(none)");
    EXPECT_EQ(ourRead("").reports, "");
}

// Text the tree would join from pieces past the text limit is a failed allocation to the library,
// which then keeps the document cut short there: it fails, with that one report.
TEST(XmlParse, ATextCutShortFailsTheDocument)
{
    const std::string xml =
        "<c>" + std::string(XML_MAX_TEXT_LENGTH - 10, 'a') + "&amp;" + std::string(100, 'b') + "</c>";
    Read library = libraryRead(xml);
    Read ours = ourRead(xml);
    EXPECT_NE(library.tree, "(none)");
    EXPECT_EQ(library.tree.find('b'), std::string::npos);
    EXPECT_EQ(ours.tree, "(none)");
    EXPECT_EQ(ours.reports, firstReports(library.reports, 1));
    EXPECT_EQ(ours.reports.substr(0, ours.reports.find('\n')),
              "noname.xml:1: parser error : xmlSAX2Characters: huge text node");
}

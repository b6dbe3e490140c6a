// The look at an XML document's markup that sormat takes before the parse, held against sormat's own
// parse of the same text (libxml2's, stopped at the document's first error). Whatever the look
// passes, the parser takes no element with more attributes than the limit (namespace declarations
// counted), has no more namespace declarations in scope, reads no document type, and cuts no name or
// text at its limits; a length the look refuses, the parser does not read. Held with the reader's
// limits and with limits of six, which an input reaches. The look and the parse of an input take no
// more processor time than a bound by its size. Aborts otherwise.
//
// An input may ask for a longer document, so that the fuzzer reaches the parser's limits: see
// xml_long_form.h.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_tool/xml_parse.h"
#include "config_tool/xml_precheck.h"
#include "tests/fuzz/xml_long_form.h"

namespace
{

const size_t kLimit = 6;
// The processor time the reader may spend on a document: about three times what the slowest sound
// one takes here (ten megabytes of elements to look at and build a tree of), and a third of what a
// comment of 16,000 "a--" took when the parse read on after its first error.
const double kSeconds = 0.5;
const double kSecondsPerMegabyte = 1.5;

// What the parse met.
struct Seen {
    size_t mostAttributes = 0;
    size_t mostInScope = 0;
    bool doctype = false;
    size_t cuts = 0;  // names and texts the parser reported past its limits, the tree's texts too
};

Seen *seen = nullptr;
startElementNsSAX2Func treeStartElement = nullptr;
internalSubsetSAXFunc treeInternalSubset = nullptr;

void quiet(void *, const char *, ...) {}

void startElement(void *parser, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri,
                  int namespaces, const xmlChar **declarations, int attributes, int defaulted,
                  const xmlChar **values)
{
    size_t count = size_t(namespaces) + size_t(attributes - defaulted);
    seen->mostAttributes = count > seen->mostAttributes ? count : seen->mostAttributes;
    // The parser's own stack of the declarations in scope, two entries each.
    size_t inScope = size_t(static_cast<xmlParserCtxt *>(parser)->nsNr) / 2;
    seen->mostInScope = inScope > seen->mostInScope ? inScope : seen->mostInScope;
    treeStartElement(parser, name, prefix, uri, namespaces, declarations, attributes, defaulted, values);
}

void internalSubset(void *parser, const xmlChar *name, const xmlChar *publicId, const xmlChar *systemId)
{
    seen->doctype = true;
    treeInternalSubset(parser, name, publicId, systemId);
}

bool starts(const char *message, const char *words)
{
    return strncmp(message, words, strlen(words)) == 0;
}

// "PI TARGET too big found": a target is one name, without blanks, so its words follow the first.
bool piTooBig(const char *message)
{
    if (!starts(message, "PI ")) {
        return false;
    }
    const char *blank = strchr(message + 3, ' ');
    return blank != nullptr && starts(blank, " too big found");
}

// Whether the error is a name or text cut at the parser's limits, or a text the tree refuses to
// join past the text limit.
bool isCut(const xmlError &error)
{
    const char *message = error.message != nullptr ? error.message : "";
    // The codes of a text cut short are also those of one left open: their own words tell them apart,
    // at the message's start, as the one left open quotes the document after its own words.
    bool textCut =
        (error.code == XML_ERR_COMMENT_NOT_FINISHED && starts(message, "Comment too big found")) ||
        (error.code == XML_ERR_CDATA_NOT_FINISHED && starts(message, "CData section too big found")) ||
        (error.code == XML_ERR_PI_NOT_FINISHED && piTooBig(message));
    bool valueCut =
        error.code == XML_ERR_ATTRIBUTE_NOT_FINISHED && strcmp(message, "AttValue length too long\n") == 0;
    bool joinedCut = error.code == XML_ERR_NO_MEMORY && strstr(message, "huge text node") != nullptr;
    return error.code == XML_ERR_NAME_TOO_LONG || textCut || valueCut || joinedCut;
}

// Watches the tree's start tags and document type, calling through to the tree's own handlers, and
// counts every cut among the errors.
class Watch : public XmlParseWatch
{
  public:
    void starting(xmlParserCtxt &parser) override
    {
        treeStartElement = parser.sax->startElementNs;
        treeInternalSubset = parser.sax->internalSubset;
        parser.sax->startElementNs = startElement;
        parser.sax->internalSubset = internalSubset;
    }
    void raised(const xmlError &error) override { seen->cuts += isCut(error) ? 1 : 0; }
};

double processorSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

// What the parse met against what the look found with the limit.
void check(const XmlPrecheck &precheck, size_t limit, const Seen &found, bool read)
{
    if (precheck.finding == XmlPrecheck::NOTHING) {
        if (found.mostAttributes > limit) {
            fail(
                "the parser took an element with more attributes than the limit, which the look did not see");
        }
        if (found.mostInScope > limit) {
            fail(
                "the parser had more namespace declarations in scope than the limit, which the look did not "
                "see");
        }
        if (found.doctype) {
            fail("the parser read a document type the look did not see");
        }
        if (found.cuts > 0) {
            fail("the parser cut a name or text at its limits that the look did not see");
        }
    }
    if (precheck.finding == XmlPrecheck::TOO_LONG && read) {
        fail("the look refused as too long a document the parser reads");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlSetGenericErrorFunc(nullptr, quiet);
    std::string xml = xml_long_form::document(std::string(reinterpret_cast<const char *>(data), size),
                                              XML_MAX_NAME_LENGTH, XML_MAX_TEXT_LENGTH);
    if (xml.size() > INT_MAX) {
        return 0;
    }
    // The reader's look, then the parse as it parses, here whatever the look finds. Where limits of six
    // find no start tag or scope past them, the reader's find the same in the same scan.
    double start = processorSeconds();
    XmlPrecheck six = precheckXml(xml, kLimit, kLimit);
    bool crowded = six.finding == XmlPrecheck::CROWDED_ELEMENT || six.finding == XmlPrecheck::CROWDED_SCOPE;
    if (crowded) {
        start = processorSeconds();
    }
    XmlPrecheck reader = crowded ? precheckXml(xml, kXmlMaxAttributes, kXmlMaxNamespacesInScope) : six;
    double looked = processorSeconds();
    Seen found;
    seen = &found;
    Watch watch;
    bool read = parseXmlDocument(xml, &watch) != nullptr;
    seen = nullptr;
    // What the reader spends: the look, and the parse where the look lets it.
    double seconds =
        looked - start + (reader.finding == XmlPrecheck::NOTHING ? processorSeconds() - looked : 0);
    if (seconds > kSeconds + kSecondsPerMegabyte * double(xml.size()) / 1e6) {
        fail("the reader took longer than the bound of the document's size");
    }
    check(reader, kXmlMaxAttributes, found, read);
    check(six, kLimit, found, read);
    return 0;
}

// The look at an XML document's markup that sormat takes before the parse, held against libxml2's
// own parse of the same text: every element the parser takes with more attributes than the limit
// (namespace declarations counted, and also after an error, in its recovery mode) is found by the
// look, unless the look refuses the document for its document type. Aborts otherwise.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_tool/xml_precheck.h"

namespace
{

const size_t kLimit = 6;

void quiet(void *, const char *, ...) {}

void startElement(void *most, const xmlChar *, const xmlChar *, const xmlChar *, int namespaces,
                  const xmlChar **, int attributes, int defaulted, const xmlChar **)
{
    size_t count = size_t(namespaces) + size_t(attributes - defaulted);
    size_t &largest = *static_cast<size_t *>(most);
    largest = count > largest ? count : largest;
}

// The most attributes of one element that the parser took. Only elements are reported: no tree is
// built, so the parse costs what the reader's would.
size_t mostParsedAttributes(const std::string &xml)
{
    xmlSAXHandler handler = {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.warning = quiet;
    handler.error = quiet;
    handler.fatalError = quiet;
    xmlParserCtxt *context = xmlCreateMemoryParserCtxt(xml.data(), int(xml.size()));
    if (context == nullptr) {
        return 0;
    }
    size_t most = 0;
    xmlSAXHandler *own = context->sax;
    context->sax = &handler;
    context->userData = &most;
    xmlCtxtUseOptions(context, XML_PARSE_RECOVER | XML_PARSE_NONET);
    xmlParseDocument(context);
    context->sax = own;
    xmlFreeParserCtxt(context);
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlSetGenericErrorFunc(nullptr, quiet);
    std::string xml(reinterpret_cast<const char *>(data), size);
    XmlPrecheck precheck = precheckXml(xml, kLimit, kLimit);
    if (precheck.finding == XmlPrecheck::NOTHING && mostParsedAttributes(xml) > kLimit) {
        fprintf(stderr, "the parser took an element with more than %zu attributes the look did not see\n",
                kLimit);
        abort();
    }
    return 0;
}

// The look at an XML document's markup that sormat takes before the parse, held against libxml2's
// own parse of the same text. Whatever the look passes, the parser (in its recovery mode, so also
// after an error) takes no element with more attributes than the limit (namespace declarations
// counted), has no more namespace declarations in scope, reads no document type, and cuts no name
// or text at its limits; a length the look refuses, the parser does not read. Aborts otherwise.
//
// An input that starts with "\x01" describes a longer document, so that the fuzzer reaches the
// parser's limits: the next byte chooses the name limit (below 0x80) or the text limit and a length
// from 64 below it to 63 above, the rest is a prefix, a piece and a suffix, apart at "\0", and the
// document is the piece repeated to that length between the prefix and the suffix.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_tool/xml_precheck.h"

namespace
{

const size_t kLimit = 6;

// What the parse met.
struct Seen {
    xmlParserCtxt *parser = nullptr;
    size_t mostAttributes = 0;
    size_t mostInScope = 0;
    bool doctype = false;
    bool cut = false;  // a name or text the parser reported past its limits
    // The text the tree would make one node of, in how many pieces; a tree refuses a node joined of
    // pieces past the text limit.
    size_t textBytes = 0;
    size_t textPieces = 0;
    bool joinedPastLimit = false;
    size_t errors = 0;
};

Seen *seen = nullptr;

void quiet(void *, const char *, ...) {}

void endText()
{
    seen->joinedPastLimit =
        seen->joinedPastLimit || (seen->textPieces > 1 && seen->textBytes > XML_MAX_TEXT_LENGTH);
    seen->textBytes = 0;
    seen->textPieces = 0;
}

void characters(void *, const xmlChar *, int length)
{
    seen->textBytes += size_t(length);
    seen->textPieces++;
}

void startElement(void *, const xmlChar *, const xmlChar *, const xmlChar *, int namespaces, const xmlChar **,
                  int attributes, int defaulted, const xmlChar **)
{
    endText();
    size_t count = size_t(namespaces) + size_t(attributes - defaulted);
    seen->mostAttributes = count > seen->mostAttributes ? count : seen->mostAttributes;
    // The parser's own stack of the declarations in scope, two entries each.
    size_t inScope = size_t(seen->parser->nsNr) / 2;
    seen->mostInScope = inScope > seen->mostInScope ? inScope : seen->mostInScope;
}

void endElement(void *, const xmlChar *, const xmlChar *, const xmlChar *)
{
    endText();
}

void otherNode(void *, const xmlChar *)
{
    endText();
}

void otherNodeWithText(void *, const xmlChar *, const xmlChar *)
{
    endText();
}

void cdata(void *, const xmlChar *, int)
{
    endText();
}

void internalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *)
{
    seen->doctype = true;
}

// Errors after which the parse is stopped: the parser formats every one, and a long run of
// characters it refuses one by one (which it reads no faster in the reader) would make the unit
// slow. What follows so many errors stays unchecked.
const size_t kMostErrors = 1000;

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

void error(void *, xmlError *error)
{
    if (++seen->errors == kMostErrors) {
        xmlStopParser(seen->parser);
    }
    const char *message = error->message != nullptr ? error->message : "";
    // The codes of a text cut short are also those of one left open: their own words tell them apart,
    // at the message's start, as the one left open quotes the document after its own words.
    bool textCut =
        (error->code == XML_ERR_COMMENT_NOT_FINISHED && starts(message, "Comment too big found")) ||
        (error->code == XML_ERR_CDATA_NOT_FINISHED && starts(message, "CData section too big found")) ||
        (error->code == XML_ERR_PI_NOT_FINISHED && piTooBig(message));
    bool valueCut =
        error->code == XML_ERR_ATTRIBUTE_NOT_FINISHED && strcmp(message, "AttValue length too long\n") == 0;
    if (error->code == XML_ERR_NAME_TOO_LONG || textCut || valueCut) {
        seen->cut = true;
    }
}

// What the parser met in the document, and whether it found it well-formed. No tree is built, so
// the parse costs what the reader's would.
bool parse(const std::string &xml, Seen &found)
{
    xmlSAXHandler handler = {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    handler.characters = characters;
    handler.ignorableWhitespace = characters;
    handler.comment = otherNode;
    handler.processingInstruction = otherNodeWithText;
    handler.cdataBlock = cdata;
    handler.internalSubset = internalSubset;
    handler.warning = quiet;
    handler.error = quiet;
    handler.fatalError = quiet;
    handler.serror = error;
    xmlParserCtxt *context = xmlCreateMemoryParserCtxt(xml.data(), int(xml.size()));
    if (context == nullptr) {
        return false;
    }
    found.parser = context;
    seen = &found;
    xmlSAXHandler *own = context->sax;
    context->sax = &handler;
    xmlCtxtUseOptions(context, XML_PARSE_RECOVER | XML_PARSE_NONET);
    xmlParseDocument(context);
    endText();
    bool wellFormed = context->wellFormed != 0;
    context->sax = own;
    xmlFreeParserCtxt(context);
    seen = nullptr;
    return wellFormed;
}

// The document an input describes (see above), or the input itself.
std::string document(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t first = input.find('\0', 2);
    size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    if (size < 2 || data[0] != 1 || second == std::string::npos || second == first + 1) {
        return input;
    }
    size_t limit = data[1] & 0x80 ? XML_MAX_TEXT_LENGTH : XML_MAX_NAME_LENGTH;
    size_t length = limit + (data[1] & 0x7F) - 64;
    std::string piece = input.substr(first + 1, second - first - 1);
    std::string xml = input.substr(2, first - 2);
    // Whole pieces, doubled up to the length or just past it.
    size_t whole = (length + piece.size() - 1) / piece.size() * piece.size();
    std::string run = piece;
    while (run.size() < whole) {
        run += run.size() < whole - run.size() ? run : run.substr(0, whole - run.size());
    }
    return xml + run + input.substr(second + 1);
}

void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlSetGenericErrorFunc(nullptr, quiet);
    std::string xml = document(data, size);
    if (xml.size() > INT_MAX) {
        return 0;
    }
    XmlPrecheck precheck = precheckXml(xml, kLimit, kLimit);
    Seen found;
    bool wellFormed = parse(xml, found);
    if (precheck.finding == XmlPrecheck::NOTHING) {
        if (found.mostAttributes > kLimit) {
            fail(
                "the parser took an element with more attributes than the limit, which the look did not see");
        }
        if (found.mostInScope > kLimit) {
            fail(
                "the parser had more namespace declarations in scope than the limit, which the look did not "
                "see");
        }
        if (found.doctype) {
            fail("the parser read a document type the look did not see");
        }
        if (found.cut || found.joinedPastLimit) {
            fail("the parser cut a name or text at its limits that the look did not see");
        }
    }
    if (precheck.finding == XmlPrecheck::TOO_LONG && wellFormed && !found.joinedPastLimit) {
        fail("the look refused as too long a document the parser reads");
    }
    return 0;
}

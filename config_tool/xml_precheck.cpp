// The attribute count of every start tag and a document type declaration, found before the parse in
// the characters the parser reads.
#include "config_tool/xml_precheck.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <memory>

namespace
{

const size_t kNone = std::string::npos;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character of a name as this scan sees it: anything that does not end one.
bool isNameChar(char c)
{
    return c != '\0' && !isBlank(c) && strchr("=<>/\"'", c) == nullptr;
}

bool startsWith(const std::string &text, size_t at, const char *prefix, size_t length)
{
    return text.compare(at, length, prefix, length) == 0;
}

bool startsWith(const std::string &text, size_t at, const char *prefix)
{
    return startsWith(text, at, prefix, strlen(prefix));
}

// A character XML does not allow (a control character other than blanks, U+FFFE, U+FFFF): the parser
// stops reading a comment, CDATA section, processing instruction or value there, before its end.
bool isNonChar(const std::string &text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20) {
        return !isBlank(char(c));
    }
    return startsWith(text, at, "\xEF\xBF\xBE") || startsWith(text, at, "\xEF\xBF\xBF");
}

// Just after the first end marker from `from`; at a character the parser stops at before it, where the
// scan goes on; or the end of the text.
size_t skipTo(const std::string &text, size_t from, const char *marker)
{
    size_t length = strlen(marker);
    for (size_t i = from; i < text.size(); i++) {
        if (startsWith(text, i, marker, length)) {
            return i + length;
        }
        if (isNonChar(text, i)) {
            return i;
        }
    }
    return text.size();
}

// A quoted text from its opening quote: just after the closing one, or at a "<" (which no attribute
// value holds) or a character the parser stops at, where it takes the markup up again.
size_t afterQuoted(const std::string &text, size_t at)
{
    for (size_t i = at + 1; i < text.size(); i++) {
        if (text[i] == text[at]) {
            return i + 1;
        }
        if (text[i] == '<' || isNonChar(text, i)) {
            return i;
        }
    }
    return text.size();
}

// A start tag from its "<": the end of its name, its attributes (every name after it, whether a value
// follows or not) and where the scan goes on.
size_t scanStartTag(const std::string &text, size_t at, size_t &nameEnd, size_t &attributes)
{
    size_t i = at + 1;
    while (i < text.size() && isNameChar(text[i])) {
        i++;
    }
    nameEnd = i;
    attributes = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '>') {
            return i + 1;
        }
        if (c == '<') {
            return i;
        }
        if (c == '"' || c == '\'') {
            i = afterQuoted(text, i);
        } else if (isNameChar(c)) {
            attributes++;
            while (i < text.size() && isNameChar(text[i])) {
                i++;
            }
        } else {
            i++;  // blanks, "=", "/" and characters of no name
        }
    }
    return i;
}

// The markup of the characters from the end of the XML declaration.
XmlPrecheck look(const std::string &xml, size_t maxAttributes)
{
    XmlPrecheck result;
    bool prolog = true;
    for (size_t at = xml.find('<'); at != kNone; at = xml.find('<', at)) {
        if (startsWith(xml, at, "<!--")) {
            at = skipTo(xml, at + 4, "-->");
        } else if (startsWith(xml, at, "<![CDATA[")) {
            at = skipTo(xml, at + 9, "]]>");
        } else if (startsWith(xml, at, "<?")) {
            at = skipTo(xml, at + 2, "?>");
        } else if (prolog && startsWith(xml, at, "<!DOCTYPE")) {
            result.finding = XmlPrecheck::DOCTYPE;
            return result;
        } else if (startsWith(xml, at, "</") || startsWith(xml, at, "<!")) {
            at += 2;  // an end tag (or what the parser takes as text) holds no attribute
        } else {
            size_t nameEnd = 0;
            size_t attributes = 0;
            size_t next = scanStartTag(xml, at, nameEnd, attributes);
            if (attributes > maxAttributes) {
                result.finding = XmlPrecheck::CROWDED_ELEMENT;
                result.name = xml.substr(at + 1, nameEnd - at - 1);
                return result;
            }
            prolog = false;
            at = next;
        }
    }
    return result;
}

void quiet(void *, const char *, ...) {}

void quietStructured(void *, xmlError *) {}

// Keeps libxml2's process-wide error output quiet while the look reads, as the parse itself reports.
class QuietGenericErrors
{
  public:
    QuietGenericErrors() : function(xmlGenericError), context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, quiet);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context, function); }
    QuietGenericErrors(const QuietGenericErrors &) = delete;
    QuietGenericErrors &operator=(const QuietGenericErrors &) = delete;

  private:
    xmlGenericErrorFunc function;
    void *context;
};

// Called by the parser once it has read the XML declaration and taken the encoding the document
// shows or names: its input converted to the end (or to bytes the encoding does not hold, where the
// parse stops too) is the text the parse would read. The parse ends there.
void takeCharacters(void *userData)
{
    xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(userData);
    xmlParserInput *input = parser->input;
    std::string &characters = *static_cast<std::string *>(parser->_private);
    if (input != nullptr && input->buf != nullptr && input->buf->buffer != nullptr) {
        size_t at = size_t(input->cur - input->base);
        while (xmlParserInputBufferGrow(input->buf, 65536) > 0) {
        }
        size_t size = xmlBufUse(input->buf->buffer);
        if (at <= size) {
            characters.assign(reinterpret_cast<const char *>(xmlBufContent(input->buf->buffer)) + at,
                              size - at);
        }
    }
    xmlStopParser(parser);
}

struct ParserFree {
    void operator()(xmlParserCtxt *parser) const { xmlFreeParserCtxt(parser); }
};

// The characters after the XML declaration as the parser reads them: the encoding and its
// conversion are the library's own. Empty when the parser would read none (an empty document, an
// encoding it does not know).
std::string parsedCharacters(const std::string &xml)
{
    std::string characters;
    if (xml.empty() || xml.size() > INT_MAX) {
        return characters;
    }
    QuietGenericErrors quietGeneric;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreateMemoryParserCtxt(xml.data(), int(xml.size())));
    if (parser == nullptr) {
        return characters;
    }
    xmlSAXHandler handler = {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = takeCharacters;
    handler.warning = quiet;
    handler.error = quiet;
    handler.fatalError = quiet;
    handler.serror = quietStructured;
    xmlSAXHandler *own = parser->sax;
    parser->sax = &handler;
    parser->userData = parser.get();
    parser->_private = &characters;
    // Recovering, the parser reaches the characters after an error in the declaration as the parse
    // does, which goes on reading them too.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_RECOVER | XML_PARSE_NONET);
    xmlParseDocument(parser.get());
    parser->sax = own;
    return characters;
}

}  // namespace

XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes)
{
    return look(parsedCharacters(xml), maxAttributes);
}

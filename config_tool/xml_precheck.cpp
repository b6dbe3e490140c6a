// The attribute count of every start tag and a document type declaration, found before the parse in
// the characters the parser reads.
#include "config_tool/xml_precheck.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstdint>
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

bool isContinuation(const std::string &text, size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The length of the character at `at` as the parser decodes UTF-8 (its code point in `codePoint`),
// or 0 where it takes the bytes for no UTF-8: a stray or missing continuation byte, an overlong
// form, a lead byte above 0xF7. Surrogates and numbers up to 0x1FFFFF it decodes, and then refuses.
size_t decodeUtf8(const std::string &text, size_t at, uint32_t &codePoint)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0) {
        return 0;
    }
    codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        if (!isContinuation(text, at + i)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return codePoint < least[length] ? 0 : length;
}

// Where the parser first finds bytes that are not UTF-8, or the end.
size_t firstNotUtf8(const std::string &text)
{
    uint32_t codePoint = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = decodeUtf8(text, at, codePoint);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return text.size();
}

// The characters after the declaration as the parser reads them: UTF-8 up to the first bytes that
// are not, where it takes the document for ISO-8859-1 and reads each byte from there on as a
// character of its own.
struct Characters {
    const std::string &text;
    size_t latin1From;
};

// The length of the character at `at` and its code point.
size_t decode(const Characters &characters, size_t at, uint32_t &codePoint)
{
    if (at >= characters.latin1From) {
        codePoint = static_cast<unsigned char>(characters.text[at]);
        return 1;
    }
    return decodeUtf8(characters.text, at, codePoint);
}

// A character XML lets a name start with.
bool startsAName(uint32_t c)
{
    static const uint32_t ranges[][2] = {
        {':', ':'},       {'A', 'Z'},       {'_', '_'},       {'a', 'z'},
        {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
        {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
        {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
    };
    for (const auto &range : ranges) {
        if (c >= range[0] && c <= range[1]) {
            return true;
        }
    }
    return false;
}

// Whether the parser reads a name from `at`.
bool startsName(const Characters &characters, size_t at)
{
    uint32_t codePoint = 0;
    return at < characters.text.size() && decode(characters, at, codePoint) != 0 && startsAName(codePoint);
}

// The length of the character at `at`, or 0 where it is one XML does not allow (a control character
// other than blanks, a surrogate, U+FFFE, U+FFFF, a number above U+10FFFF): the parser stops reading
// a comment, CDATA section, processing instruction or value there.
size_t charLength(const Characters &characters, size_t at)
{
    uint32_t c = 0;
    size_t length = decode(characters, at, c);
    bool allowed = c < 0x20 ? isBlank(char(c))
                            : (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
    return allowed ? length : 0;
}

// Just after the first end marker from `from`; at a character the parser stops at before it, where the
// scan goes on; or the end of the text.
size_t skipTo(const Characters &characters, size_t from, const char *marker)
{
    const std::string &text = characters.text;
    size_t length = strlen(marker);
    for (size_t i = from; i < text.size();) {
        if (startsWith(text, i, marker, length)) {
            return i + length;
        }
        size_t step = charLength(characters, i);
        if (step == 0) {
            return i;
        }
        i += step;
    }
    return text.size();
}

// A quoted text from its opening quote: just after the closing one, or at a "<" (which no attribute
// value holds) or a character the parser stops at, where it takes the markup up again.
size_t afterQuoted(const Characters &characters, size_t at)
{
    const std::string &text = characters.text;
    for (size_t i = at + 1; i < text.size();) {
        if (text[i] == text[at]) {
            return i + 1;
        }
        size_t step = charLength(characters, i);
        if (text[i] == '<' || step == 0) {
            return i;
        }
        i += step;
    }
    return text.size();
}

// A start tag from its "<": the end of its name, its attributes (every name after it, whether a value
// follows or not) and where the scan goes on.
size_t scanStartTag(const Characters &characters, size_t at, size_t &nameEnd, size_t &attributes)
{
    const std::string &text = characters.text;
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
            i = afterQuoted(characters, i);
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

// The markup of the characters from the end of the XML declaration. Where "<?" has no target name or
// "<" no name, the parser reads on just after it, and so does the scan.
XmlPrecheck look(const Characters &characters, size_t maxAttributes)
{
    const std::string &xml = characters.text;
    XmlPrecheck result;
    bool prolog = true;
    for (size_t at = xml.find('<'); at != kNone; at = xml.find('<', at)) {
        if (startsWith(xml, at, "<!--")) {
            at = skipTo(characters, at + 4, "-->");
        } else if (startsWith(xml, at, "<![CDATA[")) {
            at = skipTo(characters, at + 9, "]]>");
        } else if (startsWith(xml, at, "<?")) {
            at = startsName(characters, at + 2) ? skipTo(characters, at + 2, "?>") : at + 2;
        } else if (prolog && startsWith(xml, at, "<!DOCTYPE")) {
            result.finding = XmlPrecheck::DOCTYPE;
            return result;
        } else if (startsWith(xml, at, "</") || startsWith(xml, at, "<!")) {
            at += 2;  // an end tag (or what the parser takes as text) holds no attribute
        } else if (!startsName(characters, at + 1)) {
            at += 1;
        } else {
            size_t nameEnd = 0;
            size_t attributes = 0;
            size_t next = scanStartTag(characters, at, nameEnd, attributes);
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
    // Bytes of the declaration, which the parser does not read as characters, leave it on UTF-8.
    std::string characters = parsedCharacters(xml);
    return look(Characters{characters, firstNotUtf8(characters)}, maxAttributes);
}

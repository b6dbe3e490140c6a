// The attribute count of every start tag, the namespace declarations in scope, names and texts past
// the parser's limits and a document type declaration, found before the parse in the characters the
// parser reads.
#include "config_tool/xml_precheck.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// A character that goes on a name once started (XML's NameChar).
bool continuesAName(uint32_t c)
{
    return startsAName(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// The bytes the parser keeps a character in (UTF-8), by which it measures names and texts.
size_t keptLength(uint32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The length of the character at `at` (its code point in `c`), or 0 where it is one XML does not
// allow (a control character other than blanks, a surrogate, U+FFFE, U+FFFF, a number above
// U+10FFFF): the parser stops reading a comment, CDATA section, processing instruction or value there.
size_t charLength(const Characters &characters, size_t at, uint32_t &c)
{
    size_t length = decode(characters, at, c);
    bool allowed = c < 0x20 ? isBlank(char(c))
                            : (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
    return allowed ? length : 0;
}

// Whether the character at `at` is a carriage return the parser reads as one line end with the line
// feed after it: it keeps only the line feed.
bool isJoinedReturn(const std::string &text, size_t at)
{
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
}

// A printable ASCII character: allowed everywhere, kept in one byte, read the same in either
// encoding of the scan. The hot loops take it without decoding.
bool isPlainAscii(char c)
{
    return c >= 0x20 && c < 0x7F;
}

// The end of the name from `at` (with its colons or up to the first) and the bytes it is kept in.
size_t nameEnd(const Characters &characters, size_t at, bool colons, size_t &bytes)
{
    bytes = 0;
    size_t i = at;
    uint32_t c = 0;
    while (i < characters.text.size()) {
        size_t length = decode(characters, i, c);
        if (length == 0 || !continuesAName(c) || (c == ':' && !colons)) {
            break;
        }
        bytes += keptLength(c);
        i += length;
    }
    return i;
}

// The longest piece of the name from `at` that the parser holds against its name limit: an element's
// or attribute's name in its parts before the first colon, up to the second and after it; any other
// name, and one that starts with a colon, whole.
size_t longestPart(const Characters &characters, size_t at, bool qualified)
{
    size_t bytes = 0;
    if (!qualified || characters.text[at] == ':') {
        nameEnd(characters, at, true, bytes);
        return bytes;
    }
    size_t longest = 0;
    size_t i = at;
    for (int part = 0; part < 3; part++) {
        i = nameEnd(characters, i, part == 2, bytes);
        longest = bytes > longest ? bytes : longest;
        if (i >= characters.text.size() || characters.text[i] != ':') {
            break;
        }
        i++;
    }
    return longest;
}

// A reference from its "&": where it ends, the bytes it adds to the text (a character's, or one for a
// named entity: without a document type only the predefined ones are known), the bytes of its name,
// and whether it stands for "&".
size_t reference(const Characters &characters, size_t at, size_t &bytes, size_t &nameBytes, bool &ampersand)
{
    const std::string &text = characters.text;
    size_t i = at + 1;
    nameBytes = 0;
    bytes = 1;
    ampersand = false;
    if (i < text.size() && text[i] == '#') {
        bool hex = i + 1 < text.size() && text[i + 1] == 'x';
        i += hex ? 2 : 1;
        uint32_t value = 0;
        size_t digits = 0;
        for (; i < text.size() && (hex ? isxdigit(uint8_t(text[i])) : isdigit(uint8_t(text[i])));
             i++, digits++) {
            uint32_t digit =
                isdigit(uint8_t(text[i])) ? uint32_t(text[i] - '0') : uint32_t(tolower(text[i]) - 'a' + 10);
            value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
        }
        bytes = digits > 0 && value <= 0x10FFFF ? keptLength(value) : 0;
        ampersand = digits > 0 && value == '&';
    } else {
        size_t name = i;
        i = nameEnd(characters, i, true, nameBytes);
        ampersand = text.compare(name, i - name, "amp") == 0;
    }
    return i < text.size() && text[i] == ';' ? i + 1 : i;
}

// The markup of the characters from the end of the XML declaration, with the elements open at each
// point as the parser opens and closes them. Where "<?" has no target name or "<" no name, the parser
// reads on just after it, and so does the scan. A name or text past the parser's limits is refused
// where it starts: the parser reports it and reads on from where it cut it, through what the scan
// took for part of it.
class Look
{
  public:
    Look(const Characters &characters, size_t firstLine, size_t maxAttributes, size_t maxNamespaces)
        : characters(characters),
          text(characters.text),
          firstLine(firstLine),
          maxAttributes(maxAttributes),
          maxNamespaces(maxNamespaces)
    {
    }

    XmlPrecheck run();

  private:
    // A start tag as the scan reads it: the end of its name, its attributes (every name after it,
    // whether a value follows or not), the namespace declarations among them and whether it opens
    // an element (ends in ">" but not "/>").
    struct Tag {
        size_t nameEnd = 0;
        size_t attributes = 0;
        size_t namespaces = 0;
        bool opens = false;
    };

    bool found() const { return result.finding != XmlPrecheck::NOTHING; }
    bool tooLong(const char *what, size_t bytes, size_t limit, size_t at);
    size_t skipTo(size_t from, const char *marker, size_t &bytes) const;
    size_t afterQuoted(size_t at);
    size_t afterReference(size_t at, size_t &bytes, bool inValue);
    size_t scanStartTag(size_t at, Tag &tag);
    size_t afterInstruction(size_t at);
    size_t afterEndTag(size_t at);
    void lookAtText(size_t from, size_t to);
    void lookAtStartTag(size_t at, Tag &tag);
    size_t textMarkup(size_t at, bool prolog) const;

    const Characters &characters;
    const std::string &text;
    size_t firstLine;
    size_t maxAttributes;
    size_t maxNamespaces;
    XmlPrecheck result;
    std::vector<size_t> open;  // the namespace declarations of each open element
    size_t inScope = 0;
};

// Refuses what is longer than the limit, naming the line it starts on as the parser counts lines.
bool Look::tooLong(const char *what, size_t bytes, size_t limit, size_t at)
{
    if (bytes <= limit) {
        return false;
    }
    result.finding = XmlPrecheck::TOO_LONG;
    result.what = what;
    result.limit = limit;
    result.line = firstLine;
    for (size_t i = 0; i < at; i++) {
        result.line += text[i] == '\n' || (text[i] == '\r' && !isJoinedReturn(text, i)) ? 1 : 0;
    }
    return true;
}

// Just after the first end marker from `from`; at a character the parser stops at before it, where
// the scan goes on; or the end of the text. In `bytes`, what the parser keeps of the text before.
size_t Look::skipTo(size_t from, const char *marker, size_t &bytes) const
{
    size_t length = strlen(marker);
    bytes = 0;
    uint32_t c = 0;
    for (size_t i = from; i < text.size();) {
        if (text[i] == marker[0] && startsWith(text, i, marker, length)) {
            return i + length;
        }
        if (isPlainAscii(text[i])) {
            bytes++;
            i++;
            continue;
        }
        size_t step = charLength(characters, i, c);
        if (step == 0) {
            return i;
        }
        bytes += isJoinedReturn(text, i) ? 0 : keptLength(c);
        i += step;
    }
    return text.size();
}

// A reference in a text or value, refused for a name past the limit; `bytes` grows by what it adds.
// A value keeps an "&" as the five bytes of "&#38;", the parser replacing no entity.
size_t Look::afterReference(size_t at, size_t &bytes, bool inValue)
{
    size_t added = 0;
    size_t nameBytes = 0;
    bool ampersand = false;
    size_t end = reference(characters, at, added, nameBytes, ampersand);
    bytes += inValue && ampersand ? sizeof("&#38;") - 1 : added;
    tooLong("entity name", nameBytes, XML_MAX_NAME_LENGTH, at);
    return end;
}

// A quoted text from its opening quote: just after the closing one, or at a "<" (which no attribute
// value holds) or a character the parser stops at, where it takes the markup up again. Refused when
// the value it holds is longer than the parser's text limit.
size_t Look::afterQuoted(size_t at)
{
    size_t bytes = 0;
    uint32_t c = 0;
    size_t i = at + 1;
    while (i < text.size() && text[i] != text[at] && !found()) {
        if (text[i] == '&') {
            i = afterReference(i, bytes, true);
            continue;
        }
        if (isPlainAscii(text[i]) && text[i] != '<') {
            bytes++;
            i++;
            continue;
        }
        size_t step = charLength(characters, i, c);
        if (text[i] == '<' || step == 0) {
            break;
        }
        bytes += isJoinedReturn(text, i) ? 0 : keptLength(c);
        i += step;
    }
    if (!found()) {
        tooLong("attribute value", bytes, XML_MAX_TEXT_LENGTH, at);
    }
    return i < text.size() && text[i] == text[at] ? i + 1 : i;
}

// A start tag from its "<": where the scan goes on, what `tag` says of it.
size_t Look::scanStartTag(size_t at, Tag &tag)
{
    if (tooLong("element name", longestPart(characters, at + 1, true), XML_MAX_NAME_LENGTH, at)) {
        return at;
    }
    size_t i = at + 1;
    while (i < text.size() && isNameChar(text[i])) {
        i++;
    }
    tag.nameEnd = i;
    while (i < text.size() && !found()) {
        char c = text[i];
        if (c == '>') {
            tag.opens = text[i - 1] != '/';
            return i + 1;
        }
        if (c == '<') {
            return i;
        }
        if (c == '"' || c == '\'') {
            i = afterQuoted(i);
        } else if (isNameChar(c)) {
            tag.attributes++;
            if (tooLong("attribute name", longestPart(characters, i, true), XML_MAX_NAME_LENGTH, i)) {
                return i;
            }
            size_t start = i;
            while (i < text.size() && isNameChar(text[i])) {
                i++;
            }
            bool declaration = startsWith(text, start, "xmlns") && (start + 5 == i || text[start + 5] == ':');
            tag.namespaces += declaration ? 1 : 0;
        } else {
            i++;  // blanks, "=", "/" and characters of no name
        }
    }
    return i;
}

// A processing instruction from its "<?", whose target name starts there: just after its "?>".
size_t Look::afterInstruction(size_t at)
{
    size_t targetBytes = 0;
    size_t i = nameEnd(characters, at + 2, true, targetBytes);
    if (tooLong("processing instruction target", targetBytes, XML_MAX_NAME_LENGTH, at)) {
        return at;
    }
    while (i < text.size() && isBlank(text[i])) {
        i++;
    }
    size_t bytes = 0;
    size_t next = skipTo(i, "?>", bytes);
    tooLong("processing instruction", bytes, XML_MAX_TEXT_LENGTH, at);
    return next;
}

// An end tag from its "</", refused for a name past the limit: just after the ">" that ends it, where
// the parser starts the text that follows. The parser takes the name and the blanks after it; where
// no ">" comes then, it reports the tag there and reads on from there.
size_t Look::afterEndTag(size_t at)
{
    if (tooLong("element name", longestPart(characters, at + 2, true), XML_MAX_NAME_LENGTH, at)) {
        return at + 2;
    }
    size_t bytes = 0;
    size_t i = nameEnd(characters, at + 2, true, bytes);
    while (i < text.size() && isBlank(text[i])) {
        i++;
    }
    return i < text.size() && text[i] == '>' ? i + 1 : i;
}

// The text between two pieces of markup inside an element. The parser limits the text node it makes
// of it only where it joins pieces (references, carriage returns, other control characters and
// characters beyond ASCII each end one); a text of plain ASCII it takes in one, whatever its length.
void Look::lookAtText(size_t from, size_t to)
{
    // No name nor text in fewer bytes than half the limit, each kept in at most two.
    if (open.empty() || (to - from) * 2 <= XML_MAX_NAME_LENGTH) {
        return;
    }
    size_t bytes = 0;
    bool pieces = false;
    uint32_t c = 0;
    for (size_t i = from; i < to && !found();) {
        if (text[i] == '&') {
            i = afterReference(i, bytes, false);
            pieces = true;
            continue;
        }
        if (isPlainAscii(text[i]) && text[i] != '<') {
            bytes++;
            i++;
            continue;
        }
        size_t step = decode(characters, i, c);
        step = step == 0 ? 1 : step;
        pieces = pieces || c >= 0x80 || c == '<' || (c < 0x20 && c != '\n' && c != '\t');
        bytes += isJoinedReturn(text, i) ? 0 : keptLength(c);
        i += step;
    }
    if (pieces && !found()) {
        tooLong("text", bytes, XML_MAX_TEXT_LENGTH, from);
    }
}

// A start tag, refused for its attributes or for the namespace declarations in scope with its own:
// the parser looks each prefixed name up through all of them.
void Look::lookAtStartTag(size_t at, Tag &tag)
{
    if (found()) {
        return;
    }
    if (tag.attributes > maxAttributes) {
        result.finding = XmlPrecheck::CROWDED_ELEMENT;
    } else if (inScope + tag.namespaces > maxNamespaces) {
        result.finding = XmlPrecheck::CROWDED_SCOPE;
    } else if (tag.opens) {
        open.push_back(tag.namespaces);
        inScope += tag.namespaces;
    }
    if (found()) {
        result.name = text.substr(at + 1, tag.nameEnd - at - 1);
    }
}

// Whether a "<" starts no markup: the parser reports it and reads on just after "<", "<!" or "<?"
// (one without a target name), going on with the text before it.
size_t Look::textMarkup(size_t at, bool prolog) const
{
    if (startsWith(text, at, "<!--") || startsWith(text, at, "<![CDATA[") ||
        (prolog && startsWith(text, at, "<!DOCTYPE"))) {
        return 0;
    }
    if (startsWith(text, at, "<!") || (startsWith(text, at, "<?") && !startsName(characters, at + 2))) {
        return 2;
    }
    return startsWith(text, at, "<?") || startsWith(text, at, "</") || startsName(characters, at + 1) ? 0 : 1;
}

XmlPrecheck Look::run()
{
    bool prolog = true;
    size_t textFrom = 0;
    for (size_t at = text.find('<'); at != kNone && !found(); at = text.find('<', at)) {
        size_t inText = textMarkup(at, prolog);
        if (inText > 0) {
            at += inText;
            continue;
        }
        lookAtText(textFrom, at);
        size_t start = at;
        size_t bytes = 0;
        if (found()) {
            break;
        } else if (startsWith(text, at, "<!--")) {
            at = skipTo(at + 4, "-->", bytes);
            tooLong("comment", bytes, XML_MAX_TEXT_LENGTH, start);
        } else if (startsWith(text, at, "<![CDATA[")) {
            at = skipTo(at + 9, "]]>", bytes);
            tooLong("CDATA section", bytes, XML_MAX_TEXT_LENGTH, start);
        } else if (startsWith(text, at, "<?")) {
            at = afterInstruction(at);
        } else if (startsWith(text, at, "<!DOCTYPE")) {
            result.finding = XmlPrecheck::DOCTYPE;
        } else if (startsWith(text, at, "</")) {
            // Every end tag closes the innermost open element, whatever its name.
            if (!open.empty()) {
                inScope -= open.back();
                open.pop_back();
            }
            at = afterEndTag(at);
        } else {
            Tag tag;
            size_t next = scanStartTag(at, tag);
            lookAtStartTag(at, tag);
            prolog = false;
            at = next;
        }
        textFrom = at;
    }
    if (!found()) {
        lookAtText(textFrom, text.size());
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

// The characters after the XML declaration as the parser reads them, and the line they start on.
struct ParsedText {
    std::string characters;
    size_t firstLine = 1;
};

// Called by the parser once it has read the XML declaration and taken the encoding the document
// shows or names: its input converted to the end (or to bytes the encoding does not hold, where the
// parse stops too) is the text the parse would read. The parse ends there.
void takeCharacters(void *userData)
{
    xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(userData);
    xmlParserInput *input = parser->input;
    ParsedText &parsed = *static_cast<ParsedText *>(parser->_private);
    if (input != nullptr && input->buf != nullptr && input->buf->buffer != nullptr) {
        size_t at = size_t(input->cur - input->base);
        while (xmlParserInputBufferGrow(input->buf, 65536) > 0) {
        }
        size_t size = xmlBufUse(input->buf->buffer);
        if (at <= size) {
            parsed.characters.assign(reinterpret_cast<const char *>(xmlBufContent(input->buf->buffer)) + at,
                                     size - at);
            parsed.firstLine = input->line > 0 ? size_t(input->line) : 1;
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
ParsedText parsedCharacters(const std::string &xml)
{
    ParsedText parsed;
    if (xml.empty() || xml.size() > INT_MAX) {
        return parsed;
    }
    QuietGenericErrors quietGeneric;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreateMemoryParserCtxt(xml.data(), int(xml.size())));
    if (parser == nullptr) {
        return parsed;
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
    parser->_private = &parsed;
    // Recovering, the parser reaches the characters after an error in the declaration as the parse
    // does, which goes on reading them too.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_RECOVER | XML_PARSE_NONET);
    xmlParseDocument(parser.get());
    parser->sax = own;
    return parsed;
}

}  // namespace

XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes, size_t maxNamespaces)
{
    ParsedText parsed = parsedCharacters(xml);
    // Bytes of the declaration, which the parser does not read as characters, leave it on UTF-8.
    Characters characters{parsed.characters, firstNotUtf8(parsed.characters)};
    return Look(characters, parsed.firstLine, maxAttributes, maxNamespaces).run();
}

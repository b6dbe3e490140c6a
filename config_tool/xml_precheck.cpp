// The attribute count of every start tag, a document type declaration and the document's encoding,
// found before the parse.
#include "config_tool/xml_precheck.h"

#include <strings.h>

#include <cstring>

namespace
{

const size_t kNone = std::string::npos;

// The first bytes by which the parser takes a document for one whose bytes are not its characters.
struct DetectedEncoding {
    const char *bytes;
    size_t length;
    const char *name;
};
const DetectedEncoding kDetectedEncodings[] = {
    {"\x00\x00\x00\x3C", 4, "UCS-4"},  {"\x3C\x00\x00\x00", 4, "UCS-4"},  {"\x00\x00\x3C\x00", 4, "UCS-4"},
    {"\x00\x3C\x00\x00", 4, "UCS-4"},  {"\x00\x3C\x00\x3F", 4, "UTF-16"}, {"\x3C\x00\x3F\x00", 4, "UTF-16"},
    {"\x4C\x6F\xA7\x94", 4, "EBCDIC"}, {"\xFE\xFF", 2, "UTF-16"},         {"\xFF\xFE", 2, "UTF-16"},
};

// Declared encodings whose bytes are their characters as far as markup goes: ASCII itself, UTF-8,
// and the single-byte encodings that extend ASCII.
const char *const kReadEncodings[] = {"UTF-8", "UTF8", "US-ASCII", "ASCII"};
const char *const kReadEncodingFamilies[] = {"ISO-8859-", "ISO8859-",    "ISO_8859-", "ISO-LATIN-",
                                             "LATIN",     "WINDOWS-125", "CP125"};

const char kUtf8Bom[] = "\xEF\xBB\xBF";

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

bool readsEncoding(const std::string &name)
{
    for (const char *known : kReadEncodings) {
        if (strcasecmp(name.c_str(), known) == 0) {
            return true;
        }
    }
    for (const char *family : kReadEncodingFamilies) {
        if (strncasecmp(name.c_str(), family, strlen(family)) == 0) {
            return true;
        }
    }
    return false;
}

// The value of the encoding pseudo-attribute of an XML declaration, empty without one.
std::string declaredEncoding(const std::string &declaration)
{
    size_t at = declaration.find("encoding");
    if (at == kNone) {
        return std::string();
    }
    at += strlen("encoding");
    while (at < declaration.size() && (isBlank(declaration[at]) || declaration[at] == '=')) {
        at++;
    }
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return std::string();
    }
    size_t end = declaration.find(declaration[at], at + 1);
    return declaration.substr(at + 1, end == kNone ? kNone : end - at - 1);
}

// Where the markup starts: after the XML declaration, which the parser ends at its first ">" whether it
// is well-formed or not. Sets the finding when the document's bytes are not its characters.
size_t scanStart(const std::string &xml, XmlPrecheck &result)
{
    for (const DetectedEncoding &detected : kDetectedEncodings) {
        if (startsWith(xml, 0, detected.bytes, detected.length)) {
            result.finding = XmlPrecheck::ENCODING;
            result.name = detected.name;
            return xml.size();
        }
    }
    size_t at = startsWith(xml, 0, kUtf8Bom) ? strlen(kUtf8Bom) : 0;
    if (!startsWith(xml, at, "<?xml") || at + 5 >= xml.size() || !isBlank(xml[at + 5])) {
        return at;
    }
    size_t end = at;
    while (end < xml.size() && xml[end] != '>' && !isNonChar(xml, end)) {
        end++;
    }
    std::string encoding = declaredEncoding(xml.substr(at, end - at));
    if (!encoding.empty() && !readsEncoding(encoding)) {
        result.finding = XmlPrecheck::ENCODING;
        result.name = encoding;
        return xml.size();
    }
    return end;
}

}  // namespace

XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes)
{
    XmlPrecheck result;
    bool prolog = true;
    for (size_t at = xml.find('<', scanStart(xml, result)); at != kNone; at = xml.find('<', at)) {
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

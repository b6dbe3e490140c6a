// The attribute count of every start tag, a document type declaration and the document's encoding,
// found before the parse.
#include "config_tool/xml_precheck.h"

#include <iconv.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{

const size_t kNone = std::string::npos;

// The first bytes by which the parser takes a document for one whose bytes are not its characters:
// UTF-16 is read as the parser reads it (after its byte order mark), the others are not.
struct DetectedEncoding {
    const char *bytes;
    size_t length;
    const char *name;
    const char *utf16;  // the byte order of a UTF-16 document, as iconv names it; null for the others
    size_t mark;        // the bytes of its byte order mark
};
const DetectedEncoding kDetectedEncodings[] = {
    {"\x00\x00\x00\x3C", 4, "UCS-4", nullptr, 0},     {"\x3C\x00\x00\x00", 4, "UCS-4", nullptr, 0},
    {"\x00\x00\x3C\x00", 4, "UCS-4", nullptr, 0},     {"\x00\x3C\x00\x00", 4, "UCS-4", nullptr, 0},
    {"\x4C\x6F\xA7\x94", 4, "EBCDIC", nullptr, 0},    {"\x00\x3C\x00\x3F", 4, "UTF-16", "UTF-16BE", 0},
    {"\x3C\x00\x3F\x00", 4, "UTF-16", "UTF-16LE", 0}, {"\xFE\xFF", 2, "UTF-16", "UTF-16BE", 2},
    {"\xFF\xFE", 2, "UTF-16", "UTF-16LE", 2},
};

// Declared encodings whose bytes are their characters as far as markup goes: ASCII itself, UTF-8,
// and the single-byte encodings that extend ASCII. The parser also keeps reading as it does when a
// document declares UTF-16 or UTF-8 (which it takes for a mistake, or for what it reads already).
const char *const kReadEncodings[] = {"UTF-8", "UTF8", "US-ASCII", "ASCII", "UTF-16", "UTF16"};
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

// A name the parser takes as an encoding's: a letter, then letters, digits, ".", "_" and "-".
bool isEncodingName(const std::string &name)
{
    if (name.empty() || !isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && strchr("._-", c) == nullptr) {
            return false;
        }
    }
    return true;
}

// The encoding an XML declaration from `at` names, and where its value ends: the first "encoding" in
// it, wherever the parser would look for one, followed by its value in quotes. Empty without one.
std::string declaredEncoding(const std::string &xml, size_t at, size_t end, size_t &valueEnd)
{
    at = xml.find("encoding", at);
    if (at == kNone || at >= end) {
        return std::string();
    }
    at += strlen("encoding");
    while (at < end && (isBlank(xml[at]) || xml[at] == '=')) {
        at++;
    }
    if (at >= end || (xml[at] != '"' && xml[at] != '\'')) {
        return std::string();
    }
    size_t close = xml.find(xml[at], at + 1);
    if (close == kNone || close >= end) {
        return std::string();
    }
    valueEnd = close + 1;
    return xml.substr(at + 1, close - at - 1);
}

// The end of the XML declaration from `at`, which the parser ends at its first ">" whether it is
// well-formed or not; `at` itself when the text there is none.
size_t declarationEnd(const std::string &xml, size_t at)
{
    if (!startsWith(xml, at, "<?xml") || at + 5 >= xml.size() || !isBlank(xml[at + 5])) {
        return at;
    }
    size_t end = at;
    while (end < xml.size() && xml[end] != '>' && !isNonChar(xml, end)) {
        end++;
    }
    return end;
}

// The bytes from `from` on, converted from the encoding to UTF-8 up to their end or to the first
// bytes the encoding does not hold, where the parser stops too; false when there is no such encoding.
bool appendAsUtf8(const std::string &bytes, size_t from, const std::string &encoding, std::string &out)
{
    iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char *in = const_cast<char *>(bytes.data()) + from;
    size_t inLeft = bytes.size() - from;
    char buffer[16384];
    while (inLeft > 0) {
        char *next = buffer;
        size_t room = sizeof(buffer);
        size_t converted = iconv(converter, &in, &inLeft, &next, &room);
        out.append(buffer, size_t(next - buffer));
        if (converted == size_t(-1) && errno != E2BIG) {
            break;
        }
    }
    iconv_close(converter);
    return true;
}

// The document's characters as the parser reads them: its own bytes, or (for UTF-16, or for an
// encoding declared whose bytes are not its characters) their UTF-8 form in `converted`, pointed at
// by `text`. Two readings when it cannot be told whether the parser takes the declaration: both are
// looked at. Sets the finding, and gives no reading, for a document whose characters are not told.
std::vector<const std::string *> readings(const std::string &xml, std::string &converted, XmlPrecheck &result)
{
    for (const DetectedEncoding &detected : kDetectedEncodings) {
        if (!startsWith(xml, 0, detected.bytes, detected.length)) {
            continue;
        }
        size_t valueEnd = 0;
        if (detected.utf16 != nullptr && appendAsUtf8(xml, detected.mark, detected.utf16, converted)) {
            // The parser goes on reading UTF-16 in its byte order unless the declaration names another
            // encoding, to which it switches halfway.
            std::string declared = declaredEncoding(converted, 0, declarationEnd(converted, 0), valueEnd);
            if (!isEncodingName(declared) || strcasecmp(declared.c_str(), "UTF-16") == 0 ||
                strcasecmp(declared.c_str(), "UTF16") == 0 || strcasecmp(declared.c_str(), "UTF-8") == 0 ||
                strcasecmp(declared.c_str(), "UTF8") == 0 ||
                strcasecmp(declared.c_str(), detected.utf16) == 0) {
                return {&converted};
            }
            result.name = declared;
        } else {
            result.name = detected.name;
        }
        result.finding = XmlPrecheck::ENCODING;
        return {};
    }
    size_t at = startsWith(xml, 0, kUtf8Bom) ? strlen(kUtf8Bom) : 0;
    size_t valueEnd = 0;
    std::string declared = declaredEncoding(xml, at, declarationEnd(xml, at), valueEnd);
    if (declared.empty() || readsEncoding(declared) || !isEncodingName(declared)) {
        return {&xml};
    }
    // The parser reads the rest in the declared encoding from just after its name.
    converted = xml.substr(0, valueEnd);
    if (!appendAsUtf8(xml, valueEnd, declared, converted)) {
        result.finding = XmlPrecheck::ENCODING;
        result.name = declared;
        return {};
    }
    return {&converted, &xml};
}

// The look at one reading of the document.
XmlPrecheck look(const std::string &xml, size_t maxAttributes)
{
    XmlPrecheck result;
    bool prolog = true;
    size_t start = startsWith(xml, 0, kUtf8Bom) ? strlen(kUtf8Bom) : 0;
    for (size_t at = xml.find('<', declarationEnd(xml, start)); at != kNone; at = xml.find('<', at)) {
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

}  // namespace

XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes)
{
    XmlPrecheck result;
    std::string converted;
    for (const std::string *text : readings(xml, converted, result)) {
        result = look(*text, maxAttributes);
        if (result.finding != XmlPrecheck::NOTHING) {
            break;
        }
    }
    return result;
}

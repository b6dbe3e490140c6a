// The attribute count of every start tag and a document type declaration, found before the parse.
#include "config_tool/xml_precheck.h"

#include <cstring>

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
    return !isBlank(c) && strchr("=<>/\"'", c) == nullptr;
}

bool startsWith(const std::string &text, size_t at, const char *prefix)
{
    return text.compare(at, strlen(prefix), prefix) == 0;
}

// Just after the first end marker from `from`, or the end of the text.
size_t after(const std::string &text, size_t from, const char *marker)
{
    size_t at = text.find(marker, from);
    return at == kNone ? text.size() : at + strlen(marker);
}

// A quoted text from its opening quote: just after the closing one, or at a "<", which no attribute
// value holds and where the parser takes the markup up again.
size_t afterQuoted(const std::string &text, size_t at)
{
    const char stops[] = {text[at], '<', '\0'};
    size_t end = text.find_first_of(stops, at + 1);
    if (end == kNone) {
        return text.size();
    }
    return text[end] == '<' ? end : end + 1;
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
            i++;  // blanks, "=" and "/"
        }
    }
    return i;
}

}  // namespace

XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes)
{
    XmlPrecheck result;
    bool prolog = true;
    for (size_t at = xml.find('<'); at != kNone; at = xml.find('<', at)) {
        if (startsWith(xml, at, "<!--")) {
            at = after(xml, at + 4, "-->");
        } else if (startsWith(xml, at, "<![CDATA[")) {
            at = after(xml, at + 9, "]]>");
        } else if (startsWith(xml, at, "<?")) {
            at = after(xml, at + 2, "?>");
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
                result.element = xml.substr(at + 1, nameEnd - at - 1);
                return result;
            }
            prolog = false;
            at = next;
        }
    }
    return result;
}

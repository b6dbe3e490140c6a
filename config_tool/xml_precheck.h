// A look at an XML document's markup before it is parsed: what the parser would spend time on out
// of all proportion to the text, and a document type, found in one pass over it.
#pragma once

#include <cstddef>
#include <string>

struct XmlPrecheck {
    enum Finding {
        NOTHING,
        CROWDED_ELEMENT,  // a start tag with more attributes than the limit
        DOCTYPE,          // a document type declaration before the first element
        CROWDED_SCOPE,    // a start tag that brings the namespace declarations in scope past the limit
        TOO_LONG,         // a name or a text longer than the parser reads (without XML_PARSE_HUGE)
    };
    Finding finding = NOTHING;
    std::string name;       // the crowded element's name
    const char *what = "";  // what is too long: "element name", "comment", "attribute value", ...
    size_t limit = 0;       // the parser's limit for it, in the bytes of its UTF-8 form
    size_t line = 0;        // the line it starts on
};

// The reader's limits. Attributes it does not use are ignored, but the parser's time grows with the
// square of an element's attributes: a limit no written document comes near keeps the time of a read
// within a few times that of a document of the same size. The parser looks every prefixed name up
// through all the namespace declarations in scope, however deep: bounded as the attributes of one
// element are.
const size_t kXmlMaxAttributes = 1000;
const size_t kXmlMaxNamespacesInScope = 1000;

// Counts the attributes of every start tag, at least as many as the parser would take (a text it
// would refuse may count more), and the namespace declarations of the elements open around it and
// its own, skipping comments, CDATA sections, processing instructions and quoted values where the
// parser does, and reading on after a "<?" or "<" that starts no name, as the parser does. Finds a
// name longer than the parser's name limit and a comment, CDATA section, processing instruction,
// attribute value or text the parser would cut at its text limit. The characters are those the
// parser reads, in the encoding the library takes the document to be in and converted by it.
XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes, size_t maxNamespaces);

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
    };
    Finding finding = NOTHING;
    std::string name;  // the crowded element's name
};

// Counts the attributes of every start tag, at least as many as the parser would take (a text it
// would refuse may count more), skipping comments, CDATA sections, processing instructions and
// quoted values where the parser does, and reading on after a "<?" or "<" that starts no name, as
// the parser does. The characters are those the parser reads, in the encoding the library takes the
// document to be in and converted by it.
XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes);

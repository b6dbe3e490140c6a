// A look at an XML document's markup before it is parsed: what the configuration format never holds
// and the parser would spend time on out of all proportion to the text, found in one pass over it.
#pragma once

#include <cstddef>
#include <string>

struct XmlPrecheck {
    enum Finding {
        NOTHING,
        CROWDED_ELEMENT,  // a start tag with more attributes than the limit
        DOCTYPE,          // a document type declaration before the first element
        ENCODING,         // characters the look cannot read: UTF-16, UCS-4, EBCDIC, or one declared
    };
    Finding finding = NOTHING;
    std::string name;  // the crowded element's name, or the encoding's
};

// Counts the attributes of every start tag, at least as many as the parser would take (a text it
// would refuse may count more), skipping comments, CDATA sections, processing instructions and
// quoted values where the parser does. The document's bytes must be its characters: UTF-8, ASCII or
// a single-byte encoding that extends ASCII.
XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes);

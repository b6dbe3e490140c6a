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
        ENCODING,         // characters the look cannot read as the parser does: UCS-4, EBCDIC, an
                          // encoding declared that there is no converter for, or UTF-16 declaring another
    };
    Finding finding = NOTHING;
    std::string name;  // the crowded element's name, or the encoding's
};

// Counts the attributes of every start tag, at least as many as the parser would take (a text it
// would refuse may count more), skipping comments, CDATA sections, processing instructions and
// quoted values where the parser does. The characters are those the parser reads: the bytes as they
// are, or converted as the parser converts them from UTF-16 or from a declared encoding.
XmlPrecheck precheckXml(const std::string &xml, size_t maxAttributes);

// The parse of an XML document from memory as sormat reads it: libxml2's, stopped at the first error
// that makes the document fail, which is reported once, in the words libxml2 reports errors in.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// What a caller may watch of a parse without changing it: the parser before it reads (whose SAX
// handler it may wrap, calling through to it) and every error the parser raises, as it is raised.
class XmlParseWatch
{
  public:
    virtual ~XmlParseWatch() = default;
    virtual void starting(xmlParserCtxt &parser) = 0;
    virtual void raised(const xmlError &error) = 0;
};

// The document, or null where libxml2 does not read it. Warnings and errors that leave the document
// well-formed are reported as the library's default handler reports them, and the parse goes on; at
// the first error that does not (or a failed allocation), that error is reported the same way and
// the parse ends there, where the library would report every later one and read on to the end.
XmlDocument parseXmlDocument(const std::string &xml, XmlParseWatch *watch = nullptr);

// libxml2's read of a document from memory, through an error handler that reports as the library's
// default handler does and stops the parse at the first error that makes the document fail.
#include "config_tool/xml_parse.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>

namespace
{

// The parse under way, in the parser's _private, which the library hands on to the parsers it
// makes for an entity's text.
struct Parse {
    XmlParseWatch *watch = nullptr;
    bool stopped = false;
};

// The words the library's default handler puts between the place of an error and its message, for
// the domains a parser's errors come from; it puts none for a domain it does not name.
struct DomainWords {
    int domain;
    const char *words;
};

const DomainWords kDomainWords[] = {
    {XML_FROM_PARSER, "parser "},
    {XML_FROM_NAMESPACE, "namespace "},
    {XML_FROM_VALID, "validity "},
};

const char *domainWords(int domain)
{
    for (const DomainWords &entry : kDomainWords) {
        if (entry.domain == domain) {
            return entry.words;
        }
    }
    return "";
}

// As the library's default handler: the file and line, the domain, the level and the message, then
// the document's line there with a caret under the place, all through the library's error output.
void report(xmlParserCtxt &parser, const xmlError &error)
{
    const char *message = error.message != nullptr ? error.message : "out of memory error\n";
    size_t length = strlen(message);
    xmlParserPrintFileInfo(parser.input);
    xmlGenericError(xmlGenericErrorContext, "%s%s%s%s", domainWords(error.domain),
                    error.level == XML_ERR_WARNING ? "warning : " : "error : ", message,
                    length > 0 && message[length - 1] == '\n' ? "" : "\n");
    xmlParserPrintFileContext(parser.input);
}

// An error after which the library takes the document for not well-formed, or a failed allocation,
// after which it gives up the parse (and may keep a document cut short).
bool failsTheDocument(const xmlError &error)
{
    return error.level == XML_ERR_FATAL || error.code == XML_ERR_NO_MEMORY;
}

// Called with the parser that raised the error, also one made for an entity's text. A stopped
// parser still raises errors where it does not check whether it was stopped: they go unreported.
void handleError(void *userData, xmlError *error)
{
    xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(userData);
    Parse *parse = parser != nullptr ? static_cast<Parse *>(parser->_private) : nullptr;
    if (parse == nullptr || error == nullptr) {
        return;
    }
    if (parse->watch != nullptr) {
        parse->watch->raised(*error);
    }
    if (!parse->stopped) {
        report(*parser, *error);
        parse->stopped = failsTheDocument(*error);
    }
    if (parse->stopped) {
        xmlStopParser(parser);
    }
}

struct ParserFree {
    void operator()(xmlParserCtxt *parser) const { xmlFreeParserCtxt(parser); }
};

}  // namespace

XmlDocument parseXmlDocument(const std::string &xml, XmlParseWatch *watch)
{
    // As xmlReadMemory, which reads no empty document; nor can a length past an int be given.
    if (xml.empty() || xml.size() > INT_MAX) {
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (parser == nullptr) {
        return nullptr;
    }
    Parse parse;
    parse.watch = watch;
    parser->_private = &parse;
    parser->sax->serror = handleError;
    if (watch != nullptr) {
        watch->starting(*parser);
    }
    // No options but no network: entities of a document type stay unexpanded and nothing is fetched.
    XmlDocument doc(xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), "noname.xml",
                                      nullptr, XML_PARSE_NONET));
    if (parse.stopped) {
        doc.reset();
    }
    return doc;
}

// GenericCommander: the XML configuration file (template, raw TLV file to XML, reading) and its
// conversions to the raw TLV file and to bare packed data.
#include <libxml/tree.h>
#include <strings.h>

#include <map>
#include <memory>
#include <set>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_tool/generic_commander.h"
#include "config_tool/raw_tlv_file.h"
#include "config_tool/xml_parse.h"
#include "config_tool/xml_precheck.h"
#include "layouts/common/common_layouts.h"

const char kConfigNamespace[] = "urn:quorvane:sormat:nvconfig";

namespace
{

const char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config xmlns=\"";
const size_t kHeaderSize = tools_open_nv_hdr_fifth_gen_SIZE;
const char kDtdRefused[] = "The XML document has a document type declaration (DTD), which is not allowed";

std::string documentStart()
{
    return std::string(kXmlHeader) + kConfigNamespace + "\">";
}

struct XmlFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

const char *asText(const xmlChar *value)
{
    return reinterpret_cast<const char *>(value);
}

const xmlChar *xmlName(const char *name)
{
    return reinterpret_cast<const xmlChar *>(name);
}

// The attribute's value; absent gives false.
bool attribute(xmlNode *node, const char *name, std::string &value)
{
    XmlText got(xmlGetProp(node, xmlName(name)));
    if (got == nullptr) {
        return false;
    }
    value = asText(got.get());
    return true;
}

// Comments, texts and other nodes that are not elements hold no TLV or parameter; an element named
// "comment" in any case is skipped like a comment.
bool skipped(const xmlNode *node)
{
    return node->type != XML_ELEMENT_NODE || xmlNodeIsText(node) ||
           xmlStrcasecmp(node->name, xmlName("comment")) == 0;
}

// The element's text. Entities of a document type are not expanded: a value that refers to one is
// refused rather than read without it.
std::string elementText(xmlNode *element, const std::string &tlvName)
{
    std::string value;
    for (xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            value += child->content != nullptr ? asText(child->content) : "";
        } else if (child->type == XML_ENTITY_REF_NODE) {
            throw QvrcfgException(
                "The Parameter %s of the configuration %s refers to the entity %s, which is not read",
                asText(element->name), tlvName.c_str(), asText(child->name));
        }
    }
    return value;
}

uint32_t portOf(xmlNode *element, bool &allPorts)
{
    std::string port;
    allPorts = false;
    if (!attribute(element, "port", port)) {
        return 0;
    }
    if (strcasecmp(port.c_str(), "all") == 0) {
        allPorts = true;
        return 1;
    }
    uint32_t number = 0;
    if (port.empty() || !strToNum32(port, number, 0) || (number != 1 && number != 2)) {
        throw QvrcfgException("Illegal value of port attribute %s", port.c_str());
    }
    return number;
}

// The values of an array parameter by index; every index from 0 up to the largest must be given.
std::vector<std::string> arrayTexts(const std::map<uint32_t, std::string> &byIndex, const std::string &param,
                                    const std::string &tlvName)
{
    std::vector<std::string> texts;
    for (const auto &entry : byIndex) {
        if (entry.first != texts.size()) {
            throw QvrcfgException("The Parameter %s of the configuration %s has no value at index %zu",
                                  param.c_str(), tlvName.c_str(), texts.size());
        }
        texts.push_back(entry.second);
    }
    return texts;
}

void readParams(xmlNode *tlvElement, TlvConfig &tlv)
{
    std::set<std::string> scalars;
    std::map<std::string, std::map<uint32_t, std::string>> arrays;
    for (xmlNode *node = tlvElement->children; node != nullptr; node = node->next) {
        if (skipped(node)) {
            continue;
        }
        std::string name = asText(node->name);
        std::string value = elementText(node, tlv.name);
        std::string index;
        bool indexed = attribute(node, "index", index);
        if (value.empty()) {
            // Only a text can be empty: an empty BYTES element is a value forgotten, not zeros.
            if (!tlv.isStringParam(name)) {
                throw QvrcfgException("The Parameter %s of the configuration %s does not have value",
                                      name.c_str(), tlv.name.c_str());
            }
            tlv.updateParamByName(name, "");
        } else if (indexed) {
            TlvParam *param = tlv.findParamByName(name);
            if (param == nullptr) {
                throw QvrcfgException("Unknown parameter %s of the configuration %s", name.c_str(),
                                      tlv.name.c_str());
            }
            // Bounded by the array, so a wide range cannot run long.
            for (uint32_t at : parseIndexRange(index, param->array_length)) {
                arrays[name][at] = value;
            }
        } else {
            if (!scalars.insert(name).second) {
                throw QvrcfgException("Duplicate use of same parameter: %s\n", name.c_str());
            }
            tlv.updateParamByName(name, value);
        }
    }
    for (const auto &array : arrays) {
        tlv.updateArrayParamByName(array.first, arrayTexts(array.second, array.first, tlv.name));
    }
}

}  // namespace

void GenericCommander::genXmlTemplate(const std::vector<std::string> &names, std::string &text,
                                      bool allAttributes)
{
    text = documentStart();
    for (const std::string &name : names) {
        TlvConfig *tlv = nullptr;
        try {
            tlv = database->getTlv(name, 0);
        } catch (const QvrcfgException &) {
            // Per-port TLVs exist only for ports 1 and 2.
            tlv = database->getTlv(name, 1);
        }
        std::string element;
        tlv->genXml(element, allAttributes, false, true);
        text += "\n" + element + "\n";
    }
    text += "</config>";
}

TlvConfig *GenericCommander::parseRawTlv(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() < kHeaderSize) {
        throw QvrcfgException(
            "TLV size is smaller than its header. Minimum size is 0x%zx bytes, actual length is 0x%zx bytes",
            kHeaderSize, bytes.size());
    }
    tools_open_nv_hdr_fifth_gen header = {};
    tools_open_nv_hdr_fifth_gen_unpack(&header, bytes.data());
    if (header.length + kHeaderSize != bytes.size()) {
        throw QvrcfgException("TLV size mismatch. reported length in TLV header: 0x%x. actual length: 0x%zx",
                              header.length, bytes.size() - kHeaderSize);
    }
    uint32_t rawClass = bytes[4];
    uint32_t index = 0;
    TlvTypeFields fields = unpackTlvTypeByClass(rawClass, bytes.data() + 4, index);
    uint32_t lookupClass = rawClass;
    if (rawClass == TLV_CLASS_ALL_PORTS) {
        lookupClass = TLV_CLASS_PER_PORT;
    } else if (rawClass == TLV_CLASS_ALL_FUNCTIONS || rawClass == TLV_CLASS_ALL_HOSTS ||
               rawClass == TLV_CLASS_ALL_HOSTS_FUNCTIONS) {
        lookupClass = TLV_CLASS_PER_HOST;
    }
    TlvConfig *tlv = database->getTlvByIndex(index, lookupClass);
    tlv->setAttribute("writer_id", std::to_string(header.writer_id));
    tlv->setAttribute("rd_en", std::to_string(header.rd_en));
    tlv->setAttribute("ovr_en", std::to_string(header.over_en));
    std::string host = std::to_string(fields.host);
    std::string function = std::to_string(fields.function);
    switch (rawClass) {
        case TLV_CLASS_PER_PORT:
            tlv->setAttribute("port", std::to_string(fields.port));
            break;
        case TLV_CLASS_ALL_PORTS:
            tlv->setAttribute("port", "all");
            break;
        case TLV_CLASS_PER_HOST:
        case TLV_CLASS_ALL_FUNCTIONS:
        case TLV_CLASS_ALL_HOSTS:
        case TLV_CLASS_ALL_HOSTS_FUNCTIONS:
            tlv->setAttribute("host", (rawClass & 0x80) != 0 ? "all" : host);
            tlv->setAttribute("function", (rawClass & 0x40) != 0 ? "all" : function);
            break;
        default:
            break;
    }
    // The database's size rules: data the TLV does not describe is left out, missing data reads as 0.
    std::vector<uint8_t> data(bytes.begin() + kHeaderSize, bytes.end());
    data.resize(tlv->size, 0);
    tlv->unpackParams(data);
    return tlv;
}

void GenericCommander::rawToXml(const std::vector<std::string> &lines, std::string &text)
{
    if (lines.empty() || lines[0] != kRawTlvFileHeader) {
        throw QvrcfgException("Raw Content Fingerprint %s is missing or incorrect", kRawTlvFileHeader);
    }
    text = documentStart();
    bool found = false;
    for (size_t i = 1; i < lines.size(); i++) {
        if (!lines[i].empty() && lines[i][0] == '%') {
            continue;
        }
        std::vector<uint32_t> words;
        std::string error;
        if (parseRawTlvLine(lines[i], words, error) != 0) {
            throw QvrcfgException("%s", error.c_str());
        }
        if (words.empty()) {
            continue;
        }
        std::vector<uint8_t> bytes;
        for (uint32_t word : words) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
        std::string element;
        parseRawTlv(bytes)->genXml(element, true, true, false);
        text += "\n" + element + "\n";
        found = true;
    }
    text += "</config>";
    if (!found) {
        throw QvrcfgException("No TLV configurations were found in the raw file");
    }
}

void GenericCommander::readXml(const std::string &xml, std::vector<TlvDatabase::QueryResult> &tlvs)
{
    // What the format never holds is refused before the parse can spend its time on it.
    XmlPrecheck precheck = precheckXml(xml, kXmlMaxAttributes, kXmlMaxNamespacesInScope);
    if (precheck.finding == XmlPrecheck::DOCTYPE) {
        throw QvrcfgException(kDtdRefused);
    }
    if (precheck.finding == XmlPrecheck::CROWDED_ELEMENT) {
        throw QvrcfgException("The XML element %s has more than %zu attributes", precheck.name.c_str(),
                              kXmlMaxAttributes);
    }
    if (precheck.finding == XmlPrecheck::CROWDED_SCOPE) {
        throw QvrcfgException("The XML element %s has more than %zu namespace declarations in scope",
                              precheck.name.c_str(), kXmlMaxNamespacesInScope);
    }
    if (precheck.finding == XmlPrecheck::TOO_LONG) {
        throw QvrcfgException("The XML %s at line %zu is longer than %zu bytes", precheck.what, precheck.line,
                              precheck.limit);
    }
    XmlDocument doc = parseXmlDocument(xml);
    if (doc == nullptr) {
        throw QvrcfgException("Failed to parse the XML document\n");
    }
    // Entities declared in a document type expand on every read of a value, without bound; no
    // configuration file needs one.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        throw QvrcfgException(kDtdRefused);
    }
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || xmlStrcmp(root->name, xmlName("config")) != 0) {
        throw QvrcfgException("The XML root node must be config");
    }
    if (root->ns == nullptr || root->ns->href == nullptr ||
        xmlStrcmp(root->ns->href, xmlName(kConfigNamespace)) != 0) {
        throw QvrcfgException("The XML Fingerprint %s is missing or incorrect", kConfigNamespace);
    }
    // The document's TLVs are looked up in one read of the database, ended however the reading ends.
    TlvDatabase::ReadTransaction reading(*database);
    for (xmlNode *node = root->children; node != nullptr; node = node->next) {
        if (skipped(node)) {
            continue;
        }
        bool allPorts = false;
        uint32_t port = portOf(node, allPorts);
        TlvDatabase::QueryResult result = database->queryTlv(asText(node->name), port);
        TlvConfig &tlv = *result.tlv;
        if (allPorts) {
            tlv.setAttribute("port", "all");
        }
        for (const char *key : {"writer_id", "ovr_en", "rd_en", "host", "function"}) {
            std::string value;
            if (attribute(node, key, value)) {
                tlv.setAttribute(key, value);
            }
        }
        readParams(node, tlv);
        tlvs.push_back(std::move(result));
    }
    if (tlvs.empty()) {
        throw QvrcfgException("No TLV configurations were found in the XML");
    }
}

void GenericCommander::xmlToRaw(const std::string &xml, std::string &text)
{
    std::vector<TlvDatabase::QueryResult> tlvs;
    readXml(xml, tlvs);
    text = kRawTlvFileHeader;
    for (const TlvDatabase::QueryResult &tlv : tlvs) {
        std::string line;
        tlv.tlv->genRawText(line);
        text += "\n" + line + "\n";
    }
}

void GenericCommander::xmlToBin(const std::string &xml, std::vector<uint8_t> &bytes)
{
    std::vector<TlvDatabase::QueryResult> tlvs;
    readXml(xml, tlvs);
    for (const TlvDatabase::QueryResult &tlv : tlvs) {
        std::vector<uint32_t> words;
        tlv.tlv->genRawTlv(words, false);
        std::vector<uint8_t> packed;
        wordsToBytes(words, packed);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    }
}

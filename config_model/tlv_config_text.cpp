// The outward text forms of a TlvConfig: its XML element, its raw TLV words and the raw text line.
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"
#include "layouts/common/common_layouts.h"
#include "layouts/zvl_to_c_utils.h"

namespace
{

uint32_t headerFlag(const TlvConfig &tlv, const char *key, uint32_t largest, const char *message)
{
    uint32_t value = 0;
    if (!strToNum32(tlv.getAttribute(key), value, 0) || value > largest) {
        throw QvrcfgException("%s", message);
    }
    return value;
}

}  // namespace

void TlvConfig::genXml(std::string &out, bool printAttributes, bool withValues, bool useDefaults) const
{
    std::map<std::string, std::string> shown;
    auto show = [&](const char *key, const char *defaultValue) {
        shown[key] = useDefaults ? std::string(defaultValue) : getAttribute(key);
    };
    if (tlvClass == TLV_CLASS_PER_PORT) {
        show("port", "all");
    }
    if (tlvClass == TLV_CLASS_PER_HOST && printAttributes) {
        show("host", "all");
        show("function", "all");
    }
    if (printAttributes) {
        show("ovr_en", "1");
        show("rd_en", "1");
        show("writer_id", "0");
    }

    out = "<" + name;
    for (const auto &attribute : shown) {
        if (!isXmlText(attribute.second)) {
            throw QvrcfgException("The attribute %s of the configuration %s can not be written in XML",
                                  attribute.first.c_str(), name.c_str());
        }
        out += " " + attribute.first + "='" + escapeXml(attribute.second) + "'";
    }
    out += ">\n\n";
    for (const TlvParam *param : params) {
        std::string xml;
        param->genXml(xml, withValues);
        for (const std::string &line : splitString(xml, '\n')) {
            out += "\t" + line + "\n";
        }
        out += "\n";
    }
    out += "</" + name + ">";
}

void TlvConfig::genRawTlv(std::vector<uint32_t> &words, bool withHeader) const
{
    // Data sizes are whole words: the row constructor refuses any other.
    std::vector<uint8_t> bytes(withHeader ? tools_open_nv_hdr_fifth_gen_SIZE + size : size, 0);
    words.assign(bytes.size() / 4, 0);
    size_t dataStart = 0;
    if (withHeader) {
        uint32_t writerId = 0;
        if (!strToNum32(getAttribute("writer_id"), writerId, 0)) {
            throw QvrcfgException("Illegal value for writer_id");
        }
        tools_open_nv_hdr_fifth_gen header = {};
        header.writer_id = static_cast<uint8_t>(writerId & 0x1f);
        header.rd_en = static_cast<uint8_t>(headerFlag(*this, "rd_en", 1, "Illegal value for rd_en"));
        header.over_en = static_cast<uint8_t>(headerFlag(*this, "ovr_en", 1, "Illegal value for ovr_en"));
        header.type.tlv_type_dw.tlv_type_dw = getTlvType();
        header.length = static_cast<uint16_t>(size & 0x1ff);
        tools_open_nv_hdr_fifth_gen_pack(&header, bytes.data());
        dataStart = tools_open_nv_hdr_fifth_gen_SIZE;
    }
    std::vector<uint8_t> packed(size, 0);
    packParams(packed);
    if (!packed.empty()) {
        memcpy(bytes.data() + dataStart, packed.data(), packed.size());
    }
    if (!words.empty()) {
        memcpy(words.data(), bytes.data(), words.size() * 4);
    }
}

void TlvConfig::genRawText(std::string &out) const
{
    std::vector<uint32_t> words;
    genRawTlv(words, true);
    out.clear();
    for (uint32_t word : words) {
        uint8_t bytes[4];
        memcpy(bytes, &word, sizeof(bytes));
        char text[16];
        snprintf(text, sizeof(text), "0x%08x ", static_cast<uint32_t>(zvl2c_get_bytes_be(bytes, 0, 4)));
        out += text;
    }
}

#include "config_model/tlv_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"

namespace
{

// A TLV's data must fit the 9-bit length of its NV header and come in whole 32-bit words.
const long long kMaxTlvSize = 508;

const char *const kTargetTexts[] = {"NIC", "EXP_ROM", "NIC-internal", "SWITCH"};

const TlvClass kTlvClasses[] = {0, 1, 2, 3, 6, 7, 8};

long long decimalNumber(const char *text)
{
    return text == nullptr ? 0 : strtoll(text, nullptr, 10);
}

// A numeric column of a TLV row: text, a sign or a number past the column's width is refused with
// the column and the row, never read as 0 or cut short.
uint64_t tlvNumber(const TlvConfig &tlv, const char *column, const char *text, uint64_t max)
{
    uint64_t value = 0;
    if (text != nullptr && !decimalColumnValue(text, max, value)) {
        throw QvrcfgException(
            "Bad row of the TLV %s in the database: column %s holds '%s', not a decimal "
            "number from 0 to %llu",
            tlv.name.empty() ? "(no name yet)" : tlv.name.c_str(), column, text,
            static_cast<unsigned long long>(max));
    }
    return value;
}

uint32_t packType(const TlvTypeFields &fields)
{
    uint32_t value = 0;
    packTlvType(fields, value);
    return value;
}

// The size column's number before it is cut to 16 bits, so that an oversized TLV cannot slip through.
struct TlvRow {
    TlvConfig &tlv;
    long long size;
};

struct TlvColumn {
    const char *name;
    // cap, description and sormat_name may be NULL; in any other column NULL counts as missing.
    bool nullable;
    void (*store)(TlvRow &row, const char *text);
};

// In the order their presence is checked.
const TlvColumn kTlvColumns[] = {
    {"name", false, [](TlvRow &row, const char *text) { row.tlv.name = text; }},
    {"id", false,
     [](TlvRow &row, const char *text) {
         row.tlv.id = uint32_t(tlvNumber(row.tlv, "id", text, UINT32_MAX));
     }},
    {"cap", true,
     [](TlvRow &row, const char *text) { row.tlv.cap = tlvNumber(row.tlv, "cap", text, UINT32_MAX) != 0; }},
    {"target", false, [](TlvRow &row, const char *text) { row.tlv.target = tlvTargetFromText(text); }},
    {"class", false,
     [](TlvRow &row, const char *text) {
         tlvNumber(row.tlv, "class", text, UINT32_MAX);
         row.tlv.tlvClass = tlvClassFromText(text);
     }},
    {"version", false,
     [](TlvRow &row, const char *text) {
         row.tlv.version = uint32_t(tlvNumber(row.tlv, "version", text, UINT32_MAX));
     }},
    {"size", false,
     [](TlvRow &row, const char *text) {
         row.size = decimalNumber(text);
         row.tlv.size = static_cast<uint16_t>(row.size);
     }},
    {"description", true, [](TlvRow &row, const char *text) { row.tlv.description = text ? text : ""; }},
    {"sormat_name", true, [](TlvRow &row, const char *text) { row.tlv.sormat_name = text ? text : ""; }},
    {"port", false,
     [](TlvRow &row, const char *text) {
         row.tlv.port = uint8_t(tlvNumber(row.tlv, "port", text, UINT8_MAX));
     }},
};
const size_t kTlvColumnCount = sizeof(kTlvColumns) / sizeof(kTlvColumns[0]);

}  // namespace

TlvTarget tlvTargetFromText(const std::string &text)
{
    for (uint32_t i = 0; i < sizeof(kTargetTexts) / sizeof(kTargetTexts[0]); i++) {
        if (text == kTargetTexts[i]) {
            return static_cast<TlvTarget>(i);
        }
    }
    throw QvrcfgException("Unknown target '%s'", text.c_str());
}

TlvClass tlvClassFromText(const std::string &text)
{
    long long number = decimalNumber(text.c_str());
    for (TlvClass tlvClass : kTlvClasses) {
        if (number == tlvClass) {
            return tlvClass;
        }
    }
    throw QvrcfgException("Unknown TLV class %d", static_cast<int>(number));
}

TlvConfig::TlvConfig(int columnCount, const char *const *values, const char *const *names)
{
    bool seen[kTlvColumnCount] = {};
    TlvRow row{*this, 0};
    for (int c = 0; c < columnCount; c++) {
        size_t k = 0;
        while (k < kTlvColumnCount && strcmp(names[c], kTlvColumns[k].name) != 0) {
            k++;
        }
        const char *text = values[c];
        if (k == kTlvColumnCount) {
            printf("UNKNOWN - %s = %s\n", names[c], text == nullptr ? "NULL" : text);
            continue;
        }
        if (text == nullptr && !kTlvColumns[k].nullable) {
            continue;
        }
        seen[k] = true;
        kTlvColumns[k].store(row, text);
    }
    for (size_t k = 0; k < kTlvColumnCount; k++) {
        if (!seen[k]) {
            throw QvrcfgException("The TLVConf field %s was not initialized", kTlvColumns[k].name);
        }
    }
    long long sizeColumn = row.size;
    if (sizeColumn < 0 || sizeColumn > kMaxTlvSize || sizeColumn % 4 != 0) {
        throw QvrcfgException(
            "The TLV %s has an invalid size %lld: it must be a multiple of 4 of at most %lld bytes",
            name.c_str(), sizeColumn, kMaxTlvSize);
    }
    if (tlvClass == TLV_CLASS_PER_PORT) {
        attributes["port"] = port == 1 ? "1" : "2";
    } else if (tlvClass == TLV_CLASS_PER_HOST) {
        attributes["function"] = "0";
        attributes["host"] = "0";
    }
    attributes["writer_id"] = "0";
    attributes["ovr_en"] = "1";
    attributes["rd_en"] = "1";
    data.assign(size, 0);
}

TlvParam *TlvConfig::findParamByName(const std::string &paramName) const
{
    for (TlvParam *param : params) {
        if (param->name == paramName) {
            return param;
        }
    }
    return nullptr;
}

TlvParam *TlvConfig::findParamByToolName(const std::string &toolName) const
{
    for (TlvParam *param : params) {
        if (param->sormat_name == toolName) {
            return param;
        }
    }
    return nullptr;
}

TlvParam *TlvConfig::findChunkParam(const std::string &toolName, uint32_t index) const
{
    TlvParam *param = findParamByToolName(toolName);
    return param != nullptr ? param : findParamByToolName(toolName + arrayChunkSuffix(index));
}

TlvParam *TlvConfig::findValidBitParam(const std::string &validBit) const
{
    TlvParam *param = findParamByName(validBit);
    if (param == nullptr) {
        throw QvrcfgException("The valid bit %s in the tlv %s was not found\n", validBit.c_str(),
                              name.c_str());
    }
    if (param->type > PARAM_UNSIGNED) {
        throw QvrcfgException("The valid bit %s is of invalid type", validBit.c_str());
    }
    return param;
}

bool TlvConfig::isParamValid(const TlvParam &param) const
{
    return param.valid_bit.empty() || findValidBitParam(param.valid_bit)->getValue().getNumber() != 0;
}

bool TlvConfig::hasToolParams() const
{
    for (const TlvParam *param : params) {
        if (!param->sormat_name.empty()) {
            return true;
        }
    }
    return false;
}

bool TlvConfig::isStringParam(const std::string &paramName) const
{
    TlvParam *param = findParamByName(paramName);
    if (param == nullptr) {
        throw QvrcfgException("Unknown parameter %s of the configuration %s", paramName.c_str(),
                              name.c_str());
    }
    return param->type == PARAM_STRING;
}

uint32_t TlvConfig::getParamValue(const std::string &paramName) const
{
    TlvParam *param = findParamByName(paramName);
    if (param == nullptr) {
        throw QvrcfgException("The parameter %s was not found", paramName.c_str());
    }
    return param->getValue().getNumber();
}

void TlvConfig::markValid(const TlvParam &param)
{
    // Writing a value also puts it in force.
    if (!param.valid_bit.empty()) {
        findValidBitParam(param.valid_bit)->getValue().setNumber(1);
    }
}

void TlvConfig::updateParamByName(const std::string &paramName, const std::string &text)
{
    TlvParam *param = findParamByName(paramName);
    if (param == nullptr) {
        throw QvrcfgException("Unknown parameter %s of the configuration %s", paramName.c_str(),
                              name.c_str());
    }
    param->setValueText(text);
    markValid(*param);
}

void TlvConfig::updateParamByToolName(const std::string &toolName, const std::string &text)
{
    TlvParam *param = findParamByToolName(toolName);
    if (param == nullptr) {
        throw QvrcfgException("Unknown parameter: %s", toolName.c_str());
    }
    param->setValueText(text);
    markValid(*param);
}

void TlvConfig::updateParamAtIndex(const std::string &toolName, const std::string &text, uint32_t index)
{
    TlvParam *param = findChunkParam(toolName, index);
    if (param == nullptr) {
        throw QvrcfgException("Unknown parameter: %s", toolName.c_str());
    }
    param->setValueTextAt(text, index % 32);
}

void TlvConfig::updateArrayParamByName(const std::string &paramName, const std::vector<std::string> &texts)
{
    TlvParam *param = findParamByName(paramName);
    if (param == nullptr) {
        throw QvrcfgException("Unknown parameter %s of the configuration %s", paramName.c_str(),
                              name.c_str());
    }
    param->setValueList(texts);
}

void TlvConfig::parseParamValue(const std::string &toolName, const std::string &text, uint32_t &number,
                                std::string &canonical, uint32_t index) const
{
    TlvParam *param = findChunkParam(toolName, index);
    if (param == nullptr) {
        throw QvrcfgException("Unknown Parameter %s", toolName.c_str());
    }
    param->getValue().parseValue(text, number, canonical);
}

std::string TlvConfig::getAttribute(const std::string &key) const
{
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

void TlvConfig::setAttribute(const std::string &key, const std::string &value)
{
    auto it = attributes.find(key);
    if (it == attributes.end()) {
        throw QvrcfgException("%s attribute does not apply to tlv %s", key.c_str(), name.c_str());
    }
    it->second = value;
}

void TlvConfig::unpackParams(const std::vector<uint8_t> &buffer)
{
    for (TlvParam *param : params) {
        param->unpack(buffer);
    }
}

void TlvConfig::packParams(std::vector<uint8_t> &buffer) const
{
    for (const TlvParam *param : params) {
        param->pack(buffer);
    }
}

void TlvConfig::getInfo(TlvInfoRecord &info) const
{
    info.name = sormat_name;
    info.description = description;
    info.tlvClass = tlvClass;
    for (const TlvParam *param : params) {
        if (!param->sormat_name.empty()) {
            info.params.emplace_back();
            param->fillQueryRecord(info.params.back());
        }
    }
}

// Type values. See tlv_type.h for the byte order: the value is a plain number, class in bits 31..24.

uint32_t TlvConfig::getTlvType() const
{
    switch (tlvClass) {
        case TLV_CLASS_GLOBAL:
        case TLV_CLASS_GLOBAL_6:
        case TLV_CLASS_GLOBAL_8:
            return globalType();
        case TLV_CLASS_PER_PORT:
            return perPortType();
        case TLV_CLASS_PER_HOST:
            return perHostType();
        case TLV_CLASS_HOST:
            return hostType();
        default:
            throw QvrcfgException("The tlv %s has unknown class %d", name.c_str(), tlvClass);
    }
}

uint32_t TlvConfig::globalType() const
{
    TlvTypeFields fields;
    fields.param_class = tlvClass;
    fields.param_idx = id;
    return packType(fields);
}

uint32_t TlvConfig::perPortType() const
{
    TlvTypeFields fields;
    // Only "all" matters in the attribute; the port itself comes from the port column.
    bool allPorts = getAttribute("port") == "all";
    fields.param_class = allPorts ? TLV_CLASS_ALL_PORTS : TLV_CLASS_PER_PORT;
    fields.port = allPorts ? 0 : port;
    fields.param_idx = id;
    return packType(fields);
}

uint32_t TlvConfig::perHostType() const
{
    std::string host = getAttribute("host");
    std::string function = getAttribute("function");
    bool allHosts = host == "all";
    bool allFunctions = function == "all";
    TlvTypeFields fields;
    // Numbers past 32 bits are refused, not wrapped onto another host or function.
    if (!allHosts && !strToNum32(host, fields.host, 0)) {
        throw QvrcfgException("host attribute value %s is not valid", host.c_str());
    }
    if (!allFunctions && !strToNum32(function, fields.function, 0)) {
        throw QvrcfgException("function attribute value %s is not valid", function.c_str());
    }
    if (allHosts) {
        fields.host = 0;
    }
    if (allFunctions) {
        fields.function = 0;
    }
    static const uint32_t kClassCodes[2][2] = {{TLV_CLASS_PER_HOST, TLV_CLASS_ALL_FUNCTIONS},
                                               {TLV_CLASS_ALL_HOSTS, TLV_CLASS_ALL_HOSTS_FUNCTIONS}};
    fields.param_class = kClassCodes[allHosts][allFunctions];
    fields.param_idx = id;
    return packType(fields);
}

uint32_t TlvConfig::hostType() const
{
    TlvTypeFields fields;
    fields.param_class = TLV_CLASS_HOST;
    fields.param_idx = id;
    return packType(fields);
}

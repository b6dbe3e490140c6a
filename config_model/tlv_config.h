// TlvConfig: one non-volatile configuration TLV as the parameter database describes it: its type
// index, class, target, size, parameters, XML attributes and a data buffer of the TLV's size.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config_base/nv_access.h"
#include "config_model/tlv_param.h"
#include "config_model/tlv_type.h"

enum TlvTarget : uint32_t {
    TARGET_NIC = 0,
    TARGET_EXP_ROM = 1,
    TARGET_NIC_INTERNAL = 2,
    TARGET_SWITCH = 3,
};

// The class column (0, 1, 2, 3, 6, 7 or 8): it decides the layout of the TLV type field.
using TlvClass = uint32_t;

// The listing record of one configuration: its parameters that have tool names.
struct TlvInfoRecord {
    std::string name;
    std::string description;
    uint32_t tlvClass = 0;
    std::vector<ParamQueryRecord> params;
};

// One parameter as a read of the device describes it, with the parameter's dependency expression.
struct ParamQueryEntry {
    ParamQueryRecord record;
    std::string dependency;
};

// Values of the "$" variables of one parameter's limit and rule expressions.
using RuleValueMap = std::map<std::string, uint32_t>;

class TlvConfig
{
  public:
    // One tlvs row: column values (null for SQL NULL) and column names, as the database delivers them.
    TlvConfig(int columnCount, const char *const *values, const char *const *names);

    // Parameter lookups: the first match in parameter order, names compared exactly.
    TlvParam *findParamByName(const std::string &name) const;
    TlvParam *findParamByToolName(const std::string &toolName) const;
    TlvParam *findValidBitParam(const std::string &validBit) const;
    bool isParamValid(const TlvParam &param) const;
    bool hasToolParams() const;
    bool isStringParam(const std::string &name) const;
    uint32_t getParamValue(const std::string &name) const;

    // Updates store into the parameters' values; the data buffer is not touched.
    void updateParamByName(const std::string &name, const std::string &text);
    void updateParamByToolName(const std::string &toolName, const std::string &text);
    void updateParamAtIndex(const std::string &toolName, const std::string &text, uint32_t index);
    void updateArrayParamByName(const std::string &name, const std::vector<std::string> &texts);
    void parseParamValue(const std::string &toolName, const std::string &text, uint32_t &number,
                         std::string &canonical, uint32_t index) const;

    const std::map<std::string, std::string> &getAttributes() const { return attributes; }
    // The attribute's value, empty when the configuration has no such attribute.
    std::string getAttribute(const std::string &key) const;
    void setAttribute(const std::string &key, const std::string &value);

    void unpackParams(const std::vector<uint8_t> &buffer);
    void packParams(std::vector<uint8_t> &buffer) const;
    void getInfo(TlvInfoRecord &info) const;

    // The TLV type value of the class, index and attributes, computed afresh on every call.
    uint32_t getTlvType() const;

    // The TLV on the device, through the NV register transactions; each computes the type value
    // afresh. isFwSupported records the version the device reports (an EXP_ROM TLV is supported
    // without asking); query reads the kind's values into the data buffer and the parameters and
    // describes the parameters that have a tool name and are supported from that version.
    bool isFwSupported(mfile *mf, bool writeNeeded);
    std::vector<ParamQueryEntry> query(mfile *mf, NvReadKind kind);
    void setOnDevice(mfile *mf);
    void invalidate(mfile *mf);
    // One NVDA transaction: a get answered "Resource unavailable" leaves the buffer and is no failure.
    void nvAccess(mfile *mf, uint8_t *buffer, uint16_t length, uint32_t tlvType, int method,
                  NvReadKind kind) const;

    // Text forms.
    void genXml(std::string &out, bool printAttributes, bool withValues, bool useDefaults) const;
    void genRawTlv(std::vector<uint32_t> &words, bool withHeader) const;
    void genRawText(std::string &out) const;

    // Limit and rule checks against this configuration and the configurations its rules refer to.
    void checkConstraints(const std::vector<TlvConfig *> &ruleTlvs) const;
    void evalTempVars(const TlvParam &param, const std::vector<TlvConfig *> &ruleTlvs,
                      RuleValueMap &values) const;
    int32_t evalConstraint(const TlvParam &param, const std::string &expression,
                           const std::vector<TlvConfig *> &ruleTlvs, RuleValueMap &values) const;
    void resolveRuleVars(const std::vector<std::string> &names, const std::vector<TlvConfig *> &ruleTlvs,
                         RuleValueMap &values, const std::string &expression) const;

    // Columns.
    std::string name;
    uint32_t id = 0;
    uint16_t size = 0;
    bool cap = false;
    TlvTarget target = TARGET_NIC;
    TlvClass tlvClass = 0;
    uint32_t version = 0;
    std::string description;
    std::string sormat_name;
    uint8_t port = 0;

    // Attached by the database; the database (or the caller of a one-off query) owns the parameters.
    std::vector<TlvParam *> params;
    std::vector<uint8_t> data;
    // The TLV version the device reports; compared with each parameter's supported_from_version.
    uint32_t fwVersion = 0;

  private:
    TlvParam *findChunkParam(const std::string &toolName, uint32_t index) const;
    void markValid(const TlvParam &param);
    uint32_t globalType() const;
    uint32_t perPortType() const;
    uint32_t perHostType() const;
    uint32_t hostType() const;
    void illegalConstraint(const TlvParam &param) const;
    // The limits and rule of a parameter applied to its value, or to one element of an array.
    void checkParamValue(const TlvParam &param, const uint32_t *element,
                         const std::vector<TlvConfig *> &ruleTlvs, RuleValueMap &values) const;

    std::map<std::string, std::string> attributes;
};

TlvTarget tlvTargetFromText(const std::string &text);
TlvClass tlvClassFromText(const std::string &text);

// Rule expressions: "$" variables replaced by their numbers (or, in temporary mode, "$_t" by t).
// Returns the text for the parser and the temporary variable's name.
std::pair<std::string, std::string> substituteRuleVars(const std::string &expression, RuleValueMap &values,
                                                       bool temporaryMode);
// Evaluates with muParser; returns the variable's final value and the result, both truncated to 32 bits.
std::pair<int32_t, int32_t> evalMathExpression(const std::string &text, const std::string &varName);

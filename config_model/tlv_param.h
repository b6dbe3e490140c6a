// TlvParam: one parameter of a TLV configuration, built from one row of the database's params table.
// It owns its typed value and forwards every value operation to it at the parameter's bit position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_model/param_value.h"

struct ParamOffset {
    uint32_t bytes = 0;
    uint32_t bits = 0;
};

// The printable record of one parameter, as a query or a listing produces it.
struct ParamQueryRecord {
    std::string toolName;
    std::string description;
    ParamType type = PARAM_BOOL;
    TextualValues textualValues;
    uint32_t value = 0;
    uint32_t port = 0;
    std::string valueText;
    std::vector<uint32_t> values;
    std::vector<std::string> valueTexts;
};

class TlvParam
{
  public:
    // One params row: column values (null for SQL NULL) and column names, as the database delivers them.
    TlvParam(int columnCount, const char *const *values, const char *const *names);

    void pack(std::vector<uint8_t> &data) const;
    void unpack(const std::vector<uint8_t> &data);

    std::string getValueText() const;
    void setValueText(const std::string &text);
    std::string getValueTextAt(uint32_t index) const;
    void setValueTextAt(const std::string &text, uint32_t index);
    void setValueList(const std::vector<std::string> &texts);

    bool isArray() const;
    std::string getDisplayName() const;
    void genXml(std::string &out, bool withValue) const;
    void getReferencedTlvs(std::vector<std::string> &tlvNames) const;
    void fillQueryRecord(ParamQueryRecord &record) const;

    ParamValue &getValue() { return *value; }
    const ParamValue &getValue() const { return *value; }

    // Columns, set once by the row constructor.
    std::string name;
    std::string tlv_name;
    ParamOffset offset;
    std::string size;
    ParamType type = PARAM_BOOL;
    std::string description;
    TextualValues textual_values;
    std::string sormat_name;
    std::string dependency;
    std::string valid_bit;
    std::string temp_vars;
    std::string min_val;
    std::string max_val;
    std::string rule;
    std::string regex;
    uint32_t port = 0;
    uint32_t supported_from_version = 0;
    uint32_t array_length = 0;

  private:
    QvrcfgException refusal(const std::string &text, const QvrcfgException &reason) const;
    void genXmlElement(std::string &out, bool withValue, bool arrayElement, uint32_t index) const;
    ArrayParamValue &arrayValue() const;

    std::unique_ptr<ParamValue> value;
};

ParamType paramTypeFromText(const std::string &text);
const char *paramTypeText(ParamType type);
ParamOffset parseParamOffset(const std::string &text);
// MSB-first bit position of a field: a scalar's offset names its least significant bit within
// big-endian 32-bit words; arrays, strings and bytes start on the offset's byte.
uint32_t paramBitPosition(const ParamOffset &offset, uint32_t sizeBits, bool scalar);
void parseTextualValues(const std::string &text, TextualValues &values);
void parseEnumPair(const std::string &entry, std::string &name, uint32_t &number);
std::vector<std::string> splitAtCommas(const std::string &text);
// The "$" names of an expression, in order of appearance, without the "$".
void extractVarNames(const std::string &text, std::vector<std::string> &names);
// True for the characters a "$" variable name is made of.
bool isVarNameChar(char c);
// The text with & < > ' " and the tab and line ends written as entities, for element content and
// attribute values; it reads back unchanged from either.
std::string escapeXml(const std::string &text);
// Whether XML can hold the text at all: UTF-8 without control characters other than tab and line ends.
bool isXmlText(const std::string &text);
// The text with a blank between adjacent hyphens: "--" may not appear inside an XML comment.
std::string xmlCommentText(const std::string &text);

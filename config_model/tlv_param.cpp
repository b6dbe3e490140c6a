#include "config_model/tlv_param.h"

#include <cstdlib>
#include <cstring>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"

namespace
{

const char *const kTypeTexts[] = {"BOOL", "ENUM", "INTEGER", "UNSIGNED", "STRING", "BINARY", "BYTES"};

enum class ColumnKind {
    RequiredText,
    NullableText,
    Offset,
    Type,
    TextualValues,
    Port,
    OptionalNumber,
    Ignored
};

struct ParamColumn {
    const char *name;
    ColumnKind kind;
    std::string TlvParam::*text;
    uint32_t TlvParam::*number;
};

// The required columns come first, in the order their presence is checked.
const ParamColumn kColumns[] = {
    {"name", ColumnKind::RequiredText, &TlvParam::name, nullptr},
    {"tlv_name", ColumnKind::RequiredText, &TlvParam::tlv_name, nullptr},
    {"offset", ColumnKind::Offset, nullptr, nullptr},
    {"size", ColumnKind::RequiredText, &TlvParam::size, nullptr},
    {"type", ColumnKind::Type, nullptr, nullptr},
    {"description", ColumnKind::NullableText, &TlvParam::description, nullptr},
    {"textual_values", ColumnKind::TextualValues, nullptr, nullptr},
    {"sormat_name", ColumnKind::NullableText, &TlvParam::sormat_name, nullptr},
    {"dependency", ColumnKind::NullableText, &TlvParam::dependency, nullptr},
    {"valid_bit", ColumnKind::NullableText, &TlvParam::valid_bit, nullptr},
    {"temp_vars", ColumnKind::NullableText, &TlvParam::temp_vars, nullptr},
    {"min_val", ColumnKind::NullableText, &TlvParam::min_val, nullptr},
    {"max_val", ColumnKind::NullableText, &TlvParam::max_val, nullptr},
    {"rule", ColumnKind::NullableText, &TlvParam::rule, nullptr},
    {"regex", ColumnKind::NullableText, &TlvParam::regex, nullptr},
    {"port", ColumnKind::Port, nullptr, &TlvParam::port},
    {"version", ColumnKind::Ignored, nullptr, nullptr},
    {"supported_from_version", ColumnKind::OptionalNumber, nullptr, &TlvParam::supported_from_version},
    {"array_length", ColumnKind::OptionalNumber, nullptr, &TlvParam::array_length},
};
const size_t kRequiredColumns = 16;
const size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// The most elements an array can have: one bit each, filling the largest TLV's 508 bytes.
const uint32_t kMaxArrayLength = 508 * 8;
// Ports are kept in one byte.
const uint32_t kMaxPort = 255;

// A numeric column of a parameter row: text, a sign or a number past the column's width is refused
// with the column and the row, never read as 0 or cut short.
uint32_t decimalColumn(const TlvParam &param, const char *column, const char *text, uint32_t max)
{
    uint64_t value = 0;
    if (!decimalColumnValue(text, max, value)) {
        throw QvrcfgException(
            "Bad row of the parameter %s of the TLV %s in the database: column %s holds "
            "'%s', not a decimal number from 0 to %u",
            param.name.empty() ? "(no name yet)" : param.name.c_str(),
            param.tlv_name.empty() ? "(no name yet)" : param.tlv_name.c_str(), column, text, max);
    }
    return uint32_t(value);
}

std::unique_ptr<ParamValue> makeValue(const TlvParam &param)
{
    bool array = param.array_length != 0;
    switch (param.type) {
        case PARAM_BOOL:
            return std::make_unique<BoolParamValue>(param.size);
        case PARAM_ENUM:
            if (param.textual_values.empty()) {
                throw QvrcfgException("The parameter: %s, is type of ENUM but there is no any enum provided",
                                      param.name.c_str());
            }
            if (array) {
                return std::make_unique<EnumArrayParamValue>(param.size, param.array_length,
                                                             param.textual_values);
            }
            return std::make_unique<EnumParamValue>(param.size, param.textual_values);
        case PARAM_INTEGER:
        case PARAM_UNSIGNED:
            if (array) {
                return std::make_unique<ArrayParamValue>(param.size, param.array_length, PARAM_UNSIGNED);
            }
            return std::make_unique<UnsignedParamValue>(param.size);
        case PARAM_STRING:
            return std::make_unique<StringParamValue>(param.array_length);
        case PARAM_BINARY:
            if (array) {
                return std::make_unique<ArrayParamValue>(param.size, param.array_length, PARAM_BINARY);
            }
            return std::make_unique<BinaryParamValue>(param.size);
        case PARAM_BYTES:
            return std::make_unique<BytesParamValue>(param.array_length);
    }
    throw QvrcfgException("Unknown parameter type '%u'", static_cast<unsigned>(param.type));
}

}  // namespace

ParamType paramTypeFromText(const std::string &text)
{
    for (uint32_t i = 0; i < sizeof(kTypeTexts) / sizeof(kTypeTexts[0]); i++) {
        if (text == kTypeTexts[i]) {
            return static_cast<ParamType>(i);
        }
    }
    throw QvrcfgException("Unknown parameter type '%s'", text.c_str());
}

const char *paramTypeText(ParamType type)
{
    return type < sizeof(kTypeTexts) / sizeof(kTypeTexts[0]) ? kTypeTexts[type] : "UNKNOWN";
}

ParamOffset parseParamOffset(const std::string &text)
{
    ParamOffset offset;
    size_t point = text.find('.');
    offset.bytes = static_cast<uint32_t>(strtol(text.substr(0, point).c_str(), nullptr, 0));
    if (point != std::string::npos) {
        offset.bits = static_cast<uint32_t>(strtol(text.c_str() + point + 1, nullptr, 10));
    }
    return offset;
}

uint32_t paramBitPosition(const ParamOffset &offset, uint32_t sizeBits, bool scalar)
{
    if (!scalar) {
        return offset.bytes * 8;
    }
    uint32_t b = offset.bytes * 8 + offset.bits;
    return 32 * (b / 32) + 32 - b % 32 - sizeBits;
}

std::vector<std::string> splitAtCommas(const std::string &text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return pieces;
        }
        start = comma + 1;
    }
}

void parseEnumPair(const std::string &entry, std::string &name, uint32_t &number)
{
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
        throw QvrcfgException("Enum syntax error: %s", entry.c_str());
    }
    name = entry.substr(0, equals);
    number = static_cast<uint32_t>(strtol(entry.c_str() + equals + 1, nullptr, 16));
}

void parseTextualValues(const std::string &text, TextualValues &values)
{
    for (const std::string &entry : splitAtCommas(text)) {
        std::string name;
        uint32_t number = 0;
        parseEnumPair(entry, name, number);
        values[name] = number;
    }
}

bool isVarNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

void extractVarNames(const std::string &text, std::vector<std::string> &names)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && isVarNameChar(text[end])) {
            end++;
        }
        names.push_back(text.substr(i + 1, end - i - 1));
        // The character that ended the name is never the start of another one.
        i = end + 1;
    }
}

TlvParam::TlvParam(int columnCount, const char *const *values, const char *const *names)
{
    bool seen[kColumnCount] = {};
    for (int c = 0; c < columnCount; c++) {
        const ParamColumn *column = nullptr;
        for (size_t k = 0; k < kColumnCount && column == nullptr; k++) {
            if (strcmp(names[c], kColumns[k].name) == 0) {
                column = &kColumns[k];
                seen[k] = true;
            }
        }
        if (column == nullptr) {
            throw QvrcfgException("Unknown parameter field: %s", names[c]);
        }
        const char *text = values[c];
        bool empty = text == nullptr || *text == '\0';
        switch (column->kind) {
            case ColumnKind::RequiredText:
            case ColumnKind::Offset:
            case ColumnKind::Type:
            case ColumnKind::Port:
                if (empty) {
                    throw QvrcfgException("The field: %s, cannot be empty", column->name);
                }
                break;
            default:
                break;
        }
        switch (column->kind) {
            case ColumnKind::RequiredText:
            case ColumnKind::NullableText:
                this->*column->text = text == nullptr ? "" : text;
                break;
            case ColumnKind::Offset:
                offset = parseParamOffset(text);
                break;
            case ColumnKind::Type:
                type = paramTypeFromText(text);
                break;
            case ColumnKind::TextualValues:
                if (text != nullptr) {
                    parseTextualValues(text, textual_values);
                }
                break;
            case ColumnKind::Port:
            case ColumnKind::OptionalNumber: {
                uint32_t max = column->kind == ColumnKind::Port            ? kMaxPort
                               : column->number == &TlvParam::array_length ? kMaxArrayLength
                                                                           : UINT32_MAX;
                this->*column->number = text == nullptr ? 0 : decimalColumn(*this, column->name, text, max);
                break;
            }
            case ColumnKind::Ignored:
                break;
        }
    }
    for (size_t k = 0; k < kRequiredColumns; k++) {
        if (!seen[k]) {
            throw QvrcfgException("The Parameter field %s was not initialized", kColumns[k].name);
        }
    }
    value = makeValue(*this);
}

bool TlvParam::isArray() const
{
    return array_length != 0 &&
           (type == PARAM_ENUM || type == PARAM_INTEGER || type == PARAM_UNSIGNED || type == PARAM_BINARY);
}

ArrayParamValue &TlvParam::arrayValue() const
{
    if (!isArray()) {
        throw QvrcfgException("Operation not supported for this type of parameters");
    }
    return static_cast<ArrayParamValue &>(*value);
}

void TlvParam::pack(std::vector<uint8_t> &data) const
{
    value->pack(data, paramBitPosition(offset, parseBitSize(size), array_length == 0));
}

void TlvParam::unpack(const std::vector<uint8_t> &data)
{
    value->unpack(data, paramBitPosition(offset, parseBitSize(size), array_length == 0));
}

std::string TlvParam::getValueText() const
{
    return value->getValueText();
}

QvrcfgException TlvParam::refusal(const std::string &text, const QvrcfgException &reason) const
{
    return QvrcfgException("Cannot set the value %s for the parameter %s: %s", text.c_str(),
                           getDisplayName().c_str(), reason.what());
}

void TlvParam::setValueText(const std::string &text)
{
    try {
        value->setValueText(text);
    } catch (const QvrcfgException &e) {
        throw refusal(text, e);
    }
}

std::string TlvParam::getValueTextAt(uint32_t index) const
{
    return arrayValue().getValueTextAt(index);
}

void TlvParam::setValueTextAt(const std::string &text, uint32_t index)
{
    arrayValue().setValueTextAt(text, index);
}

void TlvParam::setValueList(const std::vector<std::string> &texts)
{
    value->setValueList(texts);
}

std::string TlvParam::getDisplayName() const
{
    return sormat_name.empty() ? name : name + "(" + sormat_name + ")";
}

void TlvParam::genXmlElement(std::string &out, bool withValue, bool arrayElement, uint32_t index) const
{
    if (type == PARAM_ENUM) {
        out += "<!-- Legal Values:";
        const char *separator = "";
        for (const auto &entry : textual_values) {
            out += separator + xmlCommentText(entry.first);
            separator = "|";
        }
        out += " -->\n";
    } else if (type == PARAM_BOOL) {
        out += "<!-- Legal Values: False/True -->\n";
    }
    out += "<" + name;
    if (arrayElement) {
        out += " index='" + std::to_string(index) + "' ";
    }
    out += ">";
    if (withValue) {
        std::string text = arrayElement ? getValueTextAt(index) : getValueText();
        if (!isXmlText(text)) {
            throw QvrcfgException("The value of the parameter %s can not be written in XML", name.c_str());
        }
        out += escapeXml(text);
    }
    out += "</" + name + ">";
    if (arrayElement) {
        out += "\n";
    }
}

void TlvParam::genXml(std::string &out, bool withValue) const
{
    if (!isArray()) {
        genXmlElement(out, withValue, false, 0);
        return;
    }
    for (uint32_t i = 0; i < array_length; i++) {
        genXmlElement(out, withValue, true, i);
    }
}

void TlvParam::getReferencedTlvs(std::vector<std::string> &tlvNames) const
{
    std::vector<std::string> vars;
    for (const std::string *expression : {&rule, &min_val, &max_val, &temp_vars}) {
        extractVarNames(*expression, vars);
    }
    for (const std::string &var : vars) {
        size_t point = var.find('.');
        if (point != std::string::npos) {
            tlvNames.push_back(var.substr(0, point));
        }
    }
}

void TlvParam::fillQueryRecord(ParamQueryRecord &record) const
{
    record.toolName = sormat_name;
    record.description = description;
    record.type = type;
    record.port = port;
    record.textualValues = textual_values;
    if (isArray()) {
        const ArrayParamValue &array = arrayValue();
        record.valueText = arrayLabel(sormat_name, array_length);
        record.value = 0;
        record.values = array.getNumbers();
        record.valueTexts = array.getValueTexts();
    } else if (type == PARAM_STRING || type == PARAM_BYTES) {
        // A text has no number; its record shows the text, so the rest of its TLV can be queried.
        record.value = 0;
        record.valueText = value->getValueText();
    } else {
        record.value = value->getNumber();
        record.valueText = value->getValueText();
    }
}

std::string escapeXml(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            // A parser turns line ends and tabs of an attribute into blanks, a carriage return of
            // content into a line feed; written as references they stay what they were.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool isXmlText(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
        // The length of the sequence its first byte announces, and the smallest code it may carry.
        size_t length = c < 0x80             ? 1
                        : (c & 0xe0) == 0xc0 ? 2
                        : (c & 0xf0) == 0xe0 ? 3
                        : (c & 0xf8) == 0xf0 ? 4
                                             : 0;
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (size_t k = 1; k < length; k++) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3f);
        }
        // Overlong forms, surrogates, the two non-characters XML excludes and codes beyond Unicode.
        if (code < smallest[length] || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe ||
            code == 0xffff || code > 0x10ffff) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string xmlCommentText(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // A hyphen at the end could join the comment's closing "-->"; the caller puts a blank there.
        if (c == '-' && !out.empty() && out.back() == '-') {
            out += ' ';
        }
        out += c;
    }
    return out;
}

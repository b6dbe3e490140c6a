#include "config_model/param_value.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_bits.h"

namespace
{

const char kNotSupported[] = "Operation is not supported";
const uint32_t kMaxScalarBits = 32;

void checkScalarWidth(uint32_t bits)
{
    if (bits > kMaxScalarBits) {
        throw QvrcfgException("Value size %u bits is not supported", bits);
    }
}

uint32_t largestValue(uint32_t bits)
{
    // A 32-bit value refuses 0xFFFFFFFF too: the front end's parameter records use it for "no value".
    return bits >= kMaxScalarBits ? 0xFFFFFFFEu : (1u << bits) - 1;
}

}  // namespace

uint32_t parseBitSize(const std::string &text)
{
    size_t point = text.find('.');
    std::string bytes = text.substr(0, point);
    long byteCount = strtol(bytes.c_str(), nullptr, 0);
    long bitCount = point == std::string::npos ? 0 : strtol(text.c_str() + point + 1, nullptr, 10);
    return static_cast<uint32_t>(byteCount) * 8 + static_cast<uint32_t>(bitCount);
}

void stripSeparators(std::string &text)
{
    std::string kept;
    for (char c : text) {
        if (c != ':' && c != '-' && c != ' ' && c != '\n' && c != '\t') {
            kept += c;
        }
    }
    text = kept;
}

const TextualValues &boolTextualValues()
{
    static const TextualValues kBool = {{"False", 0}, {"True", 1}};
    return kBool;
}

void makeBinaryParamValues(BytesParamValue &value, const std::vector<uint32_t> &words)
{
    for (uint32_t word : words) {
        value.appendWord(word);
    }
}

// ParamValue: the slots a class does not provide.

ParamValue::ParamValue(const std::string &sizeText) : sizeBits(parseBitSize(sizeText)) {}

void ParamValue::setNumber(uint32_t)
{
    throw QvrcfgException(kNotSupported);
}

void ParamValue::setValueList(const std::vector<std::string> &)
{
    throw QvrcfgException(kNotSupported);
}

uint32_t ParamValue::getNumber() const
{
    throw QvrcfgException(kNotSupported);
}

void ParamValue::parseValue(const std::string &, uint32_t &, std::string &) const
{
    throw QvrcfgException(kNotSupported);
}

// UnsignedParamValue

void UnsignedParamValue::parseNumber(const std::string &text, uint32_t &value, std::string &canonical,
                                     int base) const
{
    if (!strToNum(text, value, base)) {
        throw QvrcfgException("Cannot parse the value");
    }
    // A number past 32 bits is refused, not wrapped into the width.
    if (!strToNum32(text, value, base) || value > largestValue(sizeBits)) {
        throw QvrcfgException("The value %s is not valid,  as its size is %d bits", text.c_str(), sizeBits);
    }
    canonical = text;
}

std::string UnsignedParamValue::getValueText() const
{
    return numToStr(number);
}

void UnsignedParamValue::setValueText(const std::string &text)
{
    std::string canonical;
    parseValue(text, number, canonical);
}

void UnsignedParamValue::parseValue(const std::string &text, uint32_t &value, std::string &canonical) const
{
    parseNumber(text, value, canonical, 0);
}

void UnsignedParamValue::pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const
{
    checkScalarWidth(sizeBits);
    tlvPutBits(buffer, bitPos, sizeBits, number);
}

void UnsignedParamValue::unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos)
{
    checkScalarWidth(sizeBits);
    number = tlvGetBits(buffer, bitPos, sizeBits);
}

// EnumParamValue

std::string EnumParamValue::getValueText() const
{
    for (const auto &entry : textualValues) {
        if (entry.second == number) {
            return entry.first;
        }
    }
    return numToStr(number);
}

void EnumParamValue::setValueText(const std::string &text)
{
    std::string canonical;
    parseValue(text, number, canonical);
}

void EnumParamValue::setNumber(uint32_t value)
{
    for (const auto &entry : textualValues) {
        if (entry.second == value) {
            number = value;
            return;
        }
    }
    throw QvrcfgException("Unknown value %d", value);
}

void EnumParamValue::parseValue(const std::string &text, uint32_t &value, std::string &canonical) const
{
    if (strToNum32(text, value, 0)) {
        for (const auto &entry : textualValues) {
            if (entry.second == value) {
                canonical = entry.first;
                return;
            }
        }
        throw QvrcfgException("Unknown value %s", text.c_str());
    }
    for (const auto &entry : textualValues) {
        if (strcasecmp(entry.first.c_str(), text.c_str()) == 0) {
            value = entry.second;
            canonical = entry.first;
            return;
        }
    }
    throw QvrcfgException("Unknown value %s", text.c_str());
}

BoolParamValue::BoolParamValue(const std::string &sizeText) : EnumParamValue(sizeText, boolTextualValues()) {}

// BinaryParamValue

std::string BinaryParamValue::getValueText() const
{
    return numToStr(number, true);
}

void BinaryParamValue::setValueText(const std::string &text)
{
    std::string stripped = text;
    stripSeparators(stripped);
    // The "0x" the value is printed with holds no digit: 0xAABBCCDD reads back as it was written.
    bool prefixed = stripped.size() >= 2 && stripped[0] == '0' && (stripped[1] == 'x' || stripped[1] == 'X');
    if (stripped.size() - (prefixed ? 2 : 0) > 8) {
        throw QvrcfgException("Value %s exceeds max allowed value(4 bytes)", text.c_str());
    }
    std::string canonical;
    parseValue(stripped, number, canonical);
}

void BinaryParamValue::parseValue(const std::string &text, uint32_t &value, std::string &canonical) const
{
    parseNumber(text, value, canonical, 16);
}

// StringParamValue: sizeBits holds the maximum length in bytes.

void StringParamValue::setValueText(const std::string &value)
{
    if (value.size() > sizeBits) {
        throw QvrcfgException("Max allowed size is %d", sizeBits);
    }
    text = value;
}

void StringParamValue::pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const
{
    size_t first = bitPos / 8;
    tlvCheckBytes(buffer, first, sizeBits);
    for (size_t i = 0; i < text.size(); i++) {
        buffer[first + i] = static_cast<uint8_t>(text[i]);
    }
    if (text.size() < sizeBits) {
        buffer[first + text.size()] = 0;
    }
}

void StringParamValue::unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos)
{
    size_t first = bitPos / 8;
    tlvCheckBytes(buffer, first, sizeBits);
    // A read replaces the text; appending would pile up the values of successive reads.
    text.clear();
    for (size_t i = 0; i < sizeBits && buffer[first + i] != 0; i++) {
        text += static_cast<char>(buffer[first + i]);
    }
}

// BytesParamValue: sizeBits holds the maximum length in bytes; each element is one big-endian dword.

std::string BytesParamValue::getValueText() const
{
    // Eight hex digits a dword, the form setValueText reads back.
    std::string text;
    for (const auto &element : elements) {
        char digits[9];
        snprintf(digits, sizeof(digits), "%08X", element.getNumber());
        text += digits;
    }
    return text;
}

void BytesParamValue::setValueText(const std::string &text)
{
    std::string digits = text;
    stripSeparators(digits);
    if (digits.size() % 8 != 0) {
        throw QvrcfgException("Value is not Dword aligned");
    }
    if (digits.size() / 2 > sizeBits) {
        throw QvrcfgException("Value size %d bytes is larger than max size: %d bytes",
                              static_cast<int>(digits.size() / 2), sizeBits);
    }
    // Built aside and swapped in: a new text replaces the old value whole, or leaves it as it was.
    std::vector<BinaryParamValue> parsed;
    for (size_t i = 0; i < digits.size(); i += 8) {
        parsed.emplace_back("0x4.0");
        parsed.back().setValueText(digits.substr(i, 8));
    }
    elements.swap(parsed);
}

void BytesParamValue::pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const
{
    for (size_t k = 0; k < elements.size(); k++) {
        elements[k].pack(buffer, bitPos + 32 * static_cast<uint32_t>(k));
    }
}

void BytesParamValue::unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos)
{
    // A read gives the whole field, every dword of the maximum, whatever the value held before.
    std::vector<BinaryParamValue> read(sizeBits / 4, BinaryParamValue("0x4.0"));
    for (size_t k = 0; k < read.size(); k++) {
        read[k].unpack(buffer, bitPos + 32 * static_cast<uint32_t>(k));
    }
    elements.swap(read);
}

void BytesParamValue::parseValue(const std::string &, uint32_t &, std::string &) const
{
    throw QvrcfgException("Not supported for BYTES types\n");
}

void BytesParamValue::appendWord(uint32_t word)
{
    elements.emplace_back("0x4.0");
    elements.back().setNumber(word);
}

// ArrayParamValue

ArrayParamValue::ArrayParamValue(const std::string &sizeText, uint32_t count) : ParamValue(sizeText)
{
    elementBits = count == 0 ? 0 : sizeBits / count;
    if (elementBits != 8 && elementBits != 16 && elementBits != 32) {
        throw QvrcfgException("The size of the elements of array values must be 1, 2 or 4 bytes.");
    }
}

ArrayParamValue::ArrayParamValue(const std::string &sizeText, uint32_t count, ParamType elementType)
    : ArrayParamValue(sizeText, count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (elementType == PARAM_BINARY) {
            elements.push_back(std::make_unique<BinaryParamValue>(elementBits));
        } else {
            elements.push_back(std::make_unique<UnsignedParamValue>(elementBits));
        }
    }
}

EnumArrayParamValue::EnumArrayParamValue(const std::string &sizeText, uint32_t count,
                                         const TextualValues &textualValues)
    : ArrayParamValue(sizeText, count)
{
    for (uint32_t i = 0; i < count; i++) {
        elements.push_back(std::make_unique<EnumParamValue>(elementBits, textualValues));
    }
}

std::string ArrayParamValue::getValueText() const
{
    throw QvrcfgException(kNotSupported);
}

void ArrayParamValue::setValueText(const std::string &)
{
    throw QvrcfgException(kNotSupported);
}

void ArrayParamValue::setValueList(const std::vector<std::string> &texts)
{
    if (texts.size() != elements.size()) {
        throw QvrcfgException(
            "The size of the given input %d is not the same as the size of the parameter array %d",
            static_cast<int>(texts.size()), static_cast<int>(elements.size()));
    }
    for (size_t i = 0; i < texts.size(); i++) {
        elements[i]->setValueText(texts[i]);
    }
}

void ArrayParamValue::parseValue(const std::string &text, uint32_t &value, std::string &canonical) const
{
    elements.at(0)->parseValue(text, value, canonical);
}

std::string ArrayParamValue::getValueTextAt(uint32_t index) const
{
    if (index >= elements.size()) {
        throw QvrcfgException("Index %d is out of range", index);
    }
    return elements[index]->getValueText();
}

void ArrayParamValue::setValueTextAt(const std::string &text, uint32_t index)
{
    if (index >= elements.size()) {
        throw QvrcfgException("Index %d is out of range", index);
    }
    elements[index]->setValueText(text);
}

std::vector<std::string> ArrayParamValue::getValueTexts() const
{
    std::vector<std::string> texts;
    for (const auto &element : elements) {
        texts.push_back(element->getValueText());
    }
    return texts;
}

std::vector<uint32_t> ArrayParamValue::getNumbers() const
{
    std::vector<uint32_t> numbers;
    for (const auto &element : elements) {
        numbers.push_back(element->getNumber());
    }
    return numbers;
}

uint32_t ArrayParamValue::elementBitPos(uint32_t runningPos, uint32_t elementBits)
{
    switch (elementBits) {
        case 8:
            return runningPos ^ 24;
        case 16:
            return runningPos ^ 16;
        case 32:
            return runningPos;
        default:
            throw QvrcfgException("Element size %d bits is not supported", elementBits);
    }
}

template <typename Visit>
void ArrayParamValue::forEachPlaced(uint32_t bitPos, Visit visit) const
{
    // Groups of one dword's worth of elements, each visited from its last slot to its first. The slots
    // of a last, incomplete group that have no element keep their place but are skipped.
    uint32_t perWord = 32 / (elementBits == 0 ? 32 : elementBits);
    uint32_t running = bitPos;
    for (size_t group = 0; group < elements.size(); group += perWord) {
        for (size_t slot = perWord; slot-- > 0;) {
            size_t index = group + slot;
            uint32_t placed = elementBitPos(running, elementBits);
            running += elementBits;
            if (index < elements.size()) {
                visit(index, placed);
            }
        }
    }
}

void ArrayParamValue::pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const
{
    forEachPlaced(bitPos, [&](size_t index, uint32_t placed) { elements[index]->pack(buffer, placed); });
}

void ArrayParamValue::unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos)
{
    forEachPlaced(bitPos, [&](size_t index, uint32_t placed) { elements[index]->unpack(buffer, placed); });
}

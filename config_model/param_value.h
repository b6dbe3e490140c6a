// ParamValue family: the typed value of one configuration parameter. A value parses and checks user
// text, prints itself, and packs itself into (or unpacks itself from) its TLV's data at a bit position
// counted from the most significant bit of data byte 0.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum ParamType : uint32_t {
    PARAM_BOOL = 0,
    PARAM_ENUM = 1,
    PARAM_INTEGER = 2,
    PARAM_UNSIGNED = 3,
    PARAM_STRING = 4,
    PARAM_BINARY = 5,
    PARAM_BYTES = 6,
};

using TextualValues = std::map<std::string, uint32_t>;

class ParamValue
{
  public:
    explicit ParamValue(uint32_t sizeBits) : sizeBits(sizeBits) {}
    explicit ParamValue(const std::string &sizeText);

    // The virtual operations in their slot order, the destructor last.
    virtual std::string getValueText() const = 0;
    virtual void setValueText(const std::string &text) = 0;
    virtual void setNumber(uint32_t number);
    virtual void setValueList(const std::vector<std::string> &texts);
    virtual void pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const = 0;
    virtual void unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos) = 0;
    virtual uint32_t getNumber() const;
    // Parses and checks the text without storing it.
    virtual void parseValue(const std::string &text, uint32_t &number, std::string &canonical) const;
    virtual ~ParamValue() = default;

    uint32_t getSizeBits() const { return sizeBits; }

  protected:
    // The width in bits; for STRING and BYTES values the maximum length in bytes.
    uint32_t sizeBits;
};

class UnsignedParamValue : public ParamValue
{
  public:
    explicit UnsignedParamValue(const std::string &sizeText) : ParamValue(sizeText) {}
    explicit UnsignedParamValue(uint32_t sizeBits) : ParamValue(sizeBits) {}

    std::string getValueText() const override;
    void setValueText(const std::string &text) override;
    void setNumber(uint32_t value) override { number = value; }
    void pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const override;
    void unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos) override;
    uint32_t getNumber() const override { return number; }
    void parseValue(const std::string &text, uint32_t &value, std::string &canonical) const override;

  protected:
    void parseNumber(const std::string &text, uint32_t &value, std::string &canonical, int base) const;

    uint32_t number = 0;
};

class EnumParamValue : public UnsignedParamValue
{
  public:
    EnumParamValue(const std::string &sizeText, const TextualValues &textualValues)
        : UnsignedParamValue(sizeText), textualValues(textualValues)
    {
    }
    EnumParamValue(uint32_t sizeBits, const TextualValues &textualValues)
        : UnsignedParamValue(sizeBits), textualValues(textualValues)
    {
    }

    std::string getValueText() const override;
    void setValueText(const std::string &text) override;
    void setNumber(uint32_t value) override;
    void parseValue(const std::string &text, uint32_t &value, std::string &canonical) const override;

  protected:
    TextualValues textualValues;
};

class BoolParamValue : public EnumParamValue
{
  public:
    explicit BoolParamValue(const std::string &sizeText);
};

class BinaryParamValue : public UnsignedParamValue
{
  public:
    explicit BinaryParamValue(const std::string &sizeText) : UnsignedParamValue(sizeText) {}
    explicit BinaryParamValue(uint32_t sizeBits) : UnsignedParamValue(sizeBits) {}

    std::string getValueText() const override;
    void setValueText(const std::string &text) override;
    void parseValue(const std::string &text, uint32_t &value, std::string &canonical) const override;
};

class StringParamValue : public ParamValue
{
  public:
    explicit StringParamValue(uint32_t maxBytes) : ParamValue(maxBytes) {}

    std::string getValueText() const override { return text; }
    void setValueText(const std::string &value) override;
    void pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const override;
    void unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos) override;

  private:
    std::string text;
};

class BytesParamValue : public ParamValue
{
  public:
    explicit BytesParamValue(uint32_t maxBytes) : ParamValue(maxBytes) {}

    std::string getValueText() const override;
    void setValueText(const std::string &text) override;
    void pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const override;
    void unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos) override;
    void parseValue(const std::string &text, uint32_t &value, std::string &canonical) const override;

    void appendWord(uint32_t word);
    size_t elementCount() const { return elements.size(); }

  private:
    std::vector<BinaryParamValue> elements;
};

class ArrayParamValue : public ParamValue
{
  public:
    // elementType: PARAM_BINARY gives BINARY elements, any other type UNSIGNED ones.
    ArrayParamValue(const std::string &sizeText, uint32_t count, ParamType elementType);

    std::string getValueText() const override;
    void setValueText(const std::string &text) override;
    void setValueList(const std::vector<std::string> &texts) override;
    void pack(std::vector<uint8_t> &buffer, uint32_t bitPos) const override;
    void unpack(const std::vector<uint8_t> &buffer, uint32_t bitPos) override;
    void parseValue(const std::string &text, uint32_t &value, std::string &canonical) const override;

    std::string getValueTextAt(uint32_t index) const;
    void setValueTextAt(const std::string &text, uint32_t index);
    std::vector<std::string> getValueTexts() const;
    std::vector<uint32_t> getNumbers() const;
    uint32_t getElementBits() const { return elementBits; }
    size_t elementCount() const { return elements.size(); }

    // Elements are mirrored inside each 32-bit word: byte k of a word holds slot 3 - k.
    static uint32_t elementBitPos(uint32_t runningPos, uint32_t elementBits);

  protected:
    // Builds the array without elements (for subclasses that make their own).
    ArrayParamValue(const std::string &sizeText, uint32_t count);

    template <typename Visit>
    void forEachPlaced(uint32_t bitPos, Visit visit) const;

    uint32_t elementBits = 0;
    std::vector<std::unique_ptr<ParamValue>> elements;
};

class EnumArrayParamValue : public ArrayParamValue
{
  public:
    EnumArrayParamValue(const std::string &sizeText, uint32_t count, const TextualValues &textualValues);
};

// "B.b": B bytes (C notation) and b bits (decimal) as B * 8 + b bits.
uint32_t parseBitSize(const std::string &text);
// Removes every ':', '-', blank, newline and tab.
void stripSeparators(std::string &text);
const TextualValues &boolTextualValues();
// Appends one 32-bit element per word, in order.
void makeBinaryParamValues(BytesParamValue &value, const std::vector<uint32_t> &words);

#include "config_base/cfg_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config_base/qvrcfg_exception.h"

namespace
{

const char kWhiteSpace[] = " \t\n\v\f\r";
const char kSplitPort[] = "SPLIT_PORT";
const uint32_t kChunkLength = 32;

bool isDigits(const std::string &text, size_t begin, size_t end)
{
    if (begin >= end) {
        return false;
    }
    for (size_t i = begin; i < end; i++) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// An index past 32 bits is refused as a value would be, never wrapped onto a smaller one.
void checkIndexWidth(const std::string &text)
{
    uint32_t index = 0;
    if (!strToNum32(text, index, 0)) {
        throw QvrcfgException("Index %s is out of range", text.c_str());
    }
}

uint32_t parseIndex(const std::string &text)
{
    uint32_t index = 0;
    if (!strToNum(text, index, 0)) {
        throw QvrcfgException("Can not parse the index %s", text.c_str());
    }
    checkIndexWidth(text);
    return index;
}

}  // namespace

bool strToNum(const std::string &text, uint32_t &number, int base)
{
    if (text.empty()) {
        number = 0;
        return true;
    }
    const char *start = text.c_str();
    char *end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(start, &end, base);
    number = static_cast<uint32_t>(value);
    // An embedded NUL also leaves characters unconverted.
    return errno != ERANGE && end == start + text.size();
}

bool strToNum32(const std::string &text, uint32_t &number, int base)
{
    if (!strToNum(text, number, base)) {
        return false;
    }
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return true;  // the empty text, 0
    }
    // strtoull hands back a negative number negated modulo 2^64.
    unsigned long long value = strtoull(text.c_str(), nullptr, base);
    return text[first] == '-' ? 0 - value <= 0x80000000ull : value <= 0xFFFFFFFFull;
}

std::string numToStr(uint32_t number, bool hex)
{
    char text[16];
    snprintf(text, sizeof(text), hex ? "0x%X" : "%u", number);
    return text;
}

std::string trimLeft(const std::string &text)
{
    size_t first = text.find_first_not_of(kWhiteSpace);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimRight(const std::string &text)
{
    size_t last = text.find_last_not_of(kWhiteSpace);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trim(const std::string &text)
{
    return trimLeft(trimRight(text));
}

std::vector<std::string> splitString(const std::string &text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool isSplitPort(const std::string &name)
{
    return name == kSplitPort;
}

bool hasIndex(const std::string &name)
{
    return name.find('[') != std::string::npos;
}

std::string indexText(const std::string &name)
{
    size_t open = name.find('[');
    size_t close = name.find(']');
    if (open == std::string::npos || close == std::string::npos) {
        throw QvrcfgException("Expected a parameter with index");
    }
    return close < open ? name.substr(open + 1) : name.substr(open + 1, close - open - 1);
}

void splitIndexedName(std::string &name, uint32_t &index)
{
    std::string text = indexText(name);
    if (!strToNum(text, index, 0)) {
        throw QvrcfgException("Can not parse the index of %s\n", name.c_str());
    }
    checkIndexWidth(text);
    name = name.substr(0, name.find('['));
}

std::vector<uint32_t> parseIndexRange(const std::string &text, uint32_t arrayLength)
{
    size_t dots = text.find("..");
    uint32_t left = parseIndex(dots == std::string::npos ? text : text.substr(0, dots));
    uint32_t right = dots == std::string::npos ? left : parseIndex(text.substr(dots + 2));
    if (left > right) {
        throw QvrcfgException("Left index %d can not be greater than right index %d", left, right);
    }
    if (right >= arrayLength) {
        throw QvrcfgException("Index %u is out of range", right);
    }
    std::vector<uint32_t> indices;
    for (uint32_t i = left; i <= right; i++) {
        indices.push_back(i);
    }
    return indices;
}

std::vector<uint32_t> parseIndexSpan(const std::string &text)
{
    size_t dots = text.find("..");
    if (dots == std::string::npos) {
        return {parseIndex(text)};
    }
    uint64_t limit = uint64_t(parseIndex(text.substr(0, dots))) + kMaxIndexRangeLength;
    return parseIndexRange(text, uint32_t(std::min<uint64_t>(limit, UINT32_MAX)));
}

std::string arrayChunkSuffix(uint32_t index)
{
    uint64_t first = index / kChunkLength * kChunkLength;
    return "_" + std::to_string(first + 1) + "_" + std::to_string(first + kChunkLength);
}

std::string chunkSuffixOf(const std::string &name)
{
    // The ending "_<digits>_<digits>".
    size_t last = name.rfind('_');
    if (last == std::string::npos || last == 0 || !isDigits(name, last + 1, name.size())) {
        return std::string();
    }
    size_t first = name.rfind('_', last - 1);
    if (first == std::string::npos || !isDigits(name, first + 1, last)) {
        return std::string();
    }
    return name.substr(first);
}

std::string stripChunkSuffix(const std::string &name)
{
    return name.substr(0, name.size() - chunkSuffixOf(name).size());
}

std::string displayParamName(const std::string &name)
{
    size_t open = name.find('[');
    if (open == std::string::npos || !isSplitPort(name.substr(0, open)) ||
        name.find(']') == std::string::npos) {
        return name;
    }
    uint32_t index = 0;
    if (!strToNum(indexText(name), index, 0)) {
        return name;
    }
    return name.substr(0, open) + "[" + std::to_string(uint64_t(index) + 1) + "]";
}

std::string arrayLabel(const std::string &base, uint64_t elements)
{
    uint64_t first = isSplitPort(base) ? 1 : 0;
    return "Array[" + std::to_string(first) + ".." + std::to_string(first + elements - 1) + "]";
}

std::string writerIdName(uint32_t writerId)
{
    static const char *const kNames[] = {
        "Unspecified",         "Chassis BMC",   "MAD",          "BMC",         "CMD IF",     "ICMD",
        "ICMD UEFI HII",       "ICMD UEFI CLP", "ICMD PRELION", "ICMD SORMAT", "ICMD USER1", "ICMD USER2",
        "ICMD SORMAT SET RAW",
    };
    if (writerId < sizeof(kNames) / sizeof(kNames[0])) {
        return kNames[writerId];
    }
    return writerId == 31 ? "OTHER" : "Unknown";
}

void wordsToBytes(const std::vector<uint32_t> &words, std::vector<uint8_t> &bytes)
{
    bytes.resize(words.size() * sizeof(uint32_t));
    if (!words.empty()) {
        memcpy(bytes.data(), words.data(), bytes.size());
    }
}

void bytesToWords(const std::vector<uint8_t> &bytes, std::vector<uint32_t> &words)
{
    words.resize(bytes.size() / sizeof(uint32_t));
    if (!words.empty()) {
        memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
    }
}

bool decimalColumnValue(const char *text, uint64_t max, uint64_t &value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    uint64_t number = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        number = number * 10 + uint64_t(*c - '0');
        if (number > max) {
            return false;
        }
    }
    value = number;
    return true;
}

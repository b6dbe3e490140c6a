// Text, number and name utilities shared by the front end, the commanders and the data model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole-text conversion as strtoul does it (base 0: C notation); keeps the low 32 bits. False when
// characters remain or the converter reports a range error. An empty text gives 0 and true.
bool strToNum(const std::string &text, uint32_t &number, int base = 0);
// As strToNum, but also false for a number 32 bits cannot hold: above 0xFFFFFFFF, or negative below
// -2^31 (a negative number in range gives its two's complement, as strToNum does).
bool strToNum32(const std::string &text, uint32_t &number, int base);
// Decimal, or "0x" and upper-case hexadecimal digits without leading zeros.
std::string numToStr(uint32_t number, bool hex = false);
// A database column's number: the whole text in decimal digits, at most max. False for anything else
// (empty text, a sign, blanks, letters, a larger number).
bool decimalColumnValue(const char *text, uint64_t max, uint64_t &value);

std::string trimLeft(const std::string &text);
std::string trimRight(const std::string &text);
std::string trim(const std::string &text);
// Pieces between delimiters; empty inner pieces kept, nothing after a final delimiter.
std::vector<std::string> splitString(const std::string &text, char delimiter);

// Indexed names: base[index] or base[left..right]. SPLIT_PORT counts from 1 in user texts.
bool isSplitPort(const std::string &name);
bool hasIndex(const std::string &name);
std::string indexText(const std::string &name);
void splitIndexedName(std::string &name, uint32_t &index);

// Largest number of indices one range may expand to when the caller does not know the array's length;
// it keeps a mistyped range from expanding into billions of indices.
const uint32_t kMaxIndexRangeLength = 1024;
// The indices of "n" or "left..right"; every index must lie below arrayLength.
std::vector<uint32_t> parseIndexRange(const std::string &text, uint32_t arrayLength = kMaxIndexRangeLength);
// The indices of a NAME[...] on the command line, before its array is known: any single index is
// taken as it is (the parameter database judges it), a range holds at most kMaxIndexRangeLength.
std::vector<uint32_t> parseIndexSpan(const std::string &text);

// Arrays longer than 32 elements are stored as 32-element chunks named base + "_<first>_<last>".
std::string arrayChunkSuffix(uint32_t index);
std::string chunkSuffixOf(const std::string &name);
std::string stripChunkSuffix(const std::string &name);
std::string displayParamName(const std::string &name);
// A query's text for a whole array of `elements` elements (at least 1): its indices as the user gives
// them, "Array[0..N-1]", and "Array[1..N]" for SPLIT_PORT.
std::string arrayLabel(const std::string &base, uint64_t elements);

std::string writerIdName(uint32_t writerId);

// Words and bytes in memory order.
void wordsToBytes(const std::vector<uint32_t> &words, std::vector<uint8_t> &bytes);
void bytesToWords(const std::vector<uint8_t> &bytes, std::vector<uint32_t> &words);

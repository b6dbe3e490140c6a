// The long form of the XML look harness's inputs, shared with the seeds that ask for it: a short
// input that describes a document at the parser's name or text limit.
//
// The input asks for it by starting with "\x01" and a check of the bytes after the check: the low
// six bits of their FNV-1a hash. The next byte chooses the name limit (below 0x80) or the text limit
// and a length from 64 below it to 63 above; the rest is a prefix, a piece and a suffix, apart at
// "\0", and the document is the piece repeated to that length between the prefix and the suffix.
// A mutant keeps the check about one time in 64: most runs are short documents, while the long ones,
// a second or more each at the text limit under the sanitizers, keep a large share of the time.
// A mutant that loses the check is the same markup with the piece once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace xml_long_form
{

const char kAsk = '\x01';

// The check of the bytes after it.
inline char check(const std::string &rest)
{
    uint32_t hash = 2166136261u;
    for (char c : rest) {
        hash = (hash ^ uint8_t(c)) * 16777619u;
    }
    return char(hash & 0x3F);
}

// The input that asks for the document of `piece` repeated to the length `lengthByte` chooses.
inline std::string input(char lengthByte, const std::string &prefix, const std::string &piece,
                         const std::string &suffix)
{
    std::string rest = lengthByte + prefix + '\0' + piece + '\0' + suffix;
    return std::string(1, kAsk) + check(rest) + rest;
}

// The document an input describes, or the input itself where it is of no long form.
inline std::string document(const std::string &input, size_t nameLimit, size_t textLimit)
{
    size_t first = input.size() < 3 ? std::string::npos : input.find('\0', 3);
    size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    if (input.size() < 3 || input[0] != kAsk || second == std::string::npos || second == first + 1) {
        return input;
    }
    std::string prefix = input.substr(3, first - 3);
    std::string piece = input.substr(first + 1, second - first - 1);
    std::string suffix = input.substr(second + 1);
    if (input[1] != check(input.substr(2))) {
        return prefix + piece + suffix;
    }
    uint8_t lengthByte = uint8_t(input[2]);
    size_t limit = lengthByte & 0x80 ? textLimit : nameLimit;
    size_t length = limit + (lengthByte & 0x7F) - 64;
    // Whole pieces, doubled up to the length or just past it.
    size_t whole = (length + piece.size() - 1) / piece.size() * piece.size();
    std::string run = piece;
    while (run.size() < whole) {
        run += run.size() < whole - run.size() ? run : run.substr(0, whole - run.size());
    }
    return prefix + run + suffix;
}

}  // namespace xml_long_form

// The raw TLV file: a header line, then one TLV per line as 32-bit words (each the big-endian value of
// four TLV bytes), with empty lines and "%" comment lines between them. The TLV list file: per line a
// TLV name, blanks or tabs, and a selection digit 0 or 1 at the very end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char kRawTlvFileHeader[];

// The white-space separated unsigned 32-bit numbers (C notation) of one line; 0, or 3 with the reason
// in error.
int parseRawTlvLine(const std::string &line, std::vector<uint32_t> &words, std::string &error);

// One TLV list line, leading and trailing white space ignored; false for a line of any other form.
bool parseTlvListLine(const std::string &line, std::string &name, bool &selected);

// Whole-file reads and writes for the tests, and whether a path exists.
#pragma once

#include <string>

namespace test_support
{

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);

void write_file(const std::string &path, const std::string &text);

bool file_exists(const std::string &path);

}  // namespace test_support

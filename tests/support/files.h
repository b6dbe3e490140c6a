// Whole-file reads and writes for the tests, whether a path exists, what a folder holds, a socket
// left at a name, and a text made of one piece over and over.
#pragma once

#include <set>
#include <string>

namespace test_support
{

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);

void write_file(const std::string &path, const std::string &text);

bool file_exists(const std::string &path);

// The names in the folder; one that says why when the folder cannot be read, so that a check for
// what it holds fails.
std::set<std::string> names_in(const std::string &folder);

// A socket at path, as a program that listened there and died leaves it; false when none is made.
bool make_socket(const std::string &path);

// The piece n times over.
std::string repeated(const std::string &piece, size_t n);

}  // namespace test_support

// What the binutils tell of a built program or library: the symbols it defines and the libraries
// it names for the loader.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace package_test
{

// What a tool prints, or empty where it did not run to a good end.
std::string tool_output(const std::vector<std::string> &argv,
                        const std::vector<std::pair<std::string, std::string>> &env = {});

// The symbols of code and data that a file defines with external linkage; with `dynamic`, those
// of its dynamic symbol table (what a shared library exports), without their versions.
std::set<std::string> defined_symbols(const std::string &path, bool dynamic = false);

// The libraries a file names for the loader (its NEEDED entries), in their order.
std::vector<std::string> needed_libraries(const std::string &path);

}  // namespace package_test

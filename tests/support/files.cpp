// Whole-file reads and writes for the tests, and whether a path exists.
#include "tests/support/files.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test_support
{

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace test_support

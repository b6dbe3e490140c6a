// A private temporary folder for a test, removed with everything in it.
#pragma once

#include <string>

namespace test_support
{

// A new private folder made from `pattern` (ending in XXXXXX); empty when none could be made.
std::string make_temp_dir(const std::string &pattern);

void remove_tree(const std::string &path);

class TempDir
{
  public:
    explicit TempDir(const std::string &pattern = "/tmp/qtk-test-XXXXXX") : path_(make_temp_dir(pattern)) {}
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace test_support

// The library's cable directory moved to a folder of the test's own while the object lives, so
// that cable names are looked up among the test's entries and never among the host's.
#ifndef TESTS_DEVICE_ACCESS_CABLES_DIR_H
#define TESTS_DEVICE_ACCESS_CABLES_DIR_H

#include <sys/stat.h>

#include <string>

#include "device_access/mdev_backend.h"

namespace test_env
{

class CablesDir
{
  public:
    explicit CablesDir(const std::string &path) : path_(path)
    {
        mkdir(path_.c_str(), 0700);
        mdev_cables_dir = path_.c_str();
    }
    ~CablesDir() { mdev_cables_dir = MDEV_CABLES_DIR_DEFAULT; }
    CablesDir(const CablesDir &) = delete;
    CablesDir &operator=(const CablesDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace test_env

#endif

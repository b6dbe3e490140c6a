// Mounts a test makes for itself in a private mount namespace of its process (each test runs in a
// process of its own, and the programs it starts inherit the namespace): entering it once, and a
// folder made read-only by binding it onto itself.
#pragma once

#include <string>

namespace test_support
{

// Enters a private mount namespace once per process; empty on success, else why not.
std::string enter_private_mounts();

// The folder at `dir` read-only for the object's lifetime, even to root, which mode bits do not stop.
class ReadOnlyFolder
{
  public:
    explicit ReadOnlyFolder(const std::string &dir);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Empty once the folder is read-only, else why it could not be made so.
    const std::string &failure() const { return failure_; }

  private:
    std::string dir_;
    std::string failure_;
    bool bound_ = false;
};

}  // namespace test_support

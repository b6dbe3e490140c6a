// Running a built program as another user. The checkout may lie in a folder that user cannot enter
// (a root user's home folder, of mode 0700, or a folder of mktemp -d), so the build tree is no place
// to run it from: the user gets a copy of the program in a folder of the test's own that it can
// reach, and the test skips, saying why, where no such copy can be had.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support
{

// The user the tests hand files to and run programs as: one with no rights of its own.
constexpr uid_t kOtherUser = 65534;

// In a forked child: takes on the user's ids (the group of the same number, no other groups) for
// good; false where the process may not.
bool become_user(uid_t uid);

// Empty where the user may access the path as `mode` (of access(2): R_OK, W_OK, X_OK); else a line
// that says why not.
std::string why_user_cannot(uid_t uid, const std::string &path, int mode);

// A copy of the program that the user can run, removed with its folder. The program must need no
// files of the build tree (it is linked with the libraries of the machine only).
class ProgramForUser
{
  public:
    explicit ProgramForUser(const std::string &program, uid_t uid = kOtherUser,
                            const std::string &pattern = "/tmp/qtk-program-XXXXXX");
    ProgramForUser(const ProgramForUser &) = delete;
    ProgramForUser &operator=(const ProgramForUser &) = delete;
    // The copy's path; empty where none could be had, and why() then says why.
    const std::string &path() const { return path_; }
    const std::string &why() const { return why_; }

  private:
    TempDir dir_;
    std::string path_;
    std::string why_;
};

}  // namespace test_support

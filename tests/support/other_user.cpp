// Running a built program as another user, from a copy that user can reach.
#include "tests/support/other_user.h"

#include <errno.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace test_support
{

namespace
{

// The exit of the probing child that could not take on the user's ids; errno values stay below.
constexpr int kNoIds = 255;

std::string user(uid_t uid)
{
    return "user " + std::to_string(uid);
}

}  // namespace

bool become_user(uid_t uid)
{
    // The order matters: once the user id is given up, a root process loses the right to change
    // its groups, so that step comes last. Setting the real, effective and saved ids together
    // leaves none to return to.
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

std::string why_user_cannot(uid_t uid, const std::string &path, int mode)
{
    // The ids cannot be taken back, so a child takes them on and the test keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
        if (!become_user(uid)) {
            _exit(kNoIds);
        }
        // access() judges by the real ids, which become_user has changed too. The answer travels
        // as the exit code: a refusal with EACCES, 13 on Linux, exits 13 and strerror turns it
        // back into "Permission denied".
        _exit(access(path.c_str(), mode) == 0 ? 0 : errno);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return "the test could not ask whether " + user(uid) + " can reach " + path;
    }
    const int code = WEXITSTATUS(status);
    if (code == kNoIds) {
        return "the test may not take on the ids of " + user(uid);
    }
    return code == 0 ? "" : user(uid) + " cannot reach " + path + ": " + strerror(code);
}

ProgramForUser::ProgramForUser(const std::string &program, uid_t uid, const std::string &pattern)
    : dir_(pattern)
{
    if (dir_.path().empty()) {
        why_ = "no folder can be made from " + pattern + ": " + strerror(errno);
        return;
    }
    const std::string copy = dir_.file(std::filesystem::path(program).filename());
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (error) {
        why_ = "the program " + program + " cannot be copied to " + copy + ": " + error.message();
        return;
    }
    // The user needs search permission on the folder as well as execute permission on the copy.
    if (chmod(dir_.path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
        why_ = "the copy " + copy + " cannot be opened to other users: " + strerror(errno);
        return;
    }
    // Modes do not settle it, since a folder further up may still be shut. The path is set only
    // once this probe passes, so a path and a reason are never both given.
    why_ = why_user_cannot(uid, copy, X_OK);
    if (why_.empty()) {
        path_ = copy;
    }
}

}  // namespace test_support

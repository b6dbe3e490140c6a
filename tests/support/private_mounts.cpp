// A private mount namespace for a test process, and read-only folders made in it.
#include "tests/support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace test_support
{

std::string enter_private_mounts()
{
    static bool entered = false;
    static std::string why;
    if (!entered) {
        if (unshare(CLONE_NEWNS) != 0) {
            why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("making / private: ") + strerror(errno);
        }
        entered = true;
    }
    return why;
}

ReadOnlyFolder::ReadOnlyFolder(const std::string &dir) : dir_(dir)
{
    failure_ = enter_private_mounts();
    if (!failure_.empty()) {
        failure_ = "private mount namespace not allowed here (" + failure_ + ")";
        return;
    }
    // A bind mount takes the read-only flag only when it is mounted again.
    bound_ = mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!bound_ || mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        failure_ = "a read-only bind mount of " + dir_ + " not allowed: " + strerror(errno);
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (bound_) {
        umount2(dir_.c_str(), MNT_DETACH);
    }
}

}  // namespace test_support

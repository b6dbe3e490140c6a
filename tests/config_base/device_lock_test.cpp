// The lock folder of sormat and the lock files in it, as another user may have left them: the
// folder is made as the running user's own, taken only as such and only while no other user can
// write into it, and a lock file only as the running user's own regular file; anything else at its
// name is kept, and the refusal says what it is.
#include "config_base/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"

namespace
{

const uid_t kOther = 65534;
const char kKey[] = "pci-0000:03:00";

class DeviceLockTest : public testing::Test
{
  protected:
    test_support::TempDir dir;
    const std::string folder = dir.file("locks");
    const std::string lockPath = folder + "/pci-0000_03_00.lock";
};

TEST_F(DeviceLockTest, AMissingFolderIsMadeTheRunningUsersOwn)
{
    LockFolder held(folder);
    DeviceLock lock;
    std::string error;
    ASSERT_TRUE(lock.acquire(held, kKey, error, 0)) << error;
    EXPECT_EQ(lock.getPath(), lockPath);
    EXPECT_EQ(DeviceLock::journalNameOf(kKey), "pci-0000_03_00.journal");
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(lockPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
}

// The folder is made 0700 whatever the umask: a narrower mode would shut the running user out.
TEST_F(DeviceLockTest, TheFolderIsMade0700WhateverTheUmask)
{
    for (mode_t mask : {0777, 0077, 0022, 0000}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        mode_t before = umask(mask);
        LockFolder held(folder);
        DeviceLock lock;
        std::string error;
        bool locked = lock.acquire(held, kKey, error, 0);
        mode_t after = umask(before);
        EXPECT_TRUE(locked) << error;
        EXPECT_EQ(after, mask) << "the run's umask is left as it was";
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        unlink(lockPath.c_str());
        rmdir(folder.c_str());
    }
}

// Other runs lock in the folder at the path: a folder held since its check but removed or renamed
// since is let go before the lock, and what is at the path now is checked and locked in (a second
// run on that folder is held back), or refused for what it is.
TEST_F(DeviceLockTest, TheLockIsTakenInTheFolderAtThePath)
{
    const std::string renamed = dir.file("renamed"), target = dir.file("elsewhere");
    const std::string refused = "The lock folder " + folder + " is not used: ";
    auto remake = [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700), 0); };
    const struct {
        const char *what;
        std::function<void()> change;  // done while the folder is held
        std::string reason;            // empty when the lock is taken at the path
    } cases[] = {
        {"left as it is", [] {}, ""},
        {"renamed and made anew",
         [&] {
             ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
             remake();
         },
         ""},
        {"removed and made anew",
         [&] {
             ASSERT_EQ(rmdir(folder.c_str()), 0);
             remake();
         },
         ""},
        {"removed", [&] { ASSERT_EQ(rmdir(folder.c_str()), 0); }, ""},
        {"renamed, a link in its place",
         [&] {
             ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
             ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
         },
         "it is a symbolic link"},
        {"renamed, another user's folder in its place",
         [&] {
             ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
             remake();
             ASSERT_EQ(chown(folder.c_str(), kOther, kOther), 0);
         },
         "it is owned by user 65534, not by the running user 0"},
        {"renamed, a folder others can write in its place",
         [&] {
             ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
             remake();
             ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
         },
         "users other than its owner can write to it (mode 0777)"},
    };
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        LockFolder held(folder);
        ASSERT_EQ(held.hold(false), "");
        ASSERT_TRUE(held.isHeld());
        c.change();
        DeviceLock lock;
        std::string error;
        EXPECT_EQ(lock.acquire(held, kKey, error, 0), c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() ? "" : refused + c.reason);
        EXPECT_FALSE(lock.unavailable()) << "a folder not to use is no place where no lock can be had";
        if (c.reason.empty()) {
            LockFolder second(folder);
            DeviceLock waiting;
            EXPECT_FALSE(waiting.acquire(second, kKey, error, 0)) << "a second run is held back";
            EXPECT_EQ(error, std::string("The device ") + kKey +
                                 " is in use by another sormat run (lock file " + lockPath +
                                 "); waited 0 seconds.");
            EXPECT_FALSE(waiting.unavailable()) << "a held lock is one to wait for";
        }
        EXPECT_EQ(test_support::names_in(target), std::set<std::string>());
        EXPECT_FALSE(test_support::file_exists(renamed + "/pci-0000_03_00.lock"));
        ASSERT_EQ(system(("rm -rf '" + folder + "' '" + renamed + "'").c_str()), 0);
    }
}

// What the test does where the folder has just been checked, before its lock is taken; the hook is
// a plain function, so it calls this.
std::function<void()> g_betweenCheckAndLock;
int g_checks = 0;

void betweenCheckAndLock(const std::string &)
{
    g_checks++;
    if (g_betweenCheckAndLock) {
        g_betweenCheckAndLock();
    }
}

// Whether some descriptor holds a flock on the file at path; false when there is no file.
bool lockedElsewhere(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// A folder put at the path between its check and the lock is where other runs lock: the lock is
// taken there, so two runs never hold the device at once; a link or a folder others can write
// put there is refused as the check refuses it, and a folder replaced at every try is not used.
TEST_F(DeviceLockTest, AFolderReplacedBetweenItsCheckAndTheLockIsWhereTheLockIsTaken)
{
    const std::string renamed = dir.file("renamed"), target = dir.file("elsewhere");
    const std::string refused = "The lock folder " + folder + " is not used: ";
    const std::string inUse = std::string("The device ") + kKey +
                              " is in use by another sormat run (lock file " + lockPath +
                              "); waited 0 seconds.";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // Another run that takes the lock in the folder put at the path, and holds it to the end.
    std::unique_ptr<LockFolder> othersFolder;
    std::unique_ptr<DeviceLock> othersLock;
    auto replace = [&] {
        ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    };
    const struct {
        const char *what;
        std::function<void()> change;  // done at the first check only
        bool everyCheck;               // done at every check
        std::string reason;            // empty when the lock is taken at the path
        int checks;                    // the folder's checks the run makes
    } cases[] = {
        {"left as it is", [] {}, false, "", 1},
        {"renamed and made anew", replace, false, "", 2},
        {"renamed, made anew and locked by another run",
         [&] {
             replace();
             othersFolder = std::make_unique<LockFolder>(folder);
             othersLock = std::make_unique<DeviceLock>();
             std::string othersError;
             ASSERT_TRUE(othersLock->acquire(*othersFolder, kKey, othersError, 0)) << othersError;
         },
         false, inUse, 3},
        {"renamed, a link in its place",
         [&] {
             ASSERT_EQ(rename(folder.c_str(), renamed.c_str()), 0);
             ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
         },
         false, "it is a symbolic link", 1},
        {"made writable by others", [&] { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); }, false,
         "users other than its owner can write to it (mode 0777)", 1},
        {"renamed and made anew at every check",
         [&] {
             ASSERT_EQ(system(("rm -rf '" + renamed + "'").c_str()), 0);
             replace();
         },
         true, "it was replaced each of the 4 times its lock was taken", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        g_checks = 0;
        g_betweenCheckAndLock = [&] {
            if (g_checks == 1 || c.everyCheck) {
                c.change();
            }
        };
        lockFolderHooks.held = betweenCheckAndLock;
        LockFolder held(folder);
        DeviceLock lock;
        std::string error;
        bool locked = lock.acquire(held, kKey, error, 0);
        lockFolderHooks.held = nullptr;
        g_betweenCheckAndLock = nullptr;
        EXPECT_EQ(locked, c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() || c.reason == inUse ? c.reason : refused + c.reason);
        EXPECT_FALSE(lock.unavailable());
        EXPECT_EQ(g_checks, c.checks);
        // The lock at the path is held where a run holds the device, and only there: a lock
        // taken in the folder that was replaced is let go.
        EXPECT_EQ(lockedElsewhere(lockPath), locked || othersLock != nullptr);
        EXPECT_FALSE(lockedElsewhere(renamed + "/pci-0000_03_00.lock"));
        if (locked) {
            LockFolder second(folder);
            DeviceLock waiting;
            EXPECT_FALSE(waiting.acquire(second, kKey, error, 0)) << "a second run is held back";
            EXPECT_EQ(error, inUse);
        }
        othersLock.reset();
        othersFolder.reset();
        EXPECT_EQ(test_support::names_in(target), std::set<std::string>());
        ASSERT_EQ(system(("rm -rf '" + folder + "' '" + renamed + "'").c_str()), 0);
    }
}

// The journals of the folder are written onto the device: a folder that is a link, another user's,
// or one that a user other than its owner can write is not used, and nothing is made in it.
TEST_F(DeviceLockTest, OnlyAFolderOfTheRunningUsersThatNoOtherUserCanWriteIsUsed)
{
    const std::string target = dir.file("elsewhere");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string refused = "The lock folder " + folder + " is not used: ";
    auto made = [&](mode_t mode) {
        return [&, mode] { ASSERT_EQ(mkdir(folder.c_str(), 0700) | chmod(folder.c_str(), mode), 0); };
    };
    const struct {
        const char *what;
        std::function<void()> plant;
        std::string reason;  // empty when the folder is used
    } cases[] = {
        {"0700", made(0700), ""},
        {"0755", made(0755), ""},
        {"0775", made(0775), "users other than its owner can write to it (mode 0775)"},
        {"0777", made(0777), "users other than its owner can write to it (mode 0777)"},
        {"1777", made(01777), "users other than its owner can write to it (mode 1777)"},
        {"0757", made(0757), "users other than its owner can write to it (mode 0757)"},
        {"another user's",
         [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700) | chown(folder.c_str(), kOther, kOther), 0); },
         "it is owned by user 65534, not by the running user 0"},
        {"a link to a folder of the user's", [&] { ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0); },
         "it is a symbolic link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        LockFolder looked(folder);
        EXPECT_EQ(looked.hold(false), c.reason.empty() ? "" : refused + c.reason);
        EXPECT_EQ(looked.isHeld(), c.reason.empty());
        LockFolder held(folder);
        DeviceLock lock;
        std::string error;
        EXPECT_EQ(lock.acquire(held, kKey, error, 0), c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() ? "" : refused + c.reason);
        EXPECT_FALSE(lock.unavailable());
        EXPECT_EQ(test_support::file_exists(lockPath), c.reason.empty());
        EXPECT_EQ(test_support::names_in(target), std::set<std::string>());
        unlink(lockPath.c_str());
        unlink(folder.c_str());
        rmdir(folder.c_str());
    }
    // Nothing there yet: nothing waits in it, it is not held, and the lock makes it.
    LockFolder missing(folder);
    EXPECT_EQ(missing.hold(false), "");
    EXPECT_FALSE(missing.isHeld());
    EXPECT_FALSE(test_support::file_exists(folder));
}

// Only the running user's own regular file is taken as a lock; a link is never followed, and what
// else is at the lock's name stays as it is, with the refusal saying what it is.
TEST_F(DeviceLockTest, ALockFileIsTakenOnlyAsTheRunningUsersRegularFile)
{
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string victim = dir.file("victim");
    test_support::write_file(victim, "keep");
    const std::string kept = "The lock file " + lockPath + " is kept: ";
    const struct {
        const char *what;
        std::function<void()> plant;
        std::string reason;  // empty when taken
    } cases[] = {
        {"the user's own, left by an earlier run", [&] { test_support::write_file(lockPath, ""); }, ""},
        {"a link", [&] { ASSERT_EQ(symlink(victim.c_str(), lockPath.c_str()), 0); }, "it is a symbolic link"},
        {"a link to nothing", [&] { ASSERT_EQ(symlink(dir.file("none").c_str(), lockPath.c_str()), 0); },
         "it is a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lockPath.c_str(), 0600), 0); }, "it is a FIFO"},
        {"a socket", [&] { ASSERT_TRUE(test_support::make_socket(lockPath)); }, "it is a socket"},
        {"a folder", [&] { ASSERT_EQ(mkdir(lockPath.c_str(), 0700), 0); }, "it is a folder"},
        {"a character device", [&] { ASSERT_EQ(mknod(lockPath.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
         "it is a character device"},
        {"another user's file",
         [&] {
             test_support::write_file(lockPath, "");
             ASSERT_EQ(chown(lockPath.c_str(), kOther, kOther), 0);
         },
         "it is owned by user 65534, not by the running user 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        struct stat before, after;
        ASSERT_EQ(lstat(lockPath.c_str(), &before), 0);
        LockFolder held(folder);
        DeviceLock lock;
        std::string error;
        EXPECT_EQ(lock.acquire(held, kKey, error, 0), c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() ? "" : kept + c.reason);
        EXPECT_EQ(lock.unavailable(), !c.reason.empty()) << "no run can lock through what is kept";
        ASSERT_EQ(lstat(lockPath.c_str(), &after), 0) << "the entry is kept";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        unlink(lockPath.c_str());
        rmdir(lockPath.c_str());
    }
    EXPECT_EQ(test_support::read_file(victim), "keep");
    EXPECT_FALSE(test_support::file_exists(dir.file("none")));
}

// The lowest descriptor number free, which is the open files' limit that leaves none.
rlim_t lowestFreeDescriptor()
{
    int fd = dup(0);
    close(fd);
    return rlim_t(fd);
}

// Where the folder or the lock file cannot be made or opened (also where a file or a FIFO stands in
// the folder's place), no run can lock the device, and the failure says so; a failure another run
// need not meet (no descriptor left) is not that. A link in the folder's place is a folder not to
// use: OnlyAFolderOfTheRunningUsersThatNoOtherUserCanWriteIsUsed.
TEST_F(DeviceLockTest, NoLockCanBeHadWhereTheFolderOrTheLockFileCannotBeMadeOrOpened)
{
    const std::string plain = dir.file("plain"), none = dir.file("none/locks");
    std::unique_ptr<test_support::ReadOnlyFolder> readOnly;
    auto made = [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700), 0); };
    const struct {
        const char *what;
        std::string folder;
        std::function<void()> plant;
        bool heldFirst;     // the folder held before the limit below
        bool noDescriptor;  // no descriptor left while it locks
        std::string error;
        bool unavailable;
    } cases[] = {
        {"the folder's parent a regular file", plain + "/locks", [&] { test_support::write_file(plain, ""); },
         false, false, "Failed to create the lock folder " + plain + "/locks: Not a directory", true},
        {"no parent", none, [] {}, false, false,
         "Failed to create the lock folder " + none + ": No such file or directory", true},
        {"a regular file in the folder's place", folder, [&] { test_support::write_file(folder, ""); }, false,
         false, "The lock folder " + folder + " is not used: it is not a folder", true},
        {"a FIFO in the folder's place", folder, [&] { ASSERT_EQ(mkfifo(folder.c_str(), 0600), 0); }, false,
         false, "The lock folder " + folder + " is not used: it is not a folder", true},
        {"a read-only folder", folder,
         [&] {
             made();
             readOnly = std::make_unique<test_support::ReadOnlyFolder>(folder);
         },
         false, false, "Failed to open the lock file " + lockPath + ": Read-only file system", true},
        {"no descriptor left for the folder", folder, made, false, true,
         "The lock folder " + folder + " is not used: Too many open files", false},
        {"no descriptor left for the lock file", folder, made, true, true,
         "Failed to open the lock file " + lockPath + ": Too many open files", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        if (readOnly != nullptr && !readOnly->failure().empty()) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << readOnly->failure() << "\n";
        } else {
            LockFolder held(c.folder);
            ASSERT_EQ(c.heldFirst ? held.hold(false) : "", "");
            struct rlimit before;
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
            struct rlimit limited = {lowestFreeDescriptor(), before.rlim_max};
            ASSERT_EQ(c.noDescriptor ? setrlimit(RLIMIT_NOFILE, &limited) : 0, 0);
            DeviceLock lock;
            std::string error;
            bool locked = lock.acquire(held, kKey, error, 0);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
            EXPECT_FALSE(locked);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(lock.unavailable(), c.unavailable);
        }
        readOnly.reset();
        ASSERT_EQ(system(("rm -rf '" + folder + "' '" + plain + "'").c_str()), 0);
    }
}
}  // namespace

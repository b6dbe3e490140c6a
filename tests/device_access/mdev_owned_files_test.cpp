// The checks of folders and files at paths every user knows: links are never followed, and only
// the given owner's own folder or regular file is taken.
#include "device_access/mdev_owned_files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace
{

// Giving a file to another user takes privilege, so the rows that call chown with this id pass
// only when the tests run as root.
const uid_t kOther = 65534;

// Others may write into the folder, as other tools make it: only its owner and its kind count.
TEST(MdevOwnedFiles, AFolderIsTakenOnlyAsItsOwnersOwn)
{
    test_support::TempDir dir;
    // The link's target is a folder the caller owns, so that row can be refused only for being a
    // link.
    const std::string path = dir.file("locks"), target = dir.file("elsewhere");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const struct {
        const char *what;
        std::function<void()> plant;
        int error;  // 0 when taken
    } cases[] = {
        {"nothing", [] {}, ENOENT},
        {"0700", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, 0},
        {"0755", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, 0},
        {"0775", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700) | chmod(path.c_str(), 0775), 0); }, 0},
        {"0777", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700) | chmod(path.c_str(), 0777), 0); }, 0},
        {"1777", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700) | chmod(path.c_str(), 01777), 0); }, 0},
        {"another user's",
         [&] { ASSERT_EQ(mkdir(path.c_str(), 0755) | chown(path.c_str(), kOther, kOther), 0); }, EPERM},
        {"a link to a folder", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }, ELOOP},
        {"a file", [&] { test_support::write_file(path, ""); }, ENOTDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed ASSERT inside the lambda leaves only the lambda, so the checks below still run
        // for that row.
        c.plant();
        struct stat found = {};
        errno = 0;
        EXPECT_EQ(mdev_owned_dir_check(path.c_str(), geteuid(), &found), c.error ? -1 : 0);
        EXPECT_EQ(c.error ? errno : 0, c.error);
        // The details are filled in for refused entries too; only a path with nothing at it leaves
        // them zero.
        EXPECT_EQ(found.st_mode != 0, c.error != ENOENT);
        // Each row needs the path empty. unlink removes a file or a link and fails on a folder,
        // which rmdir then removes, so the pair clears whatever was planted.
        unlink(path.c_str());
        rmdir(path.c_str());
    }
}

TEST(MdevOwnedFiles, AFileIsOpenedWithoutFollowingLinksAndOnlyAsItsOwnersRegularFile)
{
    test_support::TempDir dir;
    const std::string path = dir.file("name.lock"), victim = dir.file("victim");
    // The content is compared after the loop, to show that the link planted to this file did not
    // lead to a change in it.
    test_support::write_file(victim, "keep");
    const struct {
        const char *what;
        std::function<void()> plant;
        int error;  // 0 when taken
    } cases[] = {
        {"nothing, made by the open", [] {}, 0},
        {"the owner's file", [&] { test_support::write_file(path, "held"); }, 0},
        {"a link to the owner's file", [&] { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }, ELOOP},
        {"a link to nothing", [&] { ASSERT_EQ(symlink(dir.file("none").c_str(), path.c_str()), 0); }, ELOOP},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, EINVAL},
        {"a folder, which open refuses itself", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, EISDIR},
        {"another user's file",
         [&] {
             test_support::write_file(path, "theirs");
             ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
         },
         EPERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // Zeroed so that a non-zero mode proves the opened file was examined. Links and folders
        // fail in the open itself and leave it zero, while the pipe and the other user's file are
        // opened first and refused afterwards.
        struct stat found = {};
        errno = 0;
        // The pipe has no writer, so an ordinary blocking open for reading would hang here; that
        // row also requires the call to return. O_CREAT makes the file in the first row.
        int fd = mdev_owned_file_open(path.c_str(), O_RDONLY | O_CREAT, 0600, geteuid(), &found);
        EXPECT_EQ(fd >= 0, c.error == 0);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.error);
        // What was opened is told even when it is refused.
        EXPECT_EQ(found.st_mode != 0, c.error == 0 || c.error == EINVAL || c.error == EPERM);
        if (fd >= 0) {
            EXPECT_TRUE(S_ISREG(found.st_mode));
            // The caller did not pass O_CLOEXEC, so the function has to add it, or the descriptor
            // would stay open in programs started later.
            EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            close(fd);
        }
        unlink(path.c_str());
        rmdir(path.c_str());
    }
    EXPECT_EQ(test_support::read_file(victim), "keep");
    // With O_CREAT, following the dangling link would have created its target.
    EXPECT_FALSE(test_support::file_exists(dir.file("none")));
}

}  // namespace

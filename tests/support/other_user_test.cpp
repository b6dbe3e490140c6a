// A copy of a program that another user can run: it runs as that user where the program itself lies
// in a folder the user cannot enter (a checkout in a folder of mode 0700), it goes with its owner,
// and where none can be had it says why.
#include "tests/support/other_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace
{

using test_support::kOtherUser;

// The program's exit code run as the user with no arguments; 126 where the ids could not be taken.
int runAsOtherUser(const std::string &program)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!test_support::become_user(kOtherUser)) {
            _exit(126);
        }
        test_support::exec_words({program});
    }
    return test_support::wait_exit(pid);
}

// A program in a folder of mode 0700, as a build tree in a root user's home folder is.
class OtherUser : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(shut.path().empty());
        std::error_code error;
        std::filesystem::copy_file("/bin/true", program, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_EQ(0, chmod(program.c_str(), 0755));
        struct stat st;
        ASSERT_EQ(0, stat(shut.path().c_str(), &st));
        ASSERT_EQ(0700u, st.st_mode & 07777);
        const std::string ids = test_support::why_user_cannot(kOtherUser, "/", X_OK);
        if (!ids.empty()) {
            GTEST_SKIP() << "no program can be run as another user here: " << ids;
        }
    }

    test_support::TempDir shut{"/tmp/qtk-shut-XXXXXX"};
    const std::string program = shut.file("true");
};

TEST_F(OtherUser, TheCopyRunsWhereTheProgramsFolderIsShut)
{
    EXPECT_EQ(127, runAsOtherUser(program));
    EXPECT_EQ("user 65534 cannot reach " + program + ": Permission denied",
              test_support::why_user_cannot(kOtherUser, program, X_OK));
    const test_support::ProgramForUser copy(program);
    ASSERT_NE("", copy.path()) << copy.why();
    EXPECT_EQ("", copy.why());
    EXPECT_NE(program, copy.path());
    EXPECT_EQ(0, runAsOtherUser(copy.path()));
}

TEST_F(OtherUser, TheCopyGoesWithIt)
{
    std::string path;
    {
        const test_support::ProgramForUser copy(program);
        path = copy.path();
        ASSERT_NE("", path) << copy.why();
        EXPECT_TRUE(test_support::file_exists(path));
    }
    EXPECT_FALSE(test_support::file_exists(path));
    EXPECT_FALSE(test_support::file_exists(std::filesystem::path(path).parent_path()));
}

// Where no copy the user can run is had, there is no path, and the reason is told.
TEST_F(OtherUser, NoCopyToBeHadIsSaid)
{
    const struct {
        const char *name;
        std::string program;
        std::string pattern;
        std::string why;  // its start
    } cases[] = {
        {"no such program", shut.file("missing"), "/tmp/qtk-program-XXXXXX",
         "the program " + shut.file("missing") + " cannot be copied to "},
        {"no folder for the copy", program, shut.file("missing/qtk-program-XXXXXX"),
         "no folder can be made from " + shut.file("missing/qtk-program-XXXXXX") + ": No such file"},
        {"a copy in the shut folder", program, shut.file("qtk-program-XXXXXX"),
         "user 65534 cannot reach " + shut.path() + "/qtk-program-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::ProgramForUser copy(c.program, kOtherUser, c.pattern);
        EXPECT_EQ("", copy.path());
        EXPECT_EQ(c.why, copy.why().substr(0, c.why.size())) << copy.why();
    }
    EXPECT_EQ(std::set<std::string>{"true"}, test_support::names_in(shut.path()));
}

}  // namespace

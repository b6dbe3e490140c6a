#include "tracer/trc_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "trc_test_util.h"

namespace
{

class TrcRunLog : public testing::Test
{
  protected:
    std::string path() const { return dir_.file("trc_run.log"); }
    trc_test::TempDir dir_;
};

TEST_F(TrcRunLog, LinesAreNumberedAcrossKinds)
{
    trc_run_log_init(path().c_str());
    ASSERT_STREQ(path().c_str(), trc_run_log_path());
    EXPECT_EQ("", trc_test::read_file(path()));
    trc_run_log_write(TRC_RUN_LOG_ERROR, "first %s", "error");
    trc_run_log_write(TRC_RUN_LOG_WARNING, "a warning");
    trc_run_log_write(TRC_RUN_LOG_WARNING, "another");
    for (int i = 0; i < 8; i++) {
        trc_run_log_write(TRC_RUN_LOG_ERROR, "n%d", i);
    }
    unsigned errors = 0;
    unsigned warnings = 0;
    trc_run_log_counters(&errors, &warnings);
    EXPECT_EQ(9u, errors);
    EXPECT_EQ(2u, warnings);
    // Gathered, and written together.
    EXPECT_EQ("", trc_test::read_file(path()));
    trc_run_log_flush();
    EXPECT_EQ(
        "-E- [0   ]first error\n-W- [1   ]a warning\n-W- [2   ]another\n-E- [3   ]n0\n-E- [4   ]n1\n"
        "-E- [5   ]n2\n-E- [6   ]n3\n-E- [7   ]n4\n-E- [8   ]n5\n-E- [9   ]n6\n-E- [10  ]n7\n",
        trc_test::read_file(path()));

    // A new run starts from an empty file and zero counters.
    trc_run_log_init(path().c_str());
    trc_run_log_counters(&errors, &warnings);
    EXPECT_EQ(0u, errors + warnings);
    EXPECT_EQ("", trc_test::read_file(path()));
}

// The run log's path is opened as any output: a link there leads to its target, which is emptied
// and takes the lines; a path that cannot be created is not used and nothing is counted.
TEST_F(TrcRunLog, ALinkIsFollowedAndAnUnwritablePathIsNotUsed)
{
    std::string target = dir_.file("elsewhere");
    trc_test::write_file(target, "earlier\n");
    ASSERT_EQ(0, symlink(target.c_str(), path().c_str()));
    trc_run_log_init(path().c_str());
    ASSERT_STREQ(path().c_str(), trc_run_log_path());
    EXPECT_EQ("", trc_test::read_file(target));
    trc_run_log_write(TRC_RUN_LOG_ERROR, "through the link");
    trc_run_log_flush();
    EXPECT_EQ("-E- [0   ]through the link\n", trc_test::read_file(target));
    trc_run_log_close();

    trc_run_log_init(dir_.file("no/such/dir/trc_run.log").c_str());
    EXPECT_EQ(nullptr, trc_run_log_path());
    trc_run_log_write(TRC_RUN_LOG_ERROR, "not written");
    unsigned errors = 1;
    unsigned warnings = 1;
    trc_run_log_counters(&errors, &warnings);
    EXPECT_EQ(0u, errors + warnings);
}

// A file the program holds open itself (the ttrace log, say), under its name, a hard link or a
// symlink, is no run log: it is not used and keeps its content, as nothing cuts it before it is
// known. The opposite: a file the program does not hold is emptied and used.
TEST_F(TrcRunLog, AFileTheProgramHoldsIsNotUsedAndKeepsItsContent)
{
    const std::string held = dir_.file("held");
    trc_test::write_file(held, "earlier\n");
    int fd = open(held.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, link(held.c_str(), dir_.file("hard").c_str()));
    ASSERT_EQ(0, symlink("held", dir_.file("soft").c_str()));
    trc_test::write_file(dir_.file("free"), "earlier\n");
    const struct {
        const char *name;
        bool used;
    } cases[] = {{"held", false}, {"hard", false}, {"soft", false}, {"free", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir_.file(c.name);
        trc_run_log_init(name.c_str());
        EXPECT_EQ(c.used, trc_run_log_path() != nullptr);
        trc_run_log_write(TRC_RUN_LOG_ERROR, "a line");
        trc_run_log_close();
        EXPECT_EQ(c.used ? "-E- [0   ]a line\n" : "earlier\n", trc_test::read_file(name));
    }
    close(fd);
}

TEST_F(TrcRunLog, ALogReplacedByALinkDuringTheRunIsNotFollowed)
{
    trc_run_log_init(path().c_str());
    std::string target = dir_.file("elsewhere");
    trc_test::write_file(target, "keep me\n");
    ASSERT_EQ(0, unlink(path().c_str()));
    ASSERT_EQ(0, symlink(target.c_str(), path().c_str()));
    // The log stays the file opened at the start of the run; the path is not opened again.
    trc_run_log_write(TRC_RUN_LOG_WARNING, "not written through the link");
    EXPECT_EQ("keep me\n", trc_test::read_file(target));
    trc_run_log_close();
}

// Writes `message` as a warning under a file size limit of `limit` bytes, SIGXFSZ ignored so that
// a write past it fails as on a full disk; what was said on standard error meanwhile.
std::string warn_past_size_limit(size_t limit, const char *message)
{
    struct rlimit old_limit;
    struct sigaction ignore = {};
    struct sigaction old_action;
    ignore.sa_handler = SIG_IGN;
    if (getrlimit(RLIMIT_FSIZE, &old_limit) != 0 || sigaction(SIGXFSZ, &ignore, &old_action) != 0) {
        ADD_FAILURE() << "cannot set up a file size limit";
        return "";
    }
    struct rlimit cut = old_limit;
    cut.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_FSIZE, &cut) != 0) {
        sigaction(SIGXFSZ, &old_action, nullptr);
        ADD_FAILURE() << "cannot set a file size limit";
        return "";
    }
    testing::internal::CaptureStderr();
    trc_run_log_write(TRC_RUN_LOG_WARNING, "%s", message);
    trc_run_log_flush();
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    return err;
}

TEST_F(TrcRunLog, LongLinesAreWholeAndAFailedWriteIsReportedAndNotCounted)
{
    trc_run_log_init(path().c_str());
    std::string big(10000, 'x');
    trc_run_log_write(TRC_RUN_LOG_ERROR, "%s", big.c_str());
    trc_run_log_flush();
    EXPECT_EQ("-E- [0   ]" + big + "\n", trc_test::read_file(path()));

    // A file size limit makes the next write fail as a full disk would.
    std::string err = warn_past_size_limit(big.size() + 11, "does not fit");
    EXPECT_EQ("Failed to open log file: " + path() + ", Reason: File too large\n", err);
    unsigned errors = 0;
    unsigned warnings = 0;
    trc_run_log_counters(&errors, &warnings);
    EXPECT_EQ(1u, errors);
    EXPECT_EQ(0u, warnings);
    trc_run_log_write(TRC_RUN_LOG_WARNING, "after");
    trc_run_log_flush();
    EXPECT_EQ("-E- [0   ]" + big + "\n-W- [1   ]after\n", trc_test::read_file(path()));
    trc_run_log_close();
}

// A full disk that takes only the head of a line: the line is taken back, the log keeps the whole
// lines before it and the next line follows them.
TEST_F(TrcRunLog, APartlyWrittenLineIsTakenBack)
{
    trc_run_log_init(path().c_str());
    // Long enough that the message on the captured standard error fits below the limit too.
    const std::string text(200, 'x');
    trc_run_log_write(TRC_RUN_LOG_ERROR, "%s", text.c_str());
    trc_run_log_flush();
    const std::string first = "-E- [0   ]" + text + "\n";
    std::string err = warn_past_size_limit(first.size() + 5, "cut after five bytes");
    EXPECT_EQ("Failed to open log file: " + path() + ", Reason: No space left on device\n", err);
    EXPECT_EQ(first, trc_test::read_file(path()));
    trc_run_log_write(TRC_RUN_LOG_WARNING, "after");
    trc_run_log_flush();
    EXPECT_EQ(first + "-W- [1   ]after\n", trc_test::read_file(path()));
    trc_run_log_close();
}

// More lines than the gathering room holds: written as the room fills, whole and in order, and
// a line longer than all the room on its own after the ones before it.
TEST_F(TrcRunLog, LinesBeyondTheRoomAreWrittenWholeAndInOrder)
{
    trc_run_log_init(path().c_str());
    std::string expected;
    const std::string long_line(100000, 'y');
    for (int i = 0; i < 3000; i++) {
        const std::string text =
            i == 1234 ? long_line : "line " + std::to_string(i) + std::string(i % 50, '.');
        trc_run_log_write(TRC_RUN_LOG_ERROR, "%s", text.c_str());
        char head[16];
        snprintf(head, sizeof(head), "-E- [%-4d]", i);
        expected += head + text + "\n";
    }
    std::string before_flush = trc_test::read_file(path());
    EXPECT_FALSE(before_flush.empty());
    EXPECT_EQ(0, expected.compare(0, before_flush.size(), before_flush));
    trc_run_log_close();
    EXPECT_EQ(expected, trc_test::read_file(path()));
}

}  // namespace

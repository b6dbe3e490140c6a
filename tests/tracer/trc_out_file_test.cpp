#include "tracer/trc_out_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tests/support/device_node.h"
#include "tests/support/forked_child.h"
#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

using trc_test::read_file;
using trc_test::TempDir;
using trc_test::write_file;

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Writes "new\n" to the path through an output file; the open's errno, 0 when it worked.
int write_through(const std::string &path)
{
    trc_out_file out;
    if (trc_out_file_open(&out, path.c_str(), 0) != 0) {
        return errno;
    }
    fputs("new\n", out.file);
    return trc_out_file_commit(&out) == 0 ? 0 : -1;
}

// Names in the folder other than the ones a case made: a file left beside the output.
std::string leftovers(const TempDir &dir, const std::string &keep)
{
    std::string cmd =
        "ls -A '" + dir.path() + "' | grep -v -x -e '" + keep + "' > '" + dir.file(".names") + "'";
    if (system(cmd.c_str()) < 0) {
        return "?";
    }
    std::string names = read_file(dir.file(".names"));
    unlink(dir.file(".names").c_str());
    return names == ".names\n" ? "" : names;
}

// A regular file is written in place: its inode, owner and mode stay, and it loses its earlier
// content only when its first write is tried. A file the open made and nothing reached is
// removed when the output fails, and stays empty when it is whole.
TEST(TrcOutFile, ARegularFileIsWrittenInPlaceWhenItsWritingBegins)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    write_file(path, "earlier\n");
    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));

    const struct {
        const char *name;
        bool exists;
        bool writes;
        bool commits;
        const char *left; /* the file's content after, null when it is gone */
    } cases[] = {
        {"an earlier file, dropped unwritten", true, false, false, "earlier\n"},
        {"an earlier file, whole without a byte", true, false, true, ""},
        {"an earlier file, written", true, true, true, "new\n"},
        {"an earlier file, dropped after a write", true, true, false, "new\n"},
        {"a new file, dropped unwritten", false, false, false, nullptr},
        {"a new file, whole without a byte", false, false, true, ""},
        {"a new file, dropped after a write", false, true, false, "new\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out_path = c.exists ? path : dir.file("new.txt");
        if (c.exists) {
            write_file(path, "earlier\n");
        }
        trc_out_file out;
        ASSERT_EQ(0, trc_out_file_open(&out, out_path.c_str(), TRC_OUT_FILE_SYNCED));
        EXPECT_EQ(c.exists ? "earlier\n" : "", read_file(out_path));
        if (c.writes) {
            fputs("new\n", out.file);
            fflush(out.file);
        }
        if (c.commits) {
            EXPECT_EQ(0, trc_out_file_commit(&out));
        } else {
            trc_out_file_abort(&out);
        }
        struct stat after;
        ASSERT_EQ(c.left != nullptr, stat(out_path.c_str(), &after) == 0);
        if (c.left != nullptr) {
            EXPECT_EQ(c.left, read_file(out_path));
        }
        if (c.exists) {
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(65534u, after.st_uid);
            EXPECT_EQ(0100640u, after.st_mode);
        }
        unlink(dir.file("new.txt").c_str());
    }
    EXPECT_EQ("", leftovers(dir, "out.txt"));
}

// A link is followed by the kernel: the file it leads to is written in place, or made when
// there is none yet, and the link stays a link.
TEST(TrcOutFile, ALinkIsFollowedByTheKernel)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0700));
    write_file(dir.file("sub/real.txt"), "old\n");
    ASSERT_EQ(0, symlink("real.txt", dir.file("sub/mid.txt").c_str()));
    ASSERT_EQ(0, symlink("sub/mid.txt", dir.file("out.txt").c_str()));
    ASSERT_EQ(0, symlink("sub/none.txt", dir.file("dangling").c_str()));
    struct stat before;
    ASSERT_EQ(0, stat(dir.file("sub/real.txt").c_str(), &before));
    EXPECT_EQ(0, write_through(dir.file("out.txt")));
    EXPECT_EQ(0, write_through(dir.file("dangling")));
    EXPECT_EQ("new\n", read_file(dir.file("sub/real.txt")));
    EXPECT_EQ("new\n", read_file(dir.file("sub/none.txt")));
    struct stat after;
    ASSERT_EQ(0, stat(dir.file("sub/real.txt").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    for (const char *link : {"out.txt", "sub/mid.txt", "dangling"}) {
        EXPECT_TRUE(is_link(dir.file(link))) << link;
    }
    EXPECT_EQ("", leftovers(dir, "out.txt\ndangling\nsub"));
}

// A device, a pipe or a FIFO is written as it is; a FIFO's open waits for its reader, however
// late it comes.
TEST(TrcOutFile, DevicesAndFifosAreWrittenAsTheyAre)
{
    TempDir dir;
    // A null device of the test's own: the machine's is never handed to code that removes files.
    const std::string null = test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (null.empty()) {
        GTEST_SKIP() << "no device node can be made in " << dir.path();
    }
    EXPECT_EQ(0, write_through(null));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "a reader that comes later" : "a reader already there");
        test_support::ForkedChild reader([&](const test_support::Turns &turns) {
            // A test that waits on a FIFO has a time limit of its own.
            alarm(20);
            turns.await();
            if (late) {
                usleep(300000);
            }
            int fd = open(fifo.c_str(), O_RDONLY);
            turns.tell(fd >= 0 ? 'o' : 'x');
            std::string got;
            char buf[64];
            for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0;) {
                got.append(buf, size_t(n));
            }
            _exit(got == "new\n" ? 0 : 1);
        });
        ASSERT_TRUE(reader.started());
        reader.tell();
        alarm(30);  // an open that no reader ever meets fails the test instead of hanging it
        EXPECT_EQ(0, write_through(fifo));
        alarm(0);
        EXPECT_EQ('o', reader.await());
        EXPECT_EQ(0, reader.wait());
    }
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_NONBLOCK));  // a read of nothing written fails instead of waiting
    // Given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    EXPECT_EQ(0, write_through("/proc/self/fd/" + std::to_string(fds[1])));
    char buf[16] = {};
    EXPECT_EQ(4, read(fds[0], buf, sizeof(buf)));
    EXPECT_STREQ("new\n", buf);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ("", leftovers(dir, "fifo\nnull"));
}

// A path to one of the process's own descriptors open for writing (only, or also for reading)
// is written through it, after what the process's streams buffered, and the descriptor stays
// open. One open only for reading names its file, written in place.
TEST(TrcOutFile, AnOwnDescriptorIsWrittenWhereItStands)
{
    TempDir dir;
    const std::string path = dir.file("log");
    const struct {
        const char *name;
        const char *mode;
        bool commit;
        const char *expected;
    } cases[] = {
        {"appending", "a", true, "earlier\nbuffered\nnew\nlater\n"},
        {"reading and writing", "r+", true, "earlier\nbuffered\nnew\nlater\n"},
        {"appending, the output dropped", "a", false, "earlier\nbuffered\nnew\nlater\n"},
        {"reading only", "r", true, "new\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, "earlier\n");
        struct stat before;
        ASSERT_EQ(0, stat(path.c_str(), &before));
        FILE *own = fopen(path.c_str(), c.mode);
        ASSERT_NE(nullptr, own);
        // Given as a caller gives a program a descriptor at its start.
        out_file_note_start();
        const bool writes = strcmp(c.mode, "r") != 0;
        if (writes) {
            ASSERT_EQ(0, fseek(own, 0, SEEK_END));
            fputs("buffered\n", own);
        }
        trc_out_file out;
        ASSERT_EQ(0, trc_out_file_open(&out, ("/dev/fd/" + std::to_string(fileno(own))).c_str(), 0));
        fputs("new\n", out.file);
        if (c.commit) {
            EXPECT_EQ(0, trc_out_file_commit(&out));
        } else {
            trc_out_file_abort(&out);
        }
        if (writes) {
            EXPECT_LE(0, fputs("later\n", own));
            EXPECT_EQ(0, fflush(own));
        }
        fclose(own);
        EXPECT_EQ(c.expected, read_file(path));
        struct stat after;
        ASSERT_EQ(0, stat(path.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
    }
    EXPECT_EQ("", leftovers(dir, "log"));
}

TEST(TrcOutFile, PathsThatCannotBeWrittenAreRefused)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    write_file(dir.file("real.txt"), "old\n");
    ASSERT_EQ(0, symlink("real.txt", dir.file("link").c_str()));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENOENT},
        {dir.file("missing/out.txt"), ENOENT},
        {dir.file("folder"), EISDIR},
        {dir.file("link/out.txt"), ENOTDIR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error, write_through(c.path)) << c.path;
    }
    EXPECT_EQ("old\n", read_file(dir.file("real.txt")));
    EXPECT_TRUE(is_link(dir.file("link")));
    EXPECT_EQ("", leftovers(dir, "folder\nreal.txt\nlink"));
}

// A write that failed fails the commit with its own reason even when nothing is left to flush
// at its end; the file keeps what the write took.
TEST(TrcOutFile, AFailedWriteFailsTheCommitThoughTheLastFlushWorks)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    write_file(path, "old\n");
    trc_out_file out;
    ASSERT_EQ(0, trc_out_file_open(&out, path.c_str(), 0));
    setvbuf(out.file, nullptr, _IONBF, 0);
    ASSERT_EQ(5u, fwrite("head\n", 1, 5, out.file));
    struct rlimit before;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {5, before.rlim_max};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    size_t taken = fwrite("more\n", 1, 5, out.file);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(0u, taken);
    EXPECT_EQ(-1, trc_out_file_commit(&out));
    EXPECT_EQ(EFBIG, errno);
    EXPECT_EQ("head\n", read_file(path));
    EXPECT_EQ("", leftovers(dir, "out.txt"));
}

// After a failed write the parser's line names the print file it failed on; standard output has no
// name here, so its line stays as the parser told it, never "to , Reason". Both fail under a file
// size limit of 0, in a child of the test's, which takes standard output as the program does.
TEST(TrcOutFile, AFailedWriteNamesItsFileAndStandardOutputNone)
{
    TempDir dir;
    const std::string named = dir.file("named");
    test_support::ForkedChild child([&](const test_support::Turns &) {
        signal(SIGXFSZ, SIG_IGN);
        int fd = open(dir.file("standard").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        trc_out_file file;
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || trc_out_file_take_stdout() != 0 ||
            trc_out_file_open(&file, named.c_str(), 0) != 0) {
            _exit(2);
        }
        struct rlimit before;
        getrlimit(RLIMIT_FSIZE, &before);
        struct rlimit none = {0, before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
        std::string said;
        const trc_out_file *outputs[] = {trc_out_file_stdout(), &file};
        for (const trc_out_file *out : outputs) {
            FILE *stream = out == &file ? file.file : stdout;
            fputs("event\n", stream);
            fflush(stream);
            trc_set_last_error("Failed to write the parsed events, Reason: %s", strerror(EFBIG));
            trc_out_file_name_failed_write(out);
            said += std::string(trc_get_last_error()) + "\n";
        }
        setrlimit(RLIMIT_FSIZE, &before);
        write_file(dir.file("said"), said);
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(
        "Failed to write the parsed events, Reason: File too large\n"
        "Failed to write the parsed events to " +
            named + ", Reason: File too large\n",
        read_file(dir.file("said")));
}

}  // namespace

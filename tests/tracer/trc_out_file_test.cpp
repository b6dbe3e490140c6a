#include "tracer/trc_out_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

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
int write_through(const std::string &path, int flags = 0)
{
    trc_out_file out;
    if (trc_out_file_open(&out, path.c_str(), flags) != 0) {
        return errno;
    }
    fputs("new\n", out.file);
    return trc_out_file_commit(&out) == 0 ? 0 : -1;
}

// Names in the folder other than the ones a case made: a temporary file left behind.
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

// Where an output path leads: the file or device that gets the text, and what stays a link.
TEST(TrcOutFile, ALinkIsFollowedAndStaysALink)
{
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> make;
        const char *path;
        const char *written; /* the file that holds "new\n" */
        const char *links;   /* the names that are still links, '|' between them */
    };
    const Case cases[] = {
        {"nothing there", [](const TempDir &) {}, "out.txt", "out.txt", ""},
        {"a file", [](const TempDir &d) { write_file(d.file("out.txt"), "old\n"); }, "out.txt", "out.txt",
         ""},
        {"a link to a file",
         [](const TempDir &d) {
             write_file(d.file("real.txt"), "old\n");
             ASSERT_EQ(0, symlink("real.txt", d.file("out.txt").c_str()));
         },
         "out.txt", "real.txt", "out.txt"},
        {"a link to nothing yet",
         [](const TempDir &d) { ASSERT_EQ(0, symlink("real.txt", d.file("out.txt").c_str())); }, "out.txt",
         "real.txt", "out.txt"},
        {"a link to a link in another folder",
         [](const TempDir &d) {
             ASSERT_EQ(0, mkdir(d.file("sub").c_str(), 0700));
             write_file(d.file("sub/real.txt"), "old\n");
             ASSERT_EQ(0, symlink("real.txt", d.file("sub/mid.txt").c_str()));
             ASSERT_EQ(0, symlink("sub/mid.txt", d.file("out.txt").c_str()));
         },
         "out.txt", "sub/real.txt", "out.txt|sub/mid.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        ASSERT_EQ(0, write_through(dir.file(c.path)));
        EXPECT_EQ("new\n", read_file(dir.file(c.written)));
        std::string links = c.links;
        for (size_t at = 0; !links.empty() && at != std::string::npos;) {
            size_t bar = links.find('|', at);
            std::string name = links.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            EXPECT_TRUE(is_link(dir.file(name))) << name;
            at = bar == std::string::npos ? bar : bar + 1;
        }
        unlink(dir.file("sub/mid.txt").c_str());
        unlink(dir.file("sub/real.txt").c_str());
        rmdir(dir.file("sub").c_str());
        EXPECT_EQ("", leftovers(dir, std::string(c.path) + "\n" + c.written));
    }
}

// A device, a pipe or a FIFO with a reader is written in place, also through a link; a FIFO
// without a reader is refused at once instead of waiting for one.
TEST(TrcOutFile, DevicesAndFifosAreWrittenInPlace)
{
    TempDir dir;
    ASSERT_EQ(0, symlink("/dev/null", dir.file("null").c_str()));
    EXPECT_EQ(0, write_through(dir.file("null")));
    EXPECT_TRUE(is_link(dir.file("null")));
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(ENXIO, write_through(fifo));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(0, write_through(fifo));
    char buf[16] = {};
    EXPECT_EQ(4, read(reader, buf, sizeof(buf)));
    EXPECT_STREQ("new\n", buf);
    close(reader);

    // A pipe named by the system's link to a descriptor, as /dev/stdout names standard output.
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_NONBLOCK));  // a read of nothing written fails instead of waiting
    EXPECT_EQ(0, write_through("/proc/self/fd/" + std::to_string(fds[1])));
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(4, read(fds[0], buf, sizeof(buf)));
    EXPECT_STREQ("new\n", buf);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ("", leftovers(dir, "null\nfifo"));
}

// A path to one of the process's own descriptors open for writing is written through it, after
// what the process's streams buffered, and the descriptor stays open: the file it reaches is not
// replaced, whatever the output's kind. One open only for reading names its file, replaced whole.
TEST(TrcOutFile, AnOwnDescriptorIsWrittenWhereItStands)
{
    TempDir dir;
    const std::string path = dir.file("log");
    const struct {
        const char *name;
        int flags;
        bool commit;
    } cases[] = {
        {"listing", TRC_OUT_FILE_UNSYNCED, true},
        {"dump", TRC_OUT_FILE_BINARY, true},
        {"stream", TRC_OUT_FILE_STREAM, true},
        {"stream that failed", TRC_OUT_FILE_STREAM, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, "earlier\n");
        struct stat before;
        ASSERT_EQ(0, stat(path.c_str(), &before));
        FILE *own = fopen(path.c_str(), "a");
        ASSERT_NE(nullptr, own);
        fputs("buffered\n", own);
        trc_out_file out;
        ASSERT_EQ(0, trc_out_file_open(&out, ("/dev/fd/" + std::to_string(fileno(own))).c_str(), c.flags));
        fputs("new\n", out.file);
        if (c.commit) {
            EXPECT_EQ(0, trc_out_file_commit(&out));
        } else {
            trc_out_file_abort(&out);
        }
        EXPECT_LE(0, fputs("later\n", own));
        EXPECT_EQ(0, fflush(own));
        fclose(own);
        EXPECT_EQ("earlier\nbuffered\nnew\nlater\n", read_file(path));
        struct stat after;
        ASSERT_EQ(0, stat(path.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
    }

    write_file(path, "earlier\n");
    int reading = open(path.c_str(), O_RDONLY);
    ASSERT_LE(0, reading);
    EXPECT_EQ(0, write_through("/proc/self/fd/" + std::to_string(reading)));
    close(reading);
    EXPECT_EQ("new\n", read_file(path));
    EXPECT_EQ("", leftovers(dir, "log"));
}

TEST(TrcOutFile, PathsThatCannotBeWrittenAreRefused)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    write_file(dir.file("real.txt"), "old\n");
    ASSERT_EQ(0, symlink("real.txt", dir.file("link").c_str()));
    const struct {
        std::string path;
        int flags;
        int error;
    } cases[] = {
        {"", 0, ENOENT},
        {dir.file("missing/out.txt"), 0, ENOENT},
        {dir.file("folder"), 0, EISDIR},
        // The program's fixed names take nothing but a file of their own.
        {dir.file("link"), TRC_OUT_FILE_REGULAR_ONLY, ELOOP},
        {dir.file("fifo"), TRC_OUT_FILE_REGULAR_ONLY, EINVAL},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error, write_through(c.path, c.flags)) << c.path;
    }
    EXPECT_EQ("old\n", read_file(dir.file("real.txt")));
    EXPECT_TRUE(is_link(dir.file("link")));
    EXPECT_EQ(0, write_through(dir.file("fixed"), TRC_OUT_FILE_REGULAR_ONLY));
    EXPECT_EQ("", leftovers(dir, "folder\nfifo\nreal.txt\nlink\nfixed"));
}

// A write that failed fails the commit even when nothing is left to flush at its end: the
// earlier file stays and the temporary file goes.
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
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ("old\n", read_file(path));
    EXPECT_EQ("", leftovers(dir, "out.txt"));
}

}  // namespace

// Which file an output's name opens: the resolver of descriptor names against what open(2) itself
// reaches for each spelling, the caller's descriptors as the only ones a name may mean, a file the
// program holds open itself refused under any name, and an earlier file's open that makes nothing.
#include "device_access/out_file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "device_access/out_file.h"
#include "output_faults.h"

using namespace output_faults;

namespace
{

std::string fdName(int fd)
{
    return "/dev/fd/" + std::to_string(fd);
}

// The name relative to the working folder, through ".." up to the root.
std::string relativeFromHere(const std::string &absolute)
{
    char here[PATH_MAX];
    std::string up;
    if (getcwd(here, sizeof(here)) != nullptr) {
        for (const char *c = here; *c != '\0'; ++c) {
            up += *c == '/' && c[1] != '\0' ? "../" : "";
        }
        up += std::string(here) == "/" ? "" : "../";
    }
    return up + absolute.substr(1);
}

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};

FileId idOf(int fd)
{
    struct stat st = {};
    fstat(fd, &st);
    return {st.st_dev, st.st_ino};
}

// What open(2) reaches by the name (-1 with errno where it fails), without opening it for I/O.
int kernelOpen(const std::string &name, FileId *id)
{
    int fd = open(name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    *id = idOf(fd);
    close(fd);
    return 0;
}

// A stop that comes two seconds after its first look (a FIFO log's open looks every 20 ms): an open
// that waits for a reader ends with EINTR rather than for ever.
int g_stopLooks;
int stopSoon()
{
    return ++g_stopLooks > 100 ? 1 : 0;
}

class OutFileNames : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        ASSERT_EQ(0, mkdir(box.file("sub").c_str(), 0700));
        writeFile(box.file("a"), "a\n");
        writeFile(box.file("sub/x"), "x\n");
        a = open(box.file("a").c_str(), O_RDWR | O_CLOEXEC);
        sub = open(box.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(a, 0);
        ASSERT_GE(sub, 0);
        // Given as a caller gives a program its descriptors at its start.
        out_file_note_start();
    }
    void TearDown() override
    {
        close(a);
        close(sub);
    }

    Sandbox box;
    int a = -1;
    int sub = -1;
};

// The flags each output and each input is opened with: what the resolver says for them is held
// against open(2) with the same flags.
const struct {
    const char *name;
    int flags;
} kOpens[] = {
    {"an output", O_WRONLY | O_CREAT},
    {"a log that appends", O_WRONLY | O_CREAT | O_APPEND},
    {"an input", O_RDONLY},
};

// open(2) of the name with the flags (0600 for a file it makes): 0 with the file reached, or the
// errno of its failure.
int kernelOpenWith(const std::string &name, int flags, FileId *id)
{
    int fd = open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    *id = idOf(fd);
    close(fd);
    return 0;
}

// Every spelling of a descriptor's name, and names around them, resolved as open(2) resolves them
// with each output's and input's flags: the resolver names descriptor N exactly where the kernel
// reaches N's file through N's entry, leaves the kernel a name that reaches no descriptor, and fails
// with the kernel's error where the kernel fails. Links are spliced with the kernel's limit of 40,
// ".." is taken from the directory reached, a given descriptor crossed leads into its file; a name
// that ends in a slash is refused when the open may make a file (EISDIR, the name not looked up),
// and a name is as long as the kernel takes it.
TEST_F(OutFileNames, TheResolverReachesWhatTheKernelReaches)
{
    const std::string A = std::to_string(a);
    const std::string D = std::to_string(sub);
    const std::string pid = std::to_string(getpid());
    const std::string tid = std::to_string(gettid());
    ASSERT_EQ(0, symlink(fdName(a).c_str(), box.file("toA").c_str()));
    ASSERT_EQ(0, symlink("/proc/self/fd", box.file("fds").c_str()));
    ASSERT_EQ(0, symlink("..", box.file("sub/up").c_str()));
    ASSERT_EQ(0, symlink("nothing", box.file("dangling").c_str()));
    ASSERT_EQ(0, symlink("nothing/", box.file("toSlashed").c_str()));
    ASSERT_EQ(0, symlink("loop", box.file("loop").c_str()));
    // c0 -> c1 -> ... -> c40 -> a: from c1, 40 links; from c0, 41.
    ASSERT_EQ(0, symlink("a", box.file("c40").c_str()));
    for (int i = 39; i >= 0; --i) {
        const std::string next = "c" + std::to_string(i + 1);
        ASSERT_EQ(0, symlink(next.c_str(), box.file("c" + std::to_string(i)).c_str()));
    }
    // The longest name the kernel takes (PATH_MAX with its terminating zero), and one byte more.
    const std::string longest = "/dev/fd/" + std::string(PATH_MAX - 1 - 8 - A.size(), '/') + A;
    const std::string longestSlashed = "/dev/fd/" + std::string(PATH_MAX - 2 - 8 - A.size(), '/') + A + "/";
    enum Expect { DESCRIPTOR, PATH, FAILS };
    struct Verdict {
        Expect expect;
        int value;  // the descriptor; for a path the errno of open(2), 0 where it opens; the errno
    };
    const Verdict reachesA = {DESCRIPTOR, a};
    const Verdict opens = {PATH, 0};
    const Verdict absent = {PATH, ENOENT};
    const Verdict notDir = {FAILS, ENOTDIR};
    const Verdict missing = {FAILS, ENOENT};
    const Verdict slashed = {FAILS, EISDIR};
    const struct {
        std::string name;
        Verdict create;      // for the opens that may make a file
        Verdict read;        // for an input's
        std::string target;  // the file a name of no descriptor opens, "" where there is none yet
    } cases[] = {
        {"/dev/fd/" + A, reachesA, reachesA, ""},
        {"/dev/fd//" + A, reachesA, reachesA, ""},
        {"//dev/fd/" + A, reachesA, reachesA, ""},
        {"/dev/./fd/" + A, reachesA, reachesA, ""},
        {"/dev/fd/./" + A, reachesA, reachesA, ""},
        {"/dev/../dev/fd/" + A, reachesA, reachesA, ""},
        {"/proc/self/fd/" + A, reachesA, reachesA, ""},
        {"/proc/self/fd//" + A, reachesA, reachesA, ""},
        {"/proc/self/../self/fd/" + A, reachesA, reachesA, ""},
        {"/proc/thread-self/fd/" + A, reachesA, reachesA, ""},
        {"/proc/" + pid + "/fd/" + A, reachesA, reachesA, ""},
        {"/proc/" + pid + "/task/" + tid + "/fd/" + A, reachesA, reachesA, ""},
        {"/proc/self/task/" + tid + "/fd/" + A, reachesA, reachesA, ""},
        {"/proc/self/root/dev/fd/" + A, reachesA, reachesA, ""},
        {"/proc/self/cwd/" + relativeFromHere("/dev/fd/" + A), reachesA, reachesA, ""},
        {relativeFromHere("/proc/self/fd/" + A), reachesA, reachesA, ""},
        {box.file("toA"), reachesA, reachesA, ""},
        {box.file("fds/") + A, reachesA, reachesA, ""},
        {box.file("sub/up/toA"), reachesA, reachesA, ""},
        {box.file("fds/") + D + "/up/toA", reachesA, reachesA, ""},
        {longest, reachesA, reachesA, ""},
        {"/dev/stdin", {DESCRIPTOR, 0}, {DESCRIPTOR, 0}, ""},
        {"/dev/stdout", {DESCRIPTOR, 1}, {DESCRIPTOR, 1}, ""},
        {"/dev/stderr", {DESCRIPTOR, 2}, {DESCRIPTOR, 2}, ""},
        {box.file("a"), opens, opens, box.file("a")},
        {box.file("new"), opens, absent, ""},
        {box.file("dangling"), opens, absent, ""},
        {box.file("c1"), opens, opens, box.file("a")},
        {"/dev/fd/" + D + "/x", opens, opens, box.file("sub/x")},
        {"/dev/fd/" + D + "/../a", opens, opens, box.file("a")},
        {box.file("sub"), {PATH, EISDIR}, opens, box.file("sub")},
        {box.file("sub/."), {PATH, EISDIR}, opens, box.file("sub")},
        {box.file("sub/./"), {PATH, EISDIR}, opens, box.file("sub")},
        {box.file("sub/"), slashed, opens, box.file("sub")},
        {"/dev/fd/" + D + "/", slashed, opens, box.file("sub")},
        {box.file("missing/"), slashed, missing, ""},
        {box.file("missing//"), slashed, missing, ""},
        {box.file("dangling/"), slashed, missing, ""},
        {box.file("toSlashed"), slashed, missing, ""},
        {box.file("a/"), slashed, {PATH, ENOTDIR}, ""},
        {"/dev/fd/" + A + "/", slashed, {PATH, ENOTDIR}, ""},
        {"/dev/fd/99999/", slashed, missing, ""},
        {"/dev/fd/0" + A, missing, missing, ""},
        {"/proc/self/fd/+" + A, missing, missing, ""},
        {"/proc/self/fd/4294967296" + A, missing, missing, ""},
        {"/proc/self/fd/99999", missing, missing, ""},
        {box.file("none/x"), missing, missing, ""},
        {box.file("a/x"), notDir, notDir, ""},
        {box.file("a/."), notDir, notDir, ""},
        {box.file("c0"), {FAILS, ELOOP}, {FAILS, ELOOP}, ""},
        {box.file("loop"), {FAILS, ELOOP}, {FAILS, ELOOP}, ""},
        {longestSlashed, slashed, {PATH, ENOTDIR}, ""},
        {"/" + longest, {FAILS, ENAMETOOLONG}, {FAILS, ENAMETOOLONG}, ""},
    };
    const std::set<std::string> made = namesIn(box.dir);
    for (const auto &o : kOpens) {
        SCOPED_TRACE(o.name);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const Verdict &v = (o.flags & O_CREAT) != 0 ? c.create : c.read;
            int named = -2;
            errno = 0;
            int end = out_file_name_resolve(c.name.c_str(), o.flags, &named);
            int error = errno;
            FileId reached;
            if (v.expect == DESCRIPTOR) {
                EXPECT_EQ(OUT_FILE_NAME_DESCRIPTOR, end) << strerror(error);
                EXPECT_EQ(v.value, named);
                // Reached through the descriptor's entry, as the kernel opens it for any flags.
                ASSERT_EQ(0, kernelOpen(c.name, &reached));
                EXPECT_TRUE(reached == idOf(v.value));
                continue;
            }
            int kernel = kernelOpenWith(c.name, o.flags, &reached);
            // What the open made (a new file, the file a dangling link names) goes again.
            for (const std::string &name : namesIn(box.dir)) {
                if (made.count(name) == 0) {
                    unlink(box.file(name).c_str());
                }
            }
            if (v.expect == PATH) {
                EXPECT_EQ(OUT_FILE_NAME_PATH, end) << strerror(error);
                EXPECT_EQ(v.value, kernel) << strerror(kernel);
                FileId file;
                if (kernel == 0 && !c.target.empty()) {
                    ASSERT_EQ(0, kernelOpen(c.target, &file));
                    EXPECT_TRUE(reached == file);
                }
            } else {
                EXPECT_EQ(-1, end);
                EXPECT_EQ(v.value, error) << strerror(error);
                EXPECT_EQ(v.value, kernel) << strerror(kernel);
            }
        }
    }
    EXPECT_EQ(made, namesIn(box.dir));
}

// Only a descriptor the program was started with is one a name means: one it opened itself, under
// every spelling, fails as a closed one's name does (ENOENT), and so does a name that crosses it
// (/dev/fd/N/x, or /dev/fd/N/ for an input; an output's open refuses that name before it looks at
// N, EISDIR); one given for writing is written through a copy, one given only for reading is
// opened by its path.
TEST_F(OutFileNames, OnlyAGivenDescriptorIsOneANameMeans)
{
    int later = open(box.file("a").c_str(), O_RDWR | O_CLOEXEC);
    int laterDir = open(box.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(later, 0);
    ASSERT_GE(laterDir, 0);
    ASSERT_EQ(0, symlink(fdName(later).c_str(), box.file("toLater").c_str()));
    const std::string L = std::to_string(later);
    for (const std::string &name :
         {"/dev/fd/" + L, "/dev/fd//" + L, "/dev/./fd/" + L, "/proc/thread-self/fd/" + L,
          "/proc/" + std::to_string(getpid()) + "/fd/" + L, box.file("toLater"),
          "/dev/fd/" + std::to_string(laterDir) + "/x",
          "/proc/self/fd/" + std::to_string(laterDir) + "/../a"}) {
        SCOPED_TRACE(name);
        int copy = -1;
        errno = 0;
        EXPECT_EQ(-1, out_file_given_descriptor(name.c_str(), &copy));
        EXPECT_EQ(ENOENT, errno);
        out_file out;
        EXPECT_EQ(-1, out_file_open(&out, name.c_str(), nullptr));
        EXPECT_EQ(ENOENT, errno);
        errno = 0;
        EXPECT_EQ(-1, out_file_open_input(name.c_str(), O_RDONLY, nullptr));
        EXPECT_EQ(ENOENT, errno);
    }
    const std::string slashed = "/dev/fd/" + L + "/";
    out_file out;
    EXPECT_EQ(-1, out_file_open(&out, slashed.c_str(), nullptr));
    EXPECT_EQ(EISDIR, errno);
    EXPECT_EQ(-1, out_file_open_input(slashed.c_str(), O_RDONLY, nullptr));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ("a\n", readFile(box.file("a")));
    EXPECT_EQ("x\n", readFile(box.file("sub/x")));

    // The opposites: the given ones.
    int copy = -1;
    ASSERT_EQ(0, out_file_given_descriptor(("/dev/fd//" + std::to_string(a)).c_str(), &copy));
    EXPECT_TRUE(idOf(copy) == idOf(a));
    close(copy);
    EXPECT_EQ(1, out_file_given_descriptor(("/dev/fd/" + std::to_string(sub) + "/x").c_str(), &copy));
    ASSERT_EQ(0,
              out_file_open(&out, ("/proc/thread-self/fd/" + std::to_string(sub) + "/x").c_str(), nullptr));
    size_t done = 0;
    EXPECT_EQ(0, out_file_write(&out, "new\n", 4, &done));
    EXPECT_EQ(0, out_file_close(&out, false));
    EXPECT_EQ("new\n", readFile(box.file("sub/x")));
    close(later);
    close(laterDir);
}

// An input named by a descriptor the program was started with open for reading is read through a
// copy of it, from where it stands and with its flags as the caller left them; one given only for
// writing names its file, opened anew; a descriptor opened later is no input's (ENOENT, stat(2)
// too); any other name is the kernel's to open.
TEST_F(OutFileNames, AnInputReadsAGivenDescriptorOnly)
{
    writeFile(box.file("in"), "abcdef");
    int reading = open(box.file("in").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writing = open(box.file("in").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    ASSERT_GE(writing, 0);
    char first[2];
    ASSERT_EQ(2, read(reading, first, sizeof(first)));
    out_file_note_start();
    int later = open(box.file("in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(later, 0);
    const int readingFlags = fcntl(reading, F_GETFL);

    // Read through: what follows the caller's offset, which moves with it.
    bool given = false;
    int fd = out_file_open_input(fdName(reading).c_str(), O_RDONLY | O_CLOEXEC, &given);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(given);
    EXPECT_TRUE(idOf(fd) == idOf(reading));
    char rest[16];
    EXPECT_EQ(4, read(fd, rest, sizeof(rest)));
    EXPECT_EQ("cdef", std::string(rest, 4));
    EXPECT_EQ(6, lseek(reading, 0, SEEK_CUR));
    EXPECT_EQ(readingFlags, fcntl(reading, F_GETFL));
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);

    // Opened anew: a given descriptor for writing only, and a plain name.
    for (const std::string &name : {fdName(writing), box.file("in")}) {
        SCOPED_TRACE(name);
        given = true;
        fd = out_file_open_input(name.c_str(), O_RDONLY | O_CLOEXEC, &given);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(given);
        EXPECT_EQ(6, read(fd, rest, sizeof(rest)));
        close(fd);
    }

    struct stat st;
    errno = 0;
    EXPECT_EQ(-1, out_file_open_input(fdName(later).c_str(), O_RDONLY, &given));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(-1, out_file_stat_input(fdName(later).c_str(), &st));
    EXPECT_EQ(ENOENT, errno);
    FILE *file = out_file_fopen_input(fdName(later).c_str());
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(ENOENT, errno);
    ASSERT_EQ(0, out_file_stat_input(fdName(reading).c_str(), &st));
    EXPECT_EQ(6, st.st_size);
    file = out_file_fopen_input(fdName(writing).c_str());
    ASSERT_NE(nullptr, file);
    EXPECT_EQ('a', fgetc(file));
    fclose(file);
    close(reading);
    close(writing);
    close(later);
}

// An input named by a pipe or FIFO the program was started with only for writing is refused at once
// (EBADF), where the kernel's open of its name would reach the other end, which only the program
// could write; the name still stats as the file it is. The opposites: a pipe's read end and a socket
// given are read through, and a regular file given only for writing is opened by its name.
TEST_F(OutFileNames, AnInputGivenOnlyForWritingToAPipeIsRefused)
{
    int pipeEnds[2];
    int sockets[2];
    ASSERT_EQ(0, pipe2(pipeEnds, O_CLOEXEC));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets));
    ASSERT_EQ(0, mkfifo(box.file("fifo").c_str(), 0600));
    // A reader of the FIFO's own, so that its write-only open does not wait.
    int fifoBoth = open(box.file("fifo").c_str(), O_RDWR | O_CLOEXEC);
    int fifoWriting = open(box.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    writeFile(box.file("in"), "in\n");
    int fileWriting = open(box.file("in").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fifoBoth, 0);
    ASSERT_GE(fifoWriting, 0);
    ASSERT_GE(fileWriting, 0);
    ASSERT_EQ(1, write(pipeEnds[1], "p", 1));
    ASSERT_EQ(1, write(sockets[1], "s", 1));
    out_file_note_start();
    const struct {
        const char *name;
        int fd;
        int error;   // of the open; 0 where it opens
        bool given;  // read through the descriptor
        char first;  // what it reads first
    } cases[] = {
        {"a pipe's write end", pipeEnds[1], EBADF, false, 0},
        {"a FIFO only for writing", fifoWriting, EBADF, false, 0},
        {"a pipe's read end", pipeEnds[0], 0, true, 'p'},
        {"a socket", sockets[0], 0, true, 's'},
        {"a file only for writing", fileWriting, 0, false, 'i'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool given = !c.given;
        errno = 0;
        int fd = out_file_open_input(fdName(c.fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, &given);
        EXPECT_EQ(c.error, fd >= 0 ? 0 : errno);
        struct stat st;
        EXPECT_EQ(0, out_file_stat_input(fdName(c.fd).c_str(), &st));
        if (fd >= 0) {
            EXPECT_EQ(c.given, given);
            // What it reads is there: a read never waits here for what only the test could write.
            struct pollfd p = {fd, POLLIN, 0};
            EXPECT_EQ(1, poll(&p, 1, 0));
            char first = 0;
            EXPECT_EQ(1, p.revents != 0 ? read(fd, &first, 1) : 0);
            EXPECT_EQ(c.first, first);
            close(fd);
        }
    }
    for (int fd : {pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], fifoBoth, fifoWriting, fileWriting}) {
        close(fd);
    }
}

// A file noted as one of the run's inputs, reached by any name (its own, a hard link, a symlink, a
// descriptor given for writing), is no log: its open is refused with the program's own reason before
// anything is cut, and the input keeps every byte. A FIFO noted is refused too, at once where it has
// no reader: its open would wait for one, the run itself. The opposites: another
// file is cut and used, a device is never an input that a log could change, and once the inputs are
// forgotten (a new start) the file is a log again.
TEST_F(OutFileNames, ALogIsNoFileTheRunReads)
{
    writeFile(box.file("in"), "input\n");
    writeFile(box.file("other"), "other\n");
    ASSERT_EQ(0, link(box.file("in").c_str(), box.file("hard").c_str()));
    ASSERT_EQ(0, symlink("in", box.file("soft").c_str()));
    ASSERT_EQ(0, mkfifo(box.file("fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink("fifo", box.file("fifolink").c_str()));
    int appending = open(box.file("in").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appending, 0);
    out_file_note_start();
    out_file_note_input(box.file("soft").c_str());
    out_file_note_input(box.file("fifo").c_str());
    out_file_note_input("/dev/null");
    out_file_note_input(box.file("missing").c_str());
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC;
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {box.file("in"), OUT_FILE_EINPUT},
        {box.file("hard"), OUT_FILE_EINPUT},
        {box.file("soft"), OUT_FILE_EINPUT},
        {fdName(appending), OUT_FILE_EINPUT},
        {box.file("fifolink"), OUT_FILE_EINPUT},
        {box.file("other"), 0},
        {box.file("missing"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        g_stopLooks = 0;
        int fd = out_file_open_waiting(c.name.c_str(), flags, stopSoon);
        EXPECT_EQ(c.error, fd >= 0 ? 0 : errno);
        EXPECT_EQ(0, g_stopLooks);
        if (fd >= 0) {
            EXPECT_EQ(3, write(fd, "log", 3));
            close(fd);
            EXPECT_EQ("log", readFile(c.name));
        }
        EXPECT_EQ("input\n", readFile(box.file("in")));
    }
    // The FIFO and the device as a log opens them (a reader of the FIFO's own, so nothing waits).
    int fifo = open(box.file("fifo").c_str(), O_RDWR | O_CLOEXEC);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_GE(null, 0);
    errno = 0;
    EXPECT_EQ(-1, out_file_check_not_input(fifo));
    EXPECT_EQ(OUT_FILE_EINPUT, errno);
    EXPECT_EQ(0, out_file_check_not_input(null));
    EXPECT_STREQ("The file is an input the program reads", out_file_reason(OUT_FILE_EINPUT));
    out_file_note_start();
    EXPECT_EQ(0, out_file_check_not_input(fifo));
    int fd = out_file_open_waiting(box.file("hard").c_str(), flags, nullptr);
    EXPECT_GE(fd, 0);
    EXPECT_EQ("", readFile(box.file("in")));
    for (int open : {fd, fifo, null, appending}) {
        close(open);
    }
}

// Another file system's file with the input's inode number is no input: a file is its device and its
// inode. Two fresh tmpfs mounts (in the test's own mount namespace) number their files alike; the
// log is looked for among the second's first files. The opposite: the input itself is refused.
TEST_F(OutFileNames, ALogWithAnInputsInodeNumberElsewhereIsALog)
{
    const std::string other = box.file("other");
    ASSERT_EQ(0, mkdir(other.c_str(), 0700));
    if (!box.mountTmpfs({{"in", "input\n"}}, -1, false)) {
        GTEST_SKIP() << "a tmpfs mount is not allowed here";
    }
    struct Mount {
        std::string dir;
        bool mounted;
        ~Mount()
        {
            if (mounted) {
                umount2(dir.c_str(), MNT_DETACH);
            }
        }
    } second = {other, mount("tmpfs", other.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0};
    ASSERT_TRUE(second.mounted) << strerror(errno);
    struct stat in = {};
    ASSERT_EQ(0, stat((box.out + "/in").c_str(), &in));
    std::string log;
    for (int i = 0; i < 16 && log.empty(); ++i) {
        const std::string name = other + "/log" + std::to_string(i);
        writeFile(name, "earlier\n");
        struct stat st = {};
        log = stat(name.c_str(), &st) == 0 && st.st_ino == in.st_ino ? name : "";
    }
    if (log.empty()) {
        GTEST_SKIP() << "no file of the second tmpfs has the first's inode number " << in.st_ino;
    }
    out_file_note_start();
    out_file_note_input((box.out + "/in").c_str());
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC;
    int fd = out_file_open_waiting(log.c_str(), flags, nullptr);
    EXPECT_GE(fd, 0) << out_file_reason(errno);
    EXPECT_EQ(0, fd >= 0 ? out_file_check_not_input(fd) : -1);
    EXPECT_EQ(0, out_file_check_name_not_input(log.c_str()));
    if (fd >= 0) {
        EXPECT_EQ(3, write(fd, "log", 3));
        close(fd);
    }
    EXPECT_EQ("log", readFile(log));
    errno = 0;
    EXPECT_EQ(-1, out_file_open_waiting((box.out + "/in").c_str(), flags, nullptr));
    EXPECT_EQ(OUT_FILE_EINPUT, errno);
    EXPECT_EQ("input\n", readFile(box.out + "/in"));
    out_file_note_start();
}

// A regular file the program holds open itself, not given by its caller, is refused under any name
// (its own, a hard link, a symlink) with the program's own reason, and is left as it was; another
// file of the same folder is written, and so is a file the caller gave a descriptor of although the
// program holds it open too.
TEST_F(OutFileNames, AFileTheProgramHoldsIsRefused)
{
    writeFile(box.file("held"), "held\n");
    int held = open(box.file("held").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    int alsoGiven = open(box.file("a").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(alsoGiven, 0);
    ASSERT_EQ(0, link(box.file("held").c_str(), box.file("hard").c_str()));
    ASSERT_EQ(0, symlink("held", box.file("soft").c_str()));
    const struct {
        const char *name;
        int error;
    } cases[] = {
        {"held", OUT_FILE_EHELD}, {"hard", OUT_FILE_EHELD}, {"soft", OUT_FILE_EHELD}, {"other", 0}, {"a", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        out_file out;
        errno = 0;
        int opened = out_file_open(&out, box.file(c.name).c_str(), nullptr);
        EXPECT_EQ(c.error, opened == 0 ? 0 : errno);
        if (opened == 0) {
            size_t done = 0;
            EXPECT_EQ(0, out_file_write(&out, "new\n", 4, &done));
            EXPECT_EQ(0, out_file_close(&out, false));
            EXPECT_EQ("new\n", readFile(box.file(c.name)));
        }
        EXPECT_EQ("held\n", readFile(box.file("held")));
    }
    EXPECT_STREQ("The file is one the program holds open itself", out_file_reason(OUT_FILE_EHELD));
    EXPECT_STREQ(strerror(ENOENT), out_file_reason(ENOENT));
    close(held);
    close(alsoGiven);
}

// The thread's state letter in /proc: 'S' while it sleeps.
char stateOf(pid_t thread)
{
    std::string stat = readFile("/proc/self/task/" + std::to_string(thread) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// An earlier file's open makes no file: a FIFO without a reader that goes away while the open waits
// for one is made anew by the exclusive create, known as this open's, so dropping the output
// removes it; an open that made it unknown would leave it behind.
TEST_F(OutFileNames, TheOpenOfAnEarlierFileMakesNone)
{
    const std::string path = box.file("fifo");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    out_file out;
    std::atomic<pid_t> thread{0};
    int opened = -2;
    std::thread opener([&] {
        thread = gettid();
        opened = out_file_open(&out, path.c_str(), nullptr);
    });
    while (thread == 0) {
        usleep(1000);
    }
    for (int i = 0; i < 10000 && stateOf(thread) != 'S'; ++i) {
        usleep(1000);
    }
    ASSERT_EQ(0, unlink(path.c_str()));
    opener.join();
    ASSERT_EQ(0, opened);
    EXPECT_TRUE(out.created);
    out_file_drop(&out);
    struct stat st;
    EXPECT_NE(0, lstat(path.c_str(), &st));
}

}  // namespace

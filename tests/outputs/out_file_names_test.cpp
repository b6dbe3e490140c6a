// Which file an output's name opens: the resolver of descriptor names against what open(2) itself
// reaches for each spelling, the caller's descriptors as the only ones a name may mean, a file the
// program holds open itself refused under any name, and an earlier file's open that makes nothing.
#include "device_access/out_file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Every spelling of a descriptor's name, and names around them, resolved as open(2) resolves them:
// the resolver names descriptor N exactly where the kernel reaches N's file through N's entry, and
// fails with the kernel's error where the kernel fails. Links are spliced with the kernel's limit
// of 40, ".." is taken from the directory reached, a given descriptor crossed leads into its file.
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
    ASSERT_EQ(0, symlink("loop", box.file("loop").c_str()));
    // c0 -> c1 -> ... -> c40 -> a: from c1, 40 links; from c0, 41.
    ASSERT_EQ(0, symlink("a", box.file("c40").c_str()));
    for (int i = 39; i >= 0; --i) {
        const std::string next = "c" + std::to_string(i + 1);
        ASSERT_EQ(0, symlink(next.c_str(), box.file("c" + std::to_string(i)).c_str()));
    }
    enum Expect { DESCRIPTOR, PATH, FAILS };
    const struct {
        std::string name;
        Expect expect;
        int fd;              // the descriptor, or the errno of a failure
        std::string target;  // the file a name of no descriptor leads to, "" where there is none yet
    } cases[] = {
        {"/dev/fd/" + A, DESCRIPTOR, a, ""},
        {"/dev/fd//" + A, DESCRIPTOR, a, ""},
        {"//dev/fd/" + A, DESCRIPTOR, a, ""},
        {"/dev/./fd/" + A, DESCRIPTOR, a, ""},
        {"/dev/fd/./" + A, DESCRIPTOR, a, ""},
        {"/dev/../dev/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/self/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/self/fd//" + A, DESCRIPTOR, a, ""},
        {"/proc/self/../self/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/thread-self/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/" + pid + "/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/" + pid + "/task/" + tid + "/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/self/task/" + tid + "/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/self/root/dev/fd/" + A, DESCRIPTOR, a, ""},
        {"/proc/self/cwd/" + relativeFromHere("/dev/fd/" + A), DESCRIPTOR, a, ""},
        {relativeFromHere("/proc/self/fd/" + A), DESCRIPTOR, a, ""},
        {box.file("toA"), DESCRIPTOR, a, ""},
        {box.file("fds/") + A, DESCRIPTOR, a, ""},
        {box.file("sub/up/toA"), DESCRIPTOR, a, ""},
        {"/dev/stdin", DESCRIPTOR, 0, ""},
        {"/dev/stdout", DESCRIPTOR, 1, ""},
        {"/dev/stderr", DESCRIPTOR, 2, ""},
        {box.file("a"), PATH, 0, box.file("a")},
        {box.file("new"), PATH, 0, ""},
        {box.file("dangling"), PATH, 0, ""},
        {box.file("c1"), PATH, 0, box.file("a")},
        {"/dev/fd/" + D + "/x", PATH, 0, box.file("sub/x")},
        {"/dev/fd/" + D + "/../a", PATH, 0, box.file("a")},
        {box.file("fds/") + D + "/up/toA", DESCRIPTOR, a, ""},
        {"/dev/fd/0" + A, FAILS, ENOENT, ""},
        {"/proc/self/fd/+" + A, FAILS, ENOENT, ""},
        {"/proc/self/fd/4294967296" + A, FAILS, ENOENT, ""},
        {"/proc/self/fd/99999", FAILS, ENOENT, ""},
        {box.file("none/x"), FAILS, ENOENT, ""},
        {box.file("a/x"), FAILS, ENOTDIR, ""},
        {box.file("c0"), FAILS, ELOOP, ""},
        {box.file("loop"), FAILS, ELOOP, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int named = -2;
        errno = 0;
        int end = out_file_name_resolve(c.name.c_str(), &named);
        int error = errno;
        FileId reached;
        int opened = kernelOpen(c.name, &reached);
        int kernelError = errno;
        switch (c.expect) {
            case DESCRIPTOR:
                EXPECT_EQ(OUT_FILE_NAME_DESCRIPTOR, end);
                EXPECT_EQ(c.fd, named);
                ASSERT_EQ(0, opened);
                EXPECT_TRUE(reached == idOf(c.fd));
                break;
            case PATH:
                EXPECT_EQ(OUT_FILE_NAME_PATH, end) << strerror(error);
                if (c.target.empty()) {
                    EXPECT_EQ(-1, opened);
                    EXPECT_EQ(ENOENT, kernelError);
                } else {
                    FileId file;
                    ASSERT_EQ(0, kernelOpen(c.target, &file));
                    ASSERT_EQ(0, opened);
                    EXPECT_TRUE(reached == file);
                }
                break;
            case FAILS:
                EXPECT_EQ(-1, end);
                EXPECT_EQ(c.fd, error);
                EXPECT_EQ(-1, opened);
                EXPECT_EQ(c.fd, kernelError);
                break;
        }
    }
}

// Only a descriptor the program was started with is one a name means: one it opened itself, under
// every spelling, fails as a closed one's name does (ENOENT), and so does a name that crosses it
// (/dev/fd/N/x); one given for writing is written through a copy, one given only for reading is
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
          "/proc/" + std::to_string(getpid()) + "/fd/" + L, box.file("toLater"), "/dev/fd/" + L + "/",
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
    }
    EXPECT_EQ("a\n", readFile(box.file("a")));
    EXPECT_EQ("x\n", readFile(box.file("sub/x")));

    // The opposites: the given ones.
    int copy = -1;
    ASSERT_EQ(0, out_file_given_descriptor(("/dev/fd//" + std::to_string(a)).c_str(), &copy));
    EXPECT_TRUE(idOf(copy) == idOf(a));
    close(copy);
    EXPECT_EQ(1, out_file_given_descriptor(("/dev/fd/" + std::to_string(sub) + "/x").c_str(), &copy));
    out_file out;
    ASSERT_EQ(0,
              out_file_open(&out, ("/proc/thread-self/fd/" + std::to_string(sub) + "/x").c_str(), nullptr));
    size_t done = 0;
    EXPECT_EQ(0, out_file_write(&out, "new\n", 4, &done));
    EXPECT_EQ(0, out_file_close(&out, false));
    EXPECT_EQ("new\n", readFile(box.file("sub/x")));
    close(later);
    close(laterDir);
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

// The descriptors an output's checks need where /proc cannot list them: found from 0 up to a run
// of free numbers past the ones the program was started with, never by a probe of every number
// below the limit. An executable of its own, as it counts this process's fcntl(2) probes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "device_access/out_file.h"
#include "device_access/out_file_names.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace
{

bool g_counting;
long g_probes;

}  // namespace

// Every fcntl(2) of this process comes here; the F_GETFD ones are counted while g_counting.
extern "C" int fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    long arg = va_arg(args, long);
    va_end(args);
    if (g_counting && cmd == F_GETFD) {
        ++g_probes;
    }
    return int(syscall(SYS_fcntl, fd, cmd, arg));
}

namespace
{

// The probes one call makes.
template <typename Call>
long probesOf(Call call)
{
    g_probes = 0;
    g_counting = true;
    call();
    g_counting = false;
    return g_probes;
}

// Without /proc, the descriptors the program was started with are noted and a file it holds open
// itself is still refused as an output (also past a few closed numbers), while the caller's file
// and any other are written; no step probes more than the descriptors open and a run of 64 free
// numbers, though the limit allows thousands.
TEST(OutFileWithoutProc, DescriptorsAreFoundWithoutProbingEveryNumber)
{
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    const struct rlimit before = limit;
    limit.rlim_cur = limit.rlim_max < 20000 ? limit.rlim_max : 20000;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    test_support::TempDir dir;
    const std::string given = dir.file("given");
    const std::string held = dir.file("held");
    test_support::write_file(given, "given\n");
    test_support::write_file(held, "held\n");
    const char *folder = out_file_test_descriptor_folder;
    const std::string noProc = dir.file("no-proc");
    out_file_test_descriptor_folder = noProc.c_str();

    int caller = open(given.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(caller, 0);
    // The walk's end: 64 numbers past the highest open one (or the program's own, later); the
    // standard descriptors are looked at once more.
    int highest = 0;
    for (const std::string &name : test_support::names_in("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(name));
    }
    EXPECT_LE(probesOf([] { out_file_note_start(); }), highest + 1 + 64 + 3);
    // The program's own, past free numbers: the caller's was the lowest free one.
    int opened = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    int own = fcntl(opened, F_DUPFD_CLOEXEC, caller + 20);
    ASSERT_GE(own, caller + 20);
    close(opened);
    const struct {
        std::string path;
        int error;
    } cases[] = {{held, OUT_FILE_EHELD}, {given, 0}, {dir.file("other"), 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        int out = open(c.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        int result = 0;
        errno = 0;
        EXPECT_LE(probesOf([&] { result = out_file_check_not_held(out); }), std::max(highest, own) + 1 + 64);
        EXPECT_EQ(c.error, result == 0 ? 0 : errno);
        close(out);
    }
    close(own);
    close(caller);
    out_file_test_descriptor_folder = folder;
    out_file_note_start();
    setrlimit(RLIMIT_NOFILE, &before);
}

// Without /proc, descriptors given far apart (ten numbers apart, twelve of them past those open: 10,
// 20, ... 120 in a program started with only 0 to 2) are all the caller's: the run of free numbers is
// counted anew after each open one, so the tenth is read through its descriptor, and so are the
// first and the last. The opposite: a number between them that is closed names none.
TEST(OutFileWithoutProc, DescriptorsGivenFarApartAreAllFound)
{
    test_support::TempDir dir;
    const std::string given = dir.file("given");
    test_support::write_file(given, "given\n");
    const char *folder = out_file_test_descriptor_folder;
    const std::string noProc = dir.file("no-proc");
    // The spread starts just past the descriptors open below this process's first gap of 64
    // free numbers: any beyond it are not seen, as the walk says.
    std::vector<int> opened;
    for (const std::string &name : test_support::names_in("/proc/self/fd")) {
        opened.push_back(std::stoi(name));
    }
    std::sort(opened.begin(), opened.end());
    int highest = -1;
    for (size_t i = 0; i < opened.size() && opened[i] - highest <= 64; ++i) {
        highest = opened[i];
    }
    out_file_test_descriptor_folder = noProc.c_str();
    int file = open(given.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const int base = (highest + 1) / 10 * 10 + 10;
    std::vector<int> spread;
    for (int fd = base; fd < base + 120; fd += 10) {
        ASSERT_EQ(-1, fcntl(fd, F_GETFD)) << fd << " is taken";
        ASSERT_EQ(fd, dup3(file, fd, O_CLOEXEC));
        spread.push_back(fd);
    }
    out_file_note_start();
    for (int fd : {base, base + 90, base + 110, base + 95}) {
        SCOPED_TRACE(fd);
        bool wasGiven = false;
        errno = 0;
        int in =
            out_file_open_input(("/dev/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC, &wasGiven);
        if ((fd - base) % 10 != 0) {
            EXPECT_EQ(-1, in);
            EXPECT_EQ(ENOENT, errno);
            continue;
        }
        ASSERT_GE(in, 0);
        EXPECT_TRUE(wasGiven);
        char text[16] = {};
        EXPECT_EQ(6, pread(in, text, sizeof(text), 0));
        close(in);
    }
    for (int fd : spread) {
        close(fd);
    }
    close(file);
    out_file_test_descriptor_folder = folder;
    out_file_note_start();
}

}  // namespace

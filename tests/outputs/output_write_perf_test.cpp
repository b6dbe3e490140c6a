// The write path's benchmark, outside the default run: one big listing (`trelvik -p -i DUMP -f
// OUT`) to a regular file, to /dev/null, to a FIFO and to a pipe on standard output (-f
// /dev/stdout), the last two read at full speed, with the system calls counted by a preloaded
// counter. An output that takes every write is written without a poll, and with as many writes
// as the regular file (a few more at most); a poll only follows a write the kernel refused, and
// every further write carries on what the kernel did not take. The times are printed. QTK_PERF_EVENTS sets
// the dump's events (default 2000000).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tracer/trc_test_dump.h"

namespace
{

// The calls one run made, by name ("write", "poll", "refused", ...).
std::map<std::string, long> readCounts(const std::string &path)
{
    std::map<std::string, long> counts;
    std::string text = test_support::read_file(path);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(0, 5, "size ") != 0) {
            counts[line.substr(0, blank)] = std::stol(line.substr(blank + 1));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return counts;
}

// Reads the descriptor to its end as fast as it can, in a thread of its own.
std::thread fullSpeedReader(int fd)
{
    return std::thread([fd] {
        static char piece[1 << 16];
        while (read(fd, piece, sizeof(piece)) > 0) {
        }
        close(fd);
    });
}

struct Listed {
    double ms = -1;
    int exitCode = -1;
    std::map<std::string, long> counts;
};

TEST(OutputWritePerf, AnOutputThatTakesEveryWriteIsWrittenWithoutPolls)
{
    test_support::TempDir dir;
    const char *wanted = getenv("QTK_PERF_EVENTS");
    const uint32_t events = wanted != nullptr ? uint32_t(strtoul(wanted, nullptr, 10)) : 2000000;
    trc_test::DumpSpec spec;
    spec.events = trc_test::steady_events(events, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x13, short_ts, i);
    });
    trc_test::write_dump(dir.file("big.trc"), spec);
    const std::string trelvik = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const char *asan = getenv("ASAN_OPTIONS");

    // One run of the listing into `out`, standard output into `stdoutPath`.
    auto run = [&](const std::string &out, const std::string &stdoutPath) {
        test_support::Spawn s;
        s.argv = {trelvik, "-p", "-i", dir.file("big.trc"), "-f", out};
        s.cwd = dir.path();
        s.out_path = stdoutPath;
        s.env = {{"LD_PRELOAD", QTK_SYSCALL_COUNT_LIB},
                 {"QTK_SYSCALL_COUNT", dir.file("counts")},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
        Listed r;
        auto start = std::chrono::steady_clock::now();
        r.exitCode = test_support::wait_exit(test_support::spawn(s));
        r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        r.counts = readCounts(dir.file("counts"));
        unlink(dir.file("counts").c_str());
        return r;
    };

    const Listed regular = run(dir.file("listing"), dir.file("run.out"));
    ASSERT_EQ(0, regular.exitCode);
    struct stat st = {};
    ASSERT_EQ(0, stat(dir.file("listing").c_str(), &st));
    unlink(dir.file("listing").c_str());
    printf("listing of %u events, %lld bytes\n", events, static_cast<long long>(st.st_size));
    printf("%-12s %9.1f ms  %ld writes, %ld polls\n", "regular file", regular.ms, regular.counts.at("write"),
           regular.counts.at("poll") + regular.counts.at("ppoll"));

    for (const char *kind : {"/dev/null", "FIFO", "pipe"}) {
        SCOPED_TRACE(kind);
        std::thread reader;
        Listed r;
        if (std::string(kind) == "FIFO") {
            // The reader opens as the program's open comes: a thread of its own waits in its open.
            reader = std::thread([&] {
                int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    fullSpeedReader(fd).join();
                }
            });
            r = run(fifo, dir.file("run.out"));
        } else if (std::string(kind) == "pipe") {
            int fds[2];
            ASSERT_EQ(0, pipe(fds));
            fcntl(fds[0], F_SETFD, FD_CLOEXEC);
            reader = fullSpeedReader(fds[0]);
            // Standard output is the pipe; the listing goes there by its name.
            r = run("/dev/stdout", "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fds[1]));
            close(fds[1]);
        } else {
            r = run("/dev/null", dir.file("run.out"));
        }
        if (reader.joinable()) {
            reader.join();
        }
        ASSERT_EQ(0, r.exitCode);
        const long polls = r.counts.at("poll") + r.counts.at("ppoll");
        const long refused = r.counts.at("refused");
        const long partial = r.counts.at("short");
        printf(
            "%-12s %9.1f ms  %ld writes (%ld refused, %ld taken in part), %ld polls, %.2fx the regular "
            "file's time\n",
            kind, r.ms, r.counts.at("write"), refused, partial, polls, r.ms / regular.ms);
        // A poll comes only after a write the kernel refused; /dev/null, which takes every write,
        // refuses none.
        EXPECT_LE(polls, refused);
        if (std::string(kind) == "/dev/null") {
            EXPECT_EQ(0, polls);
            EXPECT_EQ(0, refused + partial);
        }
        // Beyond the regular file's writes, only those that carry on what the kernel did not take.
        EXPECT_LE(r.counts.at("write"), regular.counts.at("write") + refused + partial + 8);
    }
    unlink(fifo.c_str());
    unlink(dir.file("big.trc").c_str());
    unlink(dir.file("run.out").c_str());
}

}  // namespace

// The parser's benchmark, outside the default run: dumps of a realistic mix parsed by the program
// to a file, to /dev/null and to standard output (a pipe drained by this process), with events
// per second, peak resident size and, under cachegrind where valgrind is installed, instructions
// per event; beside each, the floor of copying the same listing bytes with large writes.
// QTK_PERF_EVENTS lists the sizes (default 1000000,10000000,100000000); the largest size goes
// to /dev/null only, as a listing of it would fill the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trc_test_dump.h"
#include "trc_test_util.h"

namespace
{

constexpr uint32_t kType = 17;
constexpr uint64_t kFileKindLimit = 10000000;

enum class Target { file, dev_null, std_out };

const char *target_name(Target t)
{
    return t == Target::file ? "file" : t == Target::dev_null ? "/dev/null" : "stdout";
}

// A timestamp event every eight events; between them the database's events with fields and
// enumerations, and with `undecodable`, every tenth event a trace point whose ESN the database
// does not know.
void write_mixed_dump(const std::string &path, uint64_t count, bool undecodable)
{
    trc_test::DumpSpec d;
    d.device_type = kType;
    d.event_num = int64_t(count);
    std::ofstream out(path, std::ios::binary);
    out << trc_test::dump_bytes(d);
    const uint32_t ids[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x20};
    std::vector<char> block;
    block.reserve(8 << 20);
    uint64_t full = 0x100000;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t e = 0;
        if (i % 8 == 0) {
            full += 64;
            e = trc_test::make_ts_event(kType, 255, full);
        } else if (undecodable && i % 10 == 5) {
            e = trc_test::make_event(kType, 0x17, uint32_t(full + i % 8) & 0x7f,
                                     (uint64_t{5} << 40) | (i & 0xfffc));
        } else {
            e = trc_test::make_event(kType, ids[(i * 7) % 8], uint32_t(full + i % 8) & 0x7f,
                                     i * 0x9e3779b97f4a7c15ull);
        }
        for (int b = 0; b < 8; b++) {
            block.push_back(char(e >> (8 * b)));
        }
        if (block.size() >= (8u << 20)) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
}

struct Measure {
    int exit_code = -1;
    double seconds = 0;
    long peak_kib = 0;
    uint64_t bytes = 0; /* what reached standard output (through the pipe) */
    std::string err;
};

// Runs the words in `dir` with standard output to `out_fd` (or a drained pipe when -1).
Measure run(const std::string &dir, std::vector<std::string> words, int out_fd)
{
    int pipe_fd[2] = {-1, -1};
    if (out_fd < 0 && pipe(pipe_fd) != 0) {
        return {};
    }
    std::string err = dir + "/.stderr";
    // A child's peak counts the image it was forked from; GNU time, small, forks the program
    // and reports the program's own peak.
    std::string peak = dir + "/.peak";
    bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed) {
        words.insert(words.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd_err < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(out_fd >= 0 ? out_fd : pipe_fd[1], 1);
        dup2(fd_err, 2);
        test_support::exec_words(words, true);
    }
    Measure m;
    if (out_fd < 0) {
        close(pipe_fd[1]);
        std::vector<char> buf(1 << 20);
        ssize_t n;
        while ((n = read(pipe_fd[0], buf.data(), buf.size())) > 0) {
            m.bytes += uint64_t(n);
        }
        close(pipe_fd[0]);
    }
    int status = 0;
    struct rusage ru = {};
    if (pid > 0 && wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) {
        m.exit_code = WEXITSTATUS(status);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = ru.ru_maxrss;
    if (timed) {
        m.peak_kib = atol(trc_test::read_file(peak).c_str());
        unlink(peak.c_str());
    }
    m.err = trc_test::read_file(err);
    unlink(err.c_str());
    return m;
}

// The floor: the same number of bytes written with 1 MiB writes to the same kind of target.
double copy_floor(uint64_t bytes, Target t, const std::string &dir)
{
    std::vector<char> buf(1 << 20, 'x');
    std::string path = t == Target::file ? dir + "/floor.txt" : "/dev/null";
    int fd = -1;
    int pipe_fd[2] = {-1, -1};
    pid_t drain = -1;
    if (t == Target::std_out) {
        if (pipe(pipe_fd) != 0) {
            return 0;
        }
        drain = fork();
        if (drain == 0) {
            close(pipe_fd[1]);
            while (read(pipe_fd[0], buf.data(), buf.size()) > 0) {
            }
            _exit(0);
        }
        close(pipe_fd[0]);
        fd = pipe_fd[1];
    } else {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    auto start = std::chrono::steady_clock::now();
    for (uint64_t left = bytes; left > 0 && fd >= 0;) {
        size_t n = left < buf.size() ? size_t(left) : buf.size();
        if (write(fd, buf.data(), n) != ssize_t(n)) {
            break;
        }
        left -= n;
    }
    if (fd >= 0) {
        close(fd);
    }
    if (drain > 0) {
        waitpid(drain, nullptr, 0);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t == Target::file) {
        unlink(path.c_str());
    }
    return s;
}

bool have_valgrind()
{
    return system("valgrind --version >/dev/null 2>&1") == 0;
}

// Instructions of one run to /dev/null, counted by cachegrind.
double instructions(const std::string &dir, const std::string &dump)
{
    std::vector<std::string> words = {"valgrind",
                                      "--tool=cachegrind",
                                      "--cache-sim=no",
                                      "--cachegrind-out-file=/dev/null",
                                      trc_test::trelvik_path(),
                                      "-p",
                                      "-i",
                                      dump,
                                      "-f",
                                      "/dev/null"};
    int null_fd = open("/dev/null", O_WRONLY);
    Measure m = run(dir, words, null_fd);
    close(null_fd);
    size_t at = m.err.find("I   refs:");
    if (at == std::string::npos) {
        at = m.err.find("I refs:");
    }
    if (at == std::string::npos) {
        return -1;
    }
    std::string digits;
    for (size_t i = m.err.find(':', at) + 1; i < m.err.size() && m.err[i] != '\n'; i++) {
        if (m.err[i] >= '0' && m.err[i] <= '9') {
            digits += m.err[i];
        }
    }
    return digits.empty() ? -1 : double(std::stoull(digits));
}

std::vector<uint64_t> sizes()
{
    const char *env = getenv("QTK_PERF_EVENTS");
    std::string list = env != nullptr ? env : "1000000,10000000,100000000";
    std::vector<uint64_t> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) {
            out.push_back(std::stoull(item));
        }
    }
    return out;
}

}  // namespace

TEST(TrelvikPerf, MixedDumps)
{
    trc_test::TempDir dir;
    bool valgrind = have_valgrind();
    printf("%-10s %-12s %-10s %12s %10s %12s %12s %10s\n", "events", "mix", "target", "events/s", "peak MiB",
           "listing MB", "floor ev/s", "instr/ev");
    for (uint64_t count : sizes()) {
        for (bool undecodable : {false, true}) {
            std::string dump = dir.file("mix.trc");
            write_mixed_dump(dump, count, undecodable);
            double ipe = -1;
            if (valgrind && count <= 1000000) {
                double ins = instructions(dir.path(), dump);
                ipe = ins < 0 ? -1 : ins / double(count);
            }
            uint64_t listing = 0;
            for (Target t : {Target::file, Target::dev_null, Target::std_out}) {
                if (count > kFileKindLimit && t != Target::dev_null) {
                    continue;
                }
                std::vector<std::string> words = {trc_test::trelvik_path(), "-p", "-i", dump};
                int out_fd = -1;
                std::string listing_path = dir.file("listing.txt");
                if (t == Target::file) {
                    words.insert(words.end(), {"-f", listing_path});
                } else if (t == Target::dev_null) {
                    words.insert(words.end(), {"-f", "/dev/null"});
                }
                Measure m = run(dir.path(), words, out_fd);
                ASSERT_EQ(0, m.exit_code) << m.err;
                if (t == Target::file) {
                    struct stat st = {};
                    stat(listing_path.c_str(), &st);
                    listing = uint64_t(st.st_size);
                    unlink(listing_path.c_str());
                } else if (t == Target::std_out) {
                    listing = m.bytes;
                }
                double floor_s = listing > 0 ? copy_floor(listing, t, dir.path()) : 0;
                printf("%-10llu %-12s %-10s %12.0f %10.1f %12.1f %12.0f %10.0f\n",
                       static_cast<unsigned long long>(count), undecodable ? "undecodable" : "mixed",
                       target_name(t), double(count) / m.seconds, double(m.peak_kib) / 1024.0,
                       double(listing) / 1e6, floor_s > 0 ? double(count) / floor_s : 0.0, ipe);
                fflush(stdout);
            }
            unlink(dump.c_str());
        }
    }
}

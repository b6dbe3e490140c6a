// The parser's benchmark, outside the default run: dumps of a realistic mix (short timestamps
// that wrap and arrive out of order), clean and with one event in ten undecodable, parsed by the
// program to a file, to /dev/null and to standard output (a pipe drained by this process), with
// events per second, peak resident size and, under cachegrind where valgrind is installed,
// instructions per event; beside each, the floor of copying the same bytes (`cat` of the dump and
// `dd` of a listing of the same size) and the ratio to it, and the undecodable dump's time over
// the clean one's.
// QTK_PERF_EVENTS lists the sizes (default 1000000,10000000,100000000); the largest size goes
// to /dev/null only, as a listing of it would fill the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A mix as a unit delivers it: timestamp events 40 to 120 cycles apart, between them 6 to 20
// of the database's events (fields and enumerations) whose short timestamps wrap at 128 and
// arrive slightly out of order, several sharing a cycle; with `undecodable`, every tenth event
// a trace point whose ESN the database does not know.
void write_mixed_dump(const std::string &path, uint64_t count, bool undecodable)
{
    trc_test::DumpSpec d;
    d.device_type = kType;
    d.event_num = int64_t(count);
    std::ofstream out(path, std::ios::binary);
    out << trc_test::dump_bytes(d);
    const uint32_t ids[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x20};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::vector<char> block;
    block.reserve(8 << 20);
    auto put = [&](uint64_t e) {
        for (int b = 0; b < 8; b++) {
            block.push_back(char(e >> (8 * b)));
        }
    };
    uint64_t full = 0x100000;
    std::vector<std::pair<uint32_t, uint64_t>> window;  // arrival, cycle
    for (uint64_t i = 0; i < count;) {
        uint32_t gap = 40 + next(81);
        window.clear();
        for (uint32_t n = 6 + next(15); n > 0; n--) {
            // Cycles after the timestamp event before, the odd one repeated; arrival a little late.
            uint64_t cycle =
                full + 1 + (next(4) == 0 && !window.empty() ? window.back().second - full - 1 : next(gap));
            window.push_back({uint32_t(cycle - full) + next(24), cycle});
        }
        std::sort(window.begin(), window.end());
        full += gap;
        for (const auto &w : window) {
            if (i == count) {
                break;
            }
            uint32_t short_ts = uint32_t(w.second) & 0x7f;
            if (undecodable && i % 10 == 5) {
                put(trc_test::make_event(kType, 0x17, short_ts, (uint64_t{5} << 40) | (i & 0xfffc)));
            } else {
                put(trc_test::make_event(kType, ids[(i * 7) % 8], short_ts, i * 0x9e3779b97f4a7c15ull));
            }
            i++;
        }
        if (i < count) {
            put(trc_test::make_ts_event(kType, 255, full));
            i++;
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

// The floor: copying the same bytes with the system's tools, `cat` of the dump and `dd` of a
// listing of the same size to the same kind of target; its seconds.
double copy_floor(const std::string &dir, const std::string &dump, const std::string &listing, Target t)
{
    std::string target = t == Target::file ? dir + "/floor.txt" : "/dev/null";
    std::string script = "cat \"$1\" >/dev/null && dd if=\"$2\" of=\"$3\" bs=1M status=none";
    if (t == Target::std_out) {
        script = "cat \"$1\" >/dev/null && dd if=\"$2\" bs=1M status=none";
    }
    Measure m = run(dir, {"sh", "-c", script, "sh", dump, listing, target}, -1);
    if (t == Target::file) {
        unlink(target.c_str());
    }
    return m.exit_code == 0 ? m.seconds : 0;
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

// One line of the table: the run beside the floor of copying its bytes.
void print_row(uint64_t count, bool undecodable, Target t, const Measure &m, uint64_t listing, double floor_s,
               double ipe)
{
    printf("%-10llu %-12s %-10s %12.0f %10.1f %12.1f %8.3f %8.3f %8.2f %10.0f\n",
           static_cast<unsigned long long>(count), undecodable ? "undecodable" : "mixed", target_name(t),
           double(count) / m.seconds, double(m.peak_kib) / 1024.0, double(listing) / 1e6, m.seconds, floor_s,
           floor_s > 0 ? m.seconds / floor_s : 0.0, ipe);
    fflush(stdout);
}

}  // namespace

TEST(TrelvikPerf, MixedDumps)
{
    trc_test::TempDir dir;
    bool valgrind = have_valgrind();
    printf("%-10s %-12s %-10s %12s %10s %12s %8s %8s %8s %10s\n", "events", "mix", "target", "events/s",
           "peak MiB", "listing MB", "s", "floor s", "x floor", "instr/ev");
    for (uint64_t count : sizes()) {
        // Seconds of the clean mix by target, for the ratio of the undecodable one to it.
        double clean_s[3] = {0, 0, 0};
        for (bool undecodable : {false, true}) {
            std::string dump = dir.file("mix.trc");
            write_mixed_dump(dump, count, undecodable);
            double ipe = -1;
            if (valgrind && count <= 1000000) {
                double ins = instructions(dir.path(), dump);
                ipe = ins < 0 ? -1 : ins / double(count);
            }
            // The listing of the file run stays for the floors of the other targets.
            std::string listing_path = dir.file("listing.txt");
            uint64_t listing = 0;
            for (Target t : {Target::file, Target::dev_null, Target::std_out}) {
                if (count > kFileKindLimit && t != Target::dev_null) {
                    continue;
                }
                std::vector<std::string> words = {trc_test::trelvik_path(), "-p", "-i", dump};
                if (t == Target::file) {
                    words.insert(words.end(), {"-f", listing_path});
                } else if (t == Target::dev_null) {
                    words.insert(words.end(), {"-f", "/dev/null"});
                }
                Measure m = run(dir.path(), words, -1);
                ASSERT_EQ(0, m.exit_code) << m.err;
                if (t == Target::file) {
                    struct stat st = {};
                    stat(listing_path.c_str(), &st);
                    listing = uint64_t(st.st_size);
                }
                double floor_s = listing > 0 ? copy_floor(dir.path(), dump, listing_path, t) : 0;
                print_row(count, undecodable, t, m, listing, floor_s, ipe);
                double &clean = clean_s[int(t)];
                if (!undecodable) {
                    clean = m.seconds;
                } else if (clean > 0) {
                    printf("%-10llu %-12s %-10s undecodable / clean: %.2f\n",
                           static_cast<unsigned long long>(count), "", target_name(t), m.seconds / clean);
                }
            }
            unlink(listing_path.c_str());
            unlink(dump.c_str());
        }
    }
}

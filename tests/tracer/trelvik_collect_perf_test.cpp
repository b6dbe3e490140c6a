// The collection benchmark, outside the default run: trelvik fills its buffer from the simulated
// adapter whose event source runs far faster than any reading (a million events a second), in
// FIFO mode and in memory mode, for a few seconds each; the events it took per second of
// reading are the collection rate. QTK_PERF_SECONDS sets the time of each (default 3). Then the
// same source streamed to /dev/null (`--stream -f /dev/null`) for QTK_PERF_STREAM_SECONDS each
// (default 10): every event the run parsed, per second of the whole run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/device_node.h"
#include "tests/support/program_sim.h"
#include "tests/support/sim_config_text.h"
#include "trc_test_util.h"

namespace
{

// The last "Read Event: N/M" progress count in the output, 0 without one.
unsigned long last_count(const std::string &out)
{
    unsigned long n = 0;
    for (size_t at = out.find("Read Event: "); at != std::string::npos;
         at = out.find("Read Event: ", at + 1)) {
        n = strtoul(out.c_str() + at + 12, nullptr, 10);
    }
    return n;
}

int seconds_from(const char *name, int fallback)
{
    const char *text = getenv(name);
    return text != nullptr ? atoi(text) : fallback;
}

// A private set-up whose adapter's source makes a million events a second, named to the runs
// while the object lives.
struct FastSource {
    FastSource()
    {
        trc_test::write_file(dir.file("sim.conf"),
                             test_support::sim_config(dir.file("state"),
                                                      "device adapter0 model=Halvor5 pci=0000:03:00\n"
                                                      "node qd0_pciconf0 device=adapter0 fn=0\n"
                                                      "tracer adapter0 rate=1000000\n"));
        devices.use_config(dir.file("sim.conf"));
    }
    FastSource(const FastSource &) = delete;
    FastSource &operator=(const FastSource &) = delete;
    trc_test::TempDir dir;
    test_support::ProgramSim devices;
};

// The run's closing "Total Events : N", 0 without one.
unsigned long total_events(const std::string &out)
{
    size_t at = out.find("Total Events");
    at = at == std::string::npos ? at : out.find(':', at);
    return at == std::string::npos ? 0 : strtoul(out.c_str() + at + 1, nullptr, 10);
}

TEST(TrelvikCollectPerf, EventsPerSecondInFifoAndMemoryMode)
{
    const int seconds = seconds_from("QTK_PERF_SECONDS", 3);
    FastSource source;
    const trc_test::TempDir &dir = source.dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string cfg = std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
    for (const char *mode : {"FIFO", "MEM"}) {
        std::string out_path = dir.file("run.out");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0 || freopen(out_path.c_str(), "w", stdout) == nullptr) {
                _exit(127);
            }
            dup2(1, 2);
            std::string prog = trc_test::trelvik_path();
            execl(prog.c_str(), prog.c_str(), "-d", "qd0_pciconf0", "-m", mode, "-c", cfg.c_str(),
                  "--continuous_fill", "--buf_size", "64", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::string out;
        for (int i = 0; i < 500 && out.find("Reading new events...") == std::string::npos; ++i) {
            usleep(10000);
            out = trc_test::read_file(out_path);
        }
        unsigned long before = last_count(out);
        auto t0 = std::chrono::steady_clock::now();
        sleep(seconds);
        out = trc_test::read_file(out_path);
        unsigned long after = last_count(out);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << trc_test::read_file(out_path);
        EXPECT_GT(after, before);
        double rate = (after - before) / elapsed;
        printf("[perf] %s mode: %lu events in %.2f s of reading new events: %.0f events/s\n", mode,
               after - before, elapsed, rate);
        // Before the next fork: a child's freopen would print the buffered line again.
        fflush(stdout);
        RecordProperty(std::string(mode) + "_events_per_second", static_cast<int>(rate));
        unlink(out_path.c_str());
        unlink(dir.file("trelvik.trc").c_str());
    }
}

TEST(TrelvikCollectPerf, StreamToDevNullInFifoAndMemoryMode)
{
    const int seconds = seconds_from("QTK_PERF_STREAM_SECONDS", 10);
    FastSource source;
    const trc_test::TempDir &dir = source.dir;
    ASSERT_FALSE(dir.path().empty());
    // A null device of the test's own: the machine's is no output for a test to hand out.
    const std::string null_out =
        test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (null_out.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    for (const char *mode : {"FIFO", "MEM"}) {
        std::string out_path = dir.file("run.out");
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = trc_test::start_trelvik(
            dir.path(),
            {"-d", "qd0_pciconf0", "-m", mode, "-c", trc_test::sample_cfg(), "--stream", "-f", null_out},
            out_path);
        ASSERT_GT(pid, 0);
        sleep(seconds);
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::string out = trc_test::read_file(out_path);
        unsigned long events = total_events(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_GT(events, 0ul) << out;
        double rate = events / elapsed;
        printf("[perf] %s mode, --stream -f /dev/null: %lu events in %.2f s: %.0f events/s\n", mode, events,
               elapsed, rate);
        RecordProperty(std::string(mode) + "_stream_events_per_second", static_cast<int>(rate));
        unlink(out_path.c_str());
    }
}

}  // namespace

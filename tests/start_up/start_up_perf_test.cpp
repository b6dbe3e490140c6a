// The start-up benchmark, outside the default run: whole runs of `sormat -v`, `sormat -d
// qd0_pciconf0 q` and `trelvik --version`, each beside `xmllint --version` (which loads libxml2
// and ICU, as sormat does). The commands are run in turn, round after round, so that the load of
// the machine weighs on each alike, and the median wall time of each is its figure; each ratio
// must stay within its bound. QTK_PERF_RUNS sets the rounds (default 300).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_sim.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace
{

struct Command {
    const char *label;
    std::vector<std::string> words;  // words[0] a path
};

// One whole run in folder `cwd` with its output thrown away: its wall time in milliseconds, or a
// negative number where it could not be started or did not exit with 0.
double timed_run_ms(const Command &c, const std::string &cwd)
{
    std::vector<char *> argv;
    for (const std::string &w : c.words) {
        argv.push_back(const_cast<char *>(w.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of each command's times over `runs` rounds after `warmup` uncounted ones; negative
// for a command that failed a run.
std::vector<double> medians_ms(const std::vector<Command> &commands, const std::string &cwd, int runs,
                               int warmup)
{
    std::vector<std::vector<double>> times(commands.size());
    std::vector<bool> failed(commands.size(), false);
    for (int round = 0; round < warmup + runs; ++round) {
        for (size_t i = 0; i < commands.size(); ++i) {
            double ms = failed[i] ? -1 : timed_run_ms(commands[i], cwd);
            failed[i] = ms < 0;
            if (round >= warmup && !failed[i]) {
                times[i].push_back(ms);
            }
        }
    }
    std::vector<double> medians;
    for (size_t i = 0; i < commands.size(); ++i) {
        std::vector<double> &t = times[i];
        if (failed[i] || t.empty()) {
            medians.push_back(-1);
            continue;
        }
        std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

// The programs on the built-in simulated devices, whose state lives in a private folder.
class StartUpPerf : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        devices.use_builtin(dir.file("state"));
        // The device command runs the test build, whose locks and journals stay in the test's folder:
        // the program's own folder is shared with every other run on the machine.
        setenv("SORMAT_TEST_LOCK_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("SORMAT_TEST_LOCK_DIR"); }
    test_support::TempDir dir{"/tmp/qtk-start-up-XXXXXX"};
    test_support::ProgramSim devices;
};

TEST_F(StartUpPerf, BothProgramsBesideXmllint)
{
    const char *runs_text = getenv("QTK_PERF_RUNS");
    const int runs = runs_text != nullptr && atoi(runs_text) > 0 ? atoi(runs_text) : 300;
    const std::string bin = QTK_BINARY_DIR;
    const std::string sormat = bin + "/config_tool/sormat";
    const std::vector<Command> commands = {
        {"xmllint --version", {QTK_XMLLINT, "--version"}},
        {"sormat -v", {sormat, "-v"}},
        {"sormat -d qd0_pciconf0 q",
         {bin + "/tests/config_tool/sormat_test_build", "-b", bin + "/config_tool/sormat_host.db", "-d",
          "qd0_pciconf0", "q"}},
        {"trelvik --version", {bin + "/tracer/trelvik", "--version"}},
    };
    std::vector<double> ms = medians_ms(commands, dir.path(), runs, 5);
    for (size_t i = 0; i < commands.size(); ++i) {
        ASSERT_GT(ms[i], 0) << commands[i].label << " did not run to a successful end";
    }
    // Each ratio and the most it may be.
    const struct {
        size_t command, base;
        const char *property;
        double bound;
    } ratios[] = {
        {1, 0, "sormat_v_per_xmllint", 2.5},
        {2, 1, "sormat_q_per_sormat_v", 2.0},
        {3, 0, "trelvik_version_per_xmllint", 2.0},
    };
    printf("[perf] median of %d runs each, taken in turn:\n", runs);
    for (size_t i = 0; i < commands.size(); ++i) {
        printf("[perf]   %-26s %6.2f ms\n", commands[i].label, ms[i]);
        RecordProperty(std::string("median_us ") + commands[i].label, int(ms[i] * 1000));
    }
    for (const auto &r : ratios) {
        double ratio = ms[r.command] / ms[r.base];
        printf("[perf]   %s / %s: %.2f (at most %.1f)\n", commands[r.command].label, commands[r.base].label,
               ratio, r.bound);
        RecordProperty(r.property, std::to_string(ratio));
        EXPECT_LE(ratio, r.bound) << commands[r.command].label << " / " << commands[r.base].label;
    }
}

}  // namespace

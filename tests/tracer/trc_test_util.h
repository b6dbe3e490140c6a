// Shared by the tracer tests: a private temporary directory, a stream on a full device of the
// test's own, whole-file reads and writes, and running the trelvik program in a directory with its
// output captured.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_clock.h"
#include "tests/support/device_node.h"
#include "tests/support/files.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace trc_test
{

// A private temporary folder for a tracer test.
class TempDir : public test_support::TempDir
{
  public:
    TempDir() : test_support::TempDir("/tmp/trelvik-test-XXXXXX") {}
};

// A stream on a full device of the test's own (every write fails with ENOSPC), unbuffered; file
// is null where no device node can be made. The machine's /dev/full is no file for a test to open.
class FullStream
{
  public:
    FullStream()
    {
        std::string node = test_support::make_device_node(dir_.file("full"), test_support::DeviceNode::full);
        file = node.empty() ? nullptr : fopen(node.c_str(), "w");
        if (file != nullptr) {
            setvbuf(file, nullptr, _IONBF, 0);
        }
    }
    ~FullStream()
    {
        if (file != nullptr) {
            fclose(file);
        }
    }
    FullStream(const FullStream &) = delete;
    FullStream &operator=(const FullStream &) = delete;

    FILE *file = nullptr;

  private:
    TempDir dir_;
};

using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

using RunResult = test_support::Ran;

inline std::string trelvik_path()
{
    return std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
}

// The example collection set-up for the simulated adapter.
inline std::string sample_cfg()
{
    return std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
}

// A word of the simulated adapter's cr-space as its state file holds it (the plain store the
// tracer's writes land in, one file per address space, indexed by byte address).
inline uint32_t device_word(const std::string &state_dir, uint32_t address)
{
    std::string store = read_file(state_dir + "/adapter0/space-2.bin");
    uint32_t value = 0;
    if (store.size() >= address + 4) {
        memcpy(&value, store.data() + address, sizeof(value));
    }
    return value;
}

// The line that paces the simulated adapter's event source by a clock the test advances.
constexpr const char *kManualClockLine = "tracer adapter0 clock=manual\n";

// Moves the manual clock of the simulated adapter under state_dir on by ms milliseconds.
inline bool advance_clock_ms(const std::string &state_dir, uint64_t ms)
{
    return sim::advance_clock(state_dir, "adapter0", ms * 1000000);
}

// The same in microseconds.
inline bool advance_clock_us(const std::string &state_dir, uint64_t us)
{
    return sim::advance_clock(state_dir, "adapter0", us * 1000);
}

// Waits until done() holds, looking every 10 ms for at most bound_ms; whether it held.
inline bool wait_until(const std::function<bool()> &done, int bound_ms = 30000)
{
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= bound_ms) {
            return false;
        }
        usleep(10000);
    }
    return true;
}

// The event the simulated adapter's FIFO gateway latched last (the rows of one event): it
// changes when a collector reads a row that holds a new event.
inline uint64_t fifo_gateway_event(const std::string &state_dir)
{
    return uint64_t(device_word(state_dir, 0xe6288)) << 32 | device_word(state_dir, 0xe628c);
}

// A run outside a simulated set-up of the test's own keeps the built-in devices' state in its
// folder, never in the default state.
inline bool needs_own_sim_state()
{
    return getenv("NKVT_SIM_CONFIG") == nullptr && getenv("NKVT_SIM_STATE_DIR") == nullptr;
}

inline void keep_sim_state_in(test_support::Spawn &s, const std::string &dir)
{
    if (needs_own_sim_state()) {
        s.env.emplace_back("NKVT_SIM_STATE_DIR", dir + "/.sim-state");
    }
}

// Runs trelvik in `dir` through the shell, for the redirections a user types: `words` are its
// arguments and redirections as shell text (the test's own, quoted where they need it); the exit
// code. A run that waits on its output (a FIFO nobody reads) is ended after two minutes (124).
inline int run_trelvik_shell(const std::string &dir, const std::string &words)
{
    std::string state = needs_own_sim_state() ? "NKVT_SIM_STATE_DIR='" + dir + "/.sim-state' " : "";
    std::string command = "cd '" + dir + "' && " + state + "timeout 120 '" + trelvik_path() + "' " + words;
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs trelvik with the arguments in `dir`, standard output and error captured in files there.
inline RunResult run_trelvik(const std::string &dir, const std::vector<std::string> &args,
                             const std::string &program = trelvik_path())
{
    test_support::Spawn s;
    s.argv = {program};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.cwd = dir;
    s.out_path = dir + "/.stdout";
    s.err_path = dir + "/.stderr";
    keep_sim_state_in(s, dir);
    RunResult result = test_support::run_program(s);
    unlink(s.out_path.c_str());
    unlink(s.err_path.c_str());
    return result;
}

// Starts trelvik in `dir` with standard output and error in `out_path`; its process id.
inline pid_t start_trelvik(const std::string &dir, const std::vector<std::string> &args,
                           const std::string &out_path)
{
    test_support::Spawn s;
    s.argv = {trelvik_path()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.cwd = dir;
    s.out_path = out_path;
    keep_sim_state_in(s, dir);
    return test_support::spawn(s);
}

// The exit code of a started program that ends within bound_ms; -2 (after killing it) for one
// that runs on past it, -1 for one killed by a signal.
inline int wait_exit_within(pid_t pid, int bound_ms)
{
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= bound_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs trelvik until it prints `marker` (looking every 20 ms, at most `polls` times), lets it go
// on until settle (given the output's path) returns, then sends SIGINT; the exit code, with the
// output in `out`.
inline int run_until_sigint(const std::string &dir, const std::vector<std::string> &args, const char *marker,
                            std::string *out, const std::function<void(const std::string &)> &settle,
                            int polls = 500)
{
    std::string path = dir + "/run.out";
    pid_t pid = start_trelvik(dir, args, path);
    if (pid < 0) {
        return -1;
    }
    for (int i = 0; i < polls && read_file(path).find(marker) == std::string::npos; ++i) {
        usleep(20000);
    }
    settle(path);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    *out = read_file(path);
    unlink(path.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trc_test

// The fault sweep's bench: a private folder with a simulated set-up and its state directory, a
// runner of a program under one access fault of the simulated device (see sim/sim_access_fault.h),
// and the choice of the N a sweep tries.
//
// A sweep runs the path once with a fault that never fires to learn how many accesses of the kind
// it makes (count()), then once per N with the fault at N; a run that leaves no fired record made
// fewer than N accesses.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_access_fault.h"
#include "tests/support/files.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace sweep
{

using test_support::read_file;
using test_support::write_file;

inline bool exists(const std::string &path)
{
    return test_support::file_exists(path);
}

// The fault of one run; at 0 is none.
struct Fault {
    std::string device = "adapter0";
    uint64_t at = 0;
    std::string kind = "any";
    std::string then = "fail";  // fail, stop or signal=S

    std::string line() const
    {
        return at == 0 ? ""
                       : "access_fault " + device + " at=" + std::to_string(at) + " kind=" + kind +
                             " then=" + then + "\n";
    }
};

// A fault that never fires: the run counts its accesses.
inline Fault counting(const std::string &device, const std::string &kind)
{
    Fault f;
    f.device = device;
    f.at = UINT64_MAX;
    f.kind = kind;
    return f;
}

struct Outcome {
    int exit_code = -1;   // -1 unless the program exited
    int term_signal = 0;  // the signal that ended it
    bool timed_out = false;
    long elapsed_ms = 0;
    bool fired = false;
    std::string fired_text;
    std::string out, err;

    bool succeeded() const { return exit_code == 0 && !timed_out; }
    std::string text() const { return out + err; }
};

class Bench
{
  public:
    // lines: the set-up without its state_dir line.
    explicit Bench(std::string lines) : lines_(std::move(lines))
    {
        // tools/fault-sweep.sh names a folder beside its logs, so that a case it stops leaves its
        // files there rather than in /tmp.
        const char *scratch = getenv("QTK_SWEEP_SCRATCH");
        dir_ = test_support::make_temp_dir(std::string(scratch != nullptr ? scratch : "/tmp") +
                                           "/qtk-sweep-XXXXXX");
        arm(Fault());
    }
    ~Bench() { test_support::remove_tree(dir_); }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    const std::string &dir() const { return dir_; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    std::string state_dir() const { return file("state"); }
    std::string config_path() const { return file("sim.conf"); }
    // Replaces the set-up lines for the runs from the next arm() on.
    void set_lines(std::string lines) { lines_ = std::move(lines); }

    // Writes the set-up with the fault (none when at is 0) and starts the count afresh.
    void arm(const Fault &fault)
    {
        write_file(config_path(), test_support::sim_config(state_dir(), lines_ + fault.line()));
        unlink((state_dir() + "/" + sim::ACCESS_FAULT_FIRED).c_str());
        if (!fault.device.empty())
            unlink((state_dir() + "/access_fault." + fault.device + ".count").c_str());
    }
    // Forgets the simulated devices' state: the next run finds them as the set-up seeds them.
    void reset_devices() const { test_support::remove_tree(state_dir()); }

    // The accesses of the armed fault's kind counted so far.
    uint64_t count(const std::string &device) const
    {
        std::string data = read_file(state_dir() + "/access_fault." + device + ".count");
        uint64_t n = 0;
        if (data.size() == sizeof n)
            memcpy(&n, data.data(), sizeof n);
        return n;
    }

    // Runs argv (argv[0] a path) in the bench folder under the armed set-up, with extra
    // environment words NAME=VALUE, /dev/null as input; killed after timeout_s seconds.
    Outcome run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                int timeout_s = 60) const
    {
        test_support::Spawn spawn;
        spawn.argv = argv;
        spawn.cwd = dir_;
        spawn.out_path = file(".stdout");
        spawn.err_path = file(".stderr");
        spawn.in_path = "/dev/null";
        spawn.env.emplace_back("NKVT_SIM_CONFIG", config_path());
        for (const std::string &e : env) {
            size_t eq = e.find('=');
            spawn.env.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
        }
        pid_t pid = test_support::spawn(spawn);
        Outcome o;
        int status = 0;
        for (long waited_ms = 0;; waited_ms += 5) {
            pid_t r = pid > 0 ? waitpid(pid, &status, WNOHANG) : -1;
            if (r == pid || r < 0) {
                o.elapsed_ms = waited_ms;
                break;
            }
            if (waited_ms > long(timeout_s) * 1000 && !o.timed_out) {
                o.timed_out = true;
                kill(pid, SIGKILL);
            }
            struct timespec ts = {0, 5000000};
            nanosleep(&ts, nullptr);
        }
        if (WIFEXITED(status))
            o.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            o.term_signal = WTERMSIG(status);
        std::string fired = state_dir() + "/" + sim::ACCESS_FAULT_FIRED;
        o.fired = exists(fired);
        o.fired_text = o.fired ? read_file(fired) : "";
        o.out = read_file(spawn.out_path);
        o.err = read_file(spawn.err_path);
        return o;
    }

    // Arms the fault and runs: one step of a sweep.
    Outcome run_with(const Fault &fault, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env = {}, int timeout_s = 60)
    {
        arm(fault);
        return run(argv, env, timeout_s);
    }

  private:
    std::string lines_;
    std::string dir_;
};

// Whether the whole sweep was asked for (tools/fault-sweep.sh sets QTK_FAULT_SWEEP=full).
inline bool full_sweep()
{
    const char *v = getenv("QTK_FAULT_SWEEP");
    return v != nullptr && std::string(v) == "full";
}

// The N a sweep tries out of 1..total: every one in the full sweep (every QTK_FAULT_SWEEP_STRIDE-th
// and the first and last three when that is set, for a bounded time); else the first `ends`, the
// last `ends` and about `spread` more evenly between.
inline std::vector<uint64_t> sample(uint64_t total, uint64_t spread = 6, uint64_t ends = 3)
{
    std::vector<uint64_t> ns;
    if (full_sweep() || total <= 2 * ends + spread) {
        const char *stride_text = getenv("QTK_FAULT_SWEEP_STRIDE");
        uint64_t stride = stride_text != nullptr ? strtoull(stride_text, nullptr, 10) : 1;
        stride = full_sweep() && stride > 1 ? stride : 1;
        for (uint64_t n = 1; n <= total; n++)
            if (n <= 3 || n + 3 > total || n % stride == 0)
                ns.push_back(n);
        return ns;
    }
    uint64_t step = (total - 2 * ends) / (spread + 1) + 1;
    for (uint64_t n = 1; n <= ends; n++)
        ns.push_back(n);
    for (uint64_t n = ends + step; n <= total - ends; n += step)
        ns.push_back(n);
    for (uint64_t n = total - ends + 1; n <= total; n++)
        ns.push_back(n);
    return ns;
}

}  // namespace sweep

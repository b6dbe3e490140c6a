// trelvik on the sweep bench: the simulated adapter's set-up, and a run that either ends by
// itself or, for a stream or a continuous fill, is interrupted as a user ends it once the
// program reads new events.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/start_program.h"
#include "tests/sweep/sweep_support.h"

namespace trelvik_sweep
{

inline std::string trelvik_path()
{
    return std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
}

inline std::string sample_cfg()
{
    return std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
}

// The simulated adapter alone, with its tracer unit and, unless told otherwise, the firmware's
// tracer ownership; extra lines follow.
inline std::string adapter_setup(bool ownership = true, const std::string &extra = "")
{
    return std::string(
               "device adapter0 model=Halvor5 pci=0000:03:00\n"
               "node qd0_pciconf0 device=adapter0 fn=0\n"
               "node qd0_pci_cr0 device=adapter0 fn=0\n") +
           (ownership ? "trace_owner adapter0\n" : "") + extra;
}

// How long a run may take: a fault may make the device slow, never the run endless.
constexpr long kRunLimitMs = 120000;

struct TrelvikRun {
    sweep::Outcome outcome;
    bool interrupted = false;  // the runner sent its own SIGINT
};

// Runs trelvik with args in the bench folder under the armed set-up. With until_new_events the
// run gets SIGINT settle_ms after it says "Reading new events...", or once settle (given the
// process id) returned.
inline TrelvikRun run_trelvik(const sweep::Bench &bench, const std::vector<std::string> &args,
                              bool until_new_events, long settle_ms = 50,
                              const std::function<void(pid_t)> &settle = {})
{
    test_support::Spawn spawn;
    spawn.argv = {trelvik_path()};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.cwd = bench.dir();
    spawn.out_path = bench.file(".run.out");
    spawn.in_path = "/dev/null";
    spawn.env = {{"NKVT_SIM_CONFIG", bench.config_path()}};
    const std::string &out_path = spawn.out_path;
    pid_t pid = test_support::spawn(spawn);
    TrelvikRun run;
    int status = 0;
    long seen_at = -1;
    for (long waited_ms = 0; pid > 0; waited_ms += 2) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) {
            break;
        }
        if (until_new_events && !run.interrupted) {
            if (seen_at < 0 &&
                sweep::read_file(out_path).find("Reading new events...") != std::string::npos) {
                seen_at = waited_ms;
                if (settle) {
                    settle(pid);
                }
            }
            if (seen_at >= 0 && (settle || waited_ms - seen_at >= settle_ms)) {
                kill(pid, SIGINT);
                run.interrupted = true;
            }
        }
        if (waited_ms > kRunLimitMs && !run.outcome.timed_out) {
            run.outcome.timed_out = true;
            kill(pid, SIGKILL);
        }
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
    }
    if (WIFEXITED(status)) {
        run.outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.outcome.term_signal = WTERMSIG(status);
    }
    std::string fired = bench.state_dir() + "/" + sim::ACCESS_FAULT_FIRED;
    run.outcome.fired = sweep::exists(fired);
    run.outcome.fired_text = run.outcome.fired ? sweep::read_file(fired) : "";
    run.outcome.out = sweep::read_file(out_path);
    unlink(out_path.c_str());
    return run;
}

}  // namespace trelvik_sweep

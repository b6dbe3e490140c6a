// trelvik's main paths under faults of the simulated adapter: for each path and fault kind, the
// N-th access of the kind fails once, the device stops answering from it on, or the process is
// interrupted or killed there, for the N that the path makes (every one in the full sweep, a
// sample otherwise). After each run: a failure is told with an error line and a non-zero exit,
// the tracer unit is stopped, a dump is absent or whole and parses (a killed run's as far as it was
// written), nothing is left beside the outputs, and the same command then succeeds on the device as
// the fault left it.
//
// tools/fault-sweep.sh runs the full sweep (QTK_FAULT_SWEEP=full; QTK_FAULT_SWEEP_STRIDE=K
// takes every K-th N only, with the first and last three).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat_sim.h"
#include "sim/sim_clock.h"
#include "sim/sim_firmware.h"
#include "tests/support/device_node.h"
#include "tests/sweep/trelvik_sweep_support.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event.h"

using sweep::Bench;
using trelvik_sweep::TrelvikRun;

namespace
{

const char kDump[] = "sweep.trc";
const char kListing[] = "sweep.txt";
const char kDevice[] = "adapter0";
// Paces the adapter's event source by a clock the test advances.
const char kManualClock[] = "tracer adapter0 clock=manual\n";
// The tracer unit's activation word in the simulated adapter's cr-space, bit 0 active.
const uint32_t kActiveWord = 0xe6230;

std::vector<std::string> folder_names(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] != '.') {
            names.push_back(e->d_name);
        }
    }
    closedir(dir);
    return names;
}

// The command interface's semaphore word (space 10, word 0): not 0 while someone holds it.
const uint32_t kSemaphoreSpace = 10;

// Gives the command interface's semaphore back for a holder that is gone, as a user does with
// sormat's clear_semaphore.
bool clear_semaphore(const Bench &bench)
{
    std::string err;
    if (!plat_sim::load_config(bench.config_path().c_str(), &err)) {
        return false;
    }
    sim::Device *dev = plat_sim::setup().device(0);
    sim::Firmware *fw = dev != nullptr ? sim::firmware_of(*dev) : nullptr;
    bool ok = fw != nullptr && fw->hold_semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC, 0);
    plat_sim::load_config(nullptr);
    return ok;
}

// The process the device records as the tracer's owner (0: none).
long tracer_owner(const Bench &bench)
{
    std::string text = sweep::read_file(bench.state_dir() + "/" + kDevice + "/tracer-owner.blob");
    long owner = 0;
    return sscanf(text.c_str(), "owner=%ld", &owner) == 1 ? owner : 0;
}

// A word of one of the adapter's address spaces as its state file holds it.
uint32_t device_word(const Bench &bench, uint32_t address, uint32_t space = 2)
{
    std::string store =
        sweep::read_file(bench.state_dir() + "/" + kDevice + "/space-" + std::to_string(space) + ".bin");
    uint32_t value = 0;
    if (store.size() >= address + 4) {
        memcpy(&value, store.data() + address, sizeof(value));
    }
    return value;
}

// The write limit of memory mode: the chunk the unit stops in front of, and bit 26 on; the last
// chunk of the built-in adapter's host buffer.
const uint32_t kLimitWord = 0xe6210, kLimitOn = 1u << 26, kLastChunk = 255;

// Words a collector changes as it reads on: the event the FIFO gateway latched last, and in
// memory mode the write limit it moves behind the chunks it read.
std::vector<uint32_t> reading_progress(const Bench &bench)
{
    const uint32_t gateway_data = 0xe6288;
    return {device_word(bench, gateway_data), device_word(bench, gateway_data + 4),
            device_word(bench, kLimitWord)};
}

struct Path {
    const char *name;
    std::vector<std::string> args;  // "CFG" stands for the sample configuration file
    bool until_new_events;          // runs until interrupted, as a stream or a continuous fill
    bool writes_dump;
    bool leaves_tracer_running;        // --config_only
    std::vector<std::string> prepare;  // run first on the device at power-up, without the fault
};

const std::vector<Path> &paths()
{
    static const std::vector<Path> list = {
        {"fifo_dump", {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "CFG", "-o", kDump}, false, true, false, {}},
        // The unit comes up in memory mode: a FIFO snapshot follows a configuration run.
        {"fifo_snapshot",
         {"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot", "-o", kDump},
         false,
         true,
         false,
         {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "CFG", "-C"}},
        {"fifo_config_only", {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "CFG", "-C"}, false, false, true, {}},
        {"fifo_stream",
         {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "CFG", "--stream", "-f", kListing},
         true,
         false,
         false,
         {}},
        {"fifo_continuous_fill",
         {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "CFG", "--continuous_fill", "--buf_size", "1", "-o",
          kDump},
         true,
         true,
         false,
         {}},
        {"mem_dump", {"-d", "qd0_pciconf0", "-m", "MEM", "-c", "CFG", "-o", kDump}, false, true, false, {}},
        {"mem_snapshot",
         {"-d", "qd0_pciconf0", "-m", "MEM", "--snapshot", "-o", kDump},
         false,
         true,
         false,
         {}},
        {"mem_stream",
         {"-d", "qd0_pciconf0", "-m", "MEM", "-c", "CFG", "--stream", "-f", kListing},
         true,
         false,
         false,
         {}},
        {"mem_continuous_fill",
         {"-d", "qd0_pciconf0", "-m", "MEM", "-c", "CFG", "--continuous_fill", "--buf_size", "1", "-o",
          kDump},
         true,
         true,
         false,
         {}},
    };
    return list;
}

struct FaultKind {
    const char *name;
    const char *kind;  // of the access_fault line
    const char *then;
    int expected_signal;  // the signal the run may die of
};

const std::vector<FaultKind> &fault_kinds()
{
    static const std::vector<FaultKind> list = {
        // The simulated adapter's host memory is reached through the ICMD memory commands (the
        // icmd kind); none of these paths uses a cr-space memory gateway, the mem kind.
        {"cr_fail", "cr", "fail", 0},         {"icmd_fail", "icmd", "fail", 0},
        {"driver_fail", "driver", "fail", 0}, {"stop", "any", "stop", 0},
        {"sigint", "driver", "signal=2", 0},  {"sigkill", "driver", "signal=9", SIGKILL},
    };
    return list;
}

std::vector<std::string> with_cfg(std::vector<std::string> args)
{
    for (std::string &a : args) {
        if (a == "CFG") {
            a = trelvik_sweep::sample_cfg();
        }
    }
    return args;
}

// The last lines of a run's output, for a problem report.
std::string tail_of(const std::string &out)
{
    size_t from = out.size() > 700 ? out.size() - 700 : 0;
    return out.substr(from);
}

// How a run ended, for a problem report.
std::string ending(const sweep::Outcome &o)
{
    if (o.timed_out) {
        return "timed out";
    }
    return o.term_signal != 0 ? "signal " + std::to_string(o.term_signal)
                              : "exit " + std::to_string(o.exit_code);
}

bool is_beside_output(const std::string &name)
{
    return name.compare(0, strlen(kDump) + 1, std::string(kDump) + ".") == 0 ||
           name.compare(0, strlen(kListing) + 1, std::string(kListing) + ".") == 0;
}

// Removes what the runs write in the bench folder.
void clean_outputs(const Bench &bench)
{
    for (const std::string &name : folder_names(bench.dir())) {
        if (name == kDump || name == kListing || is_beside_output(name) || name == "fifodump" ||
            name == "trc_run.log") {
            unlink(bench.file(name).c_str());
        }
    }
}

// The sweep's record: each broken rule is one problem; each run's outcome is counted by class.
struct Record {
    std::vector<std::string> problems;
    std::map<std::string, int> classes;
    void problem(const std::string &tag, const std::string &what, const std::string &out = "")
    {
        problems.push_back(tag + ": " + what + (out.empty() ? "" : "\n" + tail_of(out)));
    }
};

// What must hold of the files after any run of the path.
void check_outputs(const Bench &bench, const Path &path, const TrelvikRun &run, const std::string &tag,
                   Record &rec)
{
    const sweep::Outcome &o = run.outcome;
    for (const std::string &name : folder_names(bench.dir())) {
        // The outputs are written in place: nothing beside them, a kill included.
        if (is_beside_output(name)) {
            rec.problem(tag, "file left beside the output: " + name);
        }
    }
    if (!path.writes_dump) {
        return;
    }
    bool exists = sweep::exists(bench.file(kDump));
    if (o.exit_code == 0 && !exists && o.out.find("No events were recorded") == std::string::npos) {
        rec.problem(tag, "succeeded without a dump", o.out);
    }
    if (!exists) {
        return;
    }
    trc_dump *dump = trc_dump_load_file(bench.file(kDump).c_str());
    if (dump == nullptr && o.term_signal == SIGKILL) {
        // A killed run leaves its dump as far as it wrote it: empty when the kill came before the save.
        rec.classes["dump cut short by the kill"]++;
        return;
    }
    if (dump == nullptr) {
        rec.problem(tag, std::string("the dump does not load: ") + trc_get_last_error());
        return;
    }
    trc_dump_destroy(dump);
}

// What must hold after a run whose fault fired.
void check_faulted(const Bench &bench, const Path &path, const FaultKind &kind, const TrelvikRun &run,
                   const std::string &tag, Record &rec)
{
    const sweep::Outcome &o = run.outcome;
    if (o.timed_out) {
        rec.classes["hung"]++;
        rec.problem(tag, "did not end", o.out);
        return;
    }
    if (o.term_signal != 0) {
        rec.classes["killed by " + std::to_string(o.term_signal)]++;
        if (o.term_signal != kind.expected_signal) {
            rec.problem(tag, "died of signal " + std::to_string(o.term_signal), o.out);
        }
    } else if (o.exit_code != 0) {
        rec.classes["exit " + std::to_string(o.exit_code)]++;
        if (o.out.find("-E-") == std::string::npos) {
            rec.problem(tag, "exit " + std::to_string(o.exit_code) + " without an error line", o.out);
        }
        if (kind.expected_signal == 0 && strcmp(kind.then, "signal=2") == 0) {
            rec.problem(tag, "an interrupt made the run fail", o.out);
        }
    } else {
        rec.classes["exit 0"]++;
        // A device may stop answering only after the run's last access that matters (the
        // command interface's semaphore given back on closing is not one): then the tracer is
        // stopped and the ownership given back, or the failed give-back told as the run's last
        // line.
        bool stopped = path.leaves_tracer_running || (device_word(bench, kActiveWord) & 1) == 0;
        bool released =
            tracer_owner(bench) == 0 || o.out.find("Failed to release tracer ownership") != std::string::npos;
        if (strcmp(kind.then, "stop") == 0 && (!stopped || !released)) {
            rec.problem(tag, "succeeded on a device that stopped answering", o.out);
        }
    }
    check_outputs(bench, path, run, tag, rec);
    // A device that stopped answering cannot be stopped nor give the ownership back; a unit that
    // failed to stop is told.
    bool reachable = strcmp(kind.then, "stop") != 0;
    // A run that failed before its tracer existed leaves the unit as it found it.
    bool had_tracer = o.out.find("Failed to initialize the tracer") == std::string::npos;
    if (o.term_signal == 0 && had_tracer && !path.leaves_tracer_running &&
        (device_word(bench, kActiveWord) & 1) != 0) {
        rec.classes["tracer left running"]++;
        if (reachable && o.out.find("-E-\tFailed to stop the tracer, Reason: ") == std::string::npos) {
            rec.problem(tag, "the tracer unit was left running without a word", o.out);
        }
    }
    if (o.term_signal == 0 && tracer_owner(bench) != 0) {
        rec.classes["ownership kept"]++;
        if (reachable && o.out.find("Failed to release tracer ownership") == std::string::npos) {
            rec.problem(tag, "the tracer ownership was not given back", o.out);
        }
    }
    // A killed run's dump is as far as it was written (checked above).
    if (!path.writes_dump || !sweep::exists(bench.file(kDump)) || o.term_signal == SIGKILL) {
        return;
    }
    // Whatever dump a faulted run that was not killed leaves is one the parser reads.
    TrelvikRun parsed = trelvik_sweep::run_trelvik(bench, {"-p", "-i", kDump}, false);
    if (parsed.outcome.exit_code != 0) {
        rec.problem(tag, "the dump does not parse", parsed.outcome.out);
    }
}

struct SweepCase {
    size_t path;
    size_t kind;
};

std::string case_name(const testing::TestParamInfo<SweepCase> &info)
{
    return std::string(paths()[info.param.path].name) + "_" + fault_kinds()[info.param.kind].name;
}

std::vector<SweepCase> all_cases()
{
    std::vector<SweepCase> cases;
    for (size_t p = 0; p < paths().size(); ++p) {
        for (size_t k = 0; k < fault_kinds().size(); ++k) {
            cases.push_back({p, k});
        }
    }
    return cases;
}

class TrelvikSweep : public testing::TestWithParam<SweepCase>
{
};

// N of the default run between the first three and the last three.
constexpr uint64_t kSampleSpread = 2;

TEST_P(TrelvikSweep, EveryFailureIsToldAndLeavesTheDeviceAndFilesSound)
{
    const Path &path = paths()[GetParam().path];
    const FaultKind &kind = fault_kinds()[GetParam().kind];
    Bench bench(trelvik_sweep::adapter_setup());
    ASSERT_FALSE(bench.dir().empty());
    const std::vector<std::string> args = with_cfg(path.args);
    // The device at power-up, made ready for the path when it needs it.
    auto power_up = [&bench, &path] {
        bench.reset_devices();
        if (!path.prepare.empty()) {
            bench.arm(sweep::Fault());
            TrelvikRun ready = trelvik_sweep::run_trelvik(bench, with_cfg(path.prepare), false);
            EXPECT_EQ(ready.outcome.exit_code, 0) << ready.outcome.out;
        }
    };

    // A run whose fault never fires counts the accesses of the kind.
    power_up();
    bench.arm(sweep::counting(kDevice, kind.kind));
    TrelvikRun counted = trelvik_sweep::run_trelvik(bench, args, path.until_new_events);
    ASSERT_EQ(counted.outcome.exit_code, 0) << counted.outcome.out;
    const uint64_t total = bench.count(kDevice);
    if (total == 0) {
        printf("[sweep] %s %s: the path makes no access of this kind\n", path.name, kind.name);
        return;
    }

    Record rec;
    uint64_t fired = 0;
    std::vector<uint64_t> ns = sweep::sample(total, kSampleSpread);
    for (uint64_t n : ns) {
        std::string tag = std::string(path.name) + " " + kind.name + " n=" + std::to_string(n);
        // Every faulted run starts from a device at power-up.
        power_up();
        clean_outputs(bench);
        sweep::Fault fault;
        fault.device = kDevice;
        fault.at = n;
        fault.kind = kind.kind;
        fault.then = kind.then;
        bench.arm(fault);
        TrelvikRun run = trelvik_sweep::run_trelvik(bench, args, path.until_new_events);
        if (!run.outcome.fired) {
            // A run until interrupted makes a different count each time: this one made fewer.
            rec.classes["not reached"]++;
            if (run.outcome.exit_code != 0) {
                rec.problem(tag, "a run without the fault failed (" + ending(run.outcome) + ")",
                            run.outcome.out);
            }
            continue;
        }
        ++fired;
        check_faulted(bench, path, kind, run, tag, rec);

        // The same command again, without the fault, on the device as the fault left it.
        const bool semaphore_left = device_word(bench, 0, kSemaphoreSpace) != 0;
        bench.arm(sweep::Fault());
        clean_outputs(bench);
        TrelvikRun again = trelvik_sweep::run_trelvik(bench, args, path.until_new_events);
        // Only a kill, or a device that stopped answering, may leave the semaphore taken.
        const bool cut_off = run.outcome.term_signal == SIGKILL || strcmp(kind.then, "stop") == 0;
        if (semaphore_left && !cut_off) {
            rec.problem(tag, "the run left the command interface's semaphore taken", run.outcome.out);
        } else if (again.outcome.exit_code != 0 && semaphore_left) {
            // A run killed (or cut off by the device) in a command leaves the command interface's
            // semaphore taken; the next run tells its failure, and runs once it is cleared.
            rec.classes["semaphore left, cleared"]++;
            if (again.outcome.out.find("-E-") == std::string::npos) {
                rec.problem(tag, "the run on a semaphore left taken failed without an error line",
                            again.outcome.out);
            }
            EXPECT_TRUE(clear_semaphore(bench));
            clean_outputs(bench);
            again = trelvik_sweep::run_trelvik(bench, args, path.until_new_events);
        }
        if (again.outcome.exit_code != 0) {
            rec.problem(tag, "the following run failed", again.outcome.out);
        }
        check_outputs(bench, path, again, tag + " (following run)", rec);
        if (rec.problems.size() > 30) {
            break;
        }
    }
    std::string summary;
    for (const auto &c : rec.classes) {
        summary += " " + c.first + ":" + std::to_string(c.second);
    }
    printf("[sweep] %s %s: %llu accesses of the kind, %zu N tried, %llu fired;%s\n", path.name, kind.name,
           static_cast<unsigned long long>(total), ns.size(), static_cast<unsigned long long>(fired),
           summary.c_str());
    EXPECT_GT(fired, 0u);
    for (const std::string &p : rec.problems) {
        ADD_FAILURE() << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TrelvikSweep, testing::ValuesIn(all_cases()), case_name);

// Single faults that need a set-up of their own, and the parser's faults in reading and writing
// files.
class TrelvikFaults : public testing::Test
{
  protected:
    void use(const std::string &lines)
    {
        bench_ = std::make_unique<Bench>(lines);
        ASSERT_FALSE(bench_->dir().empty());
    }
    TrelvikRun run(const std::vector<std::string> &args, bool until_new_events = false, long settle_ms = 50,
                   const std::function<void(pid_t)> &settle = {})
    {
        return trelvik_sweep::run_trelvik(*bench_, args, until_new_events, settle_ms, settle);
    }
    // The accesses of a kind that one run of args makes on a device at power-up.
    uint64_t count(const std::vector<std::string> &args, const std::string &kind)
    {
        bench_->reset_devices();
        bench_->arm(sweep::counting(kDevice, kind));
        TrelvikRun r = run(args);
        EXPECT_EQ(r.outcome.exit_code, 0) << r.outcome.out;
        return bench_->count(kDevice);
    }
    std::string dump_path() const { return bench_->file(kDump); }
    // Runs words until it reads new events, stops it (SIGSTOP) while the source's manual clock
    // moves on as far as fills the FIFO and the host buffer three times over, resumes it and
    // interrupts it once it read on; the dump must be whole.
    void stop_and_resume(std::vector<std::string> words);
    // Waits until a collector that said "Reading new events..." is in its rounds: in memory mode
    // the first one sets the write limit in front of the chunk index, which the configuration
    // cleared: at the buffer's last chunk.
    void await_rounds(bool memory_mode);
    // Moves the source's manual clock on by ms, the collector pid stopped with the signal `stop`
    // and resumed with `resume` around it (0: left running), and waits until it read on.
    void read_on(pid_t pid, uint64_t ms, int stop = 0, int resume = 0);

    std::unique_ptr<Bench> bench_;
};

TEST_F(TrelvikFaults, ATracerUnitThatCannotBeStoppedIsToldAndTheDumpIsKept)
{
    // Without the firmware's ownership the stop is the last thing the run does on the device.
    use(trelvik_sweep::adapter_setup(false));
    const std::string cfg = trelvik_sweep::sample_cfg();
    const std::vector<std::string> keep = {"-d", "qd0_pciconf0", "-m",  "FIFO",          "-c",
                                           cfg,  "-o",           kDump, "--keep_running"};
    const std::vector<std::string> args = {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", kDump};
    // The first write of the events' disabling, or the deactivation's write, fails.
    const char *const reasons[] = {"Failed to disable all events", "Failed to deactivate the tracer"};
    for (const char *reason : reasons) {
        SCOPED_TRACE(reason);
        // The configuration waits for the unit, so the count before the stop may differ from run
        // to run by a few accesses: a run whose fault missed the stop is tried again.
        TrelvikRun r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint64_t before_stop = count(keep, "cr");
            const uint64_t total = count(args, "cr");
            ASSERT_GT(total, before_stop);
            bench_->reset_devices();
            unlink(dump_path().c_str());
            sweep::Fault fault;
            fault.at = reason == reasons[0] ? before_stop + 1 : total;
            fault.kind = "cr";
            bench_->arm(fault);
            r = run(args);
            if (r.outcome.out.find(reason) != std::string::npos) {
                break;
            }
        }
        EXPECT_EQ(r.outcome.exit_code, 1) << r.outcome.out;
        EXPECT_NE(r.outcome.out.find(std::string("-E-\tFailed to stop the tracer, Reason: ") + reason),
                  std::string::npos)
            << r.outcome.out;
        EXPECT_NE(r.outcome.out.find("-E-\tFailed to collect events"), std::string::npos);
        // What was read is saved before the stop.
        EXPECT_NE(r.outcome.out.find("Dump file: sweep.trc was saved successfully"), std::string::npos);
        trc_dump *dump = trc_dump_load_file(dump_path().c_str());
        ASSERT_NE(dump, nullptr) << trc_get_last_error();
        EXPECT_GT(dump->header.event_num, 0u);
        trc_dump_destroy(dump);
        // The next run stops the unit.
        bench_->arm(sweep::Fault());
        EXPECT_EQ(run(args).outcome.exit_code, 0);
        EXPECT_EQ(device_word(*bench_, kActiveWord) & 1, 0u);
    }
}

// A FIFO row whose read fails does not stop the reading: its events are kept as invalid ones
// and the loss is told, the run succeeds.
TEST_F(TrelvikFaults, AFifoRowThatCannotBeReadIsToldAndItsEventsKeptInvalid)
{
    use(trelvik_sweep::adapter_setup());
    const std::vector<std::string> args = {
        "-d", "qd0_pciconf0", "-m", "FIFO", "-c", trelvik_sweep::sample_cfg(), "-o", kDump};
    // The configuration takes about a tenth of the accesses, the FIFO's rows most of the rest.
    const uint64_t total = count(args, "cr");
    bench_->reset_devices();
    sweep::Fault fault;
    fault.at = total / 2;
    fault.kind = "cr";
    bench_->arm(fault);
    TrelvikRun r = run(args);
    ASSERT_TRUE(r.outcome.fired);
    EXPECT_EQ(r.outcome.exit_code, 0) << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("-W- Failed to read the whole FIFO (failed on chunk["), std::string::npos)
        << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("]), 1 of 1024 rows delivered as invalid events\n"), std::string::npos)
        << r.outcome.out;
    trc_dump *dump = trc_dump_load_file(dump_path().c_str());
    ASSERT_NE(dump, nullptr) << trc_get_last_error();
    EXPECT_EQ(dump->header.event_num, 1024u);
    size_t invalid = 0;
    for (uint32_t i = 0; i < dump->header.event_num; ++i) {
        trc_event e;
        trc_event_init_from_u64(&e, dump->events[i].value, dump->header.qvr_device_type);
        invalid += trc_event_is_invalid(&e) ? 1 : 0;
    }
    trc_dump_destroy(dump);
    EXPECT_GE(invalid, 1u);
    EXPECT_EQ(run({"-p", "-i", kDump}).outcome.exit_code, 0);
}

TEST_F(TrelvikFaults, TracerOwnershipThatAnotherHostHoldsIsWaitedForThenTaken)
{
    use(trelvik_sweep::adapter_setup(false, "trace_owner adapter0 busy=2\n"));
    TrelvikRun r = run({"-d", "qd0_pciconf0", "--snapshot", "-o", kDump});
    EXPECT_EQ(r.outcome.exit_code, 0) << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("Got ownership successfully!"), std::string::npos) << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("Ownership released successfully!"), std::string::npos) << r.outcome.out;
    EXPECT_EQ(tracer_owner(*bench_), 0);
}

TEST_F(TrelvikFaults, TracerOwnershipThatAnotherHostNeverGivesUpFailsTheRunAfterThirtyTries)
{
    if (!sweep::full_sweep()) {
        GTEST_SKIP() << "about 30 seconds of waiting: run by tools/fault-sweep.sh";
    }
    use(trelvik_sweep::adapter_setup(false, "trace_owner adapter0 busy=always\n"));
    TrelvikRun r = run({"-d", "qd0_pciconf0", "--snapshot", "-o", kDump});
    EXPECT_EQ(r.outcome.exit_code, 1) << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("-E- Timeout passed - couldn't get ownership"), std::string::npos)
        << r.outcome.out;
    EXPECT_NE(r.outcome.out.find("-E-\tFailed to initialize the tracer"), std::string::npos) << r.outcome.out;
    EXPECT_FALSE(sweep::exists(dump_path()));
    // The run never reached the tracer unit it does not own.
    EXPECT_EQ(r.outcome.out.find("Configuring Tracer..."), std::string::npos) << r.outcome.out;
}

// Another process holds the command interface's semaphore (or died holding it): every command
// gives up after its tries. The run finds no tracer ownership to take (as on a device without the
// ownership register) and the host buffer cannot be reached: the failure is told, the unit
// stopped, no dump left. Once the semaphore is free the same run takes the ownership and succeeds.
TEST_F(TrelvikFaults, ASemaphoreAnotherProcessHoldsIsWaitedOutAndTheRunStillEnds)
{
    use(trelvik_sweep::adapter_setup());
    bench_->reset_devices();
    std::string err;
    ASSERT_TRUE(plat_sim::load_config(bench_->config_path().c_str(), &err)) << err;
    sim::Device *dev = plat_sim::setup().device(0);
    ASSERT_NE(dev, nullptr);
    sim::Firmware *fw = sim::firmware_of(*dev);
    ASSERT_NE(fw, nullptr);
    ASSERT_TRUE(fw->hold_semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC, 0x7fff1234));
    const std::vector<std::string> args = {"-d", "qd0_pciconf0", "-m", "MEM", "--snapshot", "-o", kDump};
    TrelvikRun held = run(args);
    EXPECT_EQ(held.outcome.exit_code, 1) << held.outcome.out;
    EXPECT_NE(held.outcome.out.find("-E-\tFailed to read events, Reason: "), std::string::npos)
        << held.outcome.out;
    EXPECT_EQ(held.outcome.out.find("Got ownership successfully!"), std::string::npos) << held.outcome.out;
    EXPECT_EQ(device_word(*bench_, kActiveWord) & 1, 0u);
    EXPECT_FALSE(sweep::exists(dump_path()));

    ASSERT_TRUE(fw->hold_semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC, 0));
    TrelvikRun freed = run(args);
    EXPECT_EQ(freed.outcome.exit_code, 0) << freed.outcome.out;
    EXPECT_NE(freed.outcome.out.find("Got ownership successfully!"), std::string::npos) << freed.outcome.out;
    EXPECT_NE(freed.outcome.out.find("Ownership released successfully!"), std::string::npos);
    plat_sim::load_config(nullptr);
}

// The source goes on producing while the collector sleeps between rounds far longer than the
// FIFO takes to fill: the FIFO wraps under the reader, events are lost, the run goes on and ends
// as usual.
TEST_F(TrelvikFaults, AnOverflowingFifoLosesEventsButNotTheRun)
{
    use(trelvik_sweep::adapter_setup(true, kManualClock));
    // Three FIFOs' worth while the collector sleeps.
    bool memory_mode = false;
    auto overflow = [&](pid_t pid) {
        await_rounds(memory_mode);
        read_on(pid, 1500);
    };
    const std::string cfg = trelvik_sweep::sample_cfg();
    struct Case {
        std::vector<std::string> args;
        const char *done;
    };
    for (const char *mode : {"FIFO", "MEM"}) {
        memory_mode = strcmp(mode, "MEM") == 0;
        const Case cases[] = {
            {{"-d", "qd0_pciconf0", "-m", mode, "-c", cfg, "--stream", "-f", kListing, "--sample_delay",
              "700000"},
             "Streaming - DONE"},
            {{"-d", "qd0_pciconf0", "-m", mode, "-c", cfg, "--continuous_fill", "--buf_size", "1", "-o",
              kDump, "--sample_delay", "700000"},
             "Dump file: sweep.trc was saved successfully"},
        };
        for (const Case &c : cases) {
            bench_->reset_devices();
            clean_outputs(*bench_);
            TrelvikRun r = run(c.args, true, 0, overflow);
            EXPECT_EQ(r.outcome.exit_code, 0) << mode << "\n" << r.outcome.out;
            EXPECT_NE(r.outcome.out.find(c.done), std::string::npos) << r.outcome.out;
            EXPECT_EQ(device_word(*bench_, kActiveWord) & 1, 0u) << mode;
            EXPECT_EQ(tracer_owner(*bench_), 0) << mode;
        }
        // The dump of the continuous fill parses.
        TrelvikRun parsed = run({"-p", "-i", kDump});
        EXPECT_EQ(parsed.outcome.exit_code, 0) << mode << "\n" << parsed.outcome.out;
    }
}

// A collector stopped outright (SIGSTOP) while the FIFO fills, then resumed and interrupted.
TEST_F(TrelvikFaults, ACollectorStoppedWhileTheFifoWrapsSavesAWholeDump)
{
    use(trelvik_sweep::adapter_setup(true, kManualClock));
    for (const char *mode : {"FIFO", "MEM"}) {
        SCOPED_TRACE(mode);
        stop_and_resume({trelvik_sweep::trelvik_path(), "-d", "qd0_pciconf0", "-m", mode, "-c",
                         trelvik_sweep::sample_cfg(), "--continuous_fill", "--buf_size", "1", "-o", kDump});
    }
}

void TrelvikFaults::stop_and_resume(std::vector<std::string> words)
{
    std::string out = bench_->file("stopped.out");
    bench_->reset_devices();
    clean_outputs(*bench_);
    test_support::Spawn spawn;
    spawn.argv = std::move(words);
    spawn.cwd = bench_->dir();
    spawn.out_path = out;
    spawn.env = {{"NKVT_SIM_CONFIG", bench_->config_path()}};
    pid_t pid = test_support::spawn(spawn);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 3000 && sweep::read_file(out).find("Reading new events...") == std::string::npos;
         ++i) {
        usleep(10000);
    }
    await_rounds(std::find(spawn.argv.begin(), spawn.argv.end(), "MEM") != spawn.argv.end());
    // Five FIFOs and more than two host buffers at the source's rate.
    read_on(pid, 2500, SIGSTOP, SIGCONT);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string text = sweep::read_file(out);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    trc_dump *dump = trc_dump_load_file(dump_path().c_str());
    ASSERT_NE(dump, nullptr) << trc_get_last_error() << "\n" << text;
    EXPECT_GT(dump->header.event_num, 0u);
    trc_dump_destroy(dump);
    EXPECT_EQ(run({"-p", "-i", kDump}).outcome.exit_code, 0);
}

void TrelvikFaults::await_rounds(bool memory_mode)
{
    for (int i = 0; i < 3000 && memory_mode && device_word(*bench_, kLimitWord) != (kLimitOn | kLastChunk);
         ++i) {
        usleep(10000);
    }
}

void TrelvikFaults::read_on(pid_t pid, uint64_t ms, int stop, int resume)
{
    if (stop != 0) {
        kill(pid, stop);
    }
    const std::vector<uint32_t> before = reading_progress(*bench_);
    EXPECT_TRUE(sim::advance_clock(bench_->state_dir(), kDevice, ms * 1000000));
    if (resume != 0) {
        kill(pid, resume);
    }
    for (int i = 0; i < 3000 && reading_progress(*bench_) == before; ++i) {
        usleep(10000);
    }
}

// The parser's input and output: a dump that cannot be read, one cut at any chunk boundary, one
// of a device type whose event database is not there, and outputs that cannot be written.
class TrelvikParseFaults : public TrelvikFaults
{
  protected:
    void SetUp() override
    {
        use(trelvik_sweep::adapter_setup());
        TrelvikRun r = run({"-d", "qd0_pciconf0", "--snapshot", "-o", kDump});
        ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.out;
        whole_ = sweep::read_file(dump_path());
        ASSERT_GT(whole_.size(), kHeaderBytes);
        trc_dump *dump = trc_dump_load_file(dump_path().c_str());
        ASSERT_NE(dump, nullptr);
        chunk_ = dump->header.chunk_size;
        events_ = dump->header.event_num;
        trc_dump_destroy(dump);
        ASSERT_GT(chunk_, 0u);
    }
    // A failed parse: one error line, exit 1.
    void expect_refused(const TrelvikRun &r, const std::string &what)
    {
        EXPECT_EQ(r.outcome.exit_code, 1) << what << "\n" << r.outcome.out;
        EXPECT_NE(r.outcome.out.find("-E-\t"), std::string::npos) << what << "\n" << r.outcome.out;
        EXPECT_NE(r.outcome.out.find("Failed to parse events"), std::string::npos) << what << "\n"
                                                                                   << r.outcome.out;
    }

    static constexpr size_t kHeaderBytes = 16448;
    std::string whole_;
    uint32_t chunk_ = 0;
    uint32_t events_ = 0;
};

TEST_F(TrelvikParseFaults, ADumpThatCannotBeReadIsRefused)
{
    ASSERT_EQ(mkdir(bench_->file("folder.trc").c_str(), 0700), 0);
    expect_refused(run({"-p", "-i", "folder.trc"}), "a folder");
    sweep::write_file(bench_->file("empty.trc"), "");
    expect_refused(run({"-p", "-i", "empty.trc"}), "an empty file");
}

TEST_F(TrelvikParseFaults, ADumpCutAtAnyChunkBoundaryIsRefused)
{
    const size_t events_at = whole_.size() - size_t{events_} * 8;
    std::vector<size_t> cuts = {1, 64, kHeaderBytes - 1, kHeaderBytes};
    for (size_t at = events_at; at < whole_.size(); at += size_t{chunk_} * 8) {
        cuts.push_back(at);
    }
    cuts.push_back(whole_.size() - 1);
    for (size_t at : cuts) {
        sweep::write_file(bench_->file("cut.trc"), whole_.substr(0, at));
        expect_refused(run({"-p", "-i", "cut.trc"}), "cut at " + std::to_string(at));
    }
    EXPECT_GT(cuts.size(), 100u);
}

TEST_F(TrelvikParseFaults, ADumpWhoseEventDatabaseIsNotThereIsRefused)
{
    trc_dump *dump = trc_dump_load_file(dump_path().c_str());
    ASSERT_NE(dump, nullptr);
    // Device types between the legacy adapters and the first switch have no event database.
    dump->header.qvr_device_type = 5;
    ASSERT_EQ(trc_dump_save_file(dump, bench_->file("orphan.trc").c_str()), 0) << trc_get_last_error();
    trc_dump_destroy(dump);
    expect_refused(run({"-p", "-i", "orphan.trc"}), "no event database");
}

TEST_F(TrelvikParseFaults, AnOutputThatCannotBeWrittenFailsTheParse)
{
    TrelvikRun missing = run({"-p", "-i", kDump, "-f", bench_->file("no-such-folder/events.txt")});
    expect_refused(missing, "an output in a missing folder");
    EXPECT_NE(missing.outcome.out.find("Failed to open output file: "), std::string::npos)
        << missing.outcome.out;
    // A full device of the test's own: the machine's is no output for a test to hand out.
    const std::string full =
        test_support::make_device_node(bench_->file("full"), test_support::DeviceNode::full);
    if (full.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    expect_refused(run({"-p", "-i", kDump, "-f", full}), "a full device");
}

}  // namespace

// The fault sweep of sormat: every device command on the fifth-generation adapter, a
// fourth-generation adapter and the switch, run with the N-th access of the simulated device
// failing once, the device stopping at N, and SIGINT and SIGKILL at the N-th driver call. After
// each run: a "-E- " message and a non-zero exit, or a success whose result is the fault-free
// run's; no half-written output and no temporary file left; the NV store as before the run or as
// the fault-free run leaves it; the device lock and the firmware semaphores free; and the same
// command succeeds when run again.
//
// ctest runs a sample of N (sweep::sample); tools/fault-sweep.sh runs every N.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/server_process.h"
#include "tests/sweep/sormat_sweep_support.h"
#include "tests/sweep/sweep_support.h"

namespace
{

using sormat_sweep::anySemaphoreHeld;
using sormat_sweep::FaultKind;
using sormat_sweep::kPaths;
using sormat_sweep::kSormat;
using sormat_sweep::kTargets;

// The fault kinds of the driver sweep: the driver stand-in serves its calls in the program's own
// process, so the signals come at them.
const FaultKind kDriverKinds[] = {
    {"any", "fail"}, {"any", "stop"}, {"driver", "signal=2"}, {"driver", "signal=9"}};

class SormatSweep : public sormat_sweep::CommandSweep
{
};

TEST_P(SormatSweep, EveryAccessFaulted)
{
    sweepEveryAccess({std::begin(kDriverKinds), std::end(kDriverKinds)});
}

// A live holder (another process) keeps the device's firmware semaphores: every command but
// clear_semaphore fails with its message in bounded time, leaves the holder's semaphore and the
// device as they were, and runs once the holder lets go.
TEST_P(SormatSweep, SemaphoreAnotherProcessHolds)
{
    semaphoreAnotherProcessHolds();
}

// The output with the server's port, which each run's server picks afresh, taken out.
std::string withoutPort(const std::string &out)
{
    std::string result = out;
    size_t at = result.find("127.0.0.1:");
    if (at != std::string::npos) {
        size_t comma = result.find(',', at);
        result.erase(at, comma == std::string::npos ? 0 : comma - at);
    }
    return result;
}

// clear_semaphore takes the ICMD semaphore on its way to releasing it: an interrupt at any of its
// driver calls ends the run with the semaphore free (it once ended it between the two).
TEST(SormatClearSweep, AnInterruptAtEveryCallOfClearSemaphoreLeavesItFree)
{
    TestDatabases databases;
    std::string db = sormat_test::hostDatabase(databases);
    sweep::Bench bench(std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs);
    const std::vector<std::string> env = {"SORMAT_TEST_LOCK_DIR=" + bench.dir()};
    const std::vector<std::string> args = {kSormat, "-d", "qd0_pciconf0", "-b", db, "clear_semaphore"};
    bench.reset_devices();
    ASSERT_TRUE(bench.run_with(sweep::counting("adapter0", "driver"), args, env).succeeded());
    uint64_t total = bench.count("adapter0");
    ASSERT_GT(total, 0u);
    for (uint64_t n = 1; n <= total; n++) {
        sweep::Fault fault;
        fault.at = n;
        fault.kind = "driver";
        fault.then = "signal=2";
        bench.reset_devices();
        sweep::Outcome o = bench.run_with(fault, args, env);
        ASSERT_TRUE(o.fired) << n;
        EXPECT_EQ(o.term_signal, SIGINT) << n << "\n" << o.text();
        EXPECT_FALSE(anySemaphoreHeld(bench, "adapter0")) << "SIGINT at driver call " << n << " of " << total;
    }
}

// query and set on the adapter through the remote server, every access of the server's device
// failing once or the device stopping at it.
TEST(SormatRemoteSweep, QueryAndSetThroughTheServer)
{
    TestDatabases databases;
    std::string db = sormat_test::hostDatabase(databases);
    sweep::Bench bench(std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs);
    const std::vector<std::string> env = {"SORMAT_TEST_LOCK_DIR=" + bench.dir()};
    auto run = [&](const sweep::Fault &fault, const std::vector<std::string> &args) {
        bench.arm(fault);
        // The tests' remote server on the armed set-up: it serves the simulated device over loopback
        // and counts its accesses in the same state directory.
        test_support::ServerProcess server(bench.config_path(), 120, SIGKILL);
        std::vector<std::string> words = {
            kSormat, "-d", "127.0.0.1:" + std::to_string(server.port()) + ",qd0_pciconf0", "-b", db};
        words.insert(words.end(), args.begin(), args.end());
        return bench.run(words, env);
    };
    sormat_sweep::sweepQueryAndSet(bench, "through the server", run, withoutPort);
}

INSTANTIATE_TEST_SUITE_P(Paths, SormatSweep,
                         testing::Combine(testing::Range(0, int(sizeof kTargets / sizeof kTargets[0])),
                                          testing::Range(0, int(sizeof kPaths / sizeof kPaths[0]))),
                         sormat_sweep::caseName);

}  // namespace

// The fault sweep of sormat through the direct PCI kind. sormat reaches a device by its driver
// node; a block read the driver refuses goes through a direct PCI handle of the same function, by
// configuration cycles, and the handle stays for the rest of the run. The sweeps here have the
// driver refuse one block read and then fault every access of the run: the N-th failing once, the
// device stopping at N, and SIGINT and SIGKILL at the N-th word access (the driver's and the
// configuration cycles', both served in the program's own process). The checks are those of the
// driver sweep (sormat_sweep::CommandSweep): a "-E- " message and a non-zero exit, or the
// fault-free result; nothing half-written; the NV store whole or undone; no semaphore left held;
// and the same command succeeding when run again.
//
// ctest runs a sample of N (sweep::sample); tools/fault-sweep.sh runs every N.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/device_access/pci_tree.h"
#include "tests/sweep/sormat_sweep_support.h"
#include "tests/sweep/sweep_support.h"

namespace
{

using sormat_sweep::kSormat;

// Each device's function in the bench's tree: its address (the set-up's pci= and function 0) and
// the device id of its model.
struct PciFunction {
    const char *label;
    const char *address;
    const char *deviceId;
    // The driver call of a block read (the address-space read of a node with the vendor-specific
    // capability, else the word read), the failures in a row that send it to the fallback, and
    // the calls before the first block read of most paths.
    int blockCall;
    int failures;
    int firstBlockRead;
};
const PciFunction kFunctions[] = {
    {"adapter0", "0000:03:00.0", "0x5040\n", 25, 2, 13},
    {"old0", "0000:05:00.0", "0x5013\n", 20, 1, 6},
    {"switch0", "0000:07:00.0", "0x5150\n", 25, 2, 13},
};

// The host's PCI trees replaced by the bench's, the functions of the set-up's devices (labels) in
// them with their configuration spaces served by the simulated device, and the direct PCI lock
// folder the bench's own: the runs are told it (QTK_TEST_PCI_LOCK_DIR), as a folder bound over the
// shared one would be taken away by any other process that removes the shared one.
class DirectPciBench
{
  public:
    DirectPciBench(const sweep::Bench &bench, const std::vector<std::string> &labels)
        : locks_(bench.file("pcilocks"))
    {
        mkdir(bench.file("tree").c_str(), 0755);
        mkdir(locks_.c_str(), 0755);
        tree_ = std::make_unique<test_env::PciTree>(bench.file("tree"));
        why_ = tree_->bind();
        if (!why_.empty()) {
            return;
        }
        for (const PciFunction &f : kFunctions) {
            if (std::find(labels.begin(), labels.end(), f.label) != labels.end()) {
                tree_->function(f.address, "0x1c1d\n", f.deviceId);
            }
        }
    }
    DirectPciBench(const DirectPciBench &) = delete;
    DirectPciBench &operator=(const DirectPciBench &) = delete;
    const std::string &why() const { return why_; }

    // Whether a run since clear() opened a direct PCI handle: its lock file is in the folder.
    bool opened() const
    {
        bool found = false;
        if (DIR *d = opendir(locks_.c_str())) {
            while (dirent *e = readdir(d)) {
                found = found || e->d_name[0] != '.';
            }
            closedir(d);
        }
        return found;
    }
    void clear() const { (void)system(("rm -f '" + locks_ + "'/*").c_str()); }

  private:
    std::unique_ptr<test_env::PciTree> tree_;
    std::string locks_, why_;
};

// The adapter alone in the bench's PCI tree, named by its PCI address (which names its driver
// node), the driver refusing the first block read so that its words move by configuration cycles.
class SormatKindsSweep : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!pci_.why().empty()) {
            GTEST_SKIP() << pci_.why();
        }
        bench_.reset_devices();
    }
    std::vector<std::string> words(const std::vector<std::string> &args) const
    {
        std::vector<std::string> words = {kSormat, "-d", "0000:03:00.0", "-b", db_};
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }

    TestDatabases databases_;
    std::string db_ = sormat_test::hostDatabase(databases_);
    sweep::Bench bench_{std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs +
                        "pci_config adapter0\n" +
                        "fault NKVTManagementInterface 25 status=3 skip=13 count=2\n"};
    DirectPciBench pci_{bench_, {"adapter0"}};
    const std::vector<std::string> env_ = {"SORMAT_TEST_LOCK_DIR=" + bench_.dir(),
                                           "QTK_TEST_PCI_LOCK_DIR=" + bench_.file("pcilocks")};
};

// query and set, every access of the device failing once or the device stopping at it.
TEST_F(SormatKindsSweep, DirectPciQueryAndSet)
{
    auto run = [&](const sweep::Fault &fault, const std::vector<std::string> &args) {
        return bench_.run_with(fault, words(args), env_);
    };
    sweep::Outcome first = run(sweep::Fault(), {"q"});
    ASSERT_TRUE(first.succeeded() && pci_.opened()) << "no block read goes through direct PCI\n"
                                                    << first.text();
    sormat_sweep::sweepQueryAndSet(bench_, "through direct PCI", run);
}

// A set whose second TLV write fails after the device took it (the answer lost on the way) puts
// that TLV back too: every failed access near the end of the set, where the writes are, leaves the
// store as before or as the set makes it, or names what is left changed.
TEST_F(SormatKindsSweep, ASetWhoseWriteLandsButFailsIsUndone)
{
    const std::vector<std::string> args = words({"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"});
    ASSERT_TRUE(bench_.run_with(sweep::counting("adapter0", "any"), args, env_).succeeded());
    const uint64_t total = bench_.count("adapter0");
    ASSERT_GT(total, 60u);
    for (uint64_t n = total - 60; n <= total; n++) {
        sweep::Fault fault;
        fault.at = n;
        bench_.reset_devices();
        sweep::Outcome o = bench_.run_with(fault, args, env_);
        std::string now = sormat_sweep::vfsAndPortType(bench_);
        if (o.succeeded()) {
            EXPECT_EQ(now, "2/1") << n;
        } else if (o.text().find("left changed") == std::string::npos) {
            EXPECT_TRUE(now == "8/2" || now == "2/1")
                << "fail at " << n << " of " << total << ": " << now << "\n"
                << o.text();
        }
    }
}

// The signals come at word accesses (cr), which the program serves itself through both the driver
// node and the configuration cycles.
const sormat_sweep::FaultKind kDirectPciKinds[] = {
    {"any", "fail"}, {"any", "stop"}, {"cr", "signal=2"}, {"cr", "signal=9"}};

// Every command on every device through direct PCI. The program opens the device's driver node;
// a block read the driver refuses goes through a direct PCI handle of the same function, kept for
// the rest of the run. The sweep has the driver refuse one block read of the path, the first one
// whose refusal the path survives, so that its words move by configuration cycles.
class SormatKindsDirectPci : public sormat_sweep::CommandSweep
{
  protected:
    const PciFunction &function() const
    {
        for (const PciFunction &f : kFunctions) {
            if (target->label == std::string(f.label)) {
                return f;
            }
        }
        return kFunctions[0];
    }
    std::string kindLines() const override { return kPciConfigs; }

    void SetUp() override
    {
        CommandSweep::SetUp();
        // The default run tries the first and the last access of each kind.
        sampleSpread = 0;
        sampleEnds = 1;
        pci =
            std::make_unique<DirectPciBench>(*bench, std::vector<std::string>{"adapter0", "old0", "switch0"});
        if (!pci->why().empty()) {
            GTEST_SKIP() << pci->why();
        }
    }

    // Whether the path succeeds with no driver call refused.
    bool runsAtAll()
    {
        bench->set_lines(lines() + kPciConfigs);
        fresh();
        return bench->run_with(sweep::Fault(), argv(), env()).succeeded();
    }

    bool routeRuns(std::string &why) override
    {
        const PciFunction &f = function();
        for (int skip = -1; skip < kScanLimit; skip++) {
            int calls = skip < 0 ? f.firstBlockRead : skip;
            routed = lines() + kPciConfigs + "fault NKVTManagementInterface " + std::to_string(f.blockCall) +
                     " status=3 skip=" + std::to_string(calls) + " count=" + std::to_string(f.failures) +
                     "\n";
            bench->set_lines(routed);
            pci->clear();
            fresh();
            sweep::Outcome o = bench->run_with(sweep::Fault(), argv(), env());
            if (o.succeeded() && pci->opened()) {
                through = " through direct PCI (driver call " + std::to_string(f.blockCall) +
                          " refused after " + std::to_string(calls) + ")";
                return true;
            }
            if (skip < 0 && !runsAtAll()) {
                return true;  // the sweep tells why the path does not run on the device
            }
        }
        why = "no block read of the path goes through direct PCI";
        return false;
    }

    // The semaphore of the vendor-specific capability, at its place in the simulated function's
    // configuration space.
    std::string kindSemaphore(bool release) const override
    {
        Live l = live();
        const uint32_t space = 0x110, at = 0xc0 + 0x0c;
        uint32_t ticket = 0;
        if (l.dev == nullptr || !l.dev->raw_read(space, at, ticket) || ticket == 0) {
            return "";
        }
        if (release) {
            l.dev->raw_write(space, at, 0);
        }
        return "configuration-space semaphore";
    }

    // clear_semaphore runs with no driver call refused: the refusal is the swept path's, which
    // clear_semaphore need not survive.
    sweep::Outcome runClearSemaphore() override
    {
        bench->set_lines(lines() + kPciConfigs);
        bench->arm(sweep::Fault());
        sweep::Outcome o = bench->run(clearArgv(), env());
        bench->set_lines(routed);
        bench->arm(sweep::Fault());
        return o;
    }

    static constexpr int kScanLimit = 400;
    static constexpr const char *kPciConfigs = "pci_config adapter0\npci_config old0\npci_config switch0\n";
    std::unique_ptr<DirectPciBench> pci;
    std::string routed;  // the set-up with the path's refused block read
};

TEST_P(SormatKindsDirectPci, EveryAccessFaulted)
{
    sweepEveryAccess({std::begin(kDirectPciKinds), std::end(kDirectPciKinds)});
}

INSTANTIATE_TEST_SUITE_P(Paths, SormatKindsDirectPci,
                         testing::Combine(testing::Range(0, int(std::size(sormat_sweep::kTargets))),
                                          testing::Range(0, int(std::size(sormat_sweep::kPaths)))),
                         sormat_sweep::caseName);

}  // namespace

// The fault sweep of sormat through the direct PCI kind: query and set on the adapter named by its
// PCI address, so that every access goes through configuration cycles, with the N-th access of the
// simulated device failing once and the device stopping at N. The checks are those of the driver
// sweep: a "-E- " message and a non-zero exit, or the fault-free result; the set whole or undone;
// and the same command succeeding when run again.
//
// ctest runs a sample of N (sweep::sample); tools/fault-sweep.sh runs every N.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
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

const std::string kSormat = std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";
// Where the direct PCI kind keeps its lock files; the sweep binds a folder of its own over it.
const char kPciLocks[] = "/tmp/dorvel_lockfiles";

// The host's PCI trees replaced by the bench's, the adapter's function in them with its
// configuration space served by the simulated device, and the lock folder the bench's own.
class DirectPciBench
{
  public:
    explicit DirectPciBench(const sweep::Bench &bench)
    {
        mkdir(bench.file("tree").c_str(), 0755);
        mkdir(bench.file("pcilocks").c_str(), 0755);
        tree_ = std::make_unique<test_env::PciTree>(bench.file("tree"));
        why_ = tree_->bind();
        if (!why_.empty()) {
            return;
        }
        tree_->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
        struct stat st;
        made_locks_ = stat(kPciLocks, &st) != 0 && mkdir(kPciLocks, 0777) == 0;
        if (mount(bench.file("pcilocks").c_str(), kPciLocks, nullptr, MS_BIND, nullptr) != 0) {
            why_ = std::string("bind mount over ") + kPciLocks + " not allowed: " + strerror(errno);
            return;
        }
        bound_ = true;
    }
    ~DirectPciBench()
    {
        if (bound_) {
            umount2(kPciLocks, MNT_DETACH);
        }
        if (made_locks_) {
            rmdir(kPciLocks);
        }
        tree_.reset();
    }
    DirectPciBench(const DirectPciBench &) = delete;
    DirectPciBench &operator=(const DirectPciBench &) = delete;
    const std::string &why() const { return why_; }

  private:
    std::unique_ptr<test_env::PciTree> tree_;
    std::string why_;
    bool made_locks_ = false, bound_ = false;
};

// query and set on the adapter through configuration cycles, every access of the device failing
// once or the device stopping at it.
TEST(SormatKindsSweep, DirectPciQueryAndSet)
{
    TestDatabases databases;
    std::string db = sormat_test::hostDatabase(databases);
    sweep::Bench bench(std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs + "pci_config adapter0\n");
    DirectPciBench pci(bench);
    if (!pci.why().empty()) {
        GTEST_SKIP() << pci.why();
    }
    const std::vector<std::string> env = {"SORMAT_TEST_LOCK_DIR=" + bench.dir()};
    auto run = [&](const sweep::Fault &fault, const std::vector<std::string> &args) {
        std::vector<std::string> words = {kSormat, "-d", "0000:03:00.0", "-b", db};
        words.insert(words.end(), args.begin(), args.end());
        return bench.run_with(fault, words, env);
    };
    sormat_sweep::sweepQueryAndSet(bench, "through direct PCI", run);
}

}  // namespace

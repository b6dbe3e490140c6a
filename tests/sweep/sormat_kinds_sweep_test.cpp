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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_store.h"
#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/device_access/pci_tree.h"
#include "tests/sweep/sweep_support.h"

namespace
{

const std::string kSormat = std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";
// Where the direct PCI kind keeps its lock files; the sweep binds a folder of its own over it.
const char kPciLocks[] = "/tmp/dorvel_lockfiles";

struct Tally {
    int tried = 0;
    std::map<std::string, int> outcomes;
    std::string text() const
    {
        std::string t = std::to_string(tried) + " N:";
        for (const auto &o : outcomes) {
            t += " " + o.first + " " + std::to_string(o.second);
        }
        return t;
    }
};

sim::Device *simDevice(sim::Setup &setup, const sim::Config &cfg, const std::string &label)
{
    for (size_t i = 0; i < cfg.devices.size(); i++) {
        if (cfg.devices[i].label == label) {
            return setup.device(i);
        }
    }
    return nullptr;
}

bool loadWithoutFault(const sweep::Bench &bench, sim::Config &cfg)
{
    std::string err;
    if (!sim::load_config(bench.config_path(), cfg, err)) {
        return false;
    }
    for (sim::DeviceSpec &d : cfg.devices) {
        d.fault = sim::AccessFaultSetup();
    }
    return true;
}

// Frees every firmware semaphore of the adapter: a device that stopped keeps the one the run took.
void releaseSemaphores(const sweep::Bench &bench)
{
    sim::Config cfg;
    ASSERT_TRUE(loadWithoutFault(bench, cfg));
    sim::Setup setup(cfg);
    sim::Device *dev = simDevice(setup, cfg, "adapter0");
    sim::Firmware *fw = dev != nullptr ? sim::firmware_of(*dev) : nullptr;
    for (sim::SemaphoreKind k : {sim::SemaphoreKind::ICMD, sim::SemaphoreKind::ICMD_VSEC, sim::SemaphoreKind::TOOLS_HCR}) {
        if (fw != nullptr && fw->semaphore(*dev, k) != 0) {
            fw->hold_semaphore(*dev, k, 0);
        }
    }
}

// The adapter's NUM_OF_VFS and PORT_TYPE_P1 for next boot, as "vfs/type".
std::string vfsAndPortType(const sweep::Bench &bench)
{
    sim::Config cfg;
    if (!loadWithoutFault(bench, cfg)) {
        return "unreadable";
    }
    sim::Setup setup(cfg);
    sim::Device *dev = simDevice(setup, cfg, "adapter0");
    sim::NvStore *store = dev != nullptr ? sim::nv_store_of(*dev) : nullptr;
    sim::NvTlv global, port;
    if (store == nullptr || !store->read(*dev, 0x80, sim::NvKind::NEXT, global) ||
        !store->read(*dev, 0x01010002, sim::NvKind::NEXT, port) || global.data.size() < 4 || port.data.size() < 4) {
        return "unreadable";
    }
    return std::to_string(global.data[3]) + "/" + std::to_string(port.data[3] & 3);
}

// The output with what a read that failed on the way leaves in it put back as the fault-free run
// shows it: the line of an identification read that was retried, and the Name and Description
// shown as N/A.
std::string withoutUnreadTexts(const std::string &out, const std::string &clean)
{
    std::string result = out;
    const std::string fatal = "FATAL - crspace read (0xf0014) failed: Input/output error\n";
    for (size_t at; (at = result.find(fatal)) != std::string::npos;) {
        result.erase(at, fatal.size());
    }
    // A failed reset-level write after a set asks for a power cycle instead of a reboot.
    const std::string powerCycle = "Please power cycle machine", reboot = "Please reboot machine";
    size_t cycle = result.find(powerCycle);
    if (cycle != std::string::npos && clean.find(reboot) != std::string::npos) {
        result.replace(cycle, powerCycle.size(), reboot);
    }
    for (const char *head : {"Name:           ", "Description:    "}) {
        size_t at = result.find(head);
        size_t was = clean.find(head);
        if (at == std::string::npos || was == std::string::npos ||
            result.compare(at + strlen(head), 3, "N/A") != 0) {
            continue;
        }
        result.replace(at, result.find('\n', at) - at, clean.substr(was, clean.find('\n', was) - was));
    }
    return result;
}

// The host's PCI trees replaced by the bench's, the adapter's function in them with its
// configuration space served by the simulated device, and the lock folder the bench's own.
class DirectPciBench
{
  public:
    explicit DirectPciBench(sweep::Bench &bench) : bench_(bench)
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
    sweep::Bench &bench_;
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
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {{"query", {"q"}}, {"set", {"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"}}};
    for (const Case &c : cases) {
        std::vector<std::string> words = {kSormat, "-d", "0000:03:00.0", "-b", db};
        words.insert(words.end(), c.args.begin(), c.args.end());
        bench.reset_devices();
        sweep::Outcome clean = bench.run_with(sweep::counting("adapter0", "any"), words, env);
        ASSERT_TRUE(clean.succeeded()) << c.name << "\n" << clean.text();
        uint64_t total = bench.count("adapter0");
        ASSERT_GT(total, 0u);
        for (const char *then : {"fail", "stop"}) {
            Tally tally;
            for (uint64_t n : sweep::sample(total)) {
                std::string what = std::string(c.name) + " through direct PCI, any " + then + " at " +
                                   std::to_string(n) + " of " + std::to_string(total);
                sweep::Fault fault;
                fault.at = n;
                fault.then = then;
                bench.reset_devices();
                sweep::Outcome o = bench.run_with(fault, words, env);
                tally.tried++;
                ASSERT_FALSE(o.timed_out) << what << ": hangs";
                if (std::string(c.name) == "set" && o.fired) {
                    std::string now = vfsAndPortType(bench);
                    if (o.exit_code == 0) {
                        EXPECT_EQ(now, "2/1") << what;
                    } else if (o.text().find("left changed") == std::string::npos) {
                        EXPECT_TRUE(now == "8/2" || now == "2/1") << what << ": " << now << "\n" << o.text();
                    }
                }
                if (!o.fired) {
                    tally.outcomes["not reached"]++;
                } else if (o.exit_code == 0) {
                    tally.outcomes["retried, success"]++;
                    EXPECT_EQ(withoutUnreadTexts(o.out, clean.out), clean.out) << what;
                } else {
                    tally.outcomes["-E- and exit " + std::to_string(o.exit_code)]++;
                    EXPECT_NE(o.text().find("-E- "), std::string::npos) << what << "\n" << o.text();
                }
                if (std::string(then) == "stop") {
                    releaseSemaphores(bench);
                }
                sweep::Outcome again = bench.run_with(sweep::Fault(), words, env);
                EXPECT_TRUE(again.succeeded()) << what << ": the next run fails\n" << again.text();
            }
            std::cout << "[ sweep ] " << c.name << " through direct PCI, any " << then << " of " << total << ": "
                      << tally.text() << "\n";
        }
    }
}

}  // namespace

/*
 * Checks that a configured fault line makes a chosen access to a simulated device fail, stop the
 * device or raise a signal. One test only parses such lines; the others build a set-up over a
 * state directory, make accesses through the device or the set-up, and compare what was served
 * with the expected pattern. They then read the record that a fired fault leaves in that
 * directory. Set-ups built over the same directory share one count, so a test that needs a fresh
 * count removes the directory first.
 */
#include "sim/sim_access_fault.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/sim_config.h"
#include "sim/sim_device.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"

namespace
{

class AccessFaultTest : public ::testing::Test
{
  protected:
    // A set-up of one fifth-generation adapter with the fault line given.
    std::unique_ptr<sim::Setup> setup(const std::string &fault_line)
    {
        std::unique_ptr<sim::Setup> model;
        std::string err;
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // pointer cannot do.
        EXPECT_TRUE(test_support::make_sim_model(
            dir_ + "/state", "device adapter0 model=Halvor5 pci=0000:03:00\n" + fault_line, model, &err))
            << err;
        return model;
    }

    // Gives "" when the record cannot be opened, which is how the tests see that no fault has
    // fired yet.
    std::string fired() const
    {
        std::ifstream in(dir_ + "/state/" + sim::ACCESS_FAULT_FIRED);
        std::stringstream ss;
        ss << in.rdbuf();
        return in ? ss.str() : "";
    }

    // One result letter per access: '.' served, 'x' failed.
    static std::string reads(sim::Device &dev, int n)
    {
        std::string out;
        for (int i = 0; i < n; i++) {
            uint32_t v;
            out += dev.read(sim::SPACE_CR, 0x100, v) ? '.' : 'x';
        }
        return out;
    }

    // Must stay declared before dir_, whose initializer reads it: members are initialized in
    // declaration order.
    test_support::TempDir tmp_{"/tmp/qtk-sim-fault-XXXXXX"};
    std::string dir_ = tmp_.path();
};

TEST_F(AccessFaultTest, LinesAreReadOrRefusedWithTheirReason)
{
    // With any set, kind is not compared, so the CR in the first row is only a filler. The rows
    // also cover hexadecimal counts (0x10 is 16) and options in a different order.
    struct Case {
        const char *line;
        uint64_t at;
        bool any;
        sim::AccessKind kind;
        sim::AccessFaultSetup::Then then;
        int signal;
    } cases[] = {
        {"access_fault adapter0 at=4", 4, true, sim::AccessKind::CR, sim::AccessFaultSetup::FAIL, 0},
        {"access_fault adapter0 at=0x10 kind=icmd then=stop", 16, false, sim::AccessKind::ICMD,
         sim::AccessFaultSetup::STOP, 0},
        {"access_fault adapter0 at=1 kind=driver then=signal=9", 1, false, sim::AccessKind::DRIVER,
         sim::AccessFaultSetup::SIGNAL, 9},
        {"access_fault adapter0 kind=mem then=signal=2 at=7", 7, false, sim::AccessKind::MEM,
         sim::AccessFaultSetup::SIGNAL, 2},
        {"access_fault adapter0 at=2 kind=state then=signal=9", 2, false, sim::AccessKind::STATE,
         sim::AccessFaultSetup::SIGNAL, 9},
    };
    // Counting starts at 1, so at=0 is refused, and at itself is required. Signals 0 and 65 lie
    // just outside the accepted range, and the last line names a device that was not declared.
    const char *const refused[] = {
        "access_fault adapter0",
        "access_fault adapter0 at=0",
        "access_fault adapter0 at=3 kind=dma",
        "access_fault adapter0 at=3 then=signal=0",
        "access_fault adapter0 at=3 then=signal=65",
        "access_fault adapter0 at=3 then=hang",
        "access_fault adapter0 at=3 every=2",
        "access_fault nosuch at=3",
    };
    const std::string device = "device adapter0 model=Halvor5 pci=0000:03:00\n";
    for (const char *line : refused) {
        sim::Config cfg;
        std::string err;
        EXPECT_FALSE(sim::parse_config(device + line, cfg, err)) << line;
        EXPECT_NE(err.find("line 2: "), std::string::npos) << err;
    }
    for (const Case &c : cases) {
        sim::Config cfg;
        std::string err;
        ASSERT_TRUE(sim::parse_config(device + c.line, cfg, err)) << c.line << ": " << err;
        const sim::AccessFaultSetup &f = cfg.devices[0].fault;
        EXPECT_TRUE(f.active);
        EXPECT_EQ(f.at, c.at) << c.line;
        EXPECT_EQ(f.any, c.any) << c.line;
        if (!c.any) {
            EXPECT_EQ(f.kind, c.kind) << c.line;
        }
        EXPECT_EQ(f.then, c.then) << c.line;
        EXPECT_EQ(f.signal, c.signal) << c.line;
    }
}

TEST_F(AccessFaultTest, FailHitsTheNthAccessOnceAndRecordsIt)
{
    auto s = setup("access_fault adapter0 at=3 kind=cr\n");
    sim::Device *dev = s->device(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(fired(), "");
    // The third read fails and the fourth and fifth are served: then=fail, the default, hits one
    // access and not those after it.
    EXPECT_EQ(reads(*dev, 5), "..x..");
    EXPECT_EQ(fired(), "at=3 kind=cr device=adapter0 then=fail\n");
}

TEST_F(AccessFaultTest, StopFailsEveryLaterAccessOfEveryKind)
{
    auto s = setup("access_fault adapter0 at=2 kind=cr then=stop\n");
    sim::Device *dev = s->device(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(reads(*dev, 4), ".xxx");
    // The fault counts only cr, yet once it has stopped the device, icmd and driver accesses fail
    // as well.
    EXPECT_FALSE(dev->note_access(sim::AccessKind::ICMD));
    EXPECT_FALSE(s->note_driver_access());
    // Another process that opens the stopped device sees it stopped too.
    auto other = setup("access_fault adapter0 at=2 kind=cr then=stop\n");
    ASSERT_NE(other->device(0), nullptr);
    EXPECT_FALSE(other->device(0)->note_access(sim::AccessKind::MEM));
    EXPECT_EQ(reads(*other->device(0), 1), "x");
    // Still a single line, although accesses kept failing after the one that fired, in both
    // set-ups.
    EXPECT_EQ(fired(), "at=2 kind=cr device=adapter0 then=stop\n");
}

TEST_F(AccessFaultTest, OneCountAcrossSetUpsAndOnlyTheChosenKind)
{
    auto a = setup("access_fault adapter0 at=4 kind=icmd\n");
    auto b = setup("access_fault adapter0 at=4 kind=icmd\n");
    sim::Device *da = a->device(0), *db = b->device(0);
    ASSERT_TRUE(da && db);
    EXPECT_EQ(reads(*da, 3), "...");  // not counted
    EXPECT_TRUE(a->note_driver_access());
    // The icmd count runs across both handles: da makes 1, db 2, da 3, and db's next is the
    // fourth, which fails. The fifth, from da, is served again.
    EXPECT_TRUE(da->note_access(sim::AccessKind::ICMD));
    EXPECT_TRUE(db->note_access(sim::AccessKind::ICMD));
    EXPECT_TRUE(da->note_access(sim::AccessKind::ICMD));
    EXPECT_EQ(fired(), "");
    EXPECT_FALSE(db->note_access(sim::AccessKind::ICMD));
    EXPECT_TRUE(da->note_access(sim::AccessKind::ICMD));
    EXPECT_EQ(fired(), "at=4 kind=icmd device=adapter0 then=fail\n");
}

// Writes of the device's kept state count only as their own kind: a failed one leaves the state as
// it was; any, and a device stopped by another kind, leave them alone.
TEST_F(AccessFaultTest, StateWritesCountOnlyAsTheirOwnKind)
{
    auto s = setup("access_fault adapter0 at=2 kind=state\n");
    sim::Device *dev = s->device(0);
    ASSERT_NE(dev, nullptr);
    std::string kept;
    EXPECT_EQ(reads(*dev, 3), "...");
    // The three reads before did not count, so this save is the first state write and the next one
    // is the second, which fails.
    EXPECT_TRUE(dev->save_blob("kept", "first"));
    EXPECT_FALSE(dev->save_blob("kept", "second"));
    EXPECT_EQ(fired(), "at=2 kind=state device=adapter0 then=fail\n");
    EXPECT_TRUE(dev->load_blob("kept", kept));
    EXPECT_EQ(kept, "first");
    EXPECT_TRUE(dev->save_blob("kept", "third"));

    // Each row pairs a fault line with the result of two reads made after a save. If that save
    // counted as access 1, the first row would fail it and then read ".." instead of "x.".
    const std::pair<const char *, const char *> others[] = {
        {"access_fault adapter0 at=1\n", "x."},
        {"access_fault adapter0 at=1 kind=cr then=stop\n", "xx"},
    };
    for (const auto &o : others) {
        test_support::remove_tree(dir_ + "/state");
        auto other = setup(o.first);
        ASSERT_NE(other->device(0), nullptr);
        EXPECT_TRUE(other->device(0)->save_blob("kept", "fourth")) << o.first;
        EXPECT_EQ(reads(*other->device(0), 2), o.second) << o.first;
        EXPECT_TRUE(other->device(0)->save_blob("kept", "fifth")) << o.first;
    }
}

// A unit that reads another word of the device inside its own access.
class Echo : public sim::Unit
{
  public:
    const char *name() const override { return "echo"; }
    bool read(sim::Device &dev, uint32_t, uint32_t, uint32_t &value) override
    {
        // Goes back through the device's own read, so each word served here makes a second, nested
        // read.
        return dev.read(sim::SPACE_CR, 0x200, value);
    }
};

TEST_F(AccessFaultTest, AFrontEndAccessCountsOnceWhateverTheDeviceDoesInside)
{
    auto s = setup("access_fault adapter0 at=3 kind=cr\n");
    sim::Device *dev = s->device(0);
    ASSERT_NE(dev, nullptr);
    dev->attach(sim::SPACE_CR, 0x1000, 16, std::make_shared<Echo>());
    uint32_t words[4];
    // The 16 bytes are four words, each served by the unit. Were the nested reads counted, at=3
    // would be reached inside this call.
    EXPECT_TRUE(dev->read_block(sim::SPACE_CR, 0x1000, words, sizeof words));    // 1, with 4 nested reads
    EXPECT_TRUE(dev->read(sim::SPACE_CR, 0x1000, words[0]));                     // 2
    // Reads and writes of the space share the cr count, so this write is the third access.
    EXPECT_FALSE(dev->write_block(sim::SPACE_CR, 0x3000, words, sizeof words));  // 3
    EXPECT_EQ(fired(), "at=3 kind=cr device=adapter0 then=fail\n");
}

TEST_F(AccessFaultTest, SignalIsRaisedInTheServingProcess)
{
    for (int sig : {SIGKILL, SIGINT}) {
        std::string line = "access_fault adapter0 at=2 kind=driver then=signal=" + std::to_string(sig) + "\n";
        // Clears the previous signal's count and record, so that the child's second access is
        // again the one that fires.
        test_support::remove_tree(dir_ + "/state");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must not return into the test runner. If neither access raises the signal it
        // exits with 0, and the WIFSIGNALED check in the parent fails.
        if (pid == 0) {
            auto s = setup(line);
            s->note_driver_access();
            s->note_driver_access();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        // SIGKILL cannot be caught, so the record has to be on disk before the signal is raised.
        // It names the action without the signal's number.
        EXPECT_EQ(fired(), "at=2 kind=driver device=adapter0 then=signal\n");
    }
}

}  // namespace

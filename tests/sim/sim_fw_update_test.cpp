// The component update unit alone: register frames handed straight to the device's register engine,
// its configuration lines, the state machine's checks and the byte order of component data.
#include "sim/sim_fw_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"
#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_store.h"
#include "tests/sim/sim_reg_frame.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"

namespace
{

constexpr uint8_t GET = 1;
constexpr uint8_t SET = 2;
constexpr uint32_t kHandle = 0x5a5a;

using Bytes = std::vector<uint8_t>;

class FwUpdateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        std::string err;
        ASSERT_TRUE(test_support::make_sim_model(
            dir + "/state", "device a0 model=Halvor5 pci=0000:03:00\n" + unitLines(), setup, &err))
            << err;
        dev = setup->device(0);
        ASSERT_NE(sim::fw_update_of(*dev), nullptr);
    }
    virtual std::string unitLines() const
    {
        return "fw_update a0 init_polls=0\nfw_component a0 5 max_size=16\n";
    }
    void TearDown() override { setup.reset(); }

    uint8_t access(uint16_t reg_id, uint8_t method, Bytes &data)
    {
        return sim_test::register_access(*dev, reg_id, method, data);
    }
    uint8_t mcc(uint8_t instruction, uint32_t size = 0, uint32_t handle = kHandle, uint8_t *state = nullptr)
    {
        reg_access_hca_mcc_reg reg = {};
        reg.instruction = instruction;
        reg.update_handle = handle;
        reg.component_size = size;
        Bytes wire(reg_access_hca_mcc_reg_SIZE);
        reg_access_hca_mcc_reg_pack(&reg, wire.data());
        uint8_t status = access(sim::REG_ID_MCC, instruction == 0 ? GET : SET, wire);
        reg_access_hca_mcc_reg_unpack(&reg, wire.data());
        if (state != nullptr)
            *state = reg.control_state;
        return status;
    }
    // One chunk of component data; the host's words go big-endian on the wire.
    uint8_t mcda(uint32_t offset, const Bytes &bytes, uint32_t handle = kHandle)
    {
        reg_access_hca_mcda_reg reg = {};
        reg.update_handle = handle;
        reg.offset = offset;
        reg.size = uint16_t(bytes.size());
        memcpy(reg.data, bytes.data(), bytes.size());
        Bytes wire(reg_access_hca_mcda_reg_SIZE);
        reg_access_hca_mcda_reg_pack(&reg, wire.data());
        return access(sim::REG_ID_MCDA, SET, wire);
    }

    test_support::TempDir tmp{"/tmp/qtk-fw-update-test-XXXXXX"};
    std::string dir = tmp.path();
    std::unique_ptr<sim::Setup> setup;
    sim::Device *dev = nullptr;
};

}  // namespace

// The whole flow, with each check of the state machine on the way; the kept component is in the
// host's byte order again.
TEST_F(FwUpdateTest, StateMachine)
{
    uint8_t state = 9;
    EXPECT_EQ(mcc(0, 0, 0, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(mcda(0, Bytes(4, 1)), 7);  // nothing locked
    EXPECT_EQ(mcc(3, 8), 7);             // update before the lock
    EXPECT_EQ(mcc(1), 0);
    EXPECT_EQ(mcc(1), 8);             // already locked
    EXPECT_EQ(mcc(3, 8, 0x1234), 7);  // another handle
    EXPECT_EQ(mcc(3, 17), 7);         // beyond the component's largest size
    EXPECT_EQ(mcc(3, 8, kHandle, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(mcc(0, 0, kHandle, &state), 0);
    EXPECT_EQ(state, 3);
    const Bytes first = {1, 2, 3, 4}, second = {5, 6, 7, 8};
    EXPECT_EQ(mcda(4, second), 7);  // out of order
    EXPECT_EQ(mcda(0, first), 0);
    EXPECT_EQ(mcc(4), 7);                // verify before the whole size came
    EXPECT_EQ(mcda(4, Bytes(8, 0)), 7);  // beyond the announced size
    EXPECT_EQ(mcda(4, second), 0);
    EXPECT_EQ(mcc(4, 0, kHandle, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(mcc(6), 0);
    EXPECT_EQ(mcc(2, 0, kHandle, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(sim::fw_update_of(*dev)->activations(), 1u);
    std::string kept;
    ASSERT_TRUE(dev->load_blob(sim::fw_component_blob(5), kept));
    EXPECT_EQ(kept, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

// A device with an NV store beside the unit.
class FwUpdateNvTest : public FwUpdateTest
{
  protected:
    std::string unitLines() const override
    {
        return "fw_update a0 init_polls=0\nfw_component a0 5\nnv_query_caps a0 default=1\n";
    }
};

// An activated NV configuration file leaves its settings as the next-boot values; the file's own
// TLVs (class 6) and the QRVN ID TLV are not stored, and a TLV past the file's end is dropped.
TEST_F(FwUpdateNvTest, ActivatedConfigurationIsStored)
{
    const Bytes file = {
        'Q',  'R',  'V',  'N',  '.',  'C',  'O',  'N',  'F', 'I', 'G', '.',  'B', 'I', 'N', '!', 0x03,
        0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x84, 0,    0,   0,   0,   0x80, 0,   0,   0,  // nv_power_conf
        0x03, 0x00, 0x00, 0x04, 0x06, 0x00, 0x00, 0x01, 0,   0,   0,   0,    1,   2,   3,   4,  // class 6
        0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x0e, 0,   0,   0,   0,    5,   6,   7,   8,  // QRVN ID
        0x03, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x90, 0,   0,   0,   0,    9,   9,   9,   9,  // cut short
    };
    ASSERT_EQ(mcc(1), 0);
    ASSERT_EQ(mcc(3, uint32_t(file.size())), 0);
    ASSERT_EQ(mcc(0), 0);
    ASSERT_EQ(mcda(0, file), 0);
    ASSERT_EQ(mcc(4), 0);
    sim::NvStore *store = sim::nv_store_of(*dev);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->stored(*dev).empty());  // verified, not yet activated
    ASSERT_EQ(mcc(6), 0);
    std::vector<sim::NvEntry> entries = store->stored(*dev);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, 0x84u);
    EXPECT_EQ(entries[0].tlv.data, (Bytes{0x80, 0, 0, 0}));
    EXPECT_EQ(entries[0].tlv.writer_id, 9);
    EXPECT_TRUE(entries[0].tlv.rd_en && entries[0].tlv.over_en);
}

// A device whose second write of its kept state (the first is the verified component's) fails or
// kills the process that serves it.
class FwUpdateNvWriteTest : public FwUpdateNvTest
{
  protected:
    std::string unitLines() const override { return FwUpdateNvTest::unitLines() + fault; }
    // Sends the file and activates it, ACTIVATE answering `status`: the TLVs the NV area then
    // holds, in the order written.
    std::vector<uint32_t> activated(const Bytes &file, uint8_t status = 0)
    {
        EXPECT_EQ(mcc(1), 0);
        EXPECT_EQ(mcc(3, uint32_t(file.size())), 0);
        EXPECT_EQ(mcc(0), 0);
        for (size_t at = 0; at < file.size(); at += 128)
            EXPECT_EQ(mcda(uint32_t(at), Bytes(file.begin() + long(at),
                                               file.begin() + long(std::min(file.size(), at + 128)))),
                      0);
        EXPECT_EQ(mcc(4), 0);
        EXPECT_EQ(mcc(6), status);
        EXPECT_EQ(mcc(2), 0);
        return types();
    }
    std::vector<uint32_t> types()
    {
        std::vector<uint32_t> stored;
        for (const sim::NvEntry &e : sim::nv_store_of(*dev)->stored(*dev)) {
            stored.push_back(e.type);
        }
        return stored;
    }
    std::string fault;
};

const Bytes kTwoTlvFile = {
    'Q',  'R',  'V',  'N',  '.',  'C',  'O',  'N',  'F', 'I', 'G', '.', 'B',  'I', 'N', '!',
    0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x84, 0,   0,   0,   0,   0x80, 0,   0,   0,  // nv_power_conf
    0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x90, 0,   0,   0,   0,   1,    2,   3,   4,  // nv_texts,
                                                                                            // cut to a
                                                                                            // word
};

// The file's TLVs reach the NV area in one write: all of them, or none when that write fails
// (ACTIVATE then answers 0x70) or the process dies there.
TEST_F(FwUpdateNvWriteTest, TheFileIsStoredWholeOrNotAtAll)
{
    EXPECT_EQ(activated(kTwoTlvFile), (std::vector<uint32_t>{0x84, 0x90}));

    const std::vector<uint32_t> all = {0x84, 0x90};
    // A kill at each write of the kept state from the NV area's on: the writes of one TLV after
    // another would leave the first alone.
    const struct {
        std::string line;
        bool failed;  // the write fails: nothing stored, ACTIVATE answers 0x70
    } cases[] = {
        {"access_fault a0 at=2 kind=state\n", true},
        {"access_fault a0 at=2 kind=state then=signal=9\n", false},
        {"access_fault a0 at=3 kind=state then=signal=9\n", false},
    };
    for (const auto &c : cases) {
        TearDown();
        test_support::remove_tree(dir + "/state");
        fault = c.line;
        SetUp();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(30);
            std::vector<uint32_t> stored = activated(kTwoTlvFile, c.failed ? 0x70 : 0);
            _exit(!testing::Test::HasFailure() && stored == (c.failed ? std::vector<uint32_t>() : all) ? 0
                                                                                                       : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << c.line;
        std::vector<uint32_t> stored = types();
        EXPECT_TRUE(stored.empty() || stored == all) << c.line << stored.size() << " TLVs stored";
        EXPECT_EQ(stored.empty(), c.failed || killed) << c.line;
    }
}

// A TLV longer than the NV area holds fails the whole file at ACTIVATE, before anything of it is
// stored, and that ACTIVATE is no activation; one of the most it holds is stored with the rest.
TEST_F(FwUpdateNvWriteTest, ATlvTooLongForTheStoreFailsTheWholeFile)
{
    ASSERT_EQ(activated(kTwoTlvFile), (std::vector<uint32_t>{0x84, 0x90}));
    unsigned activations = 1;
    EXPECT_EQ(sim::fw_update_of(*dev)->activations(), activations);
    std::string before;
    ASSERT_TRUE(dev->load_blob("nv-store", before));
    for (size_t length : {sim::NV_DATA_MAX + 4, sim::NV_DATA_MAX}) {
        Bytes file(kTwoTlvFile.begin(), kTwoTlvFile.end());
        // Another value for the first TLV, then the long one (class 0, index 0x91).
        file[28] = 0x40;
        const Bytes header = {0x03, 0x00, uint8_t(length >> 8), uint8_t(length), 0, 0, 0, 0x91, 0, 0, 0, 0};
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), length, 0x5a);
        bool fits = length <= sim::NV_DATA_MAX;
        EXPECT_EQ(activated(file, fits ? 0 : 0x70),
                  fits ? (std::vector<uint32_t>{0x84, 0x90, 0x91}) : (std::vector<uint32_t>{0x84, 0x90}))
            << length;
        std::string after;
        ASSERT_TRUE(dev->load_blob("nv-store", after));
        EXPECT_EQ(after == before, !fits) << length;
        activations += fits ? 1 : 0;
        EXPECT_EQ(sim::fw_update_of(*dev)->activations(), activations) << length;
    }
}

// A device whose unit carries the fault lines a test gives it.
class FwUpdateFaultTest : public FwUpdateTest
{
  protected:
    std::string unitLines() const override
    {
        return "fw_update a0 init_polls=0\nfw_component a0 5\n" + faults;
    }
    void open(const std::string &lines)
    {
        TearDown();
        faults = lines;
        SetUp();
    }
    std::string faults;
};

// A fault lets `skip` accesses of its instruction pass, then answers `count` of them (status 7 when
// it gives only an error code); of two faults on one instruction the earlier line's answers first.
TEST_F(FwUpdateFaultTest, FaultsLetSkipPassThenHitCount)
{
    const struct {
        std::string lines;
        std::vector<uint8_t> statuses;  // of five MCC queries
    } cases[] = {
        {"fw_fault a0 0 status=8 skip=1 count=2\n", {0, 8, 8, 0, 0}},
        {"fw_fault a0 0 error=2 count=0\n", {7, 7, 7, 7, 7}},
        {"fw_fault a0 0 status=busy skip=4 count=0\n", {0, 0, 0, 0, 8}},
        {"fw_fault a0 0 status=4 skip=1\nfw_fault a0 0 status=5\n", {5, 4, 0, 0, 0}},
        {"fw_fault a0 3 status=4 count=0\nfw_fault a0 mcda status=7\n", {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        open(c.lines);
        std::vector<uint8_t> seen;
        for (int i = 0; i < 5; i++)
            seen.push_back(mcc(0));
        EXPECT_EQ(seen, c.statuses) << c.lines;
    }
}

TEST(FwUpdateConfig, Lines)
{
    const struct {
        std::string line;
        std::string err;  // empty: the line is read
    } cases[] = {
        {"fw_update a0 init_polls=3 lock_busy=2 mcdd=1 mirc=0 handle=0x10", ""},
        {"fw_update a0 handle=0", "line 2: fw_update: the handle is 1 to 0xffffff"},
        {"fw_update a0 speed=1", "line 2: fw_update: unknown setting speed"},
        {"fw_component a0 7 max_size=64 rd=0 signed=1", ""},
        {"fw_component a0 255", "line 2: bad component identifier: 255"},
        {"fw_component a0", "line 2: fw_component needs an identifier"},
        {"fw_fault a0 4 error=2 skip=1 count=0", ""},
        {"fw_fault a0 mcda status=busy", ""},
        {"fw_fault a0 3 status=5", ""},
        {"fw_fault a0 3 status=10", "line 2: fw_fault: not a register error status: 10"},
        {"fw_fault a0 3 error=256", "line 2: bad error: 256"},
        {"fw_fault a0 3 skip=x", "line 2: bad skip: x"},
        {"fw_fault a0 3 method=get", "line 2: fw_fault: unknown setting method"},
        {"fw_fault a0 3 loose", "line 2: fw_fault: bad setting loose"},
        {"fw_fault a0 256", "line 2: bad instruction: 256"},
        {"fw_fault a0", "line 2: fw_fault needs an instruction or mcda"},
        {"fw_fault b9 3", "line 2: fw_fault needs the label of an earlier device line"},
    };
    for (const auto &c : cases) {
        sim::Config cfg;
        std::string err;
        EXPECT_EQ(sim::parse_config("device a0 model=Halvor5 pci=0000:03:00\n" + c.line + "\n", cfg, err),
                  c.err.empty())
            << c.line << ": " << err;
        EXPECT_EQ(err, c.err) << c.line;
    }
}

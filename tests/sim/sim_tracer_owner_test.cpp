// The firmware's tracer ownership alone: MTRC_CAP frames handed straight to the register engine,
// MCAM announcing it, the busy and failing lines, and the owner as another process sees it.
#include "sim/sim_tracer_owner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"
#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "tests/sim/sim_reg_frame.h"
#include "tests/support/forked_child.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"

namespace
{

constexpr uint8_t GET = 1;
constexpr uint8_t SET = 2;

using Bytes = std::vector<uint8_t>;

// Holds one simulated device at a time. Each open() replaces setup_, and dev_ only borrows from
// it, so a device pointer taken earlier must not be used after the next open(). The state folder
// stays the same across open() calls unless a test removes it.
class TraceOwnerTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    void TearDown() override { setup_.reset(); }

    // A Halvor5 with the given extra lines; false when the set-up is refused.
    void open(const std::string &lines)
    {
        std::string err;
        ASSERT_TRUE(test_support::make_sim_model(
            dir_ + "/state", "device a0 model=Halvor5 pci=0000:03:00\n" + lines, setup_, &err))
            << err;
        dev_ = setup_->device(0);
        ASSERT_NE(dev_, nullptr);
    }

    // The bytes in data go out as the request and are overwritten with the register's answer.
    uint8_t access(uint16_t reg_id, uint8_t method, Bytes &data)
    {
        return sim_test::register_access(*dev_, reg_id, method, data);
    }
    // A set of trace_owner; its status.
    uint8_t request(uint8_t owner)
    {
        reg_access_hca_mtrc_cap_reg reg = {};
        reg.trace_owner = owner;
        Bytes wire(reg_access_hca_mtrc_cap_reg_SIZE);
        reg_access_hca_mtrc_cap_reg_pack(&reg, wire.data());
        return access(sim::REG_ID_MTRC_CAP, SET, wire);
    }
    // trace_owner as a get reads it back.
    int owned()
    {
        // Filled with ones so that a trace_owner bit the firmware left untouched would read as
        // set, not pass for a free tracer. A failed get gives -1, which neither 0 nor 1 can be
        // mistaken for.
        Bytes wire(reg_access_hca_mtrc_cap_reg_SIZE, 0xff);
        if (access(sim::REG_ID_MTRC_CAP, GET, wire) != 0)
            return -1;
        reg_access_hca_mtrc_cap_reg reg = {};
        reg_access_hca_mtrc_cap_reg_unpack(&reg, wire.data());
        return reg.trace_owner;
    }
    tools_open_mcam mcam(uint8_t group)
    {
        tools_open_mcam reg = {};
        reg.access_reg_group = group;
        Bytes wire(tools_open_mcam_SIZE);
        tools_open_mcam_pack(&reg, wire.data());
        EXPECT_EQ(access(sim::REG_ID_MCAM, GET, wire), 0);
        tools_open_mcam_unpack(&reg, wire.data());
        return reg;
    }

    test_support::TempDir tmp_{"/tmp/qtk-trace-owner-test-XXXXXX"};
    std::string dir_ = tmp_.path();
    std::unique_ptr<sim::Setup> setup_;
    sim::Device *dev_ = nullptr;
};

TEST_F(TraceOwnerTest, McamAnnouncesMtrcCapBesideTheUpdateRegisters)
{
    open("trace_owner a0\nfw_update a0\n");
    // Both positions fit elements of 8 ids counted down from 15: 0x40 / 8 is 8, giving element 7,
    // and 0x60 / 8 is 12, giving element 3.
    tools_open_mcam group0 = mcam(0);
    // 0x9040 is element 7, bit 0; MCQS (0x9060) stays announced as element 3, bit 0.
    EXPECT_EQ(group0.mng_access_reg_cap_mask[7] & 1, 1);
    EXPECT_EQ(group0.mng_access_reg_cap_mask[3] & 1, 1);
    // The same element under another group must stay clear, which shows that the answer depends on
    // the group asked for.
    EXPECT_EQ(mcam(2).mng_access_reg_cap_mask[7], 0);

    open("");
    EXPECT_EQ(mcam(0).mng_access_reg_cap_mask[7], 0);
}

TEST_F(TraceOwnerTest, RequestsAreGrantedAsTheLineSays)
{
    // Status and ownership are checked apart because a busy tracer also answers 0: with busy=2 the
    // first two requests succeed as register accesses yet read back 0, and the third reads back 1.
    // A requester learns whether it owns the tracer only from the get.
    struct Case {
        const char *line;
        std::vector<int> owned_after;  // trace_owner read back after each request
        uint8_t status;                // of every request
    };
    const Case cases[] = {
        {"trace_owner a0\n", {1, 1}, 0},
        {"trace_owner a0 busy=2\n", {0, 0, 1}, 0},
        {"trace_owner a0 busy=always\n", {0, 0, 0, 0}, 0},
        {"trace_owner a0 status=0x70\n", {0, 0}, 0x70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Starts each case on an empty state folder, so that an owner or a busy count from the
        // case before cannot reach it.
        test_support::remove_tree(dir_ + "/state");
        open(c.line);
        EXPECT_EQ(owned(), 0);
        for (int expected : c.owned_after) {
            EXPECT_EQ(request(1), c.status);
            EXPECT_EQ(owned(), expected);
        }
    }
}

TEST_F(TraceOwnerTest, TheGiveBackFreesTheTracerUnlessItFails)
{
    open("trace_owner a0\n");
    ASSERT_EQ(request(1), 0);
    EXPECT_EQ(sim::trace_owner(*dev_), sim::TraceOwner::THIS_PROCESS);
    EXPECT_EQ(request(0), 0);
    EXPECT_EQ(sim::trace_owner(*dev_), sim::TraceOwner::NONE);
    EXPECT_EQ(owned(), 0);

    // Opened on the same state folder, with the tracer already given back above. Here the release
    // fails with 0x70 and the requester remains the owner.
    open("trace_owner a0 release_status=0x70\n");
    ASSERT_EQ(request(1), 0);
    EXPECT_EQ(request(0), 0x70);
    EXPECT_EQ(owned(), 1);
}

// The owner is the device's: a process that holds the tracer keeps it from another until it ends.
TEST_F(TraceOwnerTest, AnotherProcessHoldsTheTracerUntilItEnds)
{
    open("trace_owner a0\n");
    // The fork comes after open(), so both processes work on the same state folder. The child
    // takes the tracer, reports, and then blocks in await() to stay alive as the owner while the
    // parent looks.
    test_support::ForkedChild child([this](const test_support::Turns &turns) {
        turns.tell(request(1) == 0 && owned() == 1 ? 'y' : 'n');
        turns.await();
    });
    ASSERT_TRUE(child.started());
    char c = child.await();
    ASSERT_NE(c, '\0');
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(sim::trace_owner(*dev_), sim::TraceOwner::OTHER);
    // A refusal because of another owner looks like a busy one: status 0, with trace_owner still
    // reading 0.
    EXPECT_EQ(request(1), 0);
    EXPECT_EQ(owned(), 0);

    child.tell();
    // The child must have ended before the next request, or it could still hold the tracer and the
    // request would be refused.
    child.wait();
    EXPECT_EQ(request(1), 0);
    EXPECT_EQ(owned(), 1);
    // Requests of both processes are counted together: one by the child and two here, the refused
    // one included. The gets made by owned() add nothing.
    EXPECT_EQ(sim::trace_owner_requests(*dev_), 3u);
}

TEST_F(TraceOwnerTest, BadLinesAreRefused)
{
    // A status of 0 would mean success, and 0x80 does not fit the 7 bits that register_access
    // keeps of the status. The last line names a device that was not declared.
    for (const char *line : {"trace_owner a0 busy=x", "trace_owner a0 status=0", "trace_owner a0 status=0x80",
                             "trace_owner a0 release_status=", "trace_owner a0 owner=1", "trace_owner b0"}) {
        sim::Config cfg;
        std::string err;
        EXPECT_FALSE(
            sim::parse_config("device a0 model=Halvor5 pci=0000:03:00\n" + std::string(line), cfg, err))
            << line;
        EXPECT_NE(err.find("line 2: "), std::string::npos) << err;
    }
}

}  // namespace

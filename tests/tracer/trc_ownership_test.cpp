// Tracer ownership as the tracer object takes and gives it back, against the simulated adapter's
// firmware: granted at once or late, refused, failing, held by another process, skipped, and the
// give-back that fails. The pause between tries is made short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "sim/sim_firmware.h"
#include "sim/sim_tracer_owner.h"
#include "tests/support/forked_child.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/temp_dir.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_qvr_trace.h"
#include "trc_test_util.h"

namespace
{

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class TrcOwnership : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        trc_qvr_trace_set_ownership_sleep_us(100);
    }
    void TearDown() override
    {
        plat_sim::load_config(nullptr);
        trc_qvr_trace_set_ownership_sleep_us(1000000);
    }

    // A fresh device state with an adapter of the model and its extra lines.
    void load(const std::string &lines, const char *model = "Halvor5")
    {
        test_support::remove_tree(dir_.file("state"));
        std::string devices = std::string("device adapter0 model=") + model +
                              " pci=0000:03:00\nnode qd0_pciconf0 device=adapter0\n";
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(
            dir_.file("sim.conf"), test_support::sim_config(dir_.file("state"), devices + lines), &err))
            << err;
        engine().clear_accesses();
    }
    static sim::Device &dev() { return *plat_sim::setup().device(0); }
    static sim::RegisterEngine &engine() { return sim::firmware_of(dev())->registers(); }
    // MTRC_CAP writes asking for the tracer (trace_owner 1 is not visible here: every set counts).
    static size_t mtrc_cap_sets()
    {
        size_t n = 0;
        for (const sim::RegisterEngine::Access &a : engine().accesses()) {
            n += a.reg_id == sim::REG_ID_MTRC_CAP && a.method == 2 ? 1 : 0;
        }
        return n;
    }

    trc_qvr_trace *init(bool skip = false)
    {
        trc_qvr_trace_params p = {};
        p.trace_mode = TRC_TRACE_MODE_AUTO;
        p.mem_access = TRC_MEM_ACCESS_AUTO;
        p.device = "qd0_pciconf0";
        p.buf_size = TRC_BUF_SIZE_DEFAULT;
        p.skip_ownership = skip ? 1 : 0;
        return trc_qvr_trace_init(&p);
    }
    // Destroys the tracer; what it printed.
    static std::string destroy(trc_qvr_trace *tracer)
    {
        CaptureStdout();
        trc_qvr_trace_destory(tracer);
        fflush(stdout);
        return GetCapturedStdout();
    }

    trc_test::TempDir dir_;
};

TEST_F(TrcOwnership, CreationTakesTheOwnershipAsTheFirmwareGrantsIt)
{
    struct Case {
        const char *lines;
        bool created;
        size_t requests;
        const char *out;         // on standard output, or "" for no ownership line at all
        const char *err;         // on standard error
        const char *last_error;  // when creation failed
        bool owned = true;       // the run holds the ownership once created (with requests made)
    };
    const Case cases[] = {
        // MCAM does not announce MTRC_CAP: traced without ownership.
        {"", true, 0, "", "", ""},
        {"trace_owner adapter0\n", true, 1, "-I-     Got ownership successfully!\n", "", ""},
        {"trace_owner adapter0 busy=3\n", true, 4, "-I-     Got ownership successfully!\n", "", ""},
        // The last of the 30 tries still counts.
        {"trace_owner adapter0 busy=29\n", true, 30, "-I-     Got ownership successfully!\n", "", ""},
        {"trace_owner adapter0 busy=30\n", false, 30, "", "-E- Timeout passed - couldn't get ownership\n",
         "Timeout passed - couldn't get ownership"},
        {"trace_owner adapter0 busy=always\n", false, 30, "", "-E- Timeout passed - couldn't get ownership\n",
         "Timeout passed - couldn't get ownership"},
        // Status 274 from the MTRC_CAP write: firmware that needs no ownership; traced without.
        {"trace_owner adapter0 status=0x70\n", true, 1, "-I-     No tracer ownership required\n", "", "",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        load(c.lines);
        trc_set_last_error("unchanged");
        CaptureStdout();
        CaptureStderr();
        trc_qvr_trace *tracer = init();
        fflush(stdout);
        std::string out = GetCapturedStdout();
        std::string err = GetCapturedStderr();
        EXPECT_EQ(tracer != nullptr, c.created) << trc_get_last_error();
        EXPECT_EQ(mtrc_cap_sets(), c.requests);
        if (*c.out != '\0') {
            EXPECT_NE(out.find(c.out), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("ownership"), std::string::npos) << out;
        }
        EXPECT_EQ(err, c.err);
        if (tracer == nullptr) {
            EXPECT_STREQ(trc_get_last_error(), c.last_error);
            EXPECT_NE(sim::trace_owner(dev()), sim::TraceOwner::THIS_PROCESS);
            continue;
        }
        bool owned = c.requests > 0 && c.owned;
        EXPECT_EQ(sim::trace_owner(dev()), owned ? sim::TraceOwner::THIS_PROCESS : sim::TraceOwner::NONE);
        std::string released = destroy(tracer);
        EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::NONE);
        EXPECT_EQ(released.find("Ownership released successfully!") != std::string::npos, owned) << released;
    }
}

TEST_F(TrcOwnership, AFailedGiveBackIsReported)
{
    load("trace_owner adapter0 release_status=0x70\n");
    trc_qvr_trace *tracer = init();
    ASSERT_NE(tracer, nullptr);
    EXPECT_NE(destroy(tracer).find("-I-     Failed to release tracer ownership"), std::string::npos);
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::THIS_PROCESS);

    // A transport failure of the give-back (the register access command fails) too.
    load("trace_owner adapter0\n");
    tracer = init();
    ASSERT_NE(tracer, nullptr);
    sim::firmware_of(dev())->set_icmd_fault(sim::ICMD_OPCODE_REG_ACCESS, sim::CommandFault{3});
    CaptureStdout();
    EXPECT_EQ(trc_qvr_trace_release_ownership(tracer), 1);
    fflush(stdout);
    EXPECT_NE(GetCapturedStdout().find("-I-     Failed to release tracer ownership"), std::string::npos);
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::THIS_PROCESS);
    sim::firmware_of(dev())->clear_faults();
    EXPECT_NE(destroy(tracer).find("Ownership released successfully!"), std::string::npos);
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::NONE);
}

TEST_F(TrcOwnership, OnlyTheDeviceTypesThatNeedItGiveTheOwnershipBack)
{
    load("trace_owner adapter0\n", "Halvor6");
    trc_qvr_trace *tracer = init();
    ASSERT_NE(tracer, nullptr) << trc_get_last_error();
    EXPECT_EQ(trc_qvr_trace_get_qvr_dev_type(tracer), uint32_t{TRC_DEV_HV6});
    EXPECT_EQ(destroy(tracer).find("Ownership released"), std::string::npos);
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::THIS_PROCESS);
}

TEST_F(TrcOwnership, SkippingAssumesTheOwnershipAndGivesItBack)
{
    load("trace_owner adapter0 busy=always\n");
    CaptureStdout();
    trc_qvr_trace *tracer = init(true);
    fflush(stdout);
    std::string out = GetCapturedStdout();
    ASSERT_NE(tracer, nullptr) << trc_get_last_error();
    EXPECT_NE(out.find("-I-     Tracer ownership is already taken or skipped"), std::string::npos) << out;
    EXPECT_EQ(mtrc_cap_sets(), 0u);
    // The give-back is written even so; the other host keeps the tracer.
    EXPECT_NE(destroy(tracer).find("Ownership released successfully!"), std::string::npos);
    EXPECT_EQ(mtrc_cap_sets(), 1u);
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::OTHER);
}

// A second process finds the tracer held by the first, and gets it once the first gave it back.
TEST_F(TrcOwnership, AnotherProcessHoldsTheTracerUntilItGivesItBack)
{
    load("trace_owner adapter0\n");
    test_support::ForkedChild child([this](const test_support::Turns &turns) {
        trc_qvr_trace *tracer = init();
        turns.tell(tracer != nullptr ? 'y' : 'n');
        turns.await();
        trc_qvr_trace_destory(tracer);
        turns.tell('r');
        turns.await();
    });
    ASSERT_TRUE(child.started());
    char c = child.await();
    ASSERT_NE(c, '\0');
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(sim::trace_owner(dev()), sim::TraceOwner::OTHER);
    CaptureStderr();
    EXPECT_EQ(init(), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "-E- Timeout passed - couldn't get ownership\n");

    // Given back while the first process still runs.
    child.tell();
    ASSERT_NE(child.await(), '\0');
    trc_qvr_trace *tracer = init();
    EXPECT_NE(tracer, nullptr) << trc_get_last_error();
    child.tell();
    child.wait();
    destroy(tracer);
}

}  // namespace

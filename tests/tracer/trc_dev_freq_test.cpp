// The device frequency the tracer records, measured on the simulated adapter's core clock over
// the half second between two samples: rounded to the nearest MHz, and 0 with the reason when
// the counter cannot be read or went back.
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_sim.h"
#include "sim/sim_core_clock.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

class TrcDevFreq : public testing::Test
{
  protected:
    void TearDown() override { plat_sim::load_config(nullptr); }

    // The frequency of an adapter with the extra lines, after `prepare` set up its clock.
    template <typename Prepare>
    uint32_t measure(const std::string &lines, Prepare prepare, int *rc)
    {
        std::string err;
        EXPECT_TRUE(test_support::load_sim_config(
            dir_.file("sim.conf"),
            test_support::sim_config(
                dir_.file("state"),
                "device adapter0 model=Halvor5 pci=0000:03:00\nnode qd0_pciconf0 device=adapter0\n" + lines),
            &err))
            << err;
        mfile *mf = mopen("qd0_pciconf0");
        EXPECT_NE(mf, nullptr);
        if (mf == nullptr) {
            return ~0u;
        }
        prepare(*sim::core_clock_of(*plat_sim::setup().device(0)));
        uint32_t freq = ~0u;
        trc_abstract_hw *hw = trc_abstract_hw_init(mf, "qd0_pciconf0", 0, 4);
        EXPECT_NE(hw, nullptr) << trc_get_last_error();
        if (hw != nullptr) {
            trc_set_last_error("unchanged");
            *rc = trc_abstract_hw_get_dev_freq(hw, &freq);
            trc_abstract_hw_destroy(hw);
        }
        mclose(mf);
        return freq;
    }

    trc_test::TempDir dir_;
};

TEST_F(TrcDevFreq, TheMeasuredFrequencyIsRoundedToTheNearestMhz)
{
    // A slow clock: at 400 MHz a loaded machine's tenth of a millisecond between a sample's time
    // and its read moved the measure across the rounding; here it takes some 80 ms.
    for (double mhz : {1.2, 1.8}) {
        int rc = -1;
        uint32_t freq = measure(
            "", [mhz](sim::CoreClockState &clock) { clock.frequency_mhz = mhz; }, &rc);
        EXPECT_EQ(rc, TRC_RET_OK);
        EXPECT_EQ(freq, mhz < 1.5 ? 1u : 2u) << mhz;
    }
}

TEST_F(TrcDevFreq, AFrequencyThatCannotBeMeasuredIsZeroWithTheReason)
{
    int rc = -1;
    EXPECT_EQ(measure(
                  "core_clock adapter0 fail\n", [](sim::CoreClockState &) {}, &rc),
              0u);
    EXPECT_EQ(rc, TRC_RET_OK);
    EXPECT_STREQ(trc_get_last_error(), "Failed to read from kvt device");

    // A counter that reads lower the second time measures nothing a header can hold.
    uint32_t freq = measure(
        "",
        [](sim::CoreClockState &clock) {
            clock.high_script = {5, 5, 1, 1};
            clock.low_script = {0, 0};
        },
        &rc);
    EXPECT_EQ(freq, 0u);
    EXPECT_EQ(rc, TRC_RET_OK);
    EXPECT_NE(std::string(trc_get_last_error()).find("Failed to measure the core frequency"),
              std::string::npos)
        << trc_get_last_error();
}

}  // namespace

/*
 * Tests the conversion of raw power-bus numbers and the reading of a rail's power through a
 * management context on a simulated device. The fixture builds the context on the handle its base
 * opened, then empties the bus's write log, so a test can compare the exact commands its own calls
 * sent. The simulated bus outlives a test, so the stuck flag has to be put back afterwards.
 */
#include "device_services/pmbus.h"

#include <gtest/gtest.h>

#include "device_services/dev_mng.h"
#include "pellam_fixture.h"
#include "sim/sim_pmbus.h"

namespace
{

class PmbusTest : public PellamFixture
{
  protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns only from that function; this stops here too,
        // before a null handle is used.
        ASSERT_NO_FATAL_FAILURE(PellamFixture::SetUp());
        ctx_ = dm_create(mf_);
        ASSERT_NE(nullptr, ctx_);
        bus().writes.clear();
    }
    void TearDown() override
    {
        // The context goes first, because the base closes the handle it was made on.
        dm_destroy(ctx_);
        bus().stuck = false;
        PellamFixture::TearDown();
    }
    static sim::PmbusState &bus() { return *sim::pmbus_of(*device("pellam")); }

    dev_mng *ctx_ = nullptr;
};

TEST(PmbusFormats, LinearNumbers)
{
    // 0x1800 is 6144, and 6144 / 4096 = 1.5, a fixed exponent of -12.
    EXPECT_FLOAT_EQ(1.5f, pmbus_linear16_to_float(0x1800));
    EXPECT_FLOAT_EQ(50.0f, pmbus_linear11_to_float(0xf0c8));  // N = -2, Y = 200
    EXPECT_FLOAT_EQ(-1.0f, pmbus_linear11_to_float(0x07ff));  // Y = -1, N = 0
    EXPECT_FLOAT_EQ(8.0f, pmbus_linear11_to_float(0x1801));   // N = 3
}

TEST_F(PmbusTest, PowerOfARail)
{
    sim::PmbusController &ucd = bus().controllers[0x41];
    // 1.5 V and 50 A by the formats above, hence the 75 W expected.
    ucd.vout[1] = 0x1800;
    ucd.iout[1] = 0xf0c8;
    double power = 0, voltage = 0, current = 0;
    ASSERT_EQ(DM_OK, dm_get_power(ctx_, 0, 1, &power, &voltage, &current)) << dm_last_error;
    EXPECT_DOUBLE_EQ(1.5, voltage);
    EXPECT_DOUBLE_EQ(50.0, current);
    EXPECT_DOUBLE_EQ(75.0, power);
    // PAGE selects the rail, PHASE all phases, then the two read commands.
    const std::vector<std::vector<uint8_t>> writes = {{0x00, 0x01}, {0x04, 0xff}, {0x8b}, {0x8c}};
    EXPECT_EQ(writes, bus().writes);
    uint32_t n = 0;
    ASSERT_EQ(DM_OK, dm_get_power_rails_count(ctx_, 1, &n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_power_rails_count(ctx_, 2, &n));
    EXPECT_STREQ("ucd index must be 0 or 1, given: 2", dm_last_error);
    ASSERT_EQ(DM_OK, dm_get_power_sources_count(ctx_, &n));
    EXPECT_EQ(2u, n);
}

TEST_F(PmbusTest, BusyMasterCostsTenPolls)
{
    bus().stuck = true;
    bus().ctrl_reads = 0;
    double p = -1, v = -1, c = -1;
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_power(ctx_, 0, 0, &p, &v, &c));
    EXPECT_STREQ("Failed to read power data", dm_last_error);
    EXPECT_EQ(10u, bus().ctrl_reads);
    EXPECT_EQ(-1.0, p) << "outputs untouched";
    EXPECT_EQ(11, i2c_wait_done(mf_, 1));
}

TEST_F(PmbusTest, OtherDevicesHaveNoPowerReadings)
{
    mfile *mf = open_node("qd1_pciconf0");
    dev_mng *ctx = dm_create(mf);
    ASSERT_NE(nullptr, ctx);
    double p = 0, v = 0, c = 0;
    uint32_t n = 0;
    EXPECT_EQ(DM_NOT_SUPPORTED, dm_get_power(ctx, 0, 0, &p, &v, &c));
    EXPECT_STREQ("Power measurement isn't supported in this device", dm_last_error);
    EXPECT_EQ(DM_NOT_SUPPORTED, dm_get_power_sources_count(ctx, &n));
    dm_destroy(ctx);
    mclose(mf);
    // This context is made from a type number alone, without a handle, and still answers.
    dev_mng *sim10 = dm_create_for_type(10);
    ASSERT_EQ(DM_OK, dm_get_power(sim10, 0, 0, &p, &v, &c));
    EXPECT_LT(p, 100);
    dm_destroy(sim10);
}

}  // namespace

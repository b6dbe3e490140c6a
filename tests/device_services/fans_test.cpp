#include "device_services/fans.h"

#include <gtest/gtest.h>

#include <string>

#include "device_services/dev_mng.h"
#include "pellam_fixture.h"

namespace
{

class FansTest : public PellamFixture
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PellamFixture::SetUp());
        f_ = fans_create(mf_);
        ASSERT_NE(nullptr, f_);
        // PLL F = 31, R = 3, OD = 1: a 1.25 GHz core clock.
        ASSERT_TRUE(set_word("pellam", 0xf0200, (31u << 8) | (3u << 19) | (1u << 17)));
    }
    void TearDown() override
    {
        fans_destroy(f_);
        PellamFixture::TearDown();
    }

    static uint32_t word(uint32_t addr)
    {
        uint32_t v = 0;
        device("pellam")->raw_read(sim::SPACE_CR, addr, v);
        return v;
    }

    fans *f_ = nullptr;
};

TEST_F(FansTest, SpeedsFromTheTachometers)
{
    ASSERT_TRUE(set_word("pellam", 0xf01a4, 7u << 12));
    ASSERT_TRUE(set_word("pellam", 0xf01b0, 99u << 24 | 0u << 16));
    ASSERT_TRUE(set_word("pellam", 0xf01b8, 49u << 16));
    uint32_t rpm = 0;
    ASSERT_EQ(FANS_OK, fans_get_speed(f_, 0, &rpm));
    EXPECT_EQ(11444u, rpm);  // 11444.09
    uint32_t all[10] = {};
    ASSERT_EQ(FANS_OK, fans_get_all_speeds(f_, all));
    EXPECT_EQ(11444u, all[0]);
    EXPECT_EQ(fans_tach_to_rpm(1250000000.0, 0, 7), all[1]);
    EXPECT_EQ(fans_tach_to_rpm(1250000000.0, 49, 7), all[9]);
    EXPECT_EQ(FANS_BAD_INDEX, fans_get_speed(f_, 10, &rpm));
}

TEST_F(FansTest, PwmLevels)
{
    struct Case {
        uint32_t raw, percent;
    };
    const Case reads[] = {{0, 100}, {255, 0}, {127, 50}, {128, 50}};
    for (const Case &c : reads) {
        EXPECT_EQ(c.percent, fans_raw_to_percent(c.raw)) << c.raw;
    }
    ASSERT_TRUE(set_word("pellam", 0xf01a0, 0x11223344));
    ASSERT_EQ(FANS_OK, fans_set_pwm(f_, 1, 50));
    EXPECT_EQ(0x117f3344u, word(0xf01a0)) << "255 - 128 in PWM 1's byte only";
    uint32_t percent = 0;
    ASSERT_EQ(FANS_OK, fans_get_pwm(f_, 1, &percent));
    EXPECT_EQ(50u, percent);
    ASSERT_EQ(FANS_OK, fans_set_pwm(f_, 4, 0));
    EXPECT_EQ(0xffu, word(0xf01a4) >> 24);
    uint32_t all[5] = {};
    ASSERT_EQ(FANS_OK, fans_get_all_pwms(f_, all));
    EXPECT_EQ(fans_raw_to_percent(0x11), all[0]);
    EXPECT_EQ(50u, all[1]);
    EXPECT_EQ(0u, all[4]);
    // A level past 100 percent would wrap into a wrong raw value.
    EXPECT_EQ(FANS_BAD_INDEX, fans_set_pwm(f_, 1, 101));
    EXPECT_EQ(FANS_BAD_INDEX, fans_set_pwm(f_, 5, 10));
    EXPECT_EQ(0x117f3344u, word(0xf01a0));
}

TEST_F(FansTest, ConfigureAndState)
{
    int yes = 1;
    ASSERT_TRUE(set_word("pellam", 0xf050c, 0));
    ASSERT_EQ(FANS_OK, fans_is_configured(f_, &yes));
    EXPECT_EQ(0, yes);
    ASSERT_EQ(FANS_OK, fans_configure(f_));
    EXPECT_EQ(54319u, word(0xf0508) & 0xffff);
    EXPECT_EQ(0x15000u, word(0xf050c));
    EXPECT_EQ(7u, (word(0xf01a4) >> 12) & 0xf);
    EXPECT_EQ(0u, word(0xf0500));
    EXPECT_EQ(0x80000000u | 938, word(0xf01a8) & 0x800003ffu);
    ASSERT_EQ(FANS_OK, fans_is_configured(f_, &yes));
    EXPECT_EQ(1, yes);
    ASSERT_EQ(FANS_OK, fans_set_state(f_, 0x7ff));
    uint32_t state = 0, enable = 0;
    ASSERT_EQ(FANS_OK, fans_get_state(f_, &state));
    EXPECT_EQ(0x3ffu, state);
    ASSERT_EQ(FANS_OK, fans_set_enable(f_, 5));
    ASSERT_EQ(FANS_OK, fans_get_enable(f_, &enable));
    EXPECT_EQ(1u, enable);
}

TEST_F(FansTest, OtherDevicesHaveNoController)
{
    mfile *mf = open_node("qd1_pciconf0");
    fans *other = fans_create(mf);
    ASSERT_NE(nullptr, other);
    uint32_t v = 0;
    EXPECT_EQ(FANS_NOT_SUPPORTED, fans_get_speed(other, 0, &v));
    EXPECT_EQ(FANS_NOT_SUPPORTED, fans_get_fan_count(other, &v));
    EXPECT_EQ(FANS_NOT_SUPPORTED, fans_configure(other));
    fans_destroy(other);

    dev_mng *ctx = dm_create(mf);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(DM_FANS_ERROR, dm_get_fan_speed(ctx, 0, &v));
    EXPECT_STREQ("Failed to read fans speed", dm_last_error);
    dm_destroy(ctx);
    mclose(mf);
}

TEST_F(FansTest, MonitoringContext)
{
    ASSERT_TRUE(set_word("pellam", 0xf01a4, 7u << 12));
    ASSERT_TRUE(set_word("pellam", 0xf01b0, 99u << 24));
    dev_mng *ctx = dm_create(mf_);
    ASSERT_NE(nullptr, ctx);
    uint32_t n = 0, rpm = 0;
    ASSERT_EQ(DM_OK, dm_get_fans_count(ctx, &n));
    EXPECT_EQ(10u, n);
    ASSERT_EQ(DM_OK, dm_get_pwms_count(ctx, &n));
    EXPECT_EQ(5u, n);
    ASSERT_EQ(DM_OK, dm_get_fan_speed(ctx, 0, &rpm));
    EXPECT_EQ(11444u, rpm);
    EXPECT_EQ(DM_FANS_ERROR, dm_get_pwm_level(ctx, 7, &n));
    EXPECT_STREQ("Failed to read pwm level", dm_last_error);
    dm_destroy(ctx);

    // Simulators count fans only for the type that has them.
    dev_mng *sim10 = dm_create_for_type(10), *sim19 = dm_create_for_type(19);
    ASSERT_EQ(DM_OK, dm_get_fans_count(sim10, &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(DM_FANS_ERROR, dm_get_fans_count(sim19, &n));
    EXPECT_STREQ("Failed to get number of simulator fans", dm_last_error);
    EXPECT_EQ(DM_FANS_ERROR, dm_get_pwms_count(sim19, &n));
    EXPECT_STREQ("Failed to get number of simulator pwms", dm_last_error);
    uint64_t state = 0;
    EXPECT_EQ(DM_OK, dm_get_fans_state(sim19, &state));
    EXPECT_EQ(0xffffffffu, state);
    dm_destroy(sim10);
    dm_destroy(sim19);
}

}  // namespace

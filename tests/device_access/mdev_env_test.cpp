#include "device_access/mdev_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace
{

const char *const kNames[] = {
    "QTK_DEBUG",       "QTK_CMD_SLEEP", "FORCE_I2C", "FORCE_SMBUS", "VDRA_SMBUS_READ_IN_SINGLE_TRANS",
    "VDRA_QDUSB_SLEEP"};

class MdevEnvTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        for (const char *name : kNames)
            unsetenv(name);
        mdev_env_reload();
    }
};

// Each setting as the access paths see it, unset and set.
TEST_F(MdevEnvTest, EverySettingUnsetAndSet)
{
    for (const char *name : kNames)
        unsetenv(name);
    mdev_env_reload();
    const mdev_env_settings &unset = mdev_env();
    EXPECT_EQ(unset.debug, 0);
    EXPECT_EQ(unset.cmd_sleep_ms, -1);
    EXPECT_EQ(unset.force_i2c, 0);
    EXPECT_EQ(unset.force_smbus, 0);
    EXPECT_EQ(unset.smbus_single_trans, 0);
    EXPECT_EQ(unset.dongle_sleep_ms, 5u);

    setenv("QTK_DEBUG", "", 1);  // set, even empty
    setenv("QTK_CMD_SLEEP", "20", 1);
    setenv("FORCE_I2C", "0", 1);
    setenv("FORCE_SMBUS", "1", 1);
    setenv("VDRA_SMBUS_READ_IN_SINGLE_TRANS", "1", 1);
    setenv("VDRA_QDUSB_SLEEP", "7", 1);
    mdev_env_reload();
    const mdev_env_settings &set = mdev_env();
    EXPECT_EQ(set.debug, 1);
    EXPECT_EQ(set.cmd_sleep_ms, 20);
    EXPECT_EQ(set.force_i2c, 1);
    EXPECT_EQ(set.force_smbus, 1);
    EXPECT_EQ(set.smbus_single_trans, 1);
    EXPECT_EQ(set.dongle_sleep_ms, 7u);
}

// QTK_CMD_SLEEP counts only when it is entirely a decimal number.
TEST_F(MdevEnvTest, CommandSleepTexts)
{
    const struct {
        const char *text;
        int ms;
    } cases[] = {
        {"0", 0},           {"20", 20}, {"-3", -3},
        {"20ms", -1},       {"", -1},   {"x", -1},
        {"-", -1},          {" 5", -1}, {"2147483647", 2147483647},
        {"2147483648", -1},
    };
    for (const auto &c : cases) {
        setenv("QTK_CMD_SLEEP", c.text, 1);
        mdev_env_reload();
        EXPECT_EQ(mdev_env().cmd_sleep_ms, c.ms) << '"' << c.text << '"';
    }
}

// The settings are read once: a change after their first use is seen only once they are read
// again.
TEST_F(MdevEnvTest, ReadOnceUntilReloaded)
{
    unsetenv("QTK_DEBUG");
    mdev_env_reload();
    EXPECT_EQ(mdev_env().debug, 0);
    setenv("QTK_DEBUG", "1", 1);
    EXPECT_EQ(mdev_env().debug, 0);
    mdev_env_reload();
    EXPECT_EQ(mdev_env().debug, 1);
    unsetenv("QTK_DEBUG");
    EXPECT_EQ(mdev_env().debug, 1);
}

}  // namespace

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include "device_access/mdev_backend.h"

namespace
{

TEST(MdevHandle, AccessorsRefuseNullArguments)
{
    mfile mf = {};
    mf.dev_type = MDEV_PCICONF;
    mf.dev_flags = DEVF_PCI_CR;
    uint32_t v = 0;
    EXPECT_EQ(mget_dev_type(&mf, &v), 0);
    EXPECT_EQ(v, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mget_dev_flags(&mf, &v), 0);
    EXPECT_EQ(v, uint32_t(DEVF_PCI_CR));
    errno = 0;
    EXPECT_EQ(mget_dev_type(nullptr, &v), 1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(mget_dev_flags(&mf, nullptr), 1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(MdevHandle, I2cSecondaryKeepsEightBits)
{
    mfile mf = {};
    mf.i2c_secondary = 0xfe;
    EXPECT_EQ(mset_i2c_secondary(&mf, 0x1a5), 0xfe);
    uint8_t a = 0;
    EXPECT_EQ(mget_i2c_secondary(&mf, &a), 0);
    EXPECT_EQ(a, 0xa5);
    EXPECT_EQ(mset_i2c_secondary(nullptr, 1), -1);
    EXPECT_EQ(mget_i2c_secondary(nullptr, &a), -1);
}

TEST(MdevHandle, I2cAddressModes)
{
    const struct {
        uint32_t mode;
        int len;
        uint8_t bytes[4];
    } cases[] = {
        {I2C_ADDR_4_BYTES, 4, {0x12, 0x34, 0x56, 0x78}},
        {I2C_ADDR_2_BYTES, 2, {0x56, 0x78}},
        {I2C_ADDR_1_BYTE, 1, {0x78}},
        {I2C_ADDR_NONE, 0, {}},
    };
    for (const auto &c : cases) {
        uint8_t out[4] = {};
        ASSERT_EQ(i2c_encode_addr(c.mode, 0x12345678, out), c.len);
        EXPECT_EQ(memcmp(out, c.bytes, size_t(c.len)), 0) << "mode " << c.mode;
        mfile mf = {};
        ASSERT_EQ(i2c_mode_by_addr_len(&mf, c.len), 0);
        EXPECT_EQ(mf.i2c_addr_width, c.mode);
        int len = -1;
        ASSERT_EQ(i2c_addr_len_by_mode(&mf, &len), 0);
        EXPECT_EQ(len, c.len);
    }
    mfile mf = {};
    mf.i2c_addr_width = I2C_ADDR_1_BYTE;
    EXPECT_EQ(i2c_mode_by_addr_len(&mf, 3), 1);
    EXPECT_EQ(mf.i2c_addr_width, uint32_t(I2C_ADDR_1_BYTE));
    mf.i2c_addr_width = 7;
    int len = -1;
    EXPECT_EQ(i2c_addr_len_by_mode(&mf, &len), 1);
    EXPECT_EQ(i2c_encode_addr(7, 1, nullptr), 0);
}

}  // namespace

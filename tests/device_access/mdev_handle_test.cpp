/*
 * These tests cover the small accessors of a device handle: its type and flags, its I2C secondary
 * address and its I2C address width. MdevHandle::open makes the handles, and Closer gives them
 * back when they leave scope, also after a failed ASSERT. The I2C tests set a value through one
 * call and read it back through its counterpart, so the two are checked against each other.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "device_access/vdra.h"
#include "tests/device_access/sim_env.h"

namespace
{

// unique_ptr calls its deleter for non-null pointers only, so a failed open does not reach mclose.
struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

class MdevHandle : public test_env::SimTest
{
  protected:
    // The adapter's configuration node, opened with the I2C address-width mode given.
    static Handle open(int mode = I2C_ADDR_4_BYTES)
    {
        Handle h(mopen_ext("qd0_pciconf0", mode));
        EXPECT_NE(h, nullptr) << strerror(errno);
        return h;
    }
};

TEST_F(MdevHandle, AccessorsRefuseNullArguments)
{
    Handle mf = open();
    ASSERT_NE(mf, nullptr);
    uint32_t v = 0;
    EXPECT_EQ(mget_dev_type(mf.get(), &v), 0);
    EXPECT_EQ(v, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mget_dev_flags(mf.get(), &v), 0);
    EXPECT_EQ(v, uint32_t(DEVF_PCI_CR));
    errno = 0;
    EXPECT_EQ(mget_dev_type(nullptr, &v), 1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(mget_dev_flags(mf.get(), nullptr), 1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(MdevHandle, I2cSecondaryKeepsEightBits)
{
    Handle mf = open();
    ASSERT_NE(mf, nullptr);
    mset_i2c_secondary(mf.get(), 0xfe);
    // The setter returns the secondary it replaces, here 0xfe, and stores 0x1a5 & 0xff = 0xa5.
    EXPECT_EQ(mset_i2c_secondary(mf.get(), 0x1a5), 0xfe);
    uint8_t a = 0;
    EXPECT_EQ(mget_i2c_secondary(mf.get(), &a), 0);
    EXPECT_EQ(a, 0xa5);
    EXPECT_EQ(mset_i2c_secondary(nullptr, 1), -1);
    EXPECT_EQ(mget_i2c_secondary(nullptr, &a), -1);
}

// A handle opened in a mode has that mode's address length, and setting a length back gives the
// same mode again; the table relates the four lengths to four modes one to one.
TEST_F(MdevHandle, I2cAddressModes)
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
        // The low-order bytes go out most significant first: two bytes of 0x12345678 are 0x56,
        // 0x78.
        ASSERT_EQ(i2c_encode_addr(c.mode, 0x12345678, out), c.len);
        EXPECT_EQ(memcmp(out, c.bytes, size_t(c.len)), 0) << "mode " << c.mode;
        Handle mf = open(int(c.mode));
        ASSERT_NE(mf, nullptr);
        int len = -1;
        ASSERT_EQ(i2c_addr_len_by_mode(mf.get(), &len), 0);
        EXPECT_EQ(len, c.len) << "mode " << c.mode;
        // Opened in another mode than the case's, so that a setter that changed nothing would show
        // in the length read below.
        Handle other = open(c.mode == I2C_ADDR_NONE ? I2C_ADDR_4_BYTES : I2C_ADDR_NONE);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(i2c_mode_by_addr_len(other.get(), c.len), 0);
        len = -1;
        ASSERT_EQ(i2c_addr_len_by_mode(other.get(), &len), 0);
        EXPECT_EQ(len, c.len) << "mode " << c.mode;
    }
    Handle mf = open(I2C_ADDR_1_BYTE);
    ASSERT_NE(mf, nullptr);
    // No mode has a three-byte address, so this is refused with 1.
    EXPECT_EQ(i2c_mode_by_addr_len(mf.get(), 3), 1);
    int len = -1;
    ASSERT_EQ(i2c_addr_len_by_mode(mf.get(), &len), 0);
    EXPECT_EQ(len, 1);  // the mode stayed
    // An unknown mode passes the open and fails once its length is asked for. The encoder gives it
    // length 0 and must not touch the output, which is null here.
    Handle bad = open(7);
    ASSERT_NE(bad, nullptr);
    len = -1;
    EXPECT_EQ(i2c_addr_len_by_mode(bad.get(), &len), 1);
    EXPECT_EQ(i2c_encode_addr(7, 1, nullptr), 0);
}

}  // namespace

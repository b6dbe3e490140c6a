// The simulated I2C bus: its memories, and the classic and SMBus masters driven through their
// cr-space registers as a driver would.
#include "sim/sim_i2c_bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "sim/sim_config.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"
#include "wire/dev_hw_ids.h"

namespace
{

using test_support::TempDir;

class I2cBusTest : public testing::Test
{
  protected:
    sim::Device &device(const std::string &model, const std::string &lines)
    {
        std::string err;
        EXPECT_TRUE(test_support::make_sim_model(
            dir.path(), "device d0 model=" + model + " pci=0000:03:00\n" + lines, setup, &err))
            << err;
        return *setup->device(0);
    }
    uint32_t rd(sim::Device &d, uint32_t addr)
    {
        uint32_t v = 0;
        EXPECT_TRUE(d.read(sim::SPACE_CR, addr, v));
        return v;
    }
    TempDir dir;
    std::unique_ptr<sim::Setup> setup;
};

TEST_F(I2cBusTest, SecondaryLines)
{
    sim::Config cfg;
    std::string err;
    for (const char *bad :
         {"i2c_secondary d0\n", "i2c_secondary d0 0x80\n", "i2c_secondary d0 0x50 addr_bytes=3\n",
          "i2c_secondary d0 0x50 slow\n", "i2c_secondary nobody 0x50\n"})
        EXPECT_FALSE(
            sim::parse_config(std::string("device d0 model=Halvor5 pci=0000:03:00\n") + bad, cfg, err))
            << bad;
    ASSERT_TRUE(
        sim::parse_config("device d0 model=Halvor5 pci=0000:03:00\n"
                          "i2c_secondary d0 0x50 addr_bytes=2\ni2c_secondary d0 0x51 addr_bytes=0 nack\n",
                          cfg, err))
        << err;
    ASSERT_EQ(cfg.devices[0].i2c.secondaries.size(), 2u);
    EXPECT_EQ(cfg.devices[0].i2c.secondaries[0].addr_bytes, 2);
    EXPECT_TRUE(cfg.devices[0].i2c.secondaries[1].nack);
}

TEST_F(I2cBusTest, MemoriesForEachAddressWidth)
{
    sim::I2cBusSetup s;
    for (int w : {0, 1, 2, 4})
        s.secondaries.push_back({uint8_t(0x50 + w), w, false});
    s.secondaries.push_back({0x60, 1, true});
    sim::I2cBus bus(s);
    for (int w : {0, 1, 2, 4}) {
        uint8_t sec = uint8_t(0x50 + w);
        ASSERT_TRUE(bus.start(sec));
        for (int i = 0; i < w; i++)
            bus.write_byte(i == w - 1 ? 0x10 : 0);  // register 0x10
        bus.write_byte(0xaa);
        bus.write_byte(0xbb);
        bus.stop();
        ASSERT_TRUE(bus.start(sec));
        for (int i = 0; i < w; i++)
            bus.write_byte(i == w - 1 ? 0x10 : 0);
        ASSERT_TRUE(bus.start(sec));  // repeated start: the pointer stays
        // Without address bytes the pointer only moves on: the read comes after the bytes written.
        EXPECT_EQ(bus.read_byte(), w ? 0xaa : 0) << w;
        EXPECT_EQ(bus.read_byte(), w ? 0xbb : 0) << w;
        bus.stop();
        EXPECT_EQ(bus.memory(sec).count(w ? 0x10 : 0), 1u) << w;
        EXPECT_EQ(bus.memory(sec)[w ? 0x11 : 1], 0xbb) << w;
    }
    EXPECT_FALSE(bus.start(0x60));
    EXPECT_FALSE(bus.start(0x61));
}

TEST_F(I2cBusTest, ClassicMasterPhases)
{
    sim::Device &d = device("Marlow", "i2c_secondary d0 0x50 addr_bytes=1\n");
    uint32_t base = sim::i2c_classic_base(HW_ID_MARLOW);
    EXPECT_EQ(base, 0xf0800u);
    // Write 0x11 0x22 at register 5: address phase, data phase, stop.
    ASSERT_TRUE(d.write(sim::SPACE_CR, base + 4, 0x05000000));
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x40000000 | 0x50));
    EXPECT_EQ((rd(d, base) >> 16) & 7, 7u);
    ASSERT_TRUE(d.write(sim::SPACE_CR, base + 4, 0x11220000));
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x40000000 | 1 << 22 | 0x50));
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x60000000 | 0x50));
    // Read them back: address phase, read phase of two bytes, stop.
    ASSERT_TRUE(d.write(sim::SPACE_CR, base + 4, 0x05000000));
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x40000000 | 0x50));
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x20000000 | 1 << 22 | 0x50));
    EXPECT_EQ((rd(d, base) >> 16) & 7, 7u);
    EXPECT_EQ(rd(d, base + 4) >> 16, 0x1122u);
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x60000000 | 0x50));
    // A secondary that is not there does not finish with 7.
    ASSERT_TRUE(d.write(sim::SPACE_CR, base, 0x40000000 | 0x33));
    EXPECT_NE((rd(d, base) >> 16) & 7, 7u);
    // Busy bits are never left set.
    EXPECT_EQ(rd(d, base) >> 29, 0u);
}

TEST_F(I2cBusTest, SmbusTransactions)
{
    sim::Device &d = device("Halvor5", "i2c_secondary d0 0x50 addr_bytes=2\n");
    const uint32_t b = sim::I2C_SMBUS_BASE;
    // Write 4 bytes at register 0x0102: 2 address bytes then data, n = 6.
    ASSERT_TRUE(d.write(sim::SPACE_CR, b + 0x80, 0x50u << 25 | 0x01 << 16 | 0x02 << 8 | 0xa1));
    ASSERT_TRUE(d.write(sim::SPACE_CR, b + 0x84, 0xa2a3a400));
    ASSERT_TRUE(d.write(sim::SPACE_CR, b, 0x50000008 | 6 << 21 | 0x50 << 12));
    EXPECT_EQ(rd(d, b + 0x108) & 2, 0u);
    // Address write then a read of 4, in one transaction.
    ASSERT_TRUE(d.write(sim::SPACE_CR, b + 0x80, 0x50u << 25 | 0x01 << 16 | 0x02 << 8));
    ASSERT_TRUE(d.write(sim::SPACE_CR, b, 0x50080008 | 2 << 21 | 0x50 << 12 | 3 << 4));
    EXPECT_EQ(rd(d, b + 0x80), 0xa1a2a3a4u);
    // A read alone continues where the pointer is.
    ASSERT_TRUE(d.write(sim::SPACE_CR, b, 0x40080008 | 0 << 4 | 0x50 << 12));
    EXPECT_EQ(rd(d, b + 0x80) >> 24, 0u);
    // Nobody at 0x51: the nack bit.
    ASSERT_TRUE(d.write(sim::SPACE_CR, b, 0x40080008 | 0x51 << 12));
    EXPECT_EQ(rd(d, b + 0x108) & 2, 2u);
    EXPECT_EQ(rd(d, b + 4) & 0x40000000, 0u);
}

}  // namespace

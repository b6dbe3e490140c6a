/*
 * Parses pci_config lines into specs, then drives the simulated configuration space built from one
 * of them. config() sets each test's lines behind two fixed device lines, and rd() and wr() move
 * whole 32-bit words and expect all 4 bytes to be taken. The second test keeps one device and one
 * space throughout, so its gateway steps build on each other: a ticket is read before the
 * semaphore is written, and a transfer goes to the space selected earlier.
 */
#include "sim/sim_pci_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "wire/dev_hw_ids.h"

namespace
{

using test_support::TempDir;

sim::Config config(const std::string &lines)
{
    // The bad pci_config lines pass here too: parse_config has to accept them, since it is
    // parse_pci_configs that refuses them.
    sim::Config cfg;
    std::string err;
    EXPECT_TRUE(
        sim::parse_config("device a0 model=Halvor5 pci=0000:03:00 subsys=0x11 subsys_vendor=0x22\n"
                          "device h3 model=Halvor3 pci=0000:05:00\n" +
                              lines,
                          cfg, err))
        << err;
    return cfg;
}

uint32_t rd(sim::PciConfigSpace &cs, uint32_t off)
{
    uint32_t v = 0;
    EXPECT_EQ(cs.read(off, &v, 4), 4);
    return v;
}

void wr(sim::PciConfigSpace &cs, uint32_t off, uint32_t v)
{
    EXPECT_EQ(cs.write(off, &v, 4), 4);
}

TEST(SimPciConfig, LinesAndTheirErrors)
{
    std::vector<sim::PciConfigSpec> specs;
    std::string err;
    ASSERT_TRUE(
        sim::parse_pci_configs(config("pci_config a0\npci_config h3 fn=1 gateway=data_first\n"), specs, err));
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].caps.size(), 3u);  // power management, PCI Express, vendor-specific
    EXPECT_EQ(specs[1].caps.size(), 2u);  // the Halvor3 has no vendor-specific capability
    EXPECT_EQ(specs[1].function, 1);
    EXPECT_TRUE(specs[1].data_first);
    for (const char *bad :
         {"pci_config nobody\n", "pci_config a0 fn=8\n", "pci_config a0 caps=9\n",
          "pci_config a0 gateway=sideways\n", "pci_config a0 spaces=0x10000\n", "pci_config a0 x\n"}) {
        EXPECT_FALSE(sim::parse_pci_configs(config(bad), specs, err)) << bad;
        // rfind from position 0 matches only a prefix. The number is 3 because config() puts two
        // device lines in front.
        EXPECT_EQ(err.rfind("line 3: ", 0), 0u) << err;
    }
}

TEST(SimPciConfig, HeaderChainAndGateway)
{
    TempDir dir;
    // The mask 0x404 has bits 2 and 10 set, so space 10 is offered and space 3 is not. Capability
    // 9 at 0x80 fixes the gateway registers used below, 0x84 to 0x94.
    sim::Config cfg = config("pci_config a0 caps=1@0x40,9@0x80 spaces=0x404\n");
    std::vector<sim::PciConfigSpec> specs;
    std::string err;
    ASSERT_TRUE(sim::parse_pci_configs(cfg, specs, err));
    sim::Device dev("a0", cfg.devices[0].id, dir.path());
    ASSERT_TRUE(dev.ok());
    sim::PciConfigSpace cs(dev, cfg.devices[0], specs[0]);
    EXPECT_EQ(rd(cs, 0), uint32_t(PCI_VENDOR_ID_MAKER) | uint32_t(PCI_ID_HALVOR5) << 16);
    EXPECT_EQ(rd(cs, 0x2c), 0x00110022u);
    uint8_t b[2];
    ASSERT_EQ(cs.read(sim::PCICFG_CAP_PTR, b, 1), 1);
    EXPECT_EQ(b[0], 0x40);
    ASSERT_EQ(cs.read(0x40, b, 2), 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(cs.vsec_offset(), 0x80u);
    EXPECT_EQ(cs.read(0xfe, b, 4), 2);  // short at the end of the space
    EXPECT_EQ(cs.read(0x100, b, 1), 0);
    // The write still reports 4 bytes taken; only the contents stay as they were.
    wr(cs, 0, 0xffffffff);  // the header is read-only
    EXPECT_EQ(rd(cs, 0) & 0xffff, uint32_t(PCI_VENDOR_ID_MAKER));

    // Tickets count up from 1; the semaphore takes only the last one handed out.
    uint32_t t1 = rd(cs, 0x88), t2 = rd(cs, 0x88);
    EXPECT_EQ(t2, t1 + 1);
    // t1 is stale by now, because reading t2 handed out a newer ticket, so the semaphore stays 0.
    wr(cs, 0x8c, t1);
    EXPECT_EQ(rd(cs, 0x8c), 0u);
    wr(cs, 0x8c, t2);
    EXPECT_EQ(rd(cs, 0x8c), t2);
    // Space 3 is refused (status 0), space 10 accepted.
    wr(cs, 0x84, 3);
    EXPECT_EQ(rd(cs, 0x84) >> 29, 0u);
    wr(cs, 0x84, 10);
    EXPECT_NE(rd(cs, 0x84) >> 29, 0u);
    // A write request completes by clearing the flag, a read by setting it.
    wr(cs, 0x94, 0xabcd);
    // Bit 31 marks a write to address 0x10. This word starts the transfer, so the data must
    // already be in 0x94.
    wr(cs, 0x90, 0x80000010);
    EXPECT_EQ(rd(cs, 0x90), 0x10u);
    uint32_t v = 0;
    ASSERT_TRUE(dev.raw_read(10, 0x10, v));
    EXPECT_EQ(v, 0xabcdu);
    wr(cs, 0x90, 0x10);
    EXPECT_EQ(rd(cs, 0x90), 0x80000010u);
    EXPECT_EQ(rd(cs, 0x94), 0xabcdu);
    // The address-first legacy gateway: address, then data.
    wr(cs, sim::PCICFG_GW_ADDR, 0x500);
    // The data write performs the access, at the address latched just before.
    wr(cs, sim::PCICFG_GW_DATA, 0x77);
    ASSERT_TRUE(dev.raw_read(sim::SPACE_CR, 0x500, v));
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(rd(cs, sim::PCICFG_GW_ADDR), 0x500u);
}

}  // namespace

/*
 * Checks how configuration text becomes simulated devices. The parser tests feed lines to
 * parse_config and look at the filled Config, or at the message that names the failing line. The
 * last test carries a parsed Config on into a Setup, which finds nodes by name and hands out
 * devices by their index in the Config. Tests share no state, and the one that opens a device
 * keeps its state in a temporary folder.
 */
#include "sim/sim_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "sim/sim_wa_flush.h"
#include "tests/support/temp_dir.h"
#include "wire/dev_hw_ids.h"

namespace
{

TEST(SimConfig, DefaultSetHasAnAdapterAndASwitch)
{
    sim::Config cfg = sim::default_config();
    ASSERT_EQ(cfg.devices.size(), 2u);
    EXPECT_EQ(cfg.devices[0].id.hw_id, HW_ID_HALVOR5);
    EXPECT_EQ(cfg.devices[0].pci_id, PCI_ID_HALVOR5);
    EXPECT_TRUE(cfg.devices[0].vsec);
    EXPECT_EQ(cfg.devices[1].id.hw_id, HW_ID_DRAVON);
    ASSERT_EQ(cfg.nodes.size(), 3u);
    EXPECT_EQ(cfg.nodes[0].name, "qd0_pciconf0");
    EXPECT_EQ(cfg.nodes[1].name, "qd0_pci_cr0");
    // A node refers to its device by index into cfg.devices, so 1 is the Dravon checked above.
    EXPECT_EQ(cfg.nodes[2].device, 1u);
    EXPECT_EQ(cfg.state_dir, sim::default_state_dir());
}

TEST(SimConfig, EveryKeyIsRead)
{
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(
        sim::parse_config("# a set-up\n"
                          "state_dir /var/tmp/s\n"
                          "device a model=Halvor2 pci=0001:8a:1f rev=0xa0 hw_id=0x1234 pci_id=7 vendor=8 "
                          "subsys=9 subsys_vendor=10 vsec=1 wa_index=3 wa_busy_polls=4  # trailing\n"
                          "node qd0_pci_cr0.2 device=a fn=2 uplinks=eth0,eth1\n"
                          "fault nqvr4_en_mgmtIF 25 status=1\n",
                          cfg, err))
        << err;
    EXPECT_EQ(cfg.state_dir, "/var/tmp/s");
    const sim::DeviceSpec &d = cfg.devices.at(0);
    EXPECT_EQ(d.id.revision, 0xa0);
    EXPECT_EQ(d.id.hw_id, 0x1234);
    // The parts of pci= are hexadecimal without a prefix: 0001:8a:1f gives domain 1, bus 0x8a and
    // device 0x1f.
    EXPECT_EQ(d.domain, 1);
    EXPECT_EQ(d.bus, 0x8a);
    EXPECT_EQ(d.dev, 0x1f);
    EXPECT_EQ(d.pci_id, 7);
    EXPECT_EQ(d.vendor_id, 8);
    EXPECT_EQ(d.subsys_id, 9);
    EXPECT_EQ(d.subsys_vendor_id, 10);
    EXPECT_TRUE(d.vsec);
    EXPECT_EQ(d.wa_index, 3u);
    EXPECT_EQ(d.wa_busy_polls, 4u);
    const sim::NodeSpec &n = cfg.nodes.at(0);
    EXPECT_EQ(n.function, 2);
    EXPECT_EQ(n.uplinks, (std::vector<std::string>{"eth0", "eth1"}));
    ASSERT_EQ(cfg.directives.size(), 1u);
    EXPECT_EQ(cfg.directives[0].line, 5);
    // A directive keeps its words as text with the keyword as word 0, so word 2 is the string
    // "25", not a number.
    EXPECT_EQ(cfg.directives[0].words.at(2), "25");
}

TEST(SimConfig, BadLinesNameTheirLine)
{
    // Several cases sit just past a bound: rev=0x100 no longer fits a byte, fn=8 follows the last
    // PCI function, 7, and a third uplink follows the two accepted above. A repeated label is
    // blamed on its second line.
    const struct {
        const char *text;
        const char *err;
    } cases[] = {
        {"device a\n", "line 1: device a needs model="},
        {"device a model=Halvor99\n", "line 1: device a needs model="},
        {"device a/b model=Halvor5\n", "line 1: device needs a label"},
        {"device a model=Halvor5\ndevice a model=Halvor5\n", "line 2: device a is defined twice"},
        {"device a model=Halvor5 pci=3:0\n", "line 1: bad pci=3:0"},
        {"device a model=Halvor5 rev=0x100\n", "line 1: bad device setting rev=0x100"},
        {"device a model=Halvor5 colour=red\n", "line 1: bad device setting colour=red"},
        {"device a model=Halvor5 loose\n", "line 1: device needs"},
        {"node qd0_pciconf0\n", "line 1: node qd0_pciconf0 needs device="},
        {"device a model=Halvor5\nnode dev/x device=a\n", "line 2: node needs a name"},
        {"device a model=Halvor5\nnode qd0_pciconf0_with_a_very_long_name device=a\n",
         "line 2: node needs a name"},
        {"device a model=Halvor5\nnode n device=a uplinks=a,b,c\n", "line 2: uplinks takes"},
        {"device a model=Halvor5\nnode n device=a fn=8\n", "line 2: bad node setting fn=8"},
        {"state_dir\n", "line 1: state_dir takes one path"},
    };
    for (const auto &c : cases) {
        sim::Config cfg;
        std::string err;
        EXPECT_FALSE(sim::parse_config(c.text, cfg, err)) << c.text;
        // rfind from position 0 matches only at the start, so c.err is a prefix and the rest of
        // the message may change freely.
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.text << " gave: " << err;
    }
    sim::Config cfg;
    std::string err;
    EXPECT_FALSE(sim::load_config("/nonexistent/sim.conf", cfg, err));
    EXPECT_EQ(err, "cannot read /nonexistent/sim.conf");
}

TEST(SimSetup, NodesByNameAndDevicesOnFirstUse)
{
    test_support::TempDir tmp{"/tmp/qtk-sim-test-XXXXXX"};
    ASSERT_FALSE(tmp.path().empty());
    std::string state = tmp.file("state");
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(sim::parse_config("state_dir " + state +
                                      "\ndevice old model=Halvor3 wa_index=1 wa_busy_polls=1\n"
                                      "node qd0_pci_cr0 device=old\n",
                                  cfg, err))
        << err;
    sim::Setup setup(cfg);
    EXPECT_NE(setup.find_node("qd0_pci_cr0"), nullptr);
    // Lookup takes the bare node name; a path that ends in it does not match.
    EXPECT_EQ(setup.find_node("/some/dir/qd0_pci_cr0"), nullptr);
    EXPECT_EQ(setup.find_node("qd0_pci_cr1"), nullptr);
    EXPECT_EQ(setup.device(1), nullptr);
    sim::Device *dev = setup.device(0);
    ASSERT_NE(dev, nullptr);
    // A second request returns the same object, so state held in the device survives between
    // calls.
    EXPECT_EQ(setup.device(0), dev);
    EXPECT_NE(dev->unit_at(sim::SPACE_CR, sim::WaFlushUnit::address(1)), nullptr);
    uint32_t v = 0;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, HW_ID_ADDR, v));
    // The word at HW_ID_ADDR carries the revision above the low 16 bits, so the mask leaves the
    // hardware id alone.
    EXPECT_EQ(v & 0xffff, HW_ID_HALVOR3);
}

}  // namespace

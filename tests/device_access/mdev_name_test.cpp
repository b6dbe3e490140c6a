/*
 * Checks how device names are turned into flags, register routes, PCI addresses and interface
 * names, and how two kinds of description file are read. Most tests run a table of inputs through
 * one function and print the input when a row fails, so a new case is usually one new row. The
 * route test chains two steps: the name becomes flags, the flags go into a handle, and the
 * handle's access info tells the route. The description files are written into a temporary folder,
 * so nothing here depends on the devices of the host.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "device_access/mdev_backend.h"
#include "sim_env.h"
#include "tests/support/handle_of_kind.h"

namespace
{

// The whole flag word is compared, so an extra bit fails a row just as a missing one does.
// Suffixes do not all behave alike: "_fpga" adds its flag to that of "qd0_pciconf0", while
// "_cable" replaces it. Behind a server, "qd0_pciconf0" leaves only DEVF_REMOTE, but "ibdr-1"
// still adds DEVF_INBAND.
TEST(MdevFlags, FromName)
{
    const struct {
        const char *name;
        uint32_t flags;
    } cases[] = {
        {"qd0_pciconf0", DEVF_PCI_CR},
        {"qd0_pci_cr0", DEVF_PCI_CR},
        {"qd0_pci_ddr0", DEVF_PCI_DDR},
        {"qd0_pci_uar0", DEVF_PCI_UAR},
        {"qdvarn0", DEVF_OLD_ADAPTER},
        {"vtop0", DEVF_VTOP},
        {"calbr0", DEVF_I2C},
        {"calibre0", DEVF_I2C},
        {"qdusb0", DEVF_I2C},
        {"i2cm0", DEVF_I2C},
        {"qd0_mif0", DEVF_MIF},
        {"qd0_dev-i2c0", DEVF_DEV_I2C},
        {"qd0_ppc0", DEVF_PPC},
        {"qd0_livefish0", DEVF_LIVEFISH},
        {"qd0_lpc0", DEVF_LPC},
        {"qrvnsw-0", DEVF_SWITCH_DRV},
        {"ibdr-0,1", DEVF_INBAND},
        {"a:b", DEVF_REMOTE},
        {"host:1234,qd0_pciconf0", DEVF_REMOTE},
        {"host:1234,ibdr-1", DEVF_REMOTE | DEVF_INBAND},
        {"dev_fpga:1", DEVF_FPGA},
        {"qd0_pciconf0_fpga", DEVF_PCI_CR | DEVF_FPGA},
        {"lid-5", DEVF_INBAND},
        {"lid-0x1f", DEVF_INBAND},
        {"lid-5,0", DEVF_INBAND},
        {"lid-5x", 0},
        {"lid-", 0},
        {"qd0_pciconf0_cable", DEVF_CABLE},
        {"qd0_pciconf0_cable_1", DEVF_CABLE},
        {"x_lx1_cable_2", DEVF_CABLE_CHIP},
        {"x_lx1", DEVF_CABLE_CHIP},
        {"nothing", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mdev_flags_from_name(c.name), c.flags) << c.name;
}

// The register route a name asks for, as the handle's access info tells it: a switch driver's own
// handle takes the driver's call, in-band names the vendor attribute (a switch driver's device
// behind a server too), a switch driver's device behind a server nothing else, a PPC node nothing.
TEST(MdevFlags, RegisterRouteOfName)
{
    const struct {
        const char *name;
        uint32_t route;
        // These two are told apart from the route and can both be set: "lid-5,qrvnsw-0" has both
        // and takes the driver's call, while "host:1234,qrvnsw-1,ibdr-1" has both and takes the
        // vendor attribute.
        uint32_t switch_driver_device, vs_mad_semaphore;
    } cases[] = {
        {"qd0_pciconf0", MDEV_REG_ROUTE_MAILBOX, 0, 0},
        {"host:1234,qd0_pciconf0", MDEV_REG_ROUTE_MAILBOX, 0, 0},
        {"qd0_pciconf0_cable", MDEV_REG_ROUTE_MAILBOX, 0, 0},
        {"lid-5x", MDEV_REG_ROUTE_MAILBOX, 0, 0},  // no number after "lid-": not an in-band name
        {"ibdr-0,1", MDEV_REG_ROUTE_MAD, 0, 1},
        {"lid-5", MDEV_REG_ROUTE_MAD, 0, 1},
        {"host:1234,ibdr-1", MDEV_REG_ROUTE_MAD, 0, 1},
        {"host:1234,qrvnsw-1,ibdr-1", MDEV_REG_ROUTE_MAD, 1, 1},
        {"qrvnsw-0", MDEV_REG_ROUTE_SWITCH_DRV, 1, 0},
        {"lid-5,qrvnsw-0", MDEV_REG_ROUTE_SWITCH_DRV, 1, 1},
        {"host:1234,qrvnsw-1", MDEV_REG_ROUTE_NONE_SMP, 1, 0},
        {"qd0_ppc0", MDEV_REG_ROUTE_NONE_PPC, 0, 0},
        {"qd0_pciconf0_ppc", MDEV_REG_ROUTE_NONE_PPC, 0, 0},
        {"qd0_ppc0,ibdr-1", MDEV_REG_ROUTE_MAD, 0, 1},
    };
    for (const auto &c : cases) {
        // The handle has the same kind in every row, so a difference in the route can come only
        // from the flags of the name.
        test_support::KindHandle handle =
            test_support::handle_of_kind(MDEV_PCICONF, mdev_flags_from_name(c.name));
        // Both yes-or-no fields expect 0 or 1, so a 9 left behind shows that the call did not fill
        // them.
        mdev_access_info info = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(mget_access_info(handle.get(), &info), 0) << c.name;
        EXPECT_EQ(info.reg_route, c.route) << c.name;
        EXPECT_EQ(info.switch_driver_device, c.switch_driver_device) << c.name;
        EXPECT_EQ(info.vs_mad_semaphore, c.vs_mad_semaphore) << c.name;
    }
    // The callback device's fixed flags are a switch driver's.
    EXPECT_EQ(mdev_reg_route_of_flags(DEVF_SWITCH_DRV | DEVF_PPC), uint32_t(MDEV_REG_ROUTE_SWITCH_DRV));
}

// The numbers are hexadecimal and a missing domain is 0: "03:1f.7" gives domain 0, bus 3, device
// 0x1f, function 7. The function may not be left out, and an unknown prefix such as "pcix-" is
// refused, not skipped.
TEST(MdevParse, PciForms)
{
    const struct {
        const char *name;
        int rc;
        unsigned domain, bus, dev, func;
    } cases[] = {
        {"pci-0001:03:00.1", 0, 1, 3, 0, 1},
        {"0000:03:00.0", 0, 0, 3, 0, 0},
        {"pci-03:00.0", 0, 0, 3, 0, 0},
        {"03:1f.7", 0, 0, 3, 0x1f, 7},
        {"pciconf-0000:03:00.0", 0, 0, 3, 0, 0},
        {"pciconf-3:0.0", 0, 0, 3, 0, 0},
        {"pcicr-00a0:81:00.2", 0, 0xa0, 0x81, 0, 2},
        {"pcicr-3:0.0", 0, 0, 3, 0, 0},
        {"qd0_pciconf0", 1, 0, 0, 0, 0},
        {"03:00", 1, 0, 0, 0, 0},
        {"pcix-03:00.0", 1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // No row expects 99, so an output that a successful parse leaves unwritten fails its
        // comparison. After a refusal the outputs are not checked.
        unsigned d = 99, b = 99, v = 99, f = 99;
        EXPECT_EQ(mdev_parse_pci_name(c.name, &d, &b, &v, &f), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(d, c.domain) << c.name;
            EXPECT_EQ(b, c.bus) << c.name;
            EXPECT_EQ(v, c.dev) << c.name;
            EXPECT_EQ(f, c.func) << c.name;
        }
    }
}

// The prefix is cut off before the name is copied out. An RDMA name may also come bare, but not
// with every stem: "qvr4_2" is taken and "qvr6_2" is not. A network name needs its "net-" prefix.
TEST(MdevParse, InterfaceForms)
{
    char out[512];
    EXPECT_EQ(mdev_parse_rdma_name("rdma-qvr5_0", out, sizeof out), 0);
    EXPECT_STREQ(out, "qvr5_0");
    EXPECT_EQ(mdev_parse_rdma_name("qvr4_2", out, sizeof out), 0);
    EXPECT_STREQ(out, "qvr4_2");
    EXPECT_EQ(mdev_parse_rdma_name("qvr6_2", out, sizeof out), 1);
    EXPECT_EQ(mdev_parse_net_name("net-vmnic1", out, sizeof out), 0);
    EXPECT_STREQ(out, "vmnic1");
    EXPECT_EQ(mdev_parse_net_name("vmnic1", out, sizeof out), 1);
}

TEST(MdevParse, GearboxAndManager)
{
    test_support::KindHandle handle = test_support::handle_of({});
    ASSERT_NE(handle, nullptr);
    const mfile &mf = *handle;
    // The parser shortens the name in place, so it must be given a writable array and not a
    // literal.
    char gearbox[512] = "qd0_pciconf0_gbox3";
    mdev_parse_gearbox_name(handle.get(), gearbox);
    EXPECT_EQ(mf.dev_type, uint32_t(MDEV_GEARBOX));
    EXPECT_EQ(mf.is_gearbox, 1);
    EXPECT_EQ(mf.is_manager, 0);
    EXPECT_EQ(mf.gearbox_index, 3);
    EXPECT_STREQ(mf.gearbox_name, "qd0_pciconf0_gbox3");
    // The manager's name is derived from the gearbox's: the index 3 after "_gbox" gives way to
    // "mngr". A name that already asks for the manager is kept as spelled, with its underscore.
    EXPECT_STREQ(mf.manager_name, "qd0_pciconf0_gboxmngr");
    EXPECT_EQ(mf.i2c_secondary, 'H');
    EXPECT_EQ(mf.gearbox_i2c_secondary, 'H');
    EXPECT_EQ(mf.i2c_addr_width, uint32_t(I2C_ADDR_4_BYTES));
    EXPECT_STREQ(gearbox, "qd0_pciconf0");
    EXPECT_STREQ(mf.base_name, "qd0_pciconf0");

    // A fresh handle keeps values of the first parse from passing for results of the second.
    test_support::KindHandle manager_handle = test_support::handle_of({});
    ASSERT_NE(manager_handle, nullptr);
    const mfile &mgr = *manager_handle;
    char manager[512] = "qd0_pciconf0_gbox_mngr";
    mdev_parse_gearbox_name(manager_handle.get(), manager);
    EXPECT_EQ(mgr.is_manager, 1);
    // A manager has no index of its own and is marked by -1, as 0 could be taken for a gearbox
    // number.
    EXPECT_EQ(mgr.gearbox_index, -1);
    EXPECT_STREQ(mgr.manager_name, "qd0_pciconf0_gbox_mngr");
    EXPECT_STREQ(mgr.gearbox_name, "");
    // This is the character '3', code 0x33, not the number 3.
    EXPECT_EQ(mgr.i2c_secondary, '3');
    EXPECT_STREQ(manager, "qd0_pciconf0");
}

TEST(MdevParse, StringHelpers)
{
    char out[64];
    // Only the first match is replaced: "qd0_pci" + "conf" + "0_cr" keeps the second "_cr".
    EXPECT_EQ(str_replace_first("qd0_pci_cr0_cr", out, sizeof out, "_cr", "conf"), 0);
    EXPECT_STREQ(out, "qd0_pciconf0_cr");
    EXPECT_EQ(str_replace_first("qd0_pciconf0", out, sizeof out, "_cr", "conf"), 1);
    // The result "abbbbc" needs 7 bytes with its terminator, while the call is told of only 4.
    EXPECT_EQ(str_replace_first("abc", out, 4, "b", "bbbb"), 1);  // does not fit
    EXPECT_TRUE(str_ends_with("x_fpga", "_fpga"));
    EXPECT_FALSE(str_ends_with("x_fpga_i2c", "_fpga"));
    // A text shorter than the suffix must be refused before the two ends are compared.
    EXPECT_FALSE(str_ends_with("ga", "_fpga"));
}

// A later value replaces an earlier one, so the second row gives 0x2000. A value that does not
// convert makes the whole result -1: in the third row neither the 0x100 before "zz" nor the 0x300
// after it counts.
TEST(MdevDescriptionFiles, BarGatewayOffsetIsTheLastConvertingLine)
{
    test_env::TempDir dir;
    const struct {
        const char *text;
        int offset;
    } cases[] = {
        {"bar_gw_offset = 0x100\n", 0x100},
        {"x\nbar_gw_offset = 0x100\nbar_gw_offset = 0x2000\n", 0x2000},
        {"bar_gw_offset = 0x100\nbar_gw_offset = zz\nbar_gw_offset = 0x300\n", -1},
        {"nothing here\n", -1},
    };
    for (const auto &c : cases) {
        test_env::write_file(dir.file("desc"), c.text);
        EXPECT_EQ(mdev_read_bar_gw_offset(dir.file("desc").c_str()), c.offset) << c.text;
    }
    // A missing file gives the same -1 as a file without the line, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(mdev_read_bar_gw_offset(dir.file("missing").c_str()), -1);
}

TEST(MdevDescriptionFiles, IoRegions)
{
    test_env::TempDir dir;
    test_env::write_file(dir.file("lpc"), "IO regions num: 2\nIO region 0: 100-1ff\nIO region 1: 400-40f\n");
    test_support::KindHandle handle = test_support::handle_of({});
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    ASSERT_EQ(mdev_load_io_regions(mf, dir.file("lpc").c_str()), 0);
    // This has to stop the test on a short list, because region 1 is indexed next.
    ASSERT_EQ(mf->io_region_count, 2);
    EXPECT_EQ(mf->io_regions[1].start, 0x400u);
    EXPECT_EQ(mf->io_regions[1].end, 0x40fu);
    EXPECT_TRUE(mdev_io_region_ok(mf, 0x100, 4));
    // Address plus size may reach the region's end value but not pass it: 0x1fb + 4 is 0x1ff and
    // is accepted, 0x1fc + 4 is 0x200 and is refused.
    EXPECT_TRUE(mdev_io_region_ok(mf, 0x1fb, 4));
    EXPECT_FALSE(mdev_io_region_ok(mf, 0x1fc, 4));
    EXPECT_FALSE(mdev_io_region_ok(mf, 0x300, 1));
    // The load allocated this array, and the test frees it once the last range check is done.
    free(mf->io_regions);

    test_support::KindHandle none_handle = test_support::handle_of({});
    ASSERT_NE(none_handle, nullptr);
    mfile *none = none_handle.get();
    test_env::write_file(dir.file("plain"), "something else\n");
    // A file without the count line is a success with no regions, unlike a missing file, which is
    // 1.
    EXPECT_EQ(mdev_load_io_regions(none, dir.file("plain").c_str()), 0);
    EXPECT_EQ(none->io_region_count, 0);
    test_env::write_file(dir.file("huge"), "IO regions num: 99999999\n");
    EXPECT_EQ(mdev_load_io_regions(none, dir.file("huge").c_str()), 1);
    EXPECT_EQ(mdev_load_io_regions(none, dir.file("missing").c_str()), 1);
}

}  // namespace

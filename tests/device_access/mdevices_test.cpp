/*
 * Checks the device listing calls against a simulated driver and a cable directory made for the
 * test. The name calls fill a buffer with strings laid end to end, while the record calls return
 * an array that the caller frees with mdevices_info_free. The tests look at how a configuration
 * node and a cr node merge into one record, when uplink names are present, and what a caller sees
 * when the driver, an uplink query or a node open fails. Injected faults stand for those failures.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cables_dir.h"
#include "device_access/nkvt.h"
#include "sim_env.h"

namespace
{

using test_env::SimTest;

// The buffer holds count strings, each closed by its own null byte, so the step is the length of
// the last name plus one. A negative count, the listing's error value, gives an empty result.
std::vector<std::string> names_in(const char *buf, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; i++, buf += out.back().size() + 1)
        out.emplace_back(buf);
    return out;
}

// Copes with both forms of having no names: a null array, when the uplinks were not asked for or
// the query failed, and an array whose first entry is null, when the function has none.
std::vector<std::string> net_names(const mdev_info &r)
{
    std::vector<std::string> out;
    for (char **n = r.net_names; n && *n; n++)
        out.emplace_back(*n);
    return out;
}

class DeviceList : public SimTest
{
  protected:
    // Matches PCI records by bus and function alone. The result points into recs and is dead once
    // that array is freed.
    const mdev_info *find(const mdev_info *recs, int n, unsigned bus, unsigned fn)
    {
        for (int i = 0; i < n; i++)
            if (recs[i].kind == DEVF_PCI_CR && recs[i].bus == bus && recs[i].function == fn)
                return &recs[i];
        return nullptr;
    }
    // Declared before cables, which is initialised from it; members are built in the order of
    // declaration.
    test_env::CablesDir cables_dir{dir.file("cables")};
    std::string cables = cables_dir.path();
};

TEST_F(DeviceList, OtherFunctionsOnlyVerbosely)
{
    char buf[4096];
    int n = mdevices_v(buf, sizeof buf, DEVF_PCI_CR, 0);
    EXPECT_EQ(names_in(buf, n),
              (std::vector<std::string>{"qd0_pciconf0", "qd0_pci_cr0", "qd2_pci_cr0", "qd2_pciconf0",
                                        "qd1_pciconf0", "qd0_pciconf0_fpga"}));
    n = mdevices_v(buf, sizeof buf, DEVF_PCI_CR, 1);
    // Verbose listing adds one entry to the six above, function 1 of the first device, placed
    // right after that device's own two nodes.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(names_in(buf, n)[2], "qd0_pciconf0.1");
    n = mdevices(buf, sizeof buf, DEVF_LIVEFISH | DEVF_MIF);
    EXPECT_EQ(names_in(buf, n), (std::vector<std::string>{"qd3_livefish0", "qd3_mif0"}));
    // The first two names already need 13 + 12 = 25 bytes with their null bytes, more than the 20
    // given.
    EXPECT_EQ(mdevices_v(buf, 20, DEVF_PCI_CR, 0), -1);  // does not fit
}

TEST_F(DeviceList, ConfigurationAndCrNodesMakeOneRecord)
{
    int n = 0;
    mdev_info *recs = get_ib_net_devs(0xffffff, &n, 1);
    ASSERT_NE(recs, nullptr);
    for (unsigned bus : {0x3u, 0x5u}) {  // listed conf node first, and cr node first
        const mdev_info *r = find(recs, n, bus, 0);
        ASSERT_NE(r, nullptr) << bus;
        std::string cr = bus == 3 ? "qd0_pci_cr0" : "qd2_pci_cr0";
        std::string conf = bus == 3 ? "qd0_pciconf0" : "qd2_pciconf0";
        EXPECT_EQ(r->name, cr);
        EXPECT_EQ(r->cr_name, cr);
        EXPECT_EQ(r->conf_name, conf);
        EXPECT_EQ(r->vendor_id, 0x1c1d);
    }
    const mdev_info *a = find(recs, n, 3, 0);
    EXPECT_EQ(a->device_id, 0x5040);
    EXPECT_EQ(net_names(*a), (std::vector<std::string>{"vmnic1", "vmnic10"}));  // shorter first
    const mdev_info *f1 = find(recs, n, 3, 1);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(net_names(*f1), (std::vector<std::string>{"vmnic2"}));
    const mdev_info *sw = find(recs, n, 7, 0);
    ASSERT_NE(sw, nullptr);
    EXPECT_STREQ(sw->cr_name, "");
    EXPECT_EQ(sw->net_names[0], nullptr);  // the function exists, without uplinks
    mdevices_info_free(recs, n);

    recs = mdevices_info(DEVF_PCI_CR, &n);
    ASSERT_NE(recs, nullptr);
    EXPECT_EQ(find(recs, n, 3, 1), nullptr);
    // This call reports neither the other functions nor uplink names, so net_names is null and not
    // an empty list.
    EXPECT_EQ(find(recs, n, 3, 0)->net_names, nullptr);
    mdevices_info_free(recs, n);
    mdevices_info_free(nullptr, 0);
}

TEST_F(DeviceList, UplinkFailuresLeaveTheRecordWithoutNames)
{
    // The query can fail in two ways, in the platform call itself or by the status it brings back;
    // both must leave the record in the list.
    for (bool platform : {true, false}) {
        if (platform)
            plat_sim::fault_rc("nqvr4_en_mgmtIF", 25, PLAT_RC_FAILURE, 0, 0);
        else
            plat_sim::fault_status("nqvr4_en_mgmtIF", 25, 1, 0, 0);
        int n = 0;
        mdev_info *recs = get_ib_net_devs(DEVF_PCI_CR, &n, 1);
        ASSERT_NE(recs, nullptr);
        EXPECT_EQ(find(recs, n, 3, 0)->net_names, nullptr);
        mdevices_info_free(recs, n);
        plat_sim::clear_faults();
    }
}

TEST_F(DeviceList, DriverListingFailures)
{
    char buf[4096];
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_LIST_DEVICES, 4);
    EXPECT_EQ(mdevices_v(buf, sizeof buf, DEVF_PCI_CR, 0), -1);
    EXPECT_EQ(errno, ENOSYS);
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_LIST_DEVICES, 8);
    // Preset to a value other than 0, so the check below shows that the failing call resets the
    // count.
    int n = 5;
    EXPECT_EQ(get_ib_net_devs(DEVF_PCI_CR, &n, 0), nullptr);
    EXPECT_EQ(errno, ENOLCK);  // the driver's error, not a failed allocation
    EXPECT_EQ(n, 0);
    plat_sim::fault_rc("NKVTManagementInterface", NKVT_CB_LIST_DEVICES, PLAT_RC_FAILURE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mdevices_v(buf, sizeof buf, DEVF_PCI_CR, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "failed vmk_MgmtUserCallbackInvoke [mdevices_v:1132], rc=0x2007\n");
}

TEST_F(DeviceList, NodeThatCannotBeOpenedIsLeftOut)
{
    // Only one open is made to fail, and the first node opened is the configuration node, as the
    // message shows. Status 1 from the driver turns into ENOENT.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_OPEN, 1);
    testing::internal::CaptureStderr();
    int n = 0;
    mdev_info *recs = mdevices_info(DEVF_PCI_CR, &n);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "-E- Failed to open (qd0_pciconf0) for reading: No such file or directory\n");
    ASSERT_NE(recs, nullptr);
    const mdev_info *r = find(recs, n, 3, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->conf_name, "");  // only the cr node made it
    EXPECT_STREQ(r->cr_name, "qd0_pci_cr0");
    mdevices_info_free(recs, n);
}

// The 300 names take 10 * 21 + 90 * 22 + 200 * 23 = 6790 bytes with their null bytes, so one
// doubling to 8192 is enough. The chip entry and the text file must not count among the cables.
TEST_F(DeviceList, CableEntriesAndBufferDoubling)
{
    // More names than the first 4096-byte buffer holds.
    for (int i = 0; i < 300; i++)
        test_env::write_file(cables + "/qd0_pciconf0_cable_" + std::to_string(i), "");
    test_env::write_file(cables + "/qd0_pciconf0_lx1", "");
    test_env::write_file(cables + "/notes.txt", "");
    int n = 0;
    mdev_info *recs = get_ib_net_devs(DEVF_CABLE, &n, 0);
    ASSERT_NE(recs, nullptr);
    EXPECT_EQ(n, 300);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(recs[i].kind, uint32_t(DEVF_CABLE));
    mdevices_info_free(recs, n);

    recs = get_ib_net_devs(DEVF_CABLE_CHIP, &n, 0);
    ASSERT_NE(recs, nullptr);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(recs[0].name, "qd0_pciconf0_lx1");
    mdevices_info_free(recs, n);

    recs = get_ib_net_devs(DEVF_PCI_CR, &n, 0);
    ASSERT_NE(recs, nullptr);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(recs[i].kind & DEVF_CABLE, 0u) << recs[i].name;
    mdevices_info_free(recs, n);
}

}  // namespace

/*
 * Checks the table of device types, the queries and family predicates built on it, and the
 * detection of a type from an open handle. The table tests need no device; they compare rows,
 * names, hardware ids and family membership with lists written out here. Detection is tried on
 * handles of special access kinds, and on a simulated adapter whose identity word at 0xf0014 is
 * rewritten while its handle stays open. The last test compares PCI ids with hardware ids to tell
 * livefish devices from normal ones.
 */
#include "device_services/devtype.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "sim_fixture.h"
#include "tests/support/handle_of_kind.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

// The simulated set-up: one adapter whose identity word each case rewrites, and PCI
// functions that enumerate with livefish ids or normal ids.
const char kConfig[] =
    "device adapter model=Halvor5 pci=0000:03:00\n"
    "node qd0_pciconf0 device=adapter fn=0\n"
    "device fish_new model=Halvor6 pci=0000:04:00 pci_id=0x212\n"
    "node qd1_pciconf0 device=fish_new fn=0\n"
    "device fish_old model=Halvor3 pci=0000:05:00 pci_id=0x1f6\n"
    "node qd2_pciconf0 device=fish_old fn=0\n"
    "device fish_pellam model=Pellam pci=0000:06:00 pci_id=0x246\n"
    "node qd3_pciconf0 device=fish_pellam fn=0\n"
    "device pellam model=Pellam pci=0000:07:00\n"
    "node qd4_pciconf0 device=pellam fn=0\n"
    "device old_as_new model=Halvor3 pci=0000:08:00 pci_id=0x1f5\n"
    "node qd5_pciconf0 device=old_as_new fn=0\n";

// Unlike handles made by handle_of_kind, those from open_node are plain pointers here, and each
// test closes its own with mclose.
class DevtypeTest : public SimFixture
{
  protected:
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }
};

}  // namespace

TEST(DevtypeTable, FixedRowsAndOrderings)
{
    // Rows pinned in full. The three SFP cable types share id 0x03 and revision 1, so an id and a
    // revision do not always name one type, and the queries here go by type. A port count of -1
    // stands for a type without one. Names are compared exactly as the table spells them.
    const struct {
        device_type_id type;
        uint16_t hw_id;
        uint32_t revision;
        const char *name;
        int ports;
    } fixed[] = {
        {DeviceFpgaKeldar, 0xfff, DEVTYPE_ANY_REVISION, "FPGA_KELDAR", 2},
        {DeviceCableQSFP, 0x0d, 0, "CableQSFP", -1},
        {DeviceCableQSFPaging, 0x11, 0xab, "CableQSFPaging", -1},
        {DeviceCableSFP, 0x03, 1, "CableSFP", -1},
        {DeviceCableSFP51, 0x03, 1, "CableSFP51", -1},
        {DeviceCableSFP51Paging, 0x03, 1, "CableSFP51Paging", -1},
        {DeviceDummy, 0x1, DEVTYPE_ANY_REVISION, "DummyDevice", 2},
        {DeviceUnknown, 0xcafe, 0xd0, "Unknown Device", -1},
        {DeviceHalvor2, HW_ID_HALVOR2, 0xb0, "Halvor2", 2},
        {DeviceHalvor7, HW_ID_HALVOR7, DEVTYPE_ANY_REVISION, "Halvor7", 4},
        {DeviceTeylaGearBoxManager, HW_ID_TEYLA_GEARBOX_MGR, DEVTYPE_ANY_REVISION, "Teyla GearBox Managaer",
         -1},
    };
    for (const auto &f : fixed) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.hw_id, devtype_get_hw_id(f.type));
        EXPECT_EQ(f.revision, devtype_get_revision(f.type));
        EXPECT_STREQ(f.name, devtype_get_name(f.type));
        EXPECT_EQ(f.ports, devtype_get_port_count(f.type));
    }

    // 34 rows and the terminator; hardware ids distinct apart from the cable rows.
    size_t rows = 0;
    std::set<uint16_t> ids;
    // The walk ends at the DeviceEndOfTable row, which is not counted; without that terminator it
    // would run past the array.
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++, rows++) {
        if (!devtype_is_cable(row->type)) {
            // insert() reports false in second for a value already present, which is how a
            // repeated id shows up.
            EXPECT_TRUE(ids.insert(row->hw_dev_id).second) << row->name;
        }
    }
    EXPECT_EQ(34u, rows);
}

// A model row stands for exactly one device type: the lookups by hardware id take the first row, so
// a second row for one id, or a row no device type has, would go unnoticed.
TEST(DevtypeTable, EachModelRowIsOneDeviceType)
{
    std::set<uint16_t> seen;
    for (const dev_model &model : dev_models) {
        EXPECT_TRUE(seen.insert(model.hw_id).second) << std::hex << model.hw_id;
        // Compares addresses, not contents: the lookup must return this very row, which fails if
        // an earlier row has the same id.
        EXPECT_EQ(dev_model_of(model.hw_id), &model);
        int types = 0;
        for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
            // Adds 1 for each matching type. Cable rows are left out because their ids are small
            // module identifiers such as 0x03, not chip ids.
            types += !devtype_is_cable(row->type) && row->hw_dev_id == model.hw_id;
        }
        EXPECT_EQ(1, types) << std::hex << model.hw_id;
        // A model that takes its command interface addresses from its own row must also have a
        // semaphore address there, so 0 is refused.
        if (model.icmd == DEV_ICMD_AT_ROW) {
            EXPECT_NE(0u, model.semaphore) << std::hex << model.hw_id;
        }
    }
    // The FPGA has a device type but no model row, so a caller of dev_model_of must expect null
    // even for a known id.
    EXPECT_EQ(nullptr, dev_model_of(HW_ID_FPGA_KELDAR));
}

// Every predicate over every type id, against the families as sets of ids.
TEST(DevtypeTable, FamilyPredicates)
{
    using Pred = int (*)(device_type_id);
    // Families overlap: type 25 is the FPGA and still counts as an adapter and a new adapter, and
    // type 10 is a switch but not a new one. Class 2 has no members among the ids tried. The known
    // set has 34 ids, one for each table row, and leaves gaps at 9, 23, 26 and 42.
    const struct {
        const char *family;
        Pred pred;
        std::set<uint32_t> members;
    } families[] = {
        {"adapter", devtype_is_adapter, {7, 11, 12, 13, 17, 18, 19, 20, 21, 22, 25, 36, 38, 39, 40}},
        {"old adapter", devtype_is_old_adapter, {7, 11, 13}},
        {"new adapter", devtype_is_new_adapter, {12, 17, 18, 19, 20, 21, 22, 25, 36, 38, 39, 40}},
        {"new adapter or fpga",
         devtype_is_new_adapter_or_fpga,
         {12, 17, 18, 19, 20, 21, 22, 25, 36, 38, 39, 40}},
        {"switch", devtype_is_switch, {8, 10, 14, 15, 16, 24, 35, 41}},
        {"new switch", devtype_is_new_switch, {8, 14, 15, 16, 24, 35, 41}},
        {"newest switch", devtype_is_newest_switch, {16, 35, 41}},
        {"cable", devtype_is_cable, {27, 28, 29, 30, 31}},
        {"class 2", devtype_is_class_2, {}},
        {"halvor6 or later", devtype_is_halvor6_or_later_adapter, {20, 21, 22, 25, 38, 39, 40}},
        {"dravon or later", devtype_is_dravon_or_later_switch, {16, 35, 41}},
        {"fpga", devtype_is_fpga, {25}},
        {"orvik", devtype_is_orvik, {12}},
        {"pellam", devtype_is_pellam, {10}},
        {"known", devtype_is_known, {7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25,
                                     27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44}},
    };
    // Covers 0 to 50, gaps and ids past the table included, plus two far values that a predicate
    // must answer without a row.
    std::vector<uint32_t> types;
    for (uint32_t t = 0; t <= 50; t++) {
        types.push_back(t);
    }
    types.push_back(99);
    types.push_back(0xffffffff);
    for (const auto &f : families) {
        for (uint32_t t : types) {
            // count() is 0 or 1, so a predicate must return exactly 1 for a member; another
            // nonzero value would fail.
            EXPECT_EQ(f.members.count(t), static_cast<size_t>(f.pred(static_cast<device_type_id>(t))))
                << f.family << " of type " << t;
        }
    }
}

TEST(DevtypeTable, QueriesOfUnknownIdsAndNames)
{
    // An id without a row shares its name with the real DeviceUnknown row, so the name alone does
    // not tell the two apart.
    EXPECT_STREQ("Unknown Device", devtype_get_name(static_cast<device_type_id>(23)));
    EXPECT_EQ(DeviceUnknown, devtype_get_by_name("Unknown Device"));
    EXPECT_EQ(DeviceHalvor3Plus, devtype_get_by_name("Halvor3Plus"));
    // The name lookup is case-sensitive, and both a miss and a null name give DeviceEndOfTable.
    EXPECT_EQ(DeviceEndOfTable, devtype_get_by_name("halvor3plus"));
    EXPECT_EQ(DeviceEndOfTable, devtype_get_by_name(nullptr));
    EXPECT_EQ(-1, devtype_get_port_count(static_cast<device_type_id>(99)));
    EXPECT_EQ(0, devtype_get_hw_id(static_cast<device_type_id>(99)));
    // The fallback revision 0 is also a real one, that of CableQSFP for example, so it does not
    // prove that the id is missing.
    EXPECT_EQ(0u, devtype_get_revision(static_cast<device_type_id>(99)));

    // Identifier 0x03 is class 4, while 0x0c, 0x0d, 0x0e and 0x11 are class 3. Neighbours such as
    // 0x0f belong to neither and give -1.
    const struct {
        uint8_t identifier;
        int cls;
    } cables[] = {{0x03, 4}, {0x0c, 3}, {0x0d, 3}, {0x0e, 3}, {0x11, 3}, {0x01, -1}, {0x0f, -1}, {0x00, -1}};
    for (const auto &c : cables) {
        EXPECT_EQ(c.cls, devtype_cable_class(c.identifier)) << int(c.identifier);
    }

    device_type_id type = DeviceDummy;
    EXPECT_EQ(0, devtype_lookup(HW_ID_HALVOR2, 0xb0, &type));
    EXPECT_EQ(DeviceHalvor2, type);
    // The id matches but the revision 0xa0 is not the row's 0xb0. A miss returns 41 and also
    // overwrites the caller's type with DeviceEndOfTable.
    EXPECT_EQ(41, devtype_lookup(HW_ID_HALVOR2, 0xa0, &type));
    EXPECT_EQ(DeviceEndOfTable, type);
}

// Kinds that identify other than by the cr-space id word.
TEST(DevtypeDetect, KindsOtherThanTheIdWord)
{
    // The outputs start as DeviceDummy and 0x5a5a5a5a, so a row holding those values says that the
    // call leaves them alone. FPGA and chip kinds give a type and an id but no revision, the
    // switch driver kind writes revision 0, and the two failing rows write nothing.
    const struct {
        const char *what;
        uint32_t kind;
        uint32_t flags;
        uint32_t chip_id;
        int rc;
        device_type_id type;
        uint32_t hw_id;
        uint32_t revision; /* 0x5a5a5a5a: left as the caller had it */
    } cases[] = {
        {"fpga", MDEV_FPGA, 0, 0, 0, DeviceFpgaKeldar, 0xfff, 0x5a5a5a5a},
        {"fpga driver", MDEV_FPGA_DRV, 0, 0, 0, DeviceFpgaKeldar, 0xfff, 0x5a5a5a5a},
        {"ostrel chip", MDEV_CABLE_CHIP, 0, HW_CHIP_IDS_OSTREL[2], 0, DeviceOstrel, HW_CHIP_IDS_OSTREL[2],
         0x5a5a5a5a},
        {"vandrake chip", MDEV_CABLE_CHIP, 0, HW_ID_VANDRAKE, 0, DeviceVandrake, HW_ID_VANDRAKE, 0x5a5a5a5a},
        {"tobrin chip", MDEV_CABLE_CHIP, 0, HW_CHIP_IDS_TOBRIN[1], 0, DeviceTobrin, HW_CHIP_IDS_TOBRIN[1],
         0x5a5a5a5a},
        {"unknown chip", MDEV_CABLE_CHIP, 0, 0x6a03, 1, DeviceDummy, 0x5a5a5a5a, 0x5a5a5a5a},
        // Until the cable plug-in is there, a cable's identifier cannot be read.
        {"cable unreachable", MDEV_CABLE, DEVF_CABLE, 0, 1, DeviceDummy, 0x5a5a5a5a, 0x5a5a5a5a},
        // Behind the switch driver the id comes from MGIR; a failed read means Pellam.
        {"switch driver", MDEV_SWITCH_DRV, DEVF_SWITCH_DRV, 0, 0, DevicePellam, HW_ID_PELLAM, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A handle of an access kind that identifies without reading the device.
        test_support::KindHandle mf = test_support::handle_of_kind(c.kind, c.flags);
        ASSERT_NE(mf, nullptr);
        mf->cable_chip_id = c.chip_id;  // as the cable plug-in writes it
        device_type_id type = DeviceDummy;
        uint32_t hw_id = 0x5a5a5a5a;
        uint32_t revision = 0x5a5a5a5a;
        // Only the raw pointer is lent to the call; the KindHandle keeps the handle, so there is
        // no mclose here.
        EXPECT_EQ(c.rc, devtype_detect(mf.get(), &type, &hw_id, &revision));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.hw_id, hw_id);
        EXPECT_EQ(c.revision, revision);
    }
}

TEST_F(DevtypeTest, IdWordsOfTheSimulatedDevice)
{
    // The low 16 bits are the hardware id and bits 16 to 23 the revision. Halvor2 with 0xb0 there
    // matches its row, with 0xa1 it does not and gives 41. DeviceUnknown likewise needs its exact
    // revision 0xd0, while Halvor5 is found with revision 0.
    const struct {
        uint32_t word;
        int rc;
        device_type_id type;
        const char *out;
    } cases[] = {
        {HW_ID_HALVOR5, 0, DeviceHalvor5, ""},
        {HW_ID_HALVOR2 | 0xb0u << 16, 0, DeviceHalvor2, ""},
        {HW_ID_HALVOR2 | 0xa1u << 16, 41, DeviceEndOfTable, "FATAL - Can't find device id.\n"},
        {HW_ID_UNKNOWN | 0xd0u << 16, 0, DeviceUnknown, ""},
        {HW_ID_UNKNOWN, 41, DeviceEndOfTable, "FATAL - Can't find device id.\n"},
        {0x1234, 41, DeviceEndOfTable, "FATAL - Can't find device id.\n"},
        {HW_ID_DRAVON | 0x03u << 16, 0, DeviceDravon, ""},
        {HW_ID_DUMMY, 0, DeviceDummy, ""},
        // The top byte (the RTL revision) takes no part.
        {HW_ID_HALVOR4 | 0x11u << 24, 0, DeviceHalvor4, ""},
    };
    mfile *mf = open_node("qd0_pciconf0");
    ASSERT_NE(nullptr, mf);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        // The word changes under an open handle, so detection has to read it on each call and not
        // reuse an earlier answer.
        ASSERT_TRUE(set_word("adapter", 0xf0014, c.word));
        device_type_id type = DeviceDummy;
        uint32_t hw_id = 0;
        uint32_t revision = 0;
        // GoogleTest allows one capture of stdout at a time, so each case must collect its output
        // before the next one starts.
        testing::internal::CaptureStdout();
        int rc = devtype_detect(mf, &type, &hw_id, &revision);
        EXPECT_EQ(c.out, testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.type, type);
        // The id and revision are reported even when no type matches: for 0x1234 the call returns
        // 41 and still hands back 0x1234.
        EXPECT_EQ(c.word & 0xffff, hw_id);
        EXPECT_EQ((c.word >> 16) & 0xff, revision);
    }
    mclose(mf);
}

TEST_F(DevtypeTest, AFailedIdReadSaysSoWithTheSystemError)
{
    mfile *mf = open_node("qd0_pciconf0");
    ASSERT_NE(nullptr, mf);
    // Armed after open_node, so that the failure hits the id read and not the opening of the
    // device.
    fail_next_reads();
    device_type_id type = DeviceDummy;
    uint32_t hw_id = 7;
    uint32_t revision = 9;
    testing::internal::CaptureStdout();
    int rc = devtype_detect(mf, &type, &hw_id, &revision);
    // Copied at once, because collecting the output and clearing the faults may themselves change
    // errno.
    int err = errno;
    std::string out = testing::internal::GetCapturedStdout();
    plat_sim::clear_faults();
    EXPECT_EQ(1, rc);
    EXPECT_EQ(std::string("FATAL - crspace read (0xf0014) failed: ") + strerror(err) + "\n", out);
    EXPECT_NE(0, err);
    // A failed read leaves all three outputs as they were, unlike an id that is read but not
    // found, where all three are written.
    EXPECT_EQ(DeviceDummy, type);
    EXPECT_EQ(7u, hw_id);
    EXPECT_EQ(9u, revision);
    mclose(mf);
}

TEST_F(DevtypeTest, Livefish)
{
    // Old adapters and Pellam show their hardware id plus one in livefish. The two Halvor3 devices
    // carry PCI ids 0x1f6 and 0x1f5: the first is one above the hardware id 0x1f5 and counts as
    // livefish, the second equals it and does not.
    const struct {
        const char *node;
        int livefish;
    } cases[] = {
        {"qd0_pciconf0", 0}, /* normal PCI id */
        {"qd1_pciconf0", 1}, /* new adapter: PCI id = hardware id */
        {"qd2_pciconf0", 1}, /* old adapter: PCI id = hardware id + 1 */
        {"qd3_pciconf0", 1}, /* Pellam: hardware id + 1 */
        {"qd4_pciconf0", 0},
        {"qd5_pciconf0", 0}, /* an old adapter showing its hardware id is not in livefish */
    };
    // Puts the adapter's own id back, since IdWordsOfTheSimulatedDevice leaves a different one in
    // the shared device.
    ASSERT_TRUE(set_word("adapter", 0xf0014, HW_ID_HALVOR5));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        mfile *mf = open_node(c.node);
        ASSERT_NE(nullptr, mf);
        EXPECT_EQ(c.livefish, devtype_is_livefish(mf));
        mclose(mf);
    }

    // Without a PCI record (remote, in-band) the answer is 0 and the device is not read.
    test_support::KindHandle remote = test_support::handle_of({.kind = MDEV_PCICONF, .remote_socket = 5});
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(0, devtype_is_livefish(remote.get()));
    mdev_info name_only;
    // A zeroed record stands for a handle that has device info but no PCI data in it, and gives
    // the same answer as having no record.
    memset(&name_only, 0, sizeof(name_only));
    remote = test_support::handle_of({.kind = MDEV_PCICONF, .remote_socket = 5, .info = &name_only});
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(0, devtype_is_livefish(remote.get()));
    EXPECT_EQ(0, devtype_is_livefish(nullptr));
}

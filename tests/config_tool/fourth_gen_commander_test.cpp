// FourthGenCommander and its parameter groups against the simulated fourth-generation adapter:
// construction and its refusals, queries by name and of everything, value texts and parsing, the
// hard and soft limits of a set with and without force, the TLVs a set writes, and reset.
#include "config_tool/fourth_gen_commander.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_base/nv_access.h"
#include "config_tool/fourth_gen_params.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fourth_gen.h"
#include "tests/config_model/model_test_support.h"
#include "tests/config_tool/sormat_test_support.h"
#include "wire/reg_access_defs.h"

using sormat_test::SimSetup;

namespace
{

const char kOld[] = "device old0 model=Halvor3 pci=0000:05:00\nnode qd3_pciconf0 device=old0 fn=0\n";

using Bytes = std::vector<uint8_t>;

class FourthGenCommanderTest : public ::testing::Test
{
  protected:
    void start(const std::string &lines = "")
    {
        commander.reset();
        setup.reset();
        setup = std::make_unique<SimSetup>(std::string(kOld) + lines);
        reopen();
    }
    // A new commander on the same device, as the next command builds it.
    void reopen()
    {
        commander.reset();
        commander = createCommander("qd3_pciconf0", "");
    }
    void TearDown() override
    {
        commander.reset();
        setup.reset();
    }

    // What the device holds of a TLV, empty when nothing.
    Bytes stored(uint16_t type, uint8_t port)
    {
        sim::Device *dev = setup->device("old0");
        auto entries = sim::fourth_gen_of(*dev)->stored(*dev);
        auto it = entries.find({type, port});
        return it == entries.end() ? Bytes() : it->second;
    }
    void seed(uint16_t type, uint8_t port, const Bytes &data)
    {
        sim::Device *dev = setup->device("old0");
        ASSERT_TRUE(sim::fourth_gen_of(*dev)->store(*dev, type, port, data));
    }

    // The entries as the front end builds them for NAME=VALUE arguments.
    std::vector<ParamEntry> entries(const std::vector<std::pair<std::string, std::string>> &pairs)
    {
        std::vector<ParamEntry> result;
        for (const auto &pair : pairs) {
            ParamEntry entry;
            entry.name = pair.first;
            commander->updateParamValue(entry, pair.second);
            result.push_back(entry);
        }
        return result;
    }
    std::string set(const std::vector<std::pair<std::string, std::string>> &pairs, bool force = false)
    {
        std::vector<ParamEntry> list = entries(pairs);
        return outcome([&] { commander->setCfg(list, force); });
    }
    std::string query(const std::string &name, int kind = NV_READ_NEXT)
    {
        std::vector<ParamEntry> list(1);
        list[0].name = name;
        std::string result = outcome([&] { commander->queryParamsByName(list, kind); });
        return result == "ok" ? list[0].valueText : result;
    }

    // Every value a query of everything shows, by name.
    std::map<std::string, std::string> allValues()
    {
        std::vector<ParamEntry> list;
        std::vector<std::string> failed;
        commander->queryAll(list, failed, NV_READ_NEXT);
        std::map<std::string, std::string> values;
        for (const ParamEntry &entry : list) {
            values[entry.name] = entry.valueText;
        }
        return values;
    }

    std::unique_ptr<SimSetup> setup;
    std::unique_ptr<Commander> commander;
};

TEST_F(FourthGenCommanderTest, ConstructionRefusals)
{
    struct Case {
        const char *lines;
        const char *device;
        std::string message;
    };
    const Case cases[] = {
        // The factory would refuse it; built directly the commander finds the id word of another family.
        {"", "qd0_pciconf0", "Failed to open device: qd0_pciconf0. Device not supported."},
        {"fg_fault old0 cmd3 status=2\n", "qd3_pciconf0",
         "Failed to open device: qd3_pciconf0. Unsupported FW (version 2.31.5000 or above required for "
         "HV3/PLUS)"},
        {"fg_fault old0 cmd3 status=1\n", "qd3_pciconf0",
         "Failed to open device: qd3_pciconf0. Unsupported FW (version 2.31.5000 or above required for "
         "HV3/PLUS)"},
        {"fg_fault old0 cmd3 status=4\n", "qd3_pciconf0",
         "Failed to open device: qd3_pciconf0. Cannot perform operation, Driver might be down."},
        {"fg_fault old0 cmd3 status=3\n", "qd3_pciconf0",
         "Failed to open device: qd3_pciconf0. general Error, Unknown TLV"},
        // The SR-IOV limits come from the second capability query.
        {"fg_fault old0 cmd3 status=2 skip=1\n", "qd3_pciconf0",
         "Failed to open device: qd3_pciconf0. failed to query device capabilities: Operation not supported"},
        // Failed default requests leave the values unset but the device usable.
        {"fg_fault old0 cmd115 status=2 count=0\n", "qd3_pciconf0", "ok"},
    };
    for (const Case &c : cases) {
        SimSetup sim(std::string(kOld) + c.lines);
        EXPECT_EQ(outcome([&] {
                      mfile *mf = mopen(c.device);
                      ASSERT_NE(mf, nullptr);
                      std::unique_ptr<FourthGenCommander> fourth;
                      try {
                          fourth = std::make_unique<FourthGenCommander>(mf, c.device);
                      } catch (...) {
                          mclose(mf);
                          throw;
                      }
                      fourth.reset();
                      mclose(mf);
                  }),
                  c.message)
            << c.lines;
    }
}

TEST_F(FourthGenCommanderTest, QueriesByName)
{
    start("fg_default old0 port1 default_boot_retry_cnt=4\n");
    seed(0x2021, 1, {0x80, 0x02, 0x00, 0x07});  // option ROM on, iSCSI, VLAN 7, 0 retries
    EXPECT_EQ(query("BOOT_RETRY_CNT_P1"), "0");
    EXPECT_EQ(query("BOOT_RETRY_CNT_P1", NV_READ_DEFAULT), "4");
    EXPECT_EQ(query("LEGACY_BOOT_PROTOCOL_P1"), "iSCSI");
    EXPECT_EQ(query("BOOT_VLAN_P1"), "7");
    // A TLV the device does not hold reads as its defaults.
    EXPECT_EQ(query("LEGACY_BOOT_PROTOCOL_P2"), "PXE");
    EXPECT_EQ(query("INT_LOG_MAX_PAYLOAD_SIZE"),
              "Device doesn't support INT_LOG_MAX_PAYLOAD_SIZE configuration");
    EXPECT_EQ(query("FOO"), "Unknown Parameter: FOO");
    EXPECT_EQ(query("SRIOV_EN[0]"), "Unknown Parameter: SRIOV_EN[0]");
    // A value the TLV holds that no name stands for shows empty; a number without names in decimal.
    seed(18, 1, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(query("XFI_MODE_P1"), "_10G");
    seed(19, 0, {0xff, 0xff, 0xff, 0xff});
    reopen();
    EXPECT_EQ(query("LOG_BAR_SIZE"), "QVRCFG_UNKNOWN");
    EXPECT_EQ(query("LOG_BAR_SIZE", NV_READ_DEFAULT), "3");
    EXPECT_TRUE(commander->supportsDefaultQuery());
    EXPECT_FALSE(commander->supportsCurrentQuery());
}

TEST_F(FourthGenCommanderTest, QueryAllListsWhatTheDeviceSupports)
{
    struct Case {
        const char *lines;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"", {}},
        // No link type on either port and no force mode: the VPI groups are left out, without error.
        {"fg_cap old0 192 0x27\nfg_default old0 port1 nv_config_vpi_force_mode=0\n"
         "fg_default old0 port2 nv_config_vpi_force_mode=0\n",
         {"LINK_TYPE_P1", "PHY_TYPE_P1", "XFI_MODE_P1", "FORCE_MODE_P1", "LINK_TYPE_P2", "PHY_TYPE_P2",
          "XFI_MODE_P2", "FORCE_MODE_P2"}},
        {"fg_cap old0 192 0x1e\nfg_default old0 global boot_ip_ver=0 nv_cq_timestamp_supported=0\n",
         {"SRIOV_EN", "NUM_OF_VFS", "LOG_BAR_SIZE", "IP_VER_P1", "IP_VER_P2", "CQ_TIMESTAMP"}},
    };
    for (const Case &c : cases) {
        start(c.lines);
        std::vector<ParamEntry> all;
        std::vector<std::string> failed;
        commander->queryAll(all, failed, NV_READ_NEXT);
        std::vector<std::string> names;
        for (const ParamEntry &entry : all) {
            names.push_back(entry.name);
        }
        EXPECT_EQ(names.size(), 29 - c.absent.size()) << c.lines;
        for (const std::string &name : c.absent) {
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        }
        EXPECT_TRUE(failed.empty());
    }
}

TEST_F(FourthGenCommanderTest, ValueTexts)
{
    start();
    struct Case {
        const char *name;
        const char *text;
        std::string result;
    };
    const Case cases[] = {
        {"LEGACY_BOOT_PROTOCOL_P1", "iscsi", "2 iSCSI"},
        {"LEGACY_BOOT_PROTOCOL_P1", "0x3", "3 Both"},
        {"LINK_TYPE_P2", "eth", "2 ETH"},
        {"BOOT_VLAN_P1", "010", "8 8"},
        {"LINK_TYPE_P2", "7", "7 "},
        {"SRIOV_EN", "0xffffffff", "Failed to parse SRIOV_EN=0xffffffff"},
        // Past 32 bits a number is refused, not taken as its low bits (4); the largest below stands.
        {"NUM_OF_VFS", "4294967300", "Failed to parse NUM_OF_VFS=4294967300"},
        {"NUM_OF_VFS", "0xfffffffe", "4294967294 4294967294"},
        {"SRIOV_EN", "yes", "Failed to parse SRIOV_EN=yes"},
        {"NUM_OF_VFS", "True", "Failed to parse NUM_OF_VFS=True"},
        {"PORT_OWNER", "1", "Unknown Parameter: PORT_OWNER"},
        {"FOO", "1", "Unknown Parameter: FOO"},
    };
    for (const Case &c : cases) {
        ParamEntry entry;
        entry.name = c.name;
        std::string result = outcome([&] { commander->updateParamValue(entry, c.text); });
        EXPECT_EQ(result == "ok" ? std::to_string(entry.value) + " " + entry.valueText : result, c.result)
            << c.name << "=" << c.text;
    }
}

TEST_F(FourthGenCommanderTest, HardLimitsHoldEvenWithForce)
{
    struct Case {
        const char *name;
        const char *value;
        std::string message;
    };
    const Case cases[] = {
        {"NUM_OF_VFS", "17", "Number of VFs exceeds limit (16)."},
        {"SRIOV_EN", "2", "illegal SRIOV_EN parameter value. (should be 0 or 1)"},
        {"WOL_MAGIC_EN_P1", "2", "illegal WOL parameter value. can be either 0 or 1."},
        {"LINK_TYPE_P1", "0", "illegal VPI link type (should be 1|2|3)."},
        {"PHY_TYPE_P2", "4", "illegal Phy Type value (shold be 1|2|3)"},
        {"XFI_MODE_P1", "3", "illegal Xfi Mode value (should be 0|1|2)"},
        {"FORCE_MODE_P2", "2", "illegal Force Mode value (should be 0|1)"},
        {"LOG_BAR_SIZE", "8", "given bar size is too large, max allowed log2 bar size: 0x7"},
        {"BOOT_PKEY_P2", "0x10000", "Illegal BOOT_PKEY_P2 parameter value, valid values: [0..65535]"},
        {"BOOT_OPTION_ROM_EN_P1", "2", "Illegal BOOT_OPTION_ROM_EN_P1 parameter value, valid values: 0 or 1"},
        {"BOOT_VLAN_EN_P2", "2", "Illegal BOOT_VLAN_EN_P2 parameter value, valid values: 0 or 1"},
        {"BOOT_RETRY_CNT_P1", "8", "Illegal BOOT_RETRY_CNT_P1 parameter value, valid values: [0..7]"},
        {"LEGACY_BOOT_PROTOCOL_P2", "4",
         "Illegal LEGACY_BOOT_PROTOCOL_P2 parameter value, valid values: [0..3]"},
        {"BOOT_VLAN_P1", "4096", "Illegal BOOT_VLAN_P1 parameter value, valid values: [0..4095]"},
        {"IP_VER_P2", "4", "illegal IP Ver parameter value. can be 0..3"},
        {"CQ_TIMESTAMP", "2", "illegal CQ_TIMESTAMP parameter value. (should be 0 or 1)"},
        {"STEER_FORCE_VLAN", "2", "illegal STEER_FORCE_VLAN parameter value. (should be 0 or 1)"},
    };
    start();
    for (bool force : {false, true}) {
        for (const Case &c : cases) {
            // A refused value stays in its group; each set is a command of its own.
            reopen();
            EXPECT_EQ(set({{c.name, c.value}}, force), "Failed to set configuration: " + c.message)
                << c.name << "=" << c.value << (force ? " forced" : "");
        }
    }
    // Nothing was written.
    for (uint16_t type : {16, 17, 18, 19, 20, 0x2001, 0x2021, 0x2022}) {
        for (uint8_t port : {0, 1, 2}) {
            EXPECT_TRUE(stored(type, port).empty()) << type;
        }
    }
    // The bounds themselves pass.
    reopen();
    EXPECT_EQ(set({{"BOOT_VLAN_P1", "4095"}, {"NUM_OF_VFS", "16"}, {"BOOT_PKEY_P2", "65535"}}), "ok");
    EXPECT_EQ(stored(0x2021, 1), (Bytes{0x80, 0x01, 0x0f, 0xff}));
    EXPECT_EQ(stored(17, 0), (Bytes{0x80, 0x00, 0x00, 0x10}));
    EXPECT_EQ(stored(0x2022, 2), (Bytes{0x00, 0x00, 0xff, 0xff}));
}

TEST_F(FourthGenCommanderTest, SoftLimitsOfTheSharedBarSpace)
{
    // SR-IOV on with 8 VFs and a log2 BAR size of 3 by default; (VFs + 1) x 2^size must fit 512.
    struct Case {
        std::vector<std::pair<std::string, std::string>> stored;
        std::vector<std::pair<std::string, std::string>> set;
        std::string unforced;
    };
    const Case cases[] = {
        {{}, {{"LOG_BAR_SIZE", "5"}}, "ok"},
        {{},
         {{"LOG_BAR_SIZE", "6"}},
         "Failed to set configuration: illegal Bar Size parameter value. Maximal allowed bar size: 5"},
        {{{"LOG_BAR_SIZE", "5"}}, {{"NUM_OF_VFS", "15"}}, "ok"},
        {{{"LOG_BAR_SIZE", "5"}},
         {{"NUM_OF_VFS", "16"}},
         "Failed to set configuration: illegal SRIOV parameter value. Maximal number of VFs: 15"},
        // With SR-IOV off the BAR space is not shared.
        {{{"SRIOV_EN", "0"}}, {{"LOG_BAR_SIZE", "7"}}, "ok"},
        {{{"LOG_BAR_SIZE", "7"}, {"SRIOV_EN", "0"}}, {{"NUM_OF_VFS", "16"}}, "ok"},
    };
    for (const Case &c : cases) {
        for (bool force : {false, true}) {
            start();
            if (!c.stored.empty()) {
                ASSERT_EQ(set(c.stored, true), "ok");
                reopen();
            }
            EXPECT_EQ(set(c.set, force), force ? "ok" : c.unforced)
                << c.set[0].first << "=" << c.set[0].second;
        }
    }
}

// Every parameter the device configures, set alone and read back by the next commander: its value
// changes and no other parameter's does, so each row reaches its own field of its own TLV.
TEST_F(FourthGenCommanderTest, EveryConfigurableRowSetAlone)
{
    // A legal value other than the simulated device's default, by TLV and field.
    const std::map<std::pair<FourthGenTlv, int>, const char *> valueOf = {
        {{FG_TLV_SRIOV, FG_FIELD_SRIOV_EN}, "0"},
        {{FG_TLV_SRIOV, FG_FIELD_NUM_OF_VFS}, "3"},
        {{FG_TLV_WOL, FG_FIELD_WOL_MAGIC_EN}, "1"},
        {{FG_TLV_VPI, FG_FIELD_LINK_TYPE}, "1"},
        {{FG_TLV_VPI, FG_FIELD_PHY_TYPE}, "3"},
        {{FG_TLV_VPI, FG_FIELD_XFI_MODE}, "2"},
        {{FG_TLV_VPI, FG_FIELD_FORCE_MODE}, "1"},
        {{FG_TLV_BAR_SIZE, FG_FIELD_LOG_BAR_SIZE}, "4"},
        {{FG_TLV_INFINIBAND_BOOT_SETTINGS, FG_FIELD_BOOT_PKEY}, "0x1234"},
        {{FG_TLV_PREBOOT_BOOT_SETTINGS, FG_FIELD_BOOT_OPTION_ROM_EN}, "0"},
        {{FG_TLV_PREBOOT_BOOT_SETTINGS, FG_FIELD_BOOT_VLAN_EN}, "1"},
        {{FG_TLV_PREBOOT_BOOT_SETTINGS, FG_FIELD_BOOT_RETRY_CNT}, "5"},
        {{FG_TLV_PREBOOT_BOOT_SETTINGS, FG_FIELD_LEGACY_BOOT_PROTOCOL}, "2"},
        {{FG_TLV_PREBOOT_BOOT_SETTINGS, FG_FIELD_BOOT_VLAN}, "100"},
        {{FG_TLV_BOOT_SETTINGS_EXT, FG_FIELD_IP_VER}, "2"},
        {{FG_TLV_HV3_GLOBAL_CONF, FG_FIELD_CQ_TIMESTAMP}, "1"},
        {{FG_TLV_HV3_GLOBAL_CONF, FG_FIELD_STEER_FORCE_VLAN}, "1"},
    };
    start();
    for (const FourthGenParam &row : kFourthGenParams) {
        if (row.tlv == FG_TLV_NONE) {
            continue;
        }
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> expected = allValues();
        const char *text = valueOf.at({row.tlv, row.field});
        ParamEntry entry;
        entry.name = row.name;
        commander->updateParamValue(entry, text);
        ASSERT_NE(expected.at(row.name), entry.valueText);
        expected[row.name] = entry.valueText;
        EXPECT_EQ(set({{row.name, text}}), "ok");
        reopen();
        EXPECT_EQ(allValues(), expected);
    }
}

TEST_F(FourthGenCommanderTest, WhatASetWrites)
{
    start();
    // Both values of a group go out together: the one not given is the default (the device holds no
    // SR-IOV TLV yet).
    EXPECT_EQ(set({{"SRIOV_EN", "0"}}), "ok");
    EXPECT_EQ(stored(17, 0), (Bytes{0x00, 0x00, 0x00, 0x08}));
    // Writing one wake-on-LAN enable clears the other kinds of its port.
    seed(16, 2, {0x00, 0x00, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(set({{"WOL_MAGIC_EN_P2", "1"}}), "ok");
    EXPECT_EQ(stored(16, 2), (Bytes{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(stored(16, 1).empty());
    // A preboot set keeps every bit outside the five fields.
    seed(0x2021, 1, {0x1a, 0x02, 0x50, 0x10});  // reserved bits 0x18 of byte 0 and 0x50 of byte 2
    EXPECT_EQ(set({{"BOOT_RETRY_CNT_P1", "7"}}), "ok");
    EXPECT_EQ(stored(0x2021, 1), (Bytes{0x1f, 0x02, 0x50, 0x10}));
    // The port-2 IP version and the HV3 global values.
    EXPECT_EQ(set({{"IP_VER_P2", "IPv6_IPv4"}, {"STEER_FORCE_VLAN", "1"}}), "ok");
    EXPECT_EQ(stored(0x2001, 2), (Bytes{0x00, 0x00, 0x03, 0x00}));
    EXPECT_EQ(stored(20, 0).size(), 32u);
    EXPECT_EQ(stored(20, 0)[0], 0x40);
    // A set is seen by the next commander; unknown names are ignored by setCfg itself.
    reopen();
    EXPECT_EQ(query("BOOT_RETRY_CNT_P1"), "7");
    EXPECT_EQ(query("IP_VER_P2"), "IPv6_IPv4");
    ParamEntry stray;
    stray.name = "FOO";
    stray.value = 1;
    EXPECT_EQ(outcome([&] { commander->setCfg({stray}, false); }), "ok");
}

TEST_F(FourthGenCommanderTest, SetFailures)
{
    struct Case {
        const char *lines;
        std::vector<std::pair<std::string, std::string>> set;
        std::string message;
    };
    const Case cases[] = {
        {"", {{"INT_LOG_MAX_PAYLOAD_SIZE", "0"}}, "Unsupported Configuration: INT_LOG_MAX_PAYLOAD_SIZE"},
        {"fg_cap old0 192 0x3d\n", {{"WOL_MAGIC_EN_P1", "1"}}, "Unsupported Configuration: WOL_MAGIC_EN_P1"},
        {"fg_fault old0 mnva status=4 method=get type=18\n",
         {{"LINK_TYPE_P1", "IB"}},
         "Failed to set configuration: Failed to get VPI port1 configuration: Register not supported"},
        {"fg_fault old0 mnva status=0x70 method=set type=17\n",
         {{"SRIOV_EN", "1"}},
         "Failed to set configuration: failed to set SRIOV params: Firmware internal error"},
        // The read before the write of a preboot record (after the group's read and the set's own).
        {"fg_fault old0 mnva status=1 type=0x2021 skip=2\n",
         {{"BOOT_VLAN_P1", "3"}},
         "Failed to set configuration: failed to set Preboot Boot Settings settings: Device is busy"},
        // Without the global defaults the SR-IOV values stay unset, and a set must give both.
        {"fg_fault old0 cmd115 status=2 count=0\n",
         {{"SRIOV_EN", "1"}},
         "Failed to set configuration: Failed to get default parameters: Operation not supported "
         "please specify all parameters for SRIOV."},
    };
    for (const Case &c : cases) {
        start(c.lines);
        EXPECT_EQ(set(c.set), c.message) << c.lines;
    }
}

// A set that fails or is interrupted after some of its TLVs were written puts them back.
TEST_F(FourthGenCommanderTest, RestoreOnFailure)
{
    const std::string vpiFails = "fg_fault old0 mnva status=0x70 method=set type=18\n";
    const std::string failure =
        "Failed to set configuration: failed to set VPI port1 params: Firmware internal error. ";
    struct Case {
        std::string lines;
        bool sriovStored;
        std::vector<std::pair<std::string, std::string>> set;
        std::string message;
        Bytes sriovAfter;
    };
    const Case cases[] = {
        {vpiFails,
         true,
         {{"NUM_OF_VFS", "6"}, {"LINK_TYPE_P1", "IB"}},
         failure + "The TLVs written were restored: SRIOV.",
         {0x80, 0x00, 0x00, 0x04}},
        // A TLV the device did not hold goes back to its default.
        {vpiFails,
         false,
         {{"NUM_OF_VFS", "6"}, {"LINK_TYPE_P1", "IB"}},
         failure + "The TLVs written were restored: SRIOV.",
         {}},
        // The last written is put back first.
        {vpiFails,
         true,
         {{"LINK_TYPE_P1", "IB"}, {"WOL_MAGIC_EN_P1", "1"}, {"NUM_OF_VFS", "6"}},
         failure + "The TLVs written were restored: WOL_P1, SRIOV.",
         {0x80, 0x00, 0x00, 0x04}},
        {vpiFails + "fg_fault old0 mnva status=0x70 method=set type=17 skip=1\n",
         true,
         {{"NUM_OF_VFS", "6"}, {"LINK_TYPE_P1", "IB"}},
         failure + "Restoring failed, these TLVs are left changed: SRIOV.",
         {0x80, 0x00, 0x00, 0x06}},
        // A failure before anything is written keeps its plain message.
        {vpiFails,
         true,
         {{"LINK_TYPE_P1", "IB"}},
         "Failed to set configuration: failed to set VPI port1 params: "
         "Firmware internal error",
         {0x80, 0x00, 0x00, 0x04}},
    };
    for (const Case &c : cases) {
        start(c.lines);
        if (c.sriovStored) {
            seed(17, 0, {0x80, 0x00, 0x00, 0x04});
        }
        EXPECT_EQ(set(c.set), c.message) << c.set.size();
        EXPECT_EQ(stored(17, 0), c.sriovAfter) << c.message;
        EXPECT_TRUE(stored(16, 1).empty());
        EXPECT_TRUE(stored(18, 1).empty());
    }
}

TEST_F(FourthGenCommanderTest, SignalDuringTheWrites)
{
    start();
    seed(17, 0, {0x80, 0x00, 0x00, 0x04});
    // The signal arrives while the first TLV is being written; it is acted on after the step, which
    // puts that TLV back and says so before the signal ends the process.
    sim::Device *dev = setup->device("old0");
    sim::FourthGenConfig *fg = sim::fourth_gen_of(*dev);
    sim::firmware_of(*dev)->registers().set_handler(
        sim::REG_ID_MNVA, [fg](sim::Device &d, uint8_t method, uint8_t *data, size_t len) {
            static int sets = 0;
            uint8_t status = fg->serve_register(d, sim::REG_ID_MNVA, method, data, len);
            if (method == REG_ACCESS_METHOD_SET && ++sets == 1) {
                raise(SIGTERM);
            }
            return status;
        });
    EXPECT_EXIT(
        {
            dup2(2, 1);
            set({{"NUM_OF_VFS", "6"}, {"LINK_TYPE_P1", "IB"}});
        },
        testing::KilledBySignal(SIGTERM),
        "-E- Interrupted by signal 15 while writing the configuration\\. The TLVs written were restored: "
        "SRIOV\\.");
    EXPECT_EQ(stored(17, 0), (Bytes{0x80, 0x00, 0x00, 0x04}));
    EXPECT_TRUE(stored(18, 1).empty());
}

TEST_F(FourthGenCommanderTest, LinkTypeSupportFromCapabilitiesWithoutPortDefaults)
{
    start("fg_fault old0 cmd115 status=2 count=0\n");
    EXPECT_EQ(query("LINK_TYPE_P1"), "QVRCFG_UNKNOWN");
    EXPECT_EQ(query("PHY_TYPE_P1"), "Device doesn't support PHY_TYPE_P1 configuration");
}

TEST_F(FourthGenCommanderTest, ResetAndRefusedCommands)
{
    start();
    EXPECT_EQ(set({{"BOOT_VLAN_P2", "12"}}), "ok");
    EXPECT_FALSE(stored(0x2021, 2).empty());
    EXPECT_EQ(outcome([&] { commander->invalidateCfgs(); }), "ok");
    EXPECT_TRUE(stored(0x2021, 2).empty());
    reopen();
    EXPECT_EQ(query("BOOT_VLAN_P2"), "1");
    std::vector<RawTlvRecord> records;
    std::string text;
    EXPECT_EQ(outcome([&] { commander->backupCfgs(records); }),
              "backup command is not supported for this device\n");
    EXPECT_EQ(outcome([&] { commander->setRawCfg({0}); }),
              "set_raw command is not supported for this device\n");
    EXPECT_EQ(outcome([&] { commander->dumpRawCfg({0}, text); }),
              "set_raw command is not supported for this device\n");
    EXPECT_STREQ(commander->getRebootMsg(), "Please reboot machine to load new configurations.");

    // A tool that died holding the tools semaphore leaves it taken; clearSemaphore frees it.
    sim::Device *dev = setup->device("old0");
    ASSERT_TRUE(sim::firmware_of(*dev)->hold_semaphore(*dev, sim::SemaphoreKind::TOOLS_HCR, 1));
    EXPECT_EQ(outcome([&] { commander->clearSemaphore(); }), "ok");
    EXPECT_EQ(sim::firmware_of(*dev)->semaphore(*dev, sim::SemaphoreKind::TOOLS_HCR), 0u);
    EXPECT_EQ(query("BOOT_VLAN_P2"), "1");
}

TEST_F(FourthGenCommanderTest, GetCfg)
{
    start();
    ParamEntry entry;
    entry.name = "LINK_TYPE_P1";
    EXPECT_EQ(outcome([&] { commander->getCfg(entry, NV_READ_DEFAULT); }), "ok");
    EXPECT_EQ(entry.valueText, "ETH");
    EXPECT_EQ(entry.valueNames.size(), 3u);
    entry.name = "FOO";
    EXPECT_EQ(outcome([&] { commander->getCfg(entry, NV_READ_NEXT); }), "Parameter FOO was not found");
    entry.name = "DCR_LIFO_SIZE";
    EXPECT_EQ(outcome([&] { commander->getCfg(entry, NV_READ_NEXT); }),
              "Device doesn't support DCR_LIFO_SIZE configuration");
}

TEST(FourthGenParamNames, TableOfSeventyEight)
{
    ASSERT_EQ(fourthGenParamNames.size(), 78u);
    const std::pair<size_t, const char *> samples[] = {
        {0, "SRIOV_EN"},
        {13, "INT_LOG_MAX_PAYLOAD_SIZE"},
        {23, "CLAMP_TGT_RATE_P1"},
        {41, "CNP_802P_PRIO_P1"},
        {42, "CLAMP_TGT_RATE_P2"},
        {60, "CNP_802P_PRIO_P2"},
        {61, "BOOT_OPTION_ROM_EN_P1"},
        {70, "BOOT_VLAN_P2"},
        {73, "IP_VER"},
        {74, "IP_VER_P1"},
        {77, "STEER_FORCE_VLAN"},
    };
    for (const auto &sample : samples) {
        EXPECT_EQ(fourthGenParamNames[sample.first], sample.second);
    }
}

}  // namespace

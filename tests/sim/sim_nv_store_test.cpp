// The NV store alone: register frames handed straight to the device's register engine, the
// configuration lines that seed it, its faults, and its NV area shared between two processes.
#include "sim/sim_nv_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"
#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "tests/sim/sim_reg_frame.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"

namespace
{

constexpr uint8_t GET = 1;
constexpr uint8_t SET = 2;
constexpr uint32_t kPortTlv = 0x01010010;  // class 1, port 1, index 0x10
constexpr uint32_t kGlobalTlv = 0x00000080;
constexpr uint32_t kUnknownTlv = 0x00000099;

using Bytes = std::vector<uint8_t>;

using test_support::TempDir;

// One fifth-generation adapter whose firmware knows two TLVs; `extra` adds lines.
class NvStoreTest : public ::testing::Test
{
  protected:
    void start(const std::string &extra = "", const std::string &state = "state")
    {
        std::string lines =
            "device a0 model=Halvor5 pci=0000:03:00\n"
            "nv_tlv a0 0x01010010 default=00000001 current=00000002 writer=3 version=2\n"
            "nv_tlv a0 0x80 default=aabbccdd11223344\n" +
            extra;
        std::string err;
        ASSERT_TRUE(test_support::make_sim_model(dir.path() + "/" + state, lines, setup, &err)) << err;
        dev = setup->device(0);
        ASSERT_NE(dev, nullptr);
        store = sim::nv_store_of(*dev);
        ASSERT_NE(store, nullptr);
    }

    // One register access as a frame would carry it; returns the register status.
    uint8_t access(uint16_t reg_id, uint8_t method, Bytes &data)
    {
        return sim_test::register_access(*dev, reg_id, method, data);
    }

    // NVDA: a get of the kind (0 next, 1 current, 2 default) asking for `length` bytes, or a set.
    uint8_t nvda(uint8_t method, uint32_t type, tools_open_nvda &rec, int kind = 0, uint16_t length = 256)
    {
        if (method == GET) {
            memset(&rec, 0, sizeof rec);
            rec.nv_hdr.length = length;
            rec.nv_hdr.read_current = kind == 1;
            rec.nv_hdr.default_ = kind == 2;
        }
        rec.nv_hdr.type.tlv_type_dw.tlv_type_dw = type;
        Bytes wire(tools_open_nvda_SIZE);
        tools_open_nvda_pack(&rec, wire.data());
        if (method == SET)
            wire.resize(tools_open_nv_hdr_fifth_gen_SIZE + rec.nv_hdr.length);
        uint8_t status = access(sim::REG_ID_NVDA, method, wire);
        wire.resize(tools_open_nvda_SIZE);
        tools_open_nvda_unpack(&rec, wire.data());
        return status;
    }
    // The data a get of the kind answers, empty for a non-zero status.
    Bytes read(uint32_t type, int kind = 0)
    {
        tools_open_nvda rec;
        if (nvda(GET, type, rec, kind) != 0)
            return {};
        return Bytes(rec.data, rec.data + rec.nv_hdr.length);
    }
    uint8_t write(uint32_t type, const Bytes &data, uint8_t writer = 9)
    {
        tools_open_nvda rec = {};
        rec.nv_hdr.length = uint16_t(data.size());
        rec.nv_hdr.writer_id = writer;
        rec.nv_hdr.over_en = 1;
        std::copy(data.begin(), data.end(), rec.data);
        return nvda(SET, type, rec);
    }
    uint8_t header_only(uint16_t reg_id, uint32_t type)
    {
        tools_open_nvdi rec = {};
        rec.nv_hdr.over_en = 1;
        rec.nv_hdr.type.tlv_type_dw.tlv_type_dw = type;
        Bytes wire(reg_id == sim::REG_ID_NVDI ? tools_open_nvdi_SIZE : tools_open_nvia_SIZE);
        if (reg_id == sim::REG_ID_NVDI)
            tools_open_nvdi_pack(&rec, wire.data());
        return access(reg_id, SET, wire);
    }
    tools_open_nvqc nvqc(uint32_t type, uint8_t *status = nullptr)
    {
        tools_open_nvqc rec = {};
        rec.type.tlv_type_dw.tlv_type_dw = type;
        Bytes wire(tools_open_nvqc_SIZE);
        tools_open_nvqc_pack(&rec, wire.data());
        uint8_t st = access(sim::REG_ID_NVQC, GET, wire);
        if (status)
            *status = st;
        tools_open_nvqc_unpack(&rec, wire.data());
        return rec;
    }
    tools_open_mnvgn walk_step(uint32_t pointer, uint8_t *status = nullptr)
    {
        tools_open_mnvgn rec = {};
        rec.nv_pointer = pointer;
        Bytes wire(tools_open_mnvgn_SIZE, 0xee);  // stale mailbox bytes must not leak into the answer
        tools_open_mnvgn_pack(&rec, wire.data());
        uint8_t st = access(sim::REG_ID_MNVGN, GET, wire);
        if (status)
            *status = st;
        tools_open_mnvgn_unpack(&rec, wire.data());
        return rec;
    }
    reg_access_hca_mqis_reg mqis(uint8_t info_type, uint16_t offset, uint16_t length)
    {
        reg_access_hca_mqis_reg rec = {};
        rec.info_type = info_type;
        rec.read_offset = offset;
        rec.read_length = length;
        Bytes wire(reg_access_hca_mqis_reg_SIZE);
        reg_access_hca_mqis_reg_pack(&rec, wire.data());
        EXPECT_EQ(access(sim::REG_ID_MQIS, GET, wire), 0);
        reg_access_hca_mqis_reg_unpack(&rec, wire.data());
        return rec;
    }

    TempDir dir;
    std::unique_ptr<sim::Setup> setup;
    sim::Device *dev = nullptr;
    sim::NvStore *store = nullptr;
};

TEST_F(NvStoreTest, ReadKindsFollowWritesAndInvalidation)
{
    start();
    const Bytes def = {0, 0, 0, 1}, cur = {0, 0, 0, 2}, next = {0, 0, 0, 7};
    struct Step {
        const char *what;
        uint16_t reg;  // 0: no access, the reads only
        Bytes next, current, default_;
    };
    const Step steps[] = {
        {"factory state", 0, def, cur, def},
        {"written", sim::REG_ID_NVDA, next, cur, def},
        {"reset one", sim::REG_ID_NVDI, def, cur, def},
        {"written again", sim::REG_ID_NVDA, next, cur, def},
        {"reset all", sim::REG_ID_NVIA, def, cur, def},
    };
    for (const Step &s : steps) {
        if (s.reg == sim::REG_ID_NVDA) {
            EXPECT_EQ(write(kPortTlv, next), 0) << s.what;
        } else if (s.reg != 0) {
            EXPECT_EQ(header_only(s.reg, kPortTlv), 0) << s.what;
        }
        EXPECT_EQ(read(kPortTlv, 0), s.next) << s.what;
        EXPECT_EQ(read(kPortTlv, 1), s.current) << s.what;
        EXPECT_EQ(read(kPortTlv, 2), s.default_) << s.what;
    }

    // Answers carry the writer of what they read, and no more bytes than asked for.
    tools_open_nvda rec;
    ASSERT_EQ(nvda(GET, kPortTlv, rec, 1), 0);
    EXPECT_EQ(rec.nv_hdr.writer_id, 3);
    EXPECT_EQ(rec.nv_hdr.version, 2);
    ASSERT_EQ(write(kGlobalTlv, {1, 2, 3, 4, 5, 6}, 12), 0);
    ASSERT_EQ(nvda(GET, kGlobalTlv, rec, 0, 4), 0);
    EXPECT_EQ(rec.nv_hdr.writer_id, 12);
    EXPECT_EQ(rec.nv_hdr.over_en, 1);
    EXPECT_EQ(rec.nv_hdr.length, 4);
    EXPECT_EQ(Bytes(rec.data, rec.data + 6), (Bytes{1, 2, 3, 4, 0, 0}));

    // Nothing to answer: resource unavailable; the NV area still takes a TLV the firmware never named.
    EXPECT_EQ(nvda(GET, kUnknownTlv, rec), 8);
    ASSERT_EQ(write(kUnknownTlv, {9}), 0);
    EXPECT_EQ(read(kUnknownTlv, 0), Bytes{9});
    EXPECT_EQ(nvda(GET, kUnknownTlv, rec, 2), 8);
}

TEST_F(NvStoreTest, CapabilitiesOfEachTlvAndOfTheStore)
{
    start(
        "nv_tlv a0 0x300 default=00 rd=1 wr=0 version=5\n"
        "nv_tlv a0 0x301 rd=0\n"
        "nv_query_caps a0 default=0\n");
    struct Case {
        uint32_t type;
        uint8_t rd, wr, version;
    };
    const Case cases[] = {
        {kPortTlv, 1, 1, 2},
        {0x300, 1, 0, 5},
        {0x301, 0, 1, 0},
        {kUnknownTlv, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t status = 0xff;
        tools_open_nvqc rec = nvqc(c.type, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rec.type.tlv_type_dw.tlv_type_dw, c.type);
        EXPECT_EQ(rec.support_rd, c.rd) << std::hex << c.type;
        EXPECT_EQ(rec.support_wr, c.wr) << std::hex << c.type;
        EXPECT_EQ(rec.version, c.version) << std::hex << c.type;
    }
    // What NVQC denies is refused.
    EXPECT_EQ(write(0x300, {1}), 7);
    EXPECT_EQ(header_only(sim::REG_ID_NVDI, 0x300), 7);
    tools_open_nvda rec;
    EXPECT_EQ(nvda(GET, 0x301, rec), 7);
    // A TLV the firmware does not name is readable and writable once written.
    ASSERT_EQ(write(kUnknownTlv, {1}), 0);
    EXPECT_EQ(nvqc(kUnknownTlv).support_wr, 1);

    Bytes wire(tools_open_nvqgc_SIZE, 0xff);
    ASSERT_EQ(access(sim::REG_ID_NVQGC, GET, wire), 0);
    tools_open_nvqgc caps;
    tools_open_nvqgc_unpack(&caps, wire.data());
    EXPECT_EQ(caps.read_factory_settings_support, 0);
    EXPECT_EQ(caps.nvda_read_current_settings, 1);
    EXPECT_EQ(access(sim::REG_ID_NVQGC, SET, wire), REG_STATUS_METHOD_NOT_SUPPORTED);
}

TEST_F(NvStoreTest, WalkOverTheStoredTlvsInWriteOrder)
{
    start();
    uint8_t status = 0xff;
    EXPECT_EQ(walk_step(0, &status).nv_pointer, 0u);  // nothing stored
    EXPECT_EQ(status, 0);

    Bytes large(200);
    for (size_t i = 0; i < large.size(); i++)
        large[i] = uint8_t(i);
    ASSERT_EQ(write(kGlobalTlv, {1, 2, 3, 4}), 0);
    ASSERT_EQ(write(kPortTlv, large, 12), 0);
    ASSERT_EQ(write(kGlobalTlv, {5, 6, 7, 8}), 0);  // keeps its place

    tools_open_mnvgn first = walk_step(0);
    EXPECT_EQ(first.nv_pointer, 1u);
    EXPECT_EQ(first.nv_hdr.type.tlv_type_dw.tlv_type_dw, kGlobalTlv);
    EXPECT_EQ(first.nv_hdr.length, 4);
    EXPECT_EQ(first.nv_hdr.writer_id, 9);
    EXPECT_EQ(Bytes(first.nv_data, first.nv_data + 5), (Bytes{5, 6, 7, 8, 0}));
    tools_open_mnvgn second = walk_step(first.nv_pointer);
    EXPECT_EQ(second.nv_pointer, 2u);
    EXPECT_EQ(second.nv_hdr.type.tlv_type_dw.tlv_type_dw, kPortTlv);
    EXPECT_EQ(second.nv_hdr.writer_id, 12);
    // The header tells the whole TLV; the answer carries its first 128 bytes.
    EXPECT_EQ(second.nv_hdr.length, 200);
    EXPECT_EQ(Bytes(second.nv_data, second.nv_data + 128), Bytes(large.begin(), large.begin() + 128));
    tools_open_mnvgn end = walk_step(second.nv_pointer);
    EXPECT_EQ(end.nv_pointer, 0u);
    EXPECT_EQ(end.nv_hdr.length, 0);
    EXPECT_EQ(end.nv_hdr.type.tlv_type_dw.tlv_type_dw, 0u);

    // A walk that repeats its pointer, and one that never ends.
    sim::NvFault repeat;
    repeat.reg_id = sim::REG_ID_MNVGN;
    repeat.pointer = 1;
    repeat.count = 0;
    ASSERT_TRUE(store->add_fault(repeat));
    EXPECT_EQ(walk_step(0).nv_pointer, 1u);
    EXPECT_EQ(walk_step(1).nv_pointer, 1u);
    store->setup().faults.clear();
    sim::NvFault endless;
    endless.reg_id = sim::REG_ID_MNVGN;
    endless.endless_walk = true;
    endless.count = 0;
    ASSERT_TRUE(store->add_fault(endless));
    for (uint32_t p = 0; p < 5; p++) {
        tools_open_mnvgn step = walk_step(p);
        EXPECT_EQ(step.nv_pointer, p + 1);
        EXPECT_EQ(step.nv_hdr.type.tlv_type_dw.tlv_type_dw, p % 2 == 0 ? kGlobalTlv : kPortTlv);
    }
}

// A TLV set with no data is stored, walked and read back as no bytes.
TEST_F(NvStoreTest, AnEmptyTlvIsWalkedAndReadAsNoBytes)
{
    start();
    ASSERT_EQ(write(kGlobalTlv, {}), 0);
    tools_open_mnvgn step = walk_step(0);
    EXPECT_EQ(step.nv_pointer, 1u);
    EXPECT_EQ(step.nv_hdr.type.tlv_type_dw.tlv_type_dw, kGlobalTlv);
    EXPECT_EQ(step.nv_hdr.length, 0);
    EXPECT_EQ(Bytes(step.nv_data, step.nv_data + 4), Bytes(4, 0));
    tools_open_nvda rec;
    ASSERT_EQ(nvda(GET, kGlobalTlv, rec), 0);  // the next value, just written
    EXPECT_EQ(rec.nv_hdr.length, 0);
}

TEST_F(NvStoreTest, InfoTextsInPagesOfEightBytes)
{
    start(
        "nv_info a0 name QRVN-ADAPTER-X200-A\n"
        "nv_info a0 description Dual   port  adapter\n");
    struct Case {
        uint8_t info_type;
        uint16_t offset, length;
        uint16_t info_length, read_length;
        std::string text;
    };
    const Case cases[] = {
        {1, 0, 8, 19, 8, "QRVN-ADA"},
        {1, 16, 8, 19, 3, "0-A"},
        {1, 8, 4, 19, 4, "PTER"},
        {1, 19, 8, 19, 0, ""},
        {1, 0, 100, 19, 8, "QRVN-ADA"},
        {2, 8, 8, 17, 8, "t adapte"},  // the words joined by one blank
        {3, 0, 8, 0, 0, ""},
    };
    for (const Case &c : cases) {
        reg_access_hca_mqis_reg rec = mqis(c.info_type, c.offset, c.length);
        EXPECT_EQ(rec.info_length, c.info_length) << c.text;
        EXPECT_EQ(rec.read_length, c.read_length) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(rec.info_string), c.text.size()), c.text);
    }
    sim::NvFault longer;
    longer.reg_id = sim::REG_ID_MQIS;
    longer.read_length = 200;
    ASSERT_TRUE(store->add_fault(longer));
    EXPECT_EQ(mqis(1, 0, 8).read_length, 200);
    EXPECT_EQ(mqis(1, 0, 8).read_length, 8);
}

TEST_F(NvStoreTest, FaultsAnswerStatusesForTheAccessesTheyName)
{
    struct Case {
        const char *line;
        // Statuses of: next-boot read of the port TLV, write of it, read of the global TLV, NVQC of
        // the port TLV, reset of all; each run twice.
        std::vector<uint8_t> statuses;
    };
    const Case cases[] = {
        {"nv_fault a0 nvda status=8 count=0", {8, 8, 8, 0, 0, 8, 8, 8, 0, 0}},
        {"nv_fault a0 nvda status=8 method=set count=0", {0, 8, 0, 0, 0, 0, 8, 0, 0, 0}},
        {"nv_fault a0 nvda status=busy type=0x80", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"nv_fault a0 nvda status=0x70 skip=2 count=2", {0, 0, 0x70, 0, 0, 0x70, 0, 0, 0, 0}},
        {"nv_fault a0 nvqc status=4", {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
        {"nv_fault a0 nvia status=7 count=0", {0, 0, 0, 0, 7, 0, 0, 0, 0, 7}},
    };
    int run = 0;
    for (const Case &c : cases) {
        start(std::string(c.line) + "\n", "state" + std::to_string(run++));
        std::vector<uint8_t> seen;
        for (int round = 0; round < 2; round++) {
            tools_open_nvda rec;
            uint8_t status = 0;
            seen.push_back(nvda(GET, kPortTlv, rec));
            seen.push_back(write(kPortTlv, {0, 0, 0, 5}));
            seen.push_back(nvda(GET, kGlobalTlv, rec));
            nvqc(kPortTlv, &status);
            seen.push_back(status);
            seen.push_back(header_only(sim::REG_ID_NVIA, 0));
        }
        EXPECT_EQ(seen, c.statuses) << c.line;
    }
    // A fault answers before the store is touched.
    start("nv_fault a0 nvda status=8 method=set\n", "untouched");
    EXPECT_EQ(write(kPortTlv, {0, 0, 0, 5}), 8);
    EXPECT_TRUE(store->stored(*dev).empty());

    sim::NvFault unknown;
    unknown.reg_id = sim::REG_ID_NVDA;
    unknown.status = 999;
    EXPECT_FALSE(store->add_fault(unknown));
    unknown.status = 0x23;  // no status a device answers
    EXPECT_FALSE(store->add_fault(unknown));
}

TEST_F(NvStoreTest, OtherRegistersAndOtherDevicesKeepTheirImages)
{
    start();
    Bytes mgir(16, 0x5a);
    ASSERT_EQ(access(0x9020, SET, mgir), 0);
    Bytes back(16);
    ASSERT_EQ(access(0x9020, GET, back), 0);
    EXPECT_EQ(back, mgir);

    reg_access_hca_mfrl_reg_ext rec = {};
    rec.reset_level = 0x40;
    Bytes wire(reg_access_hca_mfrl_reg_ext_SIZE);
    reg_access_hca_mfrl_reg_ext_pack(&rec, wire.data());
    ASSERT_EQ(access(sim::REG_ID_MFRL, SET, wire), 0);
    EXPECT_EQ(store->reset_level(), 0x40);

    // A device no line names has no store, nor has a device without ICMD firmware.
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(sim::parse_config("state_dir " + dir.path() +
                                      "/other\ndevice plain model=Halvor5\ndevice old model=Halvor3\n"
                                      "nv_query_caps old\n",
                                  cfg, err))
        << err;
    sim::Setup other(cfg);
    ASSERT_NE(other.device(0), nullptr);
    EXPECT_EQ(sim::nv_store_of(*other.device(0)), nullptr);
    EXPECT_EQ(sim::nv_store_of(*other.device(1)), nullptr);
}

// A TLV for all ports or all hosts is kept as the TLV of its index for each port or host function
// the firmware knows TLVs of, in one write; one for a single port changes that port alone. Every
// other access of such a word is that access of each TLV it stands for, answered as one: a read
// gives what they hold alike and is refused once they differ, an erase takes out each, NVQC reports
// only what each supports.
TEST_F(NvStoreTest, AllPortsAndAllHostsWordsStandForEachOne)
{
    // Host 0 has functions 0 and 1, host 1 function 0 alone.
    start(
        "nv_tlv a0 0x01020010 default=00000005\n"
        "nv_tlv a0 0x03000006 default=0000003f\n"
        "nv_tlv a0 0x03000406 default=0000003f wr=0\n"
        "nv_tlv a0 0x03040006 default=0000003f version=4\n");
    auto types = [this] {
        std::vector<uint32_t> kept;
        for (const sim::NvEntry &e : store->stored(*dev))
            kept.push_back(e.type);
        return kept;
    };
    tools_open_nvda rec;
    // Port 1 answers 1 and port 2 5 by default: no one answer for both.
    EXPECT_EQ(nvda(GET, 0x81000010, rec), 7);
    ASSERT_EQ(write(0x81000010, {0, 0, 0, 7}), 0);
    EXPECT_EQ(read(0x01010010), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(read(0x01020010), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(types(), (std::vector<uint32_t>{0x01010010, 0x01020010}));
    EXPECT_EQ(read(0x81000010), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(read(0x81000010, 2), Bytes());  // the defaults differ
    sim::NvTlv both;
    EXPECT_TRUE(store->read(*dev, 0x81000010, sim::NvKind::NEXT, both));

    ASSERT_EQ(write(0x01020010, {0, 0, 0, 9}), 0);
    EXPECT_EQ(read(0x01010010), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(read(0x01020010), (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(nvda(GET, 0x81000010, rec), 7);
    EXPECT_FALSE(store->read(*dev, 0x81000010, sim::NvKind::NEXT, both));
    EXPECT_EQ(header_only(sim::REG_ID_NVDI, 0x81000010), 0);
    EXPECT_TRUE(types().empty());
    // A port index no line names: neither port holds it, and then both do.
    EXPECT_EQ(nvda(GET, 0x81000011, rec), 8);
    EXPECT_EQ(nvqc(0x81000011).support_wr, 0);
    ASSERT_EQ(write(0x01010011, {1}), 0);
    EXPECT_EQ(nvda(GET, 0x81000011, rec), 7);  // port 1 holds it, port 2 not
    ASSERT_EQ(write(0x81000011, {2}), 0);
    EXPECT_EQ(read(0x81000011), (Bytes{2}));
    EXPECT_EQ(nvqc(0x81000011).support_wr, 1);
    ASSERT_EQ(header_only(sim::REG_ID_NVDI, 0x81000011), 0);

    // All hosts of function 0: hosts 0 and 1; all functions of host 1: function 0 alone; both: the
    // three host functions, never host 1's function 1.
    ASSERT_EQ(write(0x83000006, {1, 1, 1, 1}), 0);
    EXPECT_EQ(types(), (std::vector<uint32_t>{0x03000006, 0x03040006}));
    ASSERT_EQ(write(0x43040006, {2, 2, 2, 2}), 0);
    EXPECT_EQ(read(0x03000006), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(read(0x03040006), (Bytes{2, 2, 2, 2}));
    EXPECT_EQ(types(), (std::vector<uint32_t>{0x03000006, 0x03040006}));
    // Host 0's function 1 takes no write: neither does a word that stands for it.
    EXPECT_EQ(write(0xc3000006, {3, 3, 3, 3}), 7);
    EXPECT_EQ(write(0x43000006, {3, 3, 3, 3}), 7);
    EXPECT_EQ(header_only(sim::REG_ID_NVDI, 0xc3000006), 7);
    EXPECT_EQ(types(), (std::vector<uint32_t>{0x03000006, 0x03040006}));
    tools_open_nvqc caps = nvqc(0xc3000006);
    EXPECT_EQ(caps.support_rd, 1);
    EXPECT_EQ(caps.support_wr, 0);
    caps = nvqc(0x83000006);
    EXPECT_EQ(caps.support_rd, 1);
    EXPECT_EQ(caps.support_wr, 1);
    EXPECT_EQ(caps.version, 0);  // host 0's
    EXPECT_EQ(nvqc(0x43040006).version, 4);
    EXPECT_EQ(header_only(sim::REG_ID_NVDI, 0x83000006), 0);
    EXPECT_TRUE(types().empty());
}

// A read for all ports answers one TLV, its header with its data: ports that hold the same data by
// different writers have no one answer, ports of one writer answer it.
TEST_F(NvStoreTest, AReadForAllPortsComparesTheWriterWithTheData)
{
    start("nv_tlv a0 0x01020010 default=00000005\n");
    const struct {
        const char *what;
        uint8_t port2Writer;
        uint8_t status;
    } cases[] = {
        {"one writer", 9, 0},
        {"another writer on port 2", 12, 7},
    };
    const Bytes data = {0, 0, 0, 7};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(write(0x01010010, data, 9), 0);
        ASSERT_EQ(write(0x01020010, data, c.port2Writer), 0);
        tools_open_nvda rec;
        EXPECT_EQ(nvda(GET, 0x81000010, rec), c.status);
        sim::NvTlv both;
        EXPECT_EQ(store->read(*dev, 0x81000010, sim::NvKind::NEXT, both), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(Bytes(rec.data, rec.data + rec.nv_hdr.length), data);
            EXPECT_EQ(rec.nv_hdr.writer_id, 9);
        }
    }
}

// A device whose firmware knows no per-host TLV has no host to keep an all-hosts TLV for: the write
// and the erase fail, and nothing is stored; a read finds nothing, and NVQC reports no support.
TEST_F(NvStoreTest, AllHostsWordsOfADeviceWithoutHostsFail)
{
    start();
    EXPECT_EQ(write(0x83000006, {1, 1, 1, 1}), 0x70);
    EXPECT_EQ(header_only(sim::REG_ID_NVDI, 0x83000006), 0x70);
    tools_open_nvda rec;
    EXPECT_EQ(nvda(GET, 0x83000006, rec), 8);
    tools_open_nvqc caps = nvqc(0xc3000006);
    EXPECT_EQ(caps.support_rd, 0);
    EXPECT_EQ(caps.support_wr, 0);
    EXPECT_TRUE(store->stored(*dev).empty());
    // The port of the firmware's port TLV is there.
    EXPECT_EQ(write(0x81000010, {1, 1, 1, 1}), 0);
}

TEST_F(NvStoreTest, TheNvAreaIsSharedWithTheNextProcess)
{
    start();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A process of its own, as a second program run would be.
        sim::Config cfg;
        std::string err;
        sim::parse_config("state_dir " + dir.path() + "/state\ndevice a0 model=Halvor5\nnv_query_caps a0\n",
                          cfg, err);
        sim::Setup other(cfg);
        sim::NvStore *s = sim::nv_store_of(*other.device(0));
        sim::NvTlv tlv;
        tlv.data = {0xde, 0xad};
        tlv.writer_id = 9;
        _exit(s && s->store(*other.device(0), kGlobalTlv, tlv) ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(read(kGlobalTlv, 0), (Bytes{0xde, 0xad}));
    EXPECT_EQ(read(kGlobalTlv, 2), (Bytes{0xaa, 0xbb, 0xcc, 0xdd, 0x11, 0x22, 0x33, 0x44}));
}

TEST(NvStoreLines, BadLinesNameTheirLine)
{
    const struct {
        const char *line;
        const char *err;
    } cases[] = {
        {"nv_tlv a0", "line 2: nv_tlv needs a device and a TLV type number"},
        {"nv_tlv a0 0x1ffffffff", "line 2: nv_tlv needs"},
        {"nv_tlv a0 0x81000010", "line 2: nv_tlv 0x81000010: a word for all ports"},
        {"nv_tlv a0 0xc3000006 default=00", "line 2: nv_tlv 0xc3000006: a word for all ports"},
        {"nv_tlv a0 1 default=abc", "line 2: bad nv_tlv setting default=abc"},
        {"nv_tlv a0 1 default=zz", "line 2: bad nv_tlv setting default=zz"},
        {"nv_tlv a0 1 writer=32", "line 2: bad nv_tlv setting writer=32"},
        {"nv_tlv a0 1 rd=2", "line 2: bad nv_tlv setting rd=2"},
        {"nv_tlv a0 1 colour=red", "line 2: bad nv_tlv setting colour=red"},
        {"nv_tlv b9 1", "line 2: nv_tlv needs the label of an earlier device line"},
        {"nv_query_caps a0 default=2", "line 2: bad nv_query_caps setting default=2"},
        {"nv_info a0 title x", "line 2: nv_info needs a device, name or description"},
        {"nv_fault a0 mnva status=8", "line 2: nv_fault needs a device and one of"},
        {"nv_fault a0 nvda status=999", "line 2: bad nv_fault setting status=999 for nvda"},
        {"nv_fault a0 nvda method=put", "line 2: bad nv_fault setting method=put"},
        {"nv_fault a0 nvia type=1", "line 2: bad nv_fault setting type=1 for nvia"},
        {"nv_fault a0 nvda pointer=1", "line 2: bad nv_fault setting pointer=1 for nvda"},
        {"nv_fault a0 mnvgn read_length=1", "line 2: bad nv_fault setting read_length=1"},
        {"nv_fault a0 mqis read_length=70000", "line 2: bad nv_fault setting read_length=70000"},
        {"nv_fault a0 nvda skip=x", "line 2: bad nv_fault setting skip=x"},
    };
    for (const auto &c : cases) {
        sim::Config cfg;
        std::string err;
        EXPECT_FALSE(sim::parse_config(std::string("device a0 model=Halvor5\n") + c.line + "\n", cfg, err))
            << c.line;
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.line << " gave: " << err;
    }

    // Data of 256 bytes is the most a line takes; the lines never reach the other directives.
    sim::Config cfg;
    std::string err;
    std::string full(512, 'f');
    ASSERT_TRUE(sim::parse_config(
        "device a0 model=Halvor5\nnv_tlv a0 7 default=" + full + "\nnv_fault a0 mqis read_length=0 count=0\n",
        cfg, err))
        << err;
    EXPECT_TRUE(cfg.directives.empty());
    EXPECT_EQ(cfg.devices[0].nv.tlvs.at(7).default_value->data, Bytes(256, 0xff));
    EXPECT_EQ(cfg.devices[0].nv.faults.at(0).count, 0u);
    EXPECT_FALSE(
        sim::parse_config("device a0 model=Halvor5\nnv_tlv a0 7 default=" + full + "ff\n", cfg, err));
}

}  // namespace

/*
 * Runs GenericCommander against a simulated adapter and switch and checks its returned values,
 * exact failure texts and effect on the simulated NV store. A test describes the device in set-up
 * lines, which seed TLVs or inject register faults, opens a node and builds a commander on that
 * handle and a database file. The fixture holds the set-up, so a commander has to be destroyed
 * before the next set-up replaces the one it works on. Query and set tests use ParamEntry lists:
 * the request goes in as text, the query fills in device values, and setCfg writes the result.
 * Written data is read back straight from the simulated store, without going through the
 * commander.
 */
#include "config_tool/generic_commander.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "sim/sim_firmware.h"
#include "tests/config_model/model_test_support.h"
#include "tests/config_tool/sormat_test_support.h"

using sormat_test::SimSetup;

namespace
{

// Seed lines for the host database's TLVs, put in front of a test's own fault lines wherever
// parameters are queried or set.
const char *const kHostTlvs = sormat_test::kSeededTlvs;

// Fixture shared by the tests below. GoogleTest builds a new one for each test, so neither set-ups
// nor stored TLVs carry over from one test to the next.
class GenericCommanderTest : public testing::Test
{
  protected:
    // A set-up of the test's own and a commander on one of its nodes (the caller closes nothing).
    // A set-up replaces the one before; commanders on the old one must be gone by then.
    void fresh(const std::string &lines)
    {
        // Destroys the old set-up before the new one is built. Assigning alone would construct the
        // new SimSetup first, and for a moment two would exist side by side.
        setup.reset();
        setup = std::make_unique<SimSetup>(lines);
    }

    // Opens the node and hands the handle to the commander: setNoClose(false) makes the commander
    // the one that closes it. Because this calls fresh(), a commander from an earlier call must be
    // destroyed first. Assigning over the old pointer is too late, since the right-hand side runs
    // before the old object goes.
    std::unique_ptr<GenericCommander> commander(const std::string &lines, const char *node = "qd0_pciconf0")
    {
        fresh(lines);
        mf = mopen(node);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_NE(mf, nullptr) << node;
        auto made = std::make_unique<GenericCommander>(mf, dbPath());
        made->setNoClose(false);
        return made;
    }

    std::string dbPath()
    {
        // The database is built on first use and its path kept, so a test that makes many
        // commanders builds it once.
        if (db.empty()) {
            db = sormat_test::hostDatabase(databases);
        }
        return db;
    }

    // Builds a commander on a fresh set-up; the message of its failure, or "ok".
    std::string construction(const std::string &lines)
    {
        fresh(lines);
        // The constructor may throw, and then there is no commander to close the handle. The
        // unique_ptr closes it on both paths, after the commander inside the lambda is gone.
        std::unique_ptr<mfile, int (*)(mfile *)> handle(mopen("qd0_pciconf0"), mclose);
        return outcome([&] { GenericCommander made(handle.get(), dbPath()); });
    }

    TestDatabases databases;
    std::string db;
    std::unique_ptr<SimSetup> setup;
    // The handle opened last. It belongs to the commander made from it, so the fixture does not
    // close it.
    mfile *mf = nullptr;
};

// Builds a raw TLV as 32-bit words, a three-word header followed by the data. headerLength is in
// bytes and is not derived from data, so a test can make the two disagree. With 8 the first word
// is 0x02000008, as the shift binds tighter than the OR.
std::vector<uint32_t> tlvWords(uint32_t type, const std::vector<uint32_t> &data, uint32_t headerLength)
{
    // Length in bits 0-8 of the first word, over_en (bit 25) set, then the type and a zero word.
    std::vector<uint32_t> words = {headerLength | 1u << 25, type, 0};
    words.insert(words.end(), data.begin(), data.end());
    return words;
}

}  // namespace

TEST_F(GenericCommanderTest, ConstructionProbesTheNvAccessRegisters)
{
    struct Case {
        const char *fault;
        std::string message;
    };
    // The constructor sorts NVQC failures into three groups: status 4 has its own advice, 7 and
    // 0x70 share one text, and other failures such as busy get a general one without the status
    // text.
    const Case cases[] = {
        {"", "ok"},
        {"nv_fault adapter0 nvqc status=4\n",
         "NVQC access register is not supported. Try a different type of access to the device."},
        {"nv_fault adapter0 nvqc status=7\n", "FW does not support NV access registers"},
        {"nv_fault adapter0 nvqc status=0x70\n", "FW does not support NV access registers"},
        {"nv_fault adapter0 nvqc status=busy\n",
         "Error when trying to check if NV access registers are supported"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(construction(c.fault), c.message) << c.fault;
    }
    // With a null handle no register is probed, so the missing database file is the failure that
    // shows.
    fresh("");
    std::string missing = setup->dir.file("none.db");
    EXPECT_EQ(outcome([&] { GenericCommander made(nullptr, missing); }),
              "Database file " + missing + " does not exist");
}

TEST_F(GenericCommanderTest, WithoutDeviceNoRegisterIsTouched)
{
    // Every NV register would fail; a file command's commander never asks them.
    fresh(
        "nv_fault adapter0 nvqc status=busy count=0\n"
        "nv_fault adapter0 nvqgc status=busy count=0\n");
    // A null handle is how a commander for file work is made. It still reads the database, and the
    // names come back in the order compared below, capability and hidden TLVs included.
    GenericCommander files(nullptr, dbPath());
    std::vector<std::string> names;
    files.getAllTlvNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"nv_global_conf", "nv_power_conf", "nv_feature_cap",
                                               "nv_hidden_conf", "nv_port_conf", "nv_port_cap", "nv_split",
                                               "nv_port_list_1_32", "nv_port_list_33_64"}));
    // The counterpart on the same set-up: with a handle the constructor does probe NVQC and fails.
    // This shows the fault was active while the commander above worked without touching a
    // register.
    std::unique_ptr<mfile, int (*)(mfile *)> handle(mopen("qd0_pciconf0"), mclose);
    EXPECT_EQ(outcome([&] { GenericCommander probed(handle.get(), dbPath()); }),
              "Error when trying to check if NV access registers are supported");
}

// The two capability queries read separate flags. Statuses 7 and 0x70 from NVQGC count as "not
// supported" and give false, whereas the same statuses from NVQC make construction fail. Another
// status such as busy throws, with a text that names the query.
TEST_F(GenericCommanderTest, CapabilityQueries)
{
    struct Case {
        const char *lines;
        std::string defaults;
        std::string current;
    };
    const std::string busy = merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    const Case cases[] = {
        {"", "1", "1"},
        {"nv_query_caps adapter0 default=1 current=0\n", "1", "0"},
        {"nv_query_caps adapter0 default=0 current=1\n", "0", "1"},
        {"nv_fault adapter0 nvqgc status=7 count=0\n", "0", "0"},
        {"nv_fault adapter0 nvqgc status=0x70 count=0\n", "0", "0"},
        {"nv_fault adapter0 nvqgc status=busy count=0\n",
         "Error when checked if Firmware supports querying default configurations or not: " + busy + ".",
         "Error when checked if Firmware supports querying current configurations or not: " + busy + "."},
    };
    for (const Case &c : cases) {
        auto gc = commander(c.lines);
        bool value = false;
        std::string defaults = outcome([&] { value = gc->supportsDefaultQuery(); });
        // One string stands for both results: "1" or "0" when the query returned, the exception's
        // message when it threw.
        EXPECT_EQ(defaults == "ok" ? std::to_string(value) : defaults, c.defaults) << c.lines;
        std::string current = outcome([&] { value = gc->supportsCurrentQuery(); });
        EXPECT_EQ(current == "ok" ? std::to_string(value) : current, c.current) << c.lines;
    }
}

TEST_F(GenericCommanderTest, InvalidateEmptiesTheNvArea)
{
    {
        // The inner scope destroys this commander before the one further down replaces the set-up
        // it works on.
        auto gc = commander(kHostTlvs);
        sim::Device *dev = setup->device("adapter0");
        sim::NvTlv tlv;
        tlv.data = {1, 2, 3, 4};
        // A TLV is stored first so that the empty store afterwards is the work of invalidateCfgs
        // and not the starting state.
        ASSERT_TRUE(setup->store("adapter0")->store(*dev, 0x81, tlv));
        gc->invalidateCfgs();
        EXPECT_TRUE(setup->store("adapter0")->stored(*dev).empty());
    }
    auto failing = commander("nv_fault adapter0 nvia status=busy\n");
    EXPECT_EQ(
        outcome([&] { failing->invalidateCfgs(); }),
        std::string("Failed to invalidate configurations: ") + merror_text(ME_REG_ACCESS_DEVICE_BUSY) + ".");
}

TEST_F(GenericCommanderTest, RebootMessage)
{
    {
        // getRebootMsg does more than return text: the simulator records reset level 0x40 after
        // the call. If the device refuses MFRL, the message asks for a power cycle instead of a
        // reboot.
        auto gc = commander("");
        EXPECT_STREQ(gc->getRebootMsg(), "Please reboot machine to load new configurations.");
        EXPECT_EQ(setup->store("adapter0")->reset_level(), 0x40);
    }
    {
        auto refused = commander("nv_fault adapter0 mfrl status=4\n");
        EXPECT_STREQ(refused->getRebootMsg(), "Please power cycle machine to load new configurations.");
    }

    // A switch is never asked for a reset level.
    fresh("nv_fault switch0 mfrl status=4 count=0\n");
    // Declared before the commander, so it is destroyed after it and the handle stays open for the
    // commander's whole life.
    std::unique_ptr<mfile, int (*)(mfile *)> handle(mopen("qd1_pciconf0"), mclose);
    GenericCommander onSwitch(handle.get(), dbPath());
    EXPECT_STREQ(onSwitch.getRebootMsg(), "Please reboot machine to load new configurations.");
    // Two checks show that MFRL was left alone: the injected refusal would have changed the
    // message to the power-cycle one, and the recorded reset level is still 0.
    EXPECT_EQ(setup->store("switch0")->reset_level(), 0);
}

TEST_F(GenericCommanderTest, ClearSemaphore)
{
    auto gc = commander("");
    sim::Device *dev = setup->device("adapter0");
    sim::Firmware *fw = sim::firmware_of(*dev);
    ASSERT_NE(fw, nullptr);
    // The semaphore is taken here with the value 0x1234, not by the commander. clearSemaphore
    // therefore has to release a semaphore that it does not hold itself.
    ASSERT_TRUE(fw->hold_semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC, 0x1234));
    gc->clearSemaphore();
    EXPECT_EQ(fw->semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC), 0u);

    // The driver refuses the next space write: the release does not reach the device.
    plat_sim::fault_status("NKVTManagementInterface", 26, 3);
    std::string message = outcome([&] { gc->clearSemaphore(); });
    // The message is kept in a string so that the fault can be lifted before the comparison. Left
    // in place, it could also hit later driver calls, such as those made when the commander is
    // destroyed.
    plat_sim::clear_faults();
    EXPECT_EQ(message,
              std::string("Failed to unlock semaphore: ") + merror_text(ME_ICMD_STATUS_CR_FAIL) + ".");
}

TEST_F(GenericCommanderTest, RawTlvSizesAndDescription)
{
    std::unique_ptr<GenericCommander> gc = commander("");
    struct Case {
        std::vector<uint32_t> words;
        std::string outcome;
    };
    std::vector<uint32_t> full(64, 0xa5a5a5a5);
    // Sizes count the 12 header bytes. 64 data words give 256 + 12 = 268 = 0x10c, the largest
    // accepted; 65 words give 272 = 0x110. That case carries a matching header length of 260, so
    // only the limit can refuse it. Two words make 8 bytes, less than a header.
    const Case cases[] = {
        {tlvWords(0x81, full, 256), "ok"},
        {tlvWords(0x81, std::vector<uint32_t>(65, 0), 260),
         "TLV size exceeds maximal limit. Maximum size is 0x10c bytes, actual length is 0x110 bytes"},
        {tlvWords(0x81, {1, 2, 3}, 8),
         "TLV size mismatch. reported length in TLV header: 0x8. actual length: 0xc"},
        {{0, 0x81},
         "TLV size is smaller than its header. Minimum size is 0xc bytes, actual length is 0x8 bytes"},
    };
    // Dumping and setting must apply the same size checks with the same texts, so each case goes
    // through both.
    for (const Case &c : cases) {
        std::string text;
        EXPECT_EQ(outcome([&] { gc->dumpRawCfg(c.words, text); }), c.outcome);
        EXPECT_EQ(outcome([&] { gc->setRawCfg(c.words); }), c.outcome);
    }
    std::string text;
    // The dump prints the type with all eight digits and puts a space after each data word, the
    // last one included.
    gc->dumpRawCfg(tlvWords(0x01010002, {0x00000a02, 0xdeadbeef}, 8), text);
    EXPECT_EQ(text,
              "Length: 0x8\nVersion: 0\nOverrideEn: 1\nType: 0x01010002\nData: 0x00000a02 0xdeadbeef \n");

    // The device gets the TLV with writer id 12, whatever its header said.
    std::vector<uint32_t> words = tlvWords(0x81, {0x80000000}, 4);
    // Puts writer id 9 into the header, where tlvWords left zero bits, so that the stored 12 can
    // only come from setRawCfg.
    words[0] |= 9u << 16;
    gc->setRawCfg(words);
    sim::NvTlv stored;
    ASSERT_TRUE(setup->store("adapter0")->read(*setup->device("adapter0"), 0x81, sim::NvKind::NEXT, stored));
    EXPECT_EQ(stored.writer_id, 12);
    // Data words reach the store most significant byte first: 0x80000000 becomes 80 00 00 00.
    EXPECT_EQ(stored.data, (std::vector<uint8_t>{0x80, 0, 0, 0}));

    // Destroys the commander before commander() replaces the set-up. The fault in the next set-up
    // is limited to NVDA writes, so construction still succeeds.
    gc.reset();
    auto failing = commander("nv_fault adapter0 nvda status=busy method=set\n");
    EXPECT_EQ(outcome([&] { failing->setRawCfg(words); }),
              std::string("Failed to set raw TLV: ") + merror_text(ME_REG_ACCESS_DEVICE_BUSY));
}

TEST_F(GenericCommanderTest, BackupWalksTheStoredTlvs)
{
    auto gc = commander("");
    sim::Device *dev = setup->device("adapter0");
    sim::NvStore *store = setup->store("adapter0");
    std::vector<RawTlvRecord> records;
    // With nothing stored the backup succeeds and gives no records. This differs from a device
    // that answers MNVGN with status 8, which is a failure.
    gc->backupCfgs(records);
    EXPECT_TRUE(records.empty());

    sim::NvTlv small;
    small.data = {0x80, 0, 0, 8};
    small.writer_id = 9;
    small.writer_host_id = 2;
    sim::NvTlv big;
    big.data.assign(200, 0x5a);
    ASSERT_TRUE(store->store(*dev, 0x80, small));
    ASSERT_TRUE(store->store(*dev, 0x01020002, big));
    gc->backupCfgs(records);
    // ASSERT, because the lines below index both records and would read past the vector if one
    // were missing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].typeWord, 0x80u);
    EXPECT_EQ(records[0].writerId, 9);
    EXPECT_EQ(records[0].writerHostId, 2);
    // A record holds the 12 header bytes and then the data, so 4 data bytes make 16. The
    // comparison starts at byte 4: the type word, the zero word and the data, each most
    // significant byte first.
    ASSERT_EQ(records[0].bytes.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(records[0].bytes.begin() + 4, records[0].bytes.end()),
              (std::vector<uint8_t>{0, 0, 0, 0x80, 0, 0, 0, 0, 0x80, 0, 0, 8}));
    // The header tells 200 bytes; one answer carries 128 of them, the rest is read by type.
    EXPECT_EQ(records[1].typeWord, 0x01020002u);
    ASSERT_EQ(records[1].bytes.size(), 12u + 200u);
    // The length takes nine bits, so its top bit is the lowest bit of byte 2 and the rest is byte
    // 3. For 200, which is below 256, these are 0 and 200.
    EXPECT_EQ(records[1].bytes[2] & 1, 0);
    EXPECT_EQ(records[1].bytes[3], 200);
    EXPECT_EQ(std::vector<uint8_t>(records[1].bytes.begin() + 12, records[1].bytes.end()), big.data);
}

TEST_F(GenericCommanderTest, BackupOfALongTlvFailsWhenItsRestCannotBeRead)
{
    // The fault hits NVDA reads of this one type. The walk over the list still works, and the
    // failure comes from the second read that fetches what did not fit in the first answer.
    auto gc = commander("nv_fault adapter0 nvda status=busy method=get type=0x01020002 count=0\n");
    sim::NvTlv big;
    big.data.assign(200, 0x5a);
    ASSERT_TRUE(setup->store("adapter0")->store(*setup->device("adapter0"), 0x01020002, big));
    std::vector<RawTlvRecord> records;
    EXPECT_EQ(
        outcome([&] { gc->backupCfgs(records); }),
        std::string("Failed to backup configurations: cannot read the 200 data bytes of TLV 0x01020002: ") +
            merror_text(ME_REG_ACCESS_DEVICE_BUSY) + ".");
}

TEST_F(GenericCommanderTest, BackupFailsOnALoopAndAtItsBound)
{
    struct Case {
        const char *fault;
        // Records left in the vector after the failure. Those gathered before it stay there, so a
        // caller must go by the exception and not by whether the vector is empty. In the loop case
        // the answer that points back adds none.
        size_t records;
        std::string outcome;
    };
    const Case cases[] = {
        // The second answer points back to the second TLV: the walk loops and the backup fails.
        {"nv_fault adapter0 mnvgn pointer=1 count=0\n", 1,
         "Failed to backup configurations: the device's list of TLVs loops back to pointer 0x1 after 2 "
         "TLVs."},
        {"nv_fault adapter0 mnvgn pointer=endless count=0\n", 50,
         "Failed to backup configurations: the device lists more than 50 TLVs."},
        {"nv_fault adapter0 mnvgn status=4\n", 0, "Firmware does not support backup command"},
        {"nv_fault adapter0 mnvgn status=8\n", 0, "NV data area may be empty, nothing to backup."},
        {"nv_fault adapter0 mnvgn status=busy\n", 0,
         std::string("Failed to backup configurations: ") + merror_text(ME_REG_ACCESS_DEVICE_BUSY) + "."},
    };
    for (const Case &c : cases) {
        auto gc = commander(c.fault);
        // Lowers the bound so that the endless list stops after 50 records. The message repeats
        // the limit that was set.
        gc->setBackupLimit(50);
        sim::Device *dev = setup->device("adapter0");
        sim::NvTlv tlv;
        tlv.data = {0, 0, 0, 1};
        ASSERT_TRUE(setup->store("adapter0")->store(*dev, 0x80, tlv));
        ASSERT_TRUE(setup->store("adapter0")->store(*dev, 0x81, tlv));
        std::vector<RawTlvRecord> records;
        EXPECT_EQ(outcome([&] { gc->backupCfgs(records); }), c.outcome) << c.fault;
        EXPECT_EQ(records.size(), c.records) << c.fault;
    }
}

namespace
{

std::vector<ParamEntry> entriesNamed(const std::vector<std::string> &names)
{
    std::vector<ParamEntry> entries;
    for (const std::string &name : names) {
        entries.emplace_back();
        entries.back().name = name;
    }
    return entries;
}

// NAME=number, and ":text" when the text says more than the number.
std::string shown(const ParamEntry &entry)
{
    std::string number = std::to_string(entry.value);
    // LINK_MODE with value 2 and text ETH gives "LINK_MODE=2:ETH". NUM_OF_VFS with value 8 gives
    // "NUM_OF_VFS=8", whether its text is empty or "8".
    bool plain = entry.valueText.empty() || entry.valueText == number;
    return entry.name + "=" + number + (plain ? "" : ":" + entry.valueText);
}

// The edge-case database and the TLVs it needs on the adapter: each known, the port lanes 33 to 64
// all 7, the limit 50 and the limited value 10.
const char kEdgeTlvs[] =
    "nv_tlv adapter0 0xb0\nnv_tlv adapter0 0xb1 "
    "default=0707070707070707070707070707070707070707070707070707070707070707\n"
    "nv_tlv adapter0 0xb2\nnv_tlv adapter0 0xb3\nnv_tlv adapter0 0xb4\nnv_tlv adapter0 0xb5\n"
    "nv_tlv adapter0 0xb6\nnv_tlv adapter0 0xb7 default=0909090909090909\nnv_tlv adapter0 0xb8\n"
    "nv_tlv adapter0 0xb9 default=00000032\nnv_tlv adapter0 0xba default=0000000a\n";

// Adds the edge-case database and helpers that turn a query into one comparable string and read
// back what a set has written.
class GenericCommanderQueryTest : public GenericCommanderTest
{
  protected:
    // Works like commander(), but with the edge-case TLVs and database. The rule is the same: an
    // earlier commander must be gone before the call.
    std::unique_ptr<GenericCommander> edgeCommander(const std::string &lines = "")
    {
        fresh(kEdgeTlvs + lines);
        mf = mopen("qd0_pciconf0");
        if (edgeDb.empty()) {
            edgeDb = databases.build("edge.db", {"schema.sql", "../../config_tool/data/edge_cases.sql"});
        }
        auto made = std::make_unique<GenericCommander>(mf, edgeDb);
        made->setNoClose(false);
        return made;
    }

    // The entries of one query by name, or the query's failure.
    static std::string queried(GenericCommander &gc, const std::vector<std::string> &names,
                               int kind = NV_READ_NEXT)
    {
        std::vector<ParamEntry> entries = entriesNamed(names);
        std::string result = outcome([&] { gc.queryParamsByName(entries, kind); });
        if (result != "ok") {
            return result;
        }
        std::string text;
        for (const ParamEntry &entry : entries) {
            text += (text.empty() ? "" : " ") + shown(entry);
        }
        return text;
    }

    std::string edgeDb;

    // Reads the next-boot copy directly from the simulated store, so a set is judged by what the
    // device holds and not by what the commander reports. If the TLV is absent the check fails and
    // the result is empty.
    std::vector<uint8_t> nextBootData(uint32_t type)
    {
        sim::NvTlv tlv;
        EXPECT_TRUE(setup->store("adapter0")->read(*setup->device("adapter0"), type, sim::NvKind::NEXT, tlv));
        return tlv.data;
    }
};

}  // namespace

TEST_F(GenericCommanderQueryTest, QueryByName)
{
    auto gc = commander(kHostTlvs);
    struct Case {
        std::vector<std::string> names;
        int kind;
        std::string result;
    };
    // Results keep the order of the request. PORT_LIST[40] is element 40 - 32 = 8 of the second
    // chunk, as each chunk holds 32 elements. A whole array gives value 0 and a label with its
    // index range instead of its elements.
    const Case cases[] = {
        {{"LINK_MODE", "NUM_OF_VFS"}, NV_READ_NEXT, "LINK_MODE=2:ETH NUM_OF_VFS=8"},
        {{"NUM_OF_VFS"}, NV_READ_CURRENT, "NUM_OF_VFS=4"},
        {{"NUM_OF_VFS"}, NV_READ_DEFAULT, "NUM_OF_VFS=8"},
        {{"SPLIT_PORT[0]", "SPLIT_PORT[3]"}, NV_READ_NEXT, "SPLIT_PORT[0]=1 SPLIT_PORT[3]=4"},
        // An array over chunk TLVs gets one label; an element comes from its chunk.
        {{"PORT_LIST", "PORT_LIST[40]", "PORT_LIST[0]"},
         NV_READ_NEXT,
         "PORT_LIST=0:Array[0..63] PORT_LIST[40]=2 PORT_LIST[0]=1"},
        {{"PORT_LIST_33_64"}, NV_READ_NEXT, "PORT_LIST_33_64=0:Array[0..31]"},
        // The rule of FEATURE_MODE names a capability the firmware cannot read.
        {{"FEATURE_MODE"}, NV_READ_NEXT, "The Device doesn't support FEATURE_MODE parameter"},
        {{"SPLIT_PORT[4]"},
         NV_READ_NEXT,
         "Index 4 of the parameter SPLIT_PORT is out of range. Maximal index is 3"},
        {{"LINK_MODE[1]"}, NV_READ_NEXT, "The parameter LINK_MODE is not an array"},
    };
    // One commander serves all the cases, so a query that throws must leave it usable for the
    // next.
    for (const Case &c : cases) {
        EXPECT_EQ(queried(*gc, c.names, c.kind), c.result) << c.names.front();
    }
}

TEST_F(GenericCommanderQueryTest, ArraysOverChunksAndRules)
{
    auto gc = edgeCommander();
    struct Case {
        std::vector<std::string> names;
        std::string result;
    };
    // Labels follow the parameter's own numbering: LANES counts from 0 to 95, SPLIT_PORT from 1 to
    // 96. SHORT[39] is element 39 - 32 = 7, the last of its chunk. For SHORT[40] the message gives
    // the index as asked and the maximum within the chunk.
    const Case cases[] = {
        {{"LANES", "LANES[40]"}, "LANES=0:Array[0..95] LANES[40]=7"},
        {{"SPLIT_PORT"}, "SPLIT_PORT=0:Array[1..96]"},
        {{"SHORT[39]"}, "SHORT[39]=9"},
        // The last chunk holds 8 elements: index 40 lies past it.
        {{"SHORT[40]"}, "Index 40 of the parameter SHORT is out of range. Maximal index is 7"},
        {{"RULED"}, "The TLV configuration nv_missing was not found"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(queried(*gc, c.names), c.result) << c.names.front();
    }
    // Listing every TLV, the one whose rule cannot be evaluated is reported and the rest listed.
    gc.reset();
    gc = edgeCommander();
    std::vector<ParamEntry> entries;
    std::vector<std::string> failed;
    // The ten entries are three chunks of 32 for the 96 lanes, three for the 96 split ports, two
    // for SHORT, then the limit and the value.
    gc->queryAll(entries, failed, NV_READ_NEXT);
    EXPECT_EQ(failed, std::vector<std::string>{"nv_ruled"});
    // The lane, split and short chunks, the limit and the value; nothing of the failed TLV.
    EXPECT_EQ(entries.size(), 10u);
}

TEST_F(GenericCommanderQueryTest, QueryAllSkipsCapabilitiesAndHiddenParameters)
{
    // The first added line makes the capability behind FEATURE_MODE readable. The second makes
    // reads of one TLV fail, which must put nv_split in the failed list without stopping the
    // others.
    auto gc = commander(std::string(kHostTlvs) + "nv_tlv adapter0 0x82 default=80000000\n" +
                        "nv_fault adapter0 nvda status=busy type=0x90 count=0\n");
    std::vector<ParamEntry> entries;
    std::vector<std::string> failed;
    gc->queryAll(entries, failed, NV_READ_NEXT);
    std::vector<std::string> names;
    for (const ParamEntry &entry : entries) {
        names.push_back(entry.name);
    }
    // The capability is readable now, so the feature shows; capability TLVs never do.
    EXPECT_EQ(names,
              (std::vector<std::string>{"SRIOV_EN", "NUM_OF_VFS", "LINK_MODE", "DISABLE_SLOT_POWER_LIMITER",
                                        "FEATURE_MODE", "PORT_TYPE_P1", "PORT_SPEED_P1", "PORT_TYPE_P2",
                                        "PORT_SPEED_P2", "PORT_LIST_1_32", "PORT_LIST_33_64"}));
    EXPECT_EQ(failed, std::vector<std::string>{"nv_split"});

    // A busy device fails every TLV: that is the failure, with its status text, not an empty list.
    gc.reset();
    // skip=1 lets the constructor's own NVQC probe pass. Every later support query then fails, so
    // the error comes from queryAll and not from construction.
    gc = commander(std::string(kHostTlvs) + "nv_fault adapter0 nvqc status=busy skip=1 count=0\n");
    entries.clear();
    failed.clear();
    EXPECT_EQ(outcome([&] { gc->queryAll(entries, failed, NV_READ_NEXT); }),
              std::string("Failed to query the support of nv_global_conf: ") +
                  merror_text(ME_REG_ACCESS_DEVICE_BUSY));
    EXPECT_TRUE(entries.empty());
}

TEST_F(GenericCommanderQueryTest, SetWritesEachTlvOnceWithEveryChange)
{
    // A second NVDA write would fail.
    auto gc = commander(std::string(kHostTlvs) + "nv_fault adapter0 nvda method=set status=busy skip=1\n");
    std::vector<ParamEntry> entries = entriesNamed({"LINK_MODE", "NUM_OF_VFS"});
    entries[0].requestedText = "IB";
    entries[1].requestedText = "16";
    gc->queryParamsByName(entries, NV_READ_NEXT);
    gc->setCfg(entries, false);
    // Byte 3 is the new VF count and byte 4 the link mode, where IB is 1. The other bytes keep
    // their seeded values, so the set changes the TLV as read instead of building a blank one. The
    // query in between must not overwrite the requests with device values.
    EXPECT_EQ(nextBootData(0x80), (std::vector<uint8_t>{0x80, 0, 0, 16, 1, 0, 0, 0x40}));
}

TEST_F(GenericCommanderQueryTest, SetChecksRulesUnlessForced)
{
    struct Case {
        const char *lines;
        const char *value;
        std::string checked;  // the outcome without force; with force the TLV is always written
    };
    const std::string busy = merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    // The speed's maximum of 50 comes from nv_port_cap and is itself allowed. The last two cases
    // make that TLV unreadable, once as unsupported and once as busy. Without force the set is
    // then refused, because the rule cannot be judged.
    const Case cases[] = {
        {"", "50", "ok"},
        {"", "51", "Parameter PORT_SPEED_P1' value is larger than maximum allowed 50"},
        {"nv_tlv adapter0 0x01010003 rd=0\n", "10",
         "The Rule TLV configuration nv_port_cap is not supported by FW"},
        {"nv_fault adapter0 nvda status=busy type=0x01010003 count=0\n", "10",
         "Failed to get nv_port_cap settings " + busy},
    };
    for (const Case &c : cases) {
        // Each run gets a new commander and set-up, so a value written by one run is not there for
        // the next.
        for (bool force : {false, true}) {
            auto gc = commander(std::string(kHostTlvs) + c.lines);
            std::vector<ParamEntry> entries = entriesNamed({"PORT_SPEED_P1"});
            entries[0].requestedText = c.value;
            gc->queryParamsByName(entries, NV_READ_NEXT);
            std::string expected = force ? "ok" : c.checked;
            EXPECT_EQ(outcome([&] { gc->setCfg(entries, force); }), expected) << c.lines << c.value;
            // Byte 2 of the TLV is the speed, seeded as 10, and a refused set must leave it so.
            // at() throws if the read gave no data, where plain indexing would read out of bounds.
            uint8_t speed = nextBootData(0x01010002).at(2);
            EXPECT_EQ(speed, expected == "ok" ? atoi(c.value) : 10) << c.lines << c.value;
        }
    }
}

// A limit that is set together with the value it limits is checked with its new value, and both are
// written: reading the limit's TLV again for the check would put back the device's limit.
TEST_F(GenericCommanderQueryTest, SetChecksAgainstALimitSetAlongside)
{
    auto gc = edgeCommander();
    std::vector<ParamEntry> entries = entriesNamed({"LIMIT", "VALUE"});
    // The device's limit is 50, so 80 passes only when it is checked against the 100 requested in
    // the same set.
    entries[0].requestedText = "100";
    entries[1].requestedText = "80";
    gc->queryParamsByName(entries, NV_READ_NEXT);
    gc->setCfg(entries, false);
    EXPECT_EQ(nextBootData(0xb9), (std::vector<uint8_t>{0, 0, 0, 100}));
    EXPECT_EQ(nextBootData(0xba), (std::vector<uint8_t>{0, 0, 0, 80}));

    // VALUE is now set alone, so its limit comes from the device. The 100 in the message shows
    // that the limit written above is the one in force.
    std::vector<ParamEntry> alone = entriesNamed({"VALUE"});
    alone[0].requestedText = "101";
    gc->queryParamsByName(alone, NV_READ_NEXT);
    EXPECT_EQ(outcome([&] { gc->setCfg(alone, false); }),
              "Parameter VALUE' value is larger than maximum allowed 100");
}

// With no TLV readable, default and current values are listed as failed TLVs beside the others;
// only the next-boot kind gives the failure itself, which tells a failing device from one without
// configurations.
TEST_F(GenericCommanderTest, QueryAllFailuresByKind)
{
    // The fault covers NVDA reads alone. Construction and the support queries use NVQC and still
    // pass, so the failures arise where the TLV data is read.
    auto gc = commander(std::string(kHostTlvs) + "nv_fault adapter0 nvda status=busy method=get count=0\n");
    for (int kind : {NV_READ_DEFAULT, NV_READ_CURRENT}) {
        std::vector<ParamEntry> entries;
        std::vector<std::string> failed;
        EXPECT_EQ(outcome([&] { gc->queryAll(entries, failed, kind); }), "ok") << kind;
        EXPECT_TRUE(entries.empty()) << kind;
        EXPECT_FALSE(failed.empty()) << kind;
    }
    std::vector<ParamEntry> entries;
    std::vector<std::string> failed;
    EXPECT_NE(outcome([&] { gc->queryAll(entries, failed, NV_READ_NEXT); }), "ok");
}

// The VF count depends on SR-IOV. A set that names the count shows and writes it when the dependency
// holds on the device's values or on the values after the set (SR-IOV turned on or off in the same
// command), and refuses it when it holds on neither; the count's own rule is still judged.
TEST_F(GenericCommanderTest, SetJudgesDependenciesOnTheDeviceOrAfterIt)
{
    // TLV 0x80 with SR-IOV on and off: the top bit of byte 0 is SRIOV_EN and byte 3 is the VF
    // count. The remaining bytes are alike in both.
    const std::vector<uint8_t> on = {0x80, 0, 0, 8, 0x02, 0, 0, 0x40};
    const std::vector<uint8_t> off = {0, 0, 0, 0, 0x02, 0, 0, 0x40};
    const std::string unsupported = "The Device doesn't support NUM_OF_VFS parameter";
    struct Case {
        // Points at one of the two byte lists above, which lets the failure text below tell them
        // apart by address.
        const std::vector<uint8_t> *before;
        std::vector<std::pair<const char *, const char *>> set;
        std::string shown;    // the preview's outcome
        std::string written;  // setCfg's outcome
        std::vector<uint8_t> after;
    };
    // In the third case the preview passes because SR-IOV is still on in the device. setCfg then
    // refuses, since 4 VFs break the count's own rule once SR-IOV is 0, and the TLV stays as it
    // was. In the last two cases SR-IOV is off both before and after, so the count is already
    // refused in the preview.
    const Case cases[] = {
        {&off, {{"SRIOV_EN", "1"}, {"NUM_OF_VFS", "16"}}, "ok", "ok", {0x80, 0, 0, 16, 0x02, 0, 0, 0x40}},
        {&on, {{"SRIOV_EN", "0"}, {"NUM_OF_VFS", "0"}}, "ok", "ok", off},
        {&on,
         {{"SRIOV_EN", "0"}, {"NUM_OF_VFS", "4"}},
         "ok",
         "The Parameter NUM_OF_VFS has Illegal constraint.\nNote: The constraint of this parameter is "
         "affected by "
         "the following parameters:\nsriov_en, num_of_vfs",
         on},
        {&on, {{"NUM_OF_VFS", "4"}}, "ok", "ok", {0x80, 0, 0, 4, 0x02, 0, 0, 0x40}},
        {&off, {{"SRIOV_EN", "0"}, {"NUM_OF_VFS", "4"}}, unsupported, "", off},
        {&off, {{"NUM_OF_VFS", "4"}}, unsupported, "", off},
    };
    for (const Case &c : cases) {
        auto gc = commander(kHostTlvs);
        sim::NvTlv before;
        before.data = *c.before;
        ASSERT_TRUE(setup->store("adapter0")->store(*setup->device("adapter0"), 0x80, before));
        std::vector<ParamEntry> entries;
        for (const auto &setting : c.set) {
            entries.emplace_back();
            entries.back().name = setting.first;
            entries.back().requestedText = setting.second;
            // Gives the entry its requested value before the query. The preview needs it to judge
            // the dependency on the values after the set.
            gc->updateParamValue(entries.back(), setting.second);
        }
        std::string what = std::string(c.before == &on ? "on, set" : "off, set") + " " + c.set[0].first +
                           "=" + c.set[0].second;
        // The preview works on a copy, because a query fills its entries with device values.
        // setCfg below gets the entries as they were requested.
        std::vector<ParamEntry> shown = entries;
        EXPECT_EQ(outcome([&] { gc->queryParamsByName(shown, NV_READ_NEXT); }), c.shown) << what;
        // setCfg runs only where the preview passed, so an empty expected text in the table is not
        // compared. The read below still runs and shows that a refused preview changed nothing.
        if (c.shown == "ok") {
            EXPECT_EQ(outcome([&] { gc->setCfg(entries, false); }), c.written) << what;
        }
        sim::NvTlv stored;
        ASSERT_TRUE(
            setup->store("adapter0")->read(*setup->device("adapter0"), 0x80, sim::NvKind::NEXT, stored));
        EXPECT_EQ(stored.data, c.after) << what;
    }
}

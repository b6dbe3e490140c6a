// The undo of writes to a two-port adapter. set_raw of a TLV for all ports, all hosts or all
// functions, which the adapter keeps as the per-port or per-host TLVs of its index: a write that
// fails or is killed after it leaves every port and host function as it was, also where they held
// different values, and says what it put back; it reaches only the host functions the adapter has;
// and where the adapter cannot list the TLVs it stores, what the write would replace cannot be
// known, so nothing is written. A set of both ports' TLVs of one name: each port's undo is its own,
// and one that fails is never reported as done. A journal's playback names only what it changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/files.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

// An adapter that takes the ICMD semaphore by reading it, so that clearing the one a killed run
// left taken is quick. The global settings (8 VFs of at most 64); two ports with a link type (index
// 0x12, ETH by default), a second port setting (0x10) and port 1's boot settings (0x20); host 0 with
// functions 0 and 1, host 1 with function 0 alone (index 6).
const char kAdapterTlvs[] =
    "device adapter0 model=Halvor5 pci=0000:03:00 vsec=0\n"
    "node qd0_pciconf0 device=adapter0 fn=0\n"
    "nv_query_caps adapter0 default=1 current=1\n"
    "nv_tlv adapter0 0x80 default=8000000800000005\n"
    "nv_tlv adapter0 0x81 default=80000040\n"
    "nv_tlv adapter0 0x01010010 default=00000000\n"
    "nv_tlv adapter0 0x01020010 default=00000000\n"
    "nv_tlv adapter0 0x01010012 default=00000002\n"
    "nv_tlv adapter0 0x01020012 default=00000002\n"
    "nv_tlv adapter0 0x03000006 default=0000003f\n"
    "nv_tlv adapter0 0x03000406 default=0000003f\n"
    "nv_tlv adapter0 0x03040006 default=0000003f\n"
    "nv_tlv adapter0 0x01010020 default=0000000000000000\n";

// The global TLV, then the TLV for all ports or hosts, then a port's TLV whose write the fault hits:
// the third write of the adapter's kept state.
std::string threeTlvFile(const std::string &forAll)
{
    return "QRVN_RAW_TLV_FILE\n0x03000008 0x00000080 0x00000000 0x80000008 0x00000005 \n" + forAll +
           "\n0x03000004 0x01010010 0x00000000 0x00000001 \n";
}

const char kFailAtThird[] = "access_fault adapter0 at=3 kind=state\n";
const char kKillAtThird[] = "access_fault adapter0 at=3 kind=state then=signal=9\n";

struct Stored {
    uint32_t type;
    std::vector<uint8_t> data;
    uint8_t writer;
    bool operator==(const Stored &o) const { return type == o.type && data == o.data && writer == o.writer; }
};

std::ostream &operator<<(std::ostream &out, const Stored &s)
{
    char type[16];
    snprintf(type, sizeof(type), "0x%08x", s.type);
    out << type << " writer " << int(s.writer) << " data";
    for (uint8_t b : s.data) {
        out << " " << int(b);
    }
    return out;
}

// A TLV the NV area holds before a run: one data word, by the writer, read and override enabled.
struct Held {
    uint32_t type;
    uint32_t word;
    uint8_t writer = 9;
};

class SormatForAllTest : public testing::Test
{
  protected:
    // A fresh adapter whose NV area holds the TLVs given.
    void useAdapter(const std::vector<Held> &held)
    {
        setup.reset();
        setup = std::make_unique<SimSetup>(kAdapterTlvs, false);
        plain = sormat_test::readFile(setup->configPath);
        for (const Held &h : held) {
            sim::NvTlv tlv;
            tlv.data = {uint8_t(h.word >> 24), uint8_t(h.word >> 16), uint8_t(h.word >> 8), uint8_t(h.word)};
            tlv.writer_id = h.writer;
            tlv.rd_en = tlv.over_en = true;
            ASSERT_TRUE(setup->store("adapter0")->store(*setup->device("adapter0"), h.type, tlv));
        }
    }

    std::vector<Stored> stored()
    {
        std::vector<Stored> all;
        for (const sim::NvEntry &e : setup->store("adapter0")->stored(*setup->device("adapter0"))) {
            all.push_back({e.type, e.tlv.data, e.tlv.writer_id});
        }
        return all;
    }
    std::vector<uint32_t> storedTypes()
    {
        std::vector<uint32_t> types;
        for (const Stored &s : stored()) {
            types.push_back(s.type);
        }
        return types;
    }

    // set_raw of the file, with the lines added to the adapter's set-up for that run only.
    RunResult setRaw(const std::string &file, const std::string &lines = "")
    {
        const std::string raw = setup->dir.file("multi.raw");
        sormat_test::writeFile(raw, file);
        return runWith({"-y", "-f", raw, "set_raw"}, lines);
    }
    RunResult runWith(const std::vector<std::string> &args, const std::string &lines)
    {
        sormat_test::writeFile(setup->configPath, plain + lines);
        RunResult r = run(args);
        sormat_test::writeFile(setup->configPath, plain);
        return r;
    }

    RunResult run(const std::vector<std::string> &args)
    {
        std::vector<std::string> words = {"-d", "qd0_pciconf0", "-b", hostDb};
        words.insert(words.end(), args.begin(), args.end());
        return sormat_test::runSormat(*setup, words);
    }

    // A failed set_raw ends in the line that says what it put back (tail); a killed one leaves its
    // journal, which clear_semaphore plays back once it has freed the semaphore, saying so (played).
    void expectReported(const RunResult &r, bool killed, const std::string &tail, const std::string &played)
    {
        if (!killed) {
            const std::string line = "-E- Failed to run set_raw command: Failed to set raw TLV: " +
                                     std::string(merror_text(ME_REG_ACCESS_FW_INTERNAL_ERROR)) + ". " + tail +
                                     "\n";
            EXPECT_EQ(r.exitCode, 3) << r.out;
            ASSERT_GE(r.out.size(), line.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
            return;
        }
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
        expectPlayedBack(played);
    }
    // The playback, with the lines added to the adapter's set-up for that run.
    void expectPlayedBack(const std::string &tail, const std::string &lines = "")
    {
        RunResult cleared = runWith({"clear_semaphore"}, lines);
        EXPECT_EQ(cleared.exitCode, 0) << cleared.out;
        const std::string line =
            "-W- An earlier run was stopped while writing the configuration of qd0_pciconf0: " + tail + "\n";
        EXPECT_NE(cleared.out.find(line), std::string::npos) << cleared.out;
        EXPECT_FALSE(test_support::file_exists(journalPath())) << cleared.out;
    }
    void expectUndone(const RunResult &r, bool killed, const std::string &restored)
    {
        // The port TLV the kill came at was never written: the playback neither writes nor names it.
        expectReported(r, killed, "The TLVs written were restored: " + restored + ".",
                       "restored " + restored + ".");
    }
    std::string journalPath() const { return setup->dir.file("pci-0000_03_00.journal"); }

    // The tool package's database, which names the link type of each port.
    const std::string hostDb = std::string(QTK_BINARY_DIR) + "/config_tool/sormat_host.db";
    std::unique_ptr<SimSetup> setup;
    std::string plain;  // the set-up file without the run's lines
};

// The file, IB for all ports in the middle: failed or killed at its third write, every port
// holds what it held before, whether both held their default, both the same stored value, or
// different values; and the line names the TLVs put back or erased, only those. Without a fault
// the same file is stored whole, for each port.
TEST_F(SormatForAllTest, AFailedOrKilledSetRawPutsBackEveryPort)
{
    const std::string file = threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 ");
    const struct {
        const char *what;
        std::vector<Held> held;
        std::string restored;  // what the undo names before the global TLV
    } cases[] = {
        {"ports at their default", {}, "0x01010012, 0x01020012"},
        {"ports both ETH, stored", {{0x01010012, 2}, {0x01020012, 2}}, "0x01010012, 0x01020012"},
        {"port 2 IB by another writer, port 1 at its default", {{0x01020012, 1}}, "0x01010012, 0x01020012"},
        {"port 1 ETH, port 2 IB, stored", {{0x01010012, 2}, {0x01020012, 1}}, "0x01010012, 0x01020012"},
        // Port 2 holds just what the write gives it: nothing of it is put back.
        {"port 2 IB as set_raw writes it", {{0x01020012, 1, 12}}, "0x01010012"},
    };
    for (const auto &c : cases) {
        for (bool killed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (killed ? ", killed" : ", failed"));
            useAdapter(c.held);
            const std::vector<Stored> before = stored();
            RunResult r = setRaw(file, killed ? kKillAtThird : kFailAtThird);
            expectUndone(r, killed, c.restored + ", 0x00000080");
            EXPECT_EQ(stored(), before);
        }
        SCOPED_TRACE(std::string(c.what) + ", no fault");
        useAdapter(c.held);
        RunResult r = setRaw(file);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::vector<uint8_t> ib = {0, 0, 0, 1};
        for (uint32_t port : {0x01010012u, 0x01020012u}) {
            sim::NvTlv tlv;
            ASSERT_TRUE(
                setup->store("adapter0")->read(*setup->device("adapter0"), port, sim::NvKind::NEXT, tlv));
            EXPECT_EQ(tlv.data, ib) << std::hex << port;
            EXPECT_EQ(tlv.writer_id, 12);
        }
        RunResult query = run({"q", "LINK_TYPE_P1", "LINK_TYPE_P2"});
        EXPECT_NE(query.out.find("LINK_TYPE_P1                        IB(1)"), std::string::npos)
            << query.out;
        EXPECT_NE(query.out.find("LINK_TYPE_P2                        IB(1)"), std::string::npos)
            << query.out;
    }
}

// TLVs for all hosts of a function (131), all functions of a host (67) and both (195), on hosts of
// unequal functions: stored only for the host functions the adapter has, never host 1's function
// 1; failed or killed after them, every host function holds what it held, one of them stored with
// another value before.
TEST_F(SormatForAllTest, HostTlvsReachOnlyTheHostFunctionsTheAdapterHasAndAreUndone)
{
    const struct {
        const char *word;
        std::vector<uint32_t> reached;  // the per-host TLVs it is stored as
        uint32_t heldBefore;            // one of them, stored before with another value
        std::string restored;
    } cases[] = {
        {"0x83000006", {0x03000006, 0x03040006}, 0x03040006, "0x03000006, 0x03040006"},
        {"0x43000006", {0x03000006, 0x03000406}, 0x03000406, "0x03000006, 0x03000406"},
        {"0xc3000006",
         {0x03000006, 0x03000406, 0x03040006},
         0x03000406,
         "0x03000006, 0x03040006, 0x03000406"},
    };
    for (const auto &c : cases) {
        const std::string file =
            threeTlvFile(std::string("0x03000004 ") + c.word + " 0x00000000 0x00000007 ");
        SCOPED_TRACE(c.word);
        useAdapter({});
        RunResult r = setRaw(file);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<uint32_t> types = {0x80};
        types.insert(types.end(), c.reached.begin(), c.reached.end());
        types.push_back(0x01010010);
        EXPECT_EQ(storedTypes(), types);
        RunResult backup = run({"-f", setup->dir.file("backup.raw"), "backup"});
        EXPECT_EQ(backup.exitCode, 0) << backup.out;
        EXPECT_EQ(sormat_test::readFile(setup->dir.file("backup.raw")).find("0x03040406"), std::string::npos);

        for (bool killed : {false, true}) {
            SCOPED_TRACE(killed ? "killed" : "failed");
            useAdapter({{c.heldBefore, 0x11}, {0x01020012, 1}});
            const std::vector<Stored> before = stored();
            expectUndone(setRaw(file, killed ? kKillAtThird : kFailAtThird), killed,
                         c.restored + ", 0x00000080");
            EXPECT_EQ(stored(), before);
        }
    }
}

// A write for all ports whose answer says it failed is undone when the adapter took it after all,
// and then only: the line names the ports put back or erased, or none of them. Where no port held
// the TLV before, only the ports the write added tell that it landed, and both are erased.
TEST_F(SormatForAllTest, AFailedWriteForAllPortsIsUndoneWhereItLanded)
{
    const std::string busy = merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    const struct {
        const char *what;
        std::vector<Held> held;
    } cases[] = {
        {"port 2 held ETH", {{0x01020012, 2}}},
        {"no port held it", {}},
    };
    for (const auto &c : cases) {
        for (bool landed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (landed ? ", landed" : ", not landed"));
            useAdapter(c.held);
            const std::vector<Stored> before = stored();
            RunResult r =
                setRaw(threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 "),
                       std::string("nv_fault adapter0 nvda status=busy method=set type=0x81000012") +
                           (landed ? " landed=1\n" : "\n"));
            const std::string line =
                "-E- Failed to run set_raw command: Failed to set raw TLV: " + busy +
                ". The TLVs written were restored: " + (landed ? "0x01010012, 0x01020012, " : "") +
                "0x00000080.\n";
            EXPECT_EQ(r.exitCode, 3) << r.out;
            ASSERT_GE(r.out.size(), line.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
            EXPECT_EQ(stored(), before);
        }
    }
}

// The undo's line names each TLV it wrote back or erased once, a port's TLV before or after the TLV
// for all ports of its index alike, and says "No TLV was left changed." where it had nothing to put
// back: a run killed before its first write, or one whose write for all ports gave every port what
// it held. Every port holds what it held before.
TEST_F(SormatForAllTest, TheUndoNamesEachTlvItPutBackOnce)
{
    const std::string forAll = "0x03000004 0x81000012 0x00000000 0x00000001 ";
    const std::string port2 = "0x03000004 0x01020012 0x00000000 0x00000002 ";
    const std::string port1Setting = "0x03000004 0x01010010 0x00000000 0x00000001 ";
    auto file = [](const std::vector<std::string> &lines) {
        std::string text = "QRVN_RAW_TLV_FILE\n";
        for (const std::string &line : lines) {
            text += line + "\n";
        }
        return text;
    };
    const std::vector<Held> written = {{0x01010012, 1, 12}, {0x01020012, 1, 12}};
    const std::vector<Held> port2Eth = {{0x01020012, 2}};
    const std::string nothing = "No TLV was left changed.";
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::vector<Held> held;
        const char *fault;
        bool killed;
        std::string tail;  // what the line says it put back
    } cases[] = {
        {"killed before its first write", {forAll}, {}, "at=1", true, nothing},
        {"killed after a write",
         {forAll, port1Setting},
         {},
         "at=2",
         true,
         "restored 0x01010012, 0x01020012."},
        {"the ports held what it wrote", {forAll, port1Setting}, written, "at=2", false, nothing},
        {"port 1 held what it wrote",
         {forAll, port1Setting},
         {written[0]},
         "at=2",
         false,
         "The TLVs written were restored: 0x01020012."},
        {"port 2 before it",
         {port2, forAll, port1Setting},
         {},
         "at=3",
         false,
         "The TLVs written were restored: 0x01010012, 0x01020012."},
        {"port 2 before it, held ETH",
         {port2, forAll, port1Setting},
         port2Eth,
         "at=3",
         false,
         "The TLVs written were restored: 0x01010012, 0x01020012."},
        {"port 2 after it",
         {forAll, port2, port1Setting},
         {},
         "at=3",
         false,
         "The TLVs written were restored: 0x01020012, 0x01010012."},
        {"port 2 after it, held ETH",
         {forAll, port2, port1Setting},
         port2Eth,
         "at=3",
         false,
         "The TLVs written were restored: 0x01020012, 0x01010012."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useAdapter(c.held);
        const std::vector<Stored> before = stored();
        RunResult r = setRaw(file(c.lines), std::string("access_fault adapter0 ") + c.fault + " kind=state" +
                                                (c.killed ? " then=signal=9\n" : "\n"));
        expectReported(r, c.killed, c.tail, c.tail);
        EXPECT_EQ(stored(), before);
    }
}

// A journal of the second version kept a TLV for all ports as what its own word read, which tells
// nothing of the ports it stands for: played back, it is neither written nor erased, the line names
// it as not restored, and what else the run changed goes back. Port 1, IB before the killed run,
// stays IB. The same run's journal of this version undoes every port exactly.
TEST_F(SormatForAllTest, AJournalOfAnEarlierVersionLeavesATlvForAllPortsAsItIs)
{
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "version 2" : "version 3");
        useAdapter({{0x01010012, 1}});
        const std::vector<Stored> before = stored();
        RunResult killed = setRaw(threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 "), kKillAtThird);
        EXPECT_NE(killed.exitCode, 0) << killed.out;
        const std::string text = sormat_test::readFile(journalPath());
        const std::string head = "sormat journal 3\n";
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        if (earlier) {
            // The earlier build's journal of the same run, for the device this one names.
            const std::string device =
                text.substr(head.size(), text.find('\n', head.size()) + 1 - head.size());
            sormat_test::writeFile(journalPath(), "sormat journal 2\n" + device +
                                                      "00000080 0 0 0 0 0 0 8000000802000040 0x00000080\n"
                                                      "81000012 0 0 0 0 0 0 - 0x81000012\n"
                                                      "01010010 0 0 0 0 0 0 00000000 0x01010010\n");
            expectPlayedBack(
                "restored 0x00000080; not restored: 0x81000012, as a journal of an earlier "
                "version does not hold what the ports or hosts of a TLV for all of them held before; check "
                "their configuration.");
            // Both ports as the killed run wrote them.
            EXPECT_EQ(stored(),
                      (std::vector<Stored>{{0x01010012, {0, 0, 0, 1}, 12}, {0x01020012, {0, 0, 0, 1}, 12}}));
        } else {
            expectPlayedBack("restored 0x01020012, 0x01010012, 0x00000080.");
            EXPECT_EQ(stored(), before);
        }
        RunResult query = run({"q", "LINK_TYPE_P1"});
        EXPECT_NE(query.out.find("LINK_TYPE_P1                        IB(1)"), std::string::npos)
            << query.out;
    }
}

// A stored TLV of the index that cannot be read while the journal is made would leave its undo
// unknown: the write is refused before anything is written, and no journal is left. Readable, the
// same file is written.
TEST_F(SormatForAllTest, AStoredTlvThatCannotBeReadRefusesTheWrite)
{
    const std::string busy = merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    for (bool readable : {false, true}) {
        SCOPED_TRACE(readable ? "readable" : "unreadable");
        useAdapter({{0x01020012, 2}});
        const std::vector<Stored> before = stored();
        RunResult r =
            setRaw(threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 "),
                   readable ? "" : "nv_fault adapter0 nvda status=busy method=get type=0x01020012\n");
        EXPECT_FALSE(test_support::file_exists(journalPath()));
        if (readable) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(storedTypes(), (std::vector<uint32_t>{0x01020012, 0x80, 0x01010012, 0x01010010}));
            continue;
        }
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_NE(r.out.find("-E- Failed to run set_raw command: Failed to get 0x01020012 settings " + busy),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
        EXPECT_EQ(stored(), before);
    }
}

// Where the adapter does not list the TLVs it stores, a TLV for all ports or hosts is refused before
// anything is written; a file without one is written as before.
TEST_F(SormatForAllTest, WithoutTheListOfStoredTlvsATlvForAllPortsIsRefused)
{
    const std::string noWalk = "nv_fault adapter0 mnvgn status=4 count=0\n";
    useAdapter({{0x01020012, 1}});
    const std::vector<Stored> before = stored();
    RunResult r = setRaw(threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 "), noWalk);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("-E- Failed to run set_raw command: 0x81000012 is a TLV for all ports or hosts, and "
                         "the device does not list the TLVs it stores"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(stored(), before);

    r = setRaw(threeTlvFile("0x03000004 0x01020012 0x00000000 0x00000002 "), noWalk);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(storedTypes(), (std::vector<uint32_t>{0x01020012, 0x80, 0x01010010}));
}

// The undo of a set of both ports' link types (both named nv_port_link_conf) whose last write fails,
// last written first: where one port's write back fails too, whether its undo comes first or last,
// that port is left changed and said so, the other port is put back, and the journal is kept, whose
// playback then puts back that port alone. Where both go back, the line names the name twice and no
// journal is left.
TEST_F(SormatForAllTest, EachPortsUndoIsItsOwn)
{
    const uint32_t port1 = 0x01010012, port2 = 0x01020012;
    const std::string failure = "-E- Failed to set nv_wol_conf settings " +
                                std::string(merror_text(ME_REG_ACCESS_REGISTER_NOT_SUPPORTED)) + ". ";
    const struct {
        std::vector<std::string> links;  // as the set names them, so written and undone
        uint32_t failing;                // the port whose write back fails; 0: none
    } cases[] = {
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, port1},  // undone first
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, port2},  // undone last
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, port2},  // undone first
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, port1},  // undone last
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, 0},      // both put back
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, 0},      // both put back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.links[0] << " first, failing 0x" << std::hex << c.failing);
        useAdapter({{port1, 2}, {port2, 2}});
        const std::vector<Stored> before = stored();
        char undoFails[128];
        snprintf(undoFails, sizeof(undoFails),
                 "nv_fault adapter0 nvda status=4 method=set type=0x%08x skip=1 count=0\n", c.failing);
        RunResult r = runWith({"-y", "set", c.links[0], c.links[1], "WOL_MAGIC_EN_P1=1"},
                              std::string("nv_fault adapter0 nvda status=4 method=set type=0x01010010\n") +
                                  (c.failing != 0 ? undoFails : ""));
        EXPECT_EQ(r.exitCode, 3) << r.out;
        const std::string tail =
            c.failing == 0 ? "The TLVs written were restored: nv_port_link_conf, nv_port_link_conf."
                           : "Restoring failed, these TLVs are left changed: nv_port_link_conf. Restored: "
                             "nv_port_link_conf.";
        EXPECT_NE(r.out.find(failure + tail), std::string::npos) << r.out;
        EXPECT_EQ(test_support::file_exists(journalPath()), c.failing != 0) << r.out;
        if (c.failing == 0) {
            EXPECT_EQ(stored(), before);
            continue;
        }
        // The failing port as the set wrote it, IB; the other as before.
        std::vector<Stored> left = before;
        for (Stored &port : left) {
            if (port.type == c.failing) {
                port = {c.failing, {0, 0, 0, 1}, 9};
            }
        }
        EXPECT_EQ(stored(), left);
        expectPlayedBack("restored nv_port_link_conf.");
        EXPECT_EQ(stored(), before);
    }
}

// A set of NUM_OF_VFS, both ports' link types and port 1's boot VLAN killed after three writes: its
// playback puts back the global TLV and each port, and not the boot settings, which the killed run
// never reached. Where one port's write back fails, whether first or last, the run fails, the journal
// is kept, and the next playback puts back that port alone.
TEST_F(SormatForAllTest, APlaybackKeepsTheJournalWhileAPortIsLeftChanged)
{
    const uint32_t port1 = 0x01010012, port2 = 0x01020012;
    const std::string stopped = "An earlier run was stopped while writing the configuration of qd0_pciconf0";
    const struct {
        std::vector<std::string> links;
        uint32_t failing;  // the port whose write back fails; 0: none
    } cases[] = {
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, port2},  // put back first
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, port1},  // put back last
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, port1},  // put back first
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, port2},  // put back last
        {{"LINK_TYPE_P1=IB", "LINK_TYPE_P2=IB"}, 0},      // both put back
        {{"LINK_TYPE_P2=IB", "LINK_TYPE_P1=IB"}, 0},      // both put back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.links[0] << " first, failing 0x" << std::hex << c.failing);
        useAdapter({});
        RunResult killed = runWith({"-y", "set", "NUM_OF_VFS=3", c.links[0], c.links[1], "BOOT_VLAN_P1=7"},
                                   "access_fault adapter0 at=4 kind=state then=signal=9\n");
        EXPECT_NE(killed.exitCode, 0) << killed.out;
        const bool port1First = c.links[0] == "LINK_TYPE_P1=IB";
        ASSERT_EQ(storedTypes(),
                  (std::vector<uint32_t>{0x80, port1First ? port1 : port2, port1First ? port2 : port1}));
        char undoFails[96];
        snprintf(undoFails, sizeof(undoFails), "nv_fault adapter0 nvdi status=busy type=0x%08x\n", c.failing);
        RunResult cleared = runWith({"clear_semaphore"}, c.failing != 0 ? undoFails : "");
        if (c.failing == 0) {
            EXPECT_EQ(cleared.exitCode, 0) << cleared.out;
            EXPECT_NE(
                cleared.out.find("-W- " + stopped +
                                 ": restored nv_port_link_conf, nv_port_link_conf, nv_global_pci_conf.\n"),
                std::string::npos)
                << cleared.out;
            EXPECT_FALSE(test_support::file_exists(journalPath()));
            EXPECT_EQ(stored(), std::vector<Stored>());
            continue;
        }
        EXPECT_EQ(cleared.exitCode, 3) << cleared.out;
        EXPECT_NE(
            cleared.out.find("-E- " + stopped + ", and writing back nv_port_link_conf failed; the journal " +
                             journalPath() + " is kept for the next run.\n"),
            std::string::npos)
            << cleared.out;
        EXPECT_TRUE(test_support::file_exists(journalPath()));
        EXPECT_EQ(storedTypes(), std::vector<uint32_t>{c.failing});
        expectPlayedBack("restored nv_port_link_conf.");
        EXPECT_EQ(stored(), std::vector<Stored>());
    }
}

// A set_raw of a global TLV, the TLV for all ports and a port's TLV, and a set of a global TLV and a
// port's, killed before their first write: the playback finds nothing to put back and says so. Killed
// after the first write, it puts back and names that TLV alone, also where the write changed only
// its header's flags. One that cannot be read to compare is written back, and so is one the device
// answers it does not hold where it held it before. The adapter holds what it held.
TEST_F(SormatForAllTest, APlaybackNamesOnlyTheTlvsTheKilledRunChanged)
{
    const std::string nothing = "No TLV was left changed.";
    const std::string threeTlvs = threeTlvFile("0x03000004 0x81000012 0x00000000 0x00000001 ");
    // Port 2's TLV as it is held, but with neither read nor override enabled.
    const std::string flagsOnly =
        "QRVN_RAW_TLV_FILE\n0x00000004 0x01020012 0x00000000 0x00000002 \n"
        "0x03000004 0x01010010 0x00000000 0x00000001 \n";
    const struct {
        const char *what;
        std::string raw;  // the set_raw's file; empty: the set
        int at;           // the write the run is killed at
        std::string tail;
        std::string playFaults = "";
    } cases[] = {
        {"set_raw before its first write", threeTlvs, 1, nothing},
        {"set_raw after its first write", threeTlvs, 2, "restored 0x00000080."},
        {"set_raw after a write of other flags", flagsOnly, 2, "restored 0x01020012."},
        {"set before its first write", "", 1, nothing},
        {"set after its first write", "", 2, "restored nv_global_pci_conf."},
        {"set before its first write, port 1 unreadable", "", 1, "restored nv_port_link_conf.",
         "nv_fault adapter0 nvda status=busy method=get type=0x01010012\n"},
        // The device answers that it holds no such TLV: one it did not hold before is as it was, one it
        // held has changed.
        {"set before its first write, the global TLV not held", "", 1, nothing,
         "nv_fault adapter0 nvda status=8 method=get type=0x80\n"},
        {"set_raw before its first write, port 2 no longer held", flagsOnly, 1, "restored 0x01020012.",
         "nv_fault adapter0 nvda status=8 method=get type=0x01020012\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useAdapter({{0x01020012, 2, 12}});
        const std::vector<Stored> before = stored();
        const std::string kill =
            "access_fault adapter0 at=" + std::to_string(c.at) + " kind=state then=signal=9\n";
        RunResult killed = c.raw.empty() ? runWith({"-y", "set", "NUM_OF_VFS=3", "LINK_TYPE_P1=IB"}, kill)
                                         : setRaw(c.raw, kill);
        EXPECT_NE(killed.exitCode, 0) << killed.out;
        ASSERT_TRUE(test_support::file_exists(journalPath())) << killed.out;
        expectPlayedBack(c.tail, c.playFaults);
        EXPECT_EQ(stored(), before);
    }
}

// A journal of the first version holding the word for all ports: the word is named once as not
// restored, however often the journal holds it, and whether other TLVs remain or not; those go back,
// and are named, only where they changed. A journal of this version that gives the word a plain mark
// is none of this version's: it cannot be read, and it stays.
TEST_F(SormatForAllTest, APlaybackOfAnEarlierJournalNamesTheWordOnce)
{
    const std::string v1 = "sormat journal 1\n", word = "81000012 0 0 0 0 0 0 - 0x81000012\n";
    const std::string port = "01020010 0 0 0 0 0 0 - 0x01020010\n";
    const std::string notRestored =
        "not restored: 0x81000012, as a journal of an earlier version does not hold what the ports or hosts "
        "of a TLV for all of them held before; check their configuration.";
    const std::string stopped =
        "An earlier run was stopped while writing the configuration of qd0_pciconf0: ";
    const struct {
        const char *what;
        std::string journal;
        std::vector<Held> held;
        std::string line;  // empty: the journal cannot be read
    } cases[] = {
        {"the word alone", v1 + word, {}, stopped + notRestored},
        {"the word twice", v1 + word + word, {}, stopped + notRestored},
        {"twice, with a TLV that did not change", v1 + word + port + word, {}, stopped + notRestored},
        {"with a TLV that changed",
         v1 + word + port,
         {{0x01020010, 1}},
         stopped + "restored 0x01020010; " + notRestored},
        {"version 3, a plain mark",
         "sormat journal 3\ndevice hardware id 0x20d, no base MAC\n" + word + port,
         {{0x01020010, 1}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useAdapter(c.held);
        const std::vector<Stored> before = stored();
        sormat_test::writeFile(journalPath(), c.journal);
        RunResult cleared = run({"clear_semaphore"});
        if (c.line.empty()) {
            EXPECT_EQ(cleared.exitCode, 3) << cleared.out;
            EXPECT_NE(cleared.out.find("-E- The journal " + journalPath() +
                                       " of an earlier run cannot be read; remove it once the device's "
                                       "configuration is checked\n"),
                      std::string::npos)
                << cleared.out;
            EXPECT_EQ(cleared.out.find("version"), std::string::npos) << cleared.out;
            EXPECT_EQ(sormat_test::readFile(journalPath()), c.journal);
            EXPECT_EQ(stored(), before);
            continue;
        }
        EXPECT_EQ(cleared.exitCode, 0) << cleared.out;
        EXPECT_NE(cleared.out.find("-W- " + c.line + "\n"), std::string::npos) << cleared.out;
        EXPECT_FALSE(test_support::file_exists(journalPath()));
        EXPECT_EQ(stored(), std::vector<Stored>());
    }
}

// A port's TLV written before the TLV for all ports of its index is undone twice, by the word's step
// and then by its own: the last step tells what it holds. With the word's write back of port 2
// failing and its own succeeding, port 2 is restored; with its own failing, it is taken as left
// changed and the journal is kept, whose playback finds port 2 as it was and removes it.
TEST_F(SormatForAllTest, TheLastUndoStepThatReachesATlvTellsItsOutcome)
{
    const std::string file =
        "QRVN_RAW_TLV_FILE\n0x03000004 0x01020012 0x00000000 0x00000002 \n"
        "0x03000004 0x81000012 0x00000000 0x00000001 \n"
        "0x03000004 0x01010010 0x00000000 0x00000001 \n";
    const struct {
        int skip;  // the writes of port 2 that pass: its own, then the undo's
        std::string tail;
    } cases[] = {
        {1, "The TLVs written were restored: 0x01010012, 0x01020012."},
        {2, "Restoring failed, these TLVs are left changed: 0x01020012. Restored: 0x01010012."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.skip);
        useAdapter({{0x01020012, 2}});
        const std::vector<Stored> before = stored();
        RunResult r = setRaw(file, std::string(kFailAtThird) +
                                       "nv_fault adapter0 nvda status=4 method=set type=0x01020012 skip=" +
                                       std::to_string(c.skip) + "\n");
        expectReported(r, false, c.tail, "");
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(test_support::file_exists(journalPath()), c.skip == 2);
        if (c.skip == 2) {
            expectPlayedBack("No TLV was left changed.");
        }
    }
}

}  // namespace

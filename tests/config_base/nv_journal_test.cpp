// The rollback journal's file as another user or a killed run may have left it: it is read back
// only as the running user's own regular file, and written into a new file, never through an entry
// already at its temporary name, nor through one that appears there once the old one is removed.
#include "config_base/nv_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace
{

const uid_t kOther = 65534;
const char kDevice[] = "hardware id 0x20d, no base MAC";

JournalTlv tlvOf(const std::string &name, uint32_t type, std::vector<uint8_t> data, bool present = true)
{
    JournalTlv tlv;
    tlv.name = name;
    tlv.present = present;
    tlv.image.type = type;
    tlv.image.data = std::move(data);
    return tlv;
}

class NvJournalTest : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(folder->hold(false), ""); }
    void TearDown() override { lockFolderHooks.beforeCreate = nullptr; }

    test_support::TempDir dir;
    const std::shared_ptr<LockFolder> folder = std::make_shared<LockFolder>(dir.path());
    const std::string path = dir.file("pci-0000_03_00.journal");
    const std::string temp = path + ".tmp";
    const std::vector<JournalTlv> one = {tlvOf("nv_global_conf", 0x80, {0x80, 0, 0, 0x08})};
    const std::string oneText =
        "sormat journal 3\ndevice hardware id 0x20d, no base MAC\n00000080 1 0 0 0 0 0 80000008 "
        "nv_global_conf\n";
};

// A journal is read back whole whatever a killed run left at its temporary name: a longer file,
// whose tail would otherwise follow the new text, or links, whose targets stay as they were.
TEST_F(NvJournalTest, TheJournalIsWrittenIntoANewFile)
{
    const NvJournal journal(folder, "pci-0000_03_00.journal", kDevice);
    const std::string victim = dir.file("victim");
    const std::string longer = "sormat journal 2\ndevice " + std::string(kDevice) +
                               "\n00000080 1 0 0 0 0 0 8000007f02000040 nv_global_conf\n"
                               "01010002 1 0 0 0 0 0 00000a02 nv_port_conf\n"
                               "00000081 0 0 0 0 0 0 - nv_slot_power\n";
    const struct {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"nothing", [] {}},
        {"a longer journal of a killed run", [&] { test_support::write_file(temp, longer); }},
        {"a hard link", [&] { ASSERT_EQ(link(victim.c_str(), temp.c_str()), 0); }},
        {"a symbolic link", [&] { ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0); }},
        {"a symbolic link to nothing",
         [&] { ASSERT_EQ(symlink(dir.file("none").c_str(), temp.c_str()), 0); }},
        {"another user's file",
         [&] {
             test_support::write_file(temp, longer);
             ASSERT_EQ(chown(temp.c_str(), kOther, kOther), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(victim, longer);
        c.plant();
        journal.save(one);
        EXPECT_EQ(test_support::read_file(path), oneText);
        EXPECT_FALSE(test_support::file_exists(temp));
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(test_support::read_file(victim), longer);
        EXPECT_FALSE(test_support::file_exists(dir.file("none")));
        std::vector<JournalTlv> tlvs;
        std::string recorded, kept;
        ASSERT_TRUE(journal.load(tlvs, recorded, kept));
        EXPECT_EQ(kept, "");
        EXPECT_EQ(recorded, kDevice);
        ASSERT_EQ(tlvs.size(), 1u);
        EXPECT_EQ(tlvs[0].image.data, one[0].image.data);
        journal.discard();
        EXPECT_FALSE(test_support::file_exists(path));
    }
}

// Either version of journal is played back only from the running user's own regular file; what
// else is at its name (a link, a FIFO, a socket, a folder, another user's file) stays, looked at and
// never opened, with the reason.
TEST_F(NvJournalTest, AJournalIsReadOnlyFromTheRunningUsersRegularFile)
{
    const NvJournal journal(folder, "pci-0000_03_00.journal", kDevice);
    const std::string own = dir.file("own.journal");
    const std::string kept = "The journal " + path + " is kept: ";
    const std::string body = "00000080 1 0 0 0 0 0 8000007f02000040 nv_global_conf\n";
    const std::string heads[] = {"sormat journal 1\n",
                                 "sormat journal 2\ndevice " + std::string(kDevice) + "\n"};
    for (const std::string &head : heads) {
        const struct {
            const char *what;
            std::function<void()> plant;
            std::string reason;  // empty when read
        } cases[] = {
            {"the user's own", [&] { test_support::write_file(path, head + body); }, ""},
            {"a link to the user's own", [&] { ASSERT_EQ(symlink(own.c_str(), path.c_str()), 0); },
             "it is a symbolic link"},
            {"another user's",
             [&] {
                 test_support::write_file(path, head + body);
                 ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
             },
             "it is owned by user 65534, not by the running user 0"},
            {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
            {"a socket", [&] { ASSERT_TRUE(test_support::make_socket(path)); }, "it is not a regular file"},
            {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "it is not a regular file"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(head + c.what);
            test_support::write_file(own, head + body);
            c.plant();
            std::vector<JournalTlv> tlvs;
            std::string recorded, why;
            ASSERT_TRUE(journal.load(tlvs, recorded, why));
            EXPECT_EQ(why, c.reason.empty() ? "" : kept + c.reason);
            EXPECT_EQ(tlvs.size(), c.reason.empty() ? 1u : 0u);
            EXPECT_EQ(recorded, c.reason.empty() && head.size() > 20 ? kDevice : "");
            struct stat st;
            EXPECT_EQ(lstat(path.c_str(), &st), 0) << "the journal is kept";
            EXPECT_EQ(test_support::read_file(own), head + body);
            unlink(path.c_str());
            rmdir(path.c_str());
        }
    }
    std::vector<JournalTlv> tlvs;
    std::string recorded, why;
    EXPECT_FALSE(journal.load(tlvs, recorded, why));
    EXPECT_EQ(why, "");
}

// What no run leaves at the temporary name (a FIFO, a socket, a folder) is neither removed nor
// opened: the journal is not written, and the refusal says what is there.
TEST_F(NvJournalTest, AJournalIsNotWrittenPastAnEntryNoRunMakesAtItsTemporaryName)
{
    const NvJournal journal(folder, "pci-0000_03_00.journal", kDevice);
    const struct {
        std::string shape;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0); }},
        {"a socket", [&] { ASSERT_TRUE(test_support::make_socket(temp)); }},
        {"a folder",
         [&] {
             ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
             test_support::write_file(temp + "/inside", "kept");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        c.plant();
        struct stat before, after;
        ASSERT_EQ(lstat(temp.c_str(), &before), 0);
        try {
            journal.save(one);
            ADD_FAILURE() << "the journal was written";
        } catch (const QvrcfgException &e) {
            EXPECT_EQ(std::string(e.what()),
                      "The journal's temporary file " + temp + " is kept: it is " + c.shape);
        }
        EXPECT_FALSE(test_support::file_exists(path));
        ASSERT_EQ(lstat(temp.c_str(), &after), 0) << "the entry was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISDIR(after.st_mode)) {
            EXPECT_EQ(test_support::read_file(temp + "/inside"), "kept");
        }
        unlink((temp + "/inside").c_str());
        unlink(temp.c_str());
        rmdir(temp.c_str());
    }
}

// An entry that appears at the temporary name after the old one is removed, and before the new
// one is made, fails the write rather than taking the journal's text: a hard link's target stays
// as it was, and the entry with it.
TEST_F(NvJournalTest, AJournalIsNeverWrittenThroughAnEntryThatAppearsAtItsTemporaryName)
{
    const NvJournal journal(folder, "pci-0000_03_00.journal", kDevice);
    static std::string victim;
    victim = dir.file("victim");
    test_support::write_file(victim, "keep");
    test_support::write_file(temp, "a killed run's journal");
    lockFolderHooks.beforeCreate = [](int held, const char *name) {
        ASSERT_EQ(linkat(AT_FDCWD, victim.c_str(), held, name, 0), 0);
    };
    try {
        journal.save(one);
        ADD_FAILURE() << "the journal was written";
    } catch (const QvrcfgException &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to write the journal " + path + ": " + strerror(EEXIST));
    }
    lockFolderHooks.beforeCreate = nullptr;
    EXPECT_EQ(test_support::read_file(victim), "keep");
    EXPECT_EQ(test_support::read_file(temp), "keep") << "the entry is kept";
    EXPECT_FALSE(test_support::file_exists(path));
    // With nothing appearing, the same save writes the journal.
    unlink(temp.c_str());
    journal.save(one);
    EXPECT_EQ(test_support::read_file(path), oneText);
    EXPECT_EQ(test_support::names_in(dir.path()),
              (std::set<std::string>{"pci-0000_03_00.journal", "victim"}));
}

// A TLV for all ports or hosts goes into the journal with the per-port or per-host TLVs of its
// index that were stored, each with its own header fields, and comes back as it went in. A TLV of
// another index, or one that follows no such TLV, makes the journal unreadable, as any line that
// is no journal's.
TEST_F(NvJournalTest, ATlvForAllPortsComesBackWithTheTlvsItReplaces)
{
    const NvJournal journal(folder, "pci-0000_03_00.journal", kDevice);
    JournalTlv forAll = tlvOf("0x81000012", 0x81000012, {}, false);
    forAll.forAll = true;
    NvTlvImage port2;
    port2.type = 0x01020012;
    port2.writerId = 12;
    port2.version = 1;
    port2.overEn = true;
    port2.data = {0, 0, 0, 1};
    forAll.stored = {port2};
    JournalTlv none = tlvOf("0xc3000006", 0xc3000006, {}, false);
    none.forAll = true;
    const std::vector<JournalTlv> saved = {one[0], forAll, none};
    journal.save(saved);
    const std::string text = test_support::read_file(path);
    EXPECT_EQ(text, oneText +
                        "81000012 2 0 0 0 0 0 - 0x81000012\n"
                        "+ 01020012 1 12 0 1 0 1 00000001 0x01020012\n"
                        "c3000006 2 0 0 0 0 0 - 0xc3000006\n");
    std::vector<JournalTlv> tlvs;
    std::string recorded, kept;
    ASSERT_TRUE(journal.load(tlvs, recorded, kept));
    ASSERT_EQ(tlvs.size(), 3u);
    EXPECT_FALSE(tlvs[0].forAll);
    ASSERT_TRUE(tlvs[1].forAll);
    EXPECT_EQ(tlvs[1].image.type, 0x81000012u);
    ASSERT_EQ(tlvs[1].stored.size(), 1u);
    const NvTlvImage &back = tlvs[1].stored[0];
    EXPECT_EQ(back.type, 0x01020012u);
    EXPECT_EQ(back.writerId, 12);
    EXPECT_EQ(back.version, 1);
    EXPECT_TRUE(back.overEn && !back.rdEn);
    EXPECT_EQ(back.data, port2.data);
    EXPECT_TRUE(tlvs[2].forAll && tlvs[2].stored.empty());

    const std::string head = "sormat journal 3\ndevice x\n";
    const struct {
        const char *what;
        std::string body;
        bool read;
    } cases[] = {
        {"a host TLV of host 1 for all hosts", "83000006 2 0 0 0 0 0 - a\n+ 03040006 1 0 0 0 0 0 00 b\n",
         true},
        {"a TLV of another index", "81000012 2 0 0 0 0 0 - a\n+ 01020010 1 0 0 0 0 0 00 b\n", false},
        {"another host's TLV for all functions", "43000006 2 0 0 0 0 0 - a\n+ 03040006 1 0 0 0 0 0 00 b\n",
         false},
        {"a stored TLV after a single port's", "01010012 1 0 0 0 0 0 00 a\n+ 01010012 1 0 0 0 0 0 00 b\n",
         false},
        {"a stored TLV first", "+ 01010012 1 0 0 0 0 0 00 b\n", false},
        {"one not stored", "81000012 2 0 0 0 0 0 - a\n+ 01010012 0 0 0 0 0 0 00 b\n", false},
        {"the mark on a single port's TLV", "01010012 2 0 0 0 0 0 - a\n", false},
        {"an unknown mark", "81000012 3 0 0 0 0 0 - a\n", false},
    };
    for (const auto &c : cases) {
        std::istringstream in(head + c.body);
        std::vector<JournalTlv> read;
        std::string device;
        EXPECT_EQ(readJournalText(in, read, device), c.read) << c.what;
    }
}

// A TLV for all ports or hosts that a journal holds without the TLVs of its index, as journals of
// the first and second version hold it (what the word itself read), comes back as one whose
// earlier state is unknown, and no stored TLV may follow it; it is left out of what is played back,
// by name. One that lists its TLVs, and a port's own TLV, are played back.
TEST(NvJournalText, ATlvForAllPortsWithoutItsTlvsIsNotPlayedBack)
{
    const std::string v1 = "sormat journal 1\n", v2 = "sormat journal 2\ndevice x\n",
                      v3 = "sormat journal 3\ndevice x\n";
    const struct {
        const char *what;
        std::string text;
        bool read;
        bool unknown;  // of the first TLV
    } cases[] = {
        {"all ports, version 2", v2 + "81000012 0 0 0 0 0 0 - 0x81000012\n", true, true},
        {"all hosts with data, version 1", v1 + "83000006 1 0 0 0 0 0 0000003f 0x83000006\n", true, true},
        // This version marks every TLV for all ports: one without the mark is no line of it.
        {"all ports without the mark, version 3", v3 + "81000012 1 0 0 0 0 0 00000001 0x81000012\n", false,
         false},
        {"all ports with its TLVs", v3 + "81000012 2 0 0 0 0 0 - a\n+ 01010012 1 0 0 0 0 0 00 b\n", true,
         false},
        {"a port's TLV, version 2", v2 + "01010012 0 0 0 0 0 0 00000002 0x01010012\n", true, false},
        {"a stored TLV after one without its TLVs",
         v2 + "81000012 0 0 0 0 0 0 - a\n+ 01010012 1 0 0 0 0 0 00 b\n", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text + "00000080 0 0 0 0 0 0 - nv_global_conf\n");
        std::vector<JournalTlv> tlvs;
        std::string device;
        ASSERT_EQ(readJournalText(in, tlvs, device), c.read);
        if (!c.read) {
            continue;
        }
        ASSERT_EQ(tlvs.size(), 2u);
        EXPECT_EQ(unknownBefore(tlvs[0]), c.unknown);
        EXPECT_FALSE(unknownBefore(tlvs[1]));
        std::vector<std::string> notRestored;
        const std::vector<JournalTlv> playable = playableTlvs(tlvs, notRestored);
        EXPECT_EQ(notRestored,
                  c.unknown ? std::vector<std::string>{tlvs[0].name} : std::vector<std::string>());
        ASSERT_EQ(playable.size(), c.unknown ? 1u : 2u);
        EXPECT_EQ(playable.back().name, "nv_global_conf");
    }
}

}  // namespace

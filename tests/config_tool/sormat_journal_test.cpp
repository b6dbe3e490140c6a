// sormat's lock and journal folder, and the journals in it, as another user may have left them: a
// journal is written onto the device, so it is played back only from a folder of the running
// user's that no other user can write, and only from the user's own regular file; a set writes its
// journal into a new file, never through what is planted at the temporary name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

const uid_t kOther = 65534;
const std::string kAdapter = "qd0_pciconf0";
// The adapter's global TLV with NUM_OF_VFS at 127, where its default is 8.
const std::string kPlantedTlv = "00000080 1 0 0 0 0 0 8000007f02000040 nv_global_conf\n";
const std::string kPlayedBack =
    "-W- An earlier run was stopped while writing the configuration of qd0_pciconf0: restored "
    "nv_global_conf.\n";

class SormatJournalTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        hostDb = sormat_test::hostDatabase(databases);
        setup = std::make_unique<SimSetup>(sormat_test::kSeededTlvs);
    }

    // The test build on the adapter, with its locks and journals in the folder given.
    RunResult run(const std::string &locks, const std::vector<std::string> &args)
    {
        std::vector<std::string> words = {"-d", kAdapter, "-b", hostDb};
        words.insert(words.end(), args.begin(), args.end());
        return sormat_test::runSormat(*setup, words, "", locks);
    }

    // A query that played the planted journal back before it read, and a set after it.
    void expectPlayedBack(const RunResult &query, const RunResult &set)
    {
        EXPECT_EQ(query.exitCode, 0) << query.out;
        EXPECT_EQ(query.out.find(kPlayedBack), 0u) << query.out;
        EXPECT_EQ(shownVfs(query.out), "127") << query.out;
        EXPECT_EQ(set.exitCode, 0) << set.out;
        EXPECT_EQ(storedVfs(), 4);
    }

    // NUM_OF_VFS as the adapter's NV area holds it; -1 while the global TLV is not stored.
    int storedVfs()
    {
        for (const sim::NvEntry &e : setup->store("adapter0")->stored(*setup->device("adapter0"))) {
            if (e.type == 0x80 && e.tlv.data.size() >= 4) {
                return int(e.tlv.data[3]);
            }
        }
        return -1;
    }

    // The value of the NUM_OF_VFS row of a query's output.
    static std::string shownVfs(const std::string &out)
    {
        size_t row = out.find("NUM_OF_VFS");
        std::istringstream words(row == std::string::npos ? "" : out.substr(row));
        std::string name, value;
        words >> name >> value;
        return value;
    }

    static int errorLines(const std::string &out)
    {
        int count = 0;
        for (size_t at = out.find("-E- "); at != std::string::npos; at = out.find("-E- ", at + 1)) {
            count++;
        }
        return count;
    }

    std::string namesIn(const std::string &folder)
    {
        std::string listing = setup->dir.file("listing");
        EXPECT_EQ(system(("ls -A '" + folder + "' > '" + listing + "' 2>&1").c_str()), 0);
        std::string names = sormat_test::readFile(listing);
        unlink(listing.c_str());
        return names;
    }

    TestDatabases databases;
    std::string hostDb;
    std::unique_ptr<SimSetup> setup;
};

// The journals: one of the first version, which names no device, and one of the second
// with the adapter's identity guessed.
const std::string kJournals[] = {
    "sormat journal 1\n" + kPlantedTlv,
    "sormat journal 2\ndevice hardware id 0x20d, no base MAC\n" + kPlantedTlv,
};

// A folder that is a link, another user's, or one that a user other than its owner can write is
// refused in one line, and a journal in it is neither played back nor touched; a set there writes
// nothing. The user's own folder, 0700 or 0755, plays the journal back.
TEST_F(SormatJournalTest, AJournalIsPlayedBackOnlyFromAFolderNoOtherUserCanWrite)
{
    const std::string locks = setup->dir.file("locks"), real = setup->dir.file("real");
    auto made = [&](mode_t mode, uid_t owner) {
        return [&, mode, owner](const std::string &at) {
            ASSERT_EQ(mkdir(at.c_str(), 0700) | chmod(at.c_str(), mode) | chown(at.c_str(), owner, owner), 0);
        };
    };
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;  // makes the folder that holds the journal
        bool linked;                                    // locks is a link to that folder
        std::string reason;                             // empty when the folder is used
    } cases[] = {
        {"0700", made(0700, 0), false, ""},
        {"0755", made(0755, 0), false, ""},
        {"0777", made(0777, 0), false, "users other than its owner can write to it (mode 0777)"},
        {"1777", made(01777, 0), false, "users other than its owner can write to it (mode 1777)"},
        {"0775", made(0775, 0), false, "users other than its owner can write to it (mode 0775)"},
        {"another user's", made(0755, kOther), false, "it is owned by user 65534, not by the running user 0"},
        {"a link to a folder of the user's", made(0700, 0), true, "it is a symbolic link"},
    };
    for (const std::string &text : kJournals) {
        for (const auto &c : cases) {
            SCOPED_TRACE(text.substr(0, 16) + ", " + c.what);
            const std::string folder = c.linked ? real : locks;
            c.make(folder);
            if (c.linked) {
                ASSERT_EQ(symlink(real.c_str(), locks.c_str()), 0);
            }
            const std::string journal = folder + "/pci-0000_03_00.journal";
            sormat_test::writeFile(journal, text);
            const std::string refused = "-E- The lock folder " + locks + " is not used: " + c.reason + " \n";

            RunResult query = run(locks, {"q", "NUM_OF_VFS"});
            RunResult set = run(locks, {"-y", "set", "NUM_OF_VFS=4"});
            if (c.reason.empty()) {
                expectPlayedBack(query, set);
                EXPECT_EQ(namesIn(folder), "pci-0000_03_00.lock\n");
            } else {
                EXPECT_EQ(query.exitCode, 3);
                EXPECT_EQ(query.out, refused);
                EXPECT_EQ(set.exitCode, 3);
                EXPECT_EQ(set.out, refused);
                EXPECT_EQ(storedVfs(), -1) << "the device was written";
                EXPECT_EQ(sormat_test::readFile(journal), text);
                EXPECT_EQ(namesIn(folder), "pci-0000_03_00.journal\n");
            }
            EXPECT_EQ(errorLines(query.out + set.out), c.reason.empty() ? 0 : 2);
            ASSERT_EQ(system(("rm -rf '" + locks + "' '" + real + "'").c_str()), 0);
            ASSERT_EQ(run(locks, {"-y", "reset"}).exitCode, 0);
            ASSERT_EQ(system(("rm -rf '" + locks + "'").c_str()), 0);
        }
    }
}

// A journal that is a link or another user's file is not played back: it stays, and the run says
// why in one line; a query goes on, a set stops. The user's own journal is played back.
TEST_F(SormatJournalTest, AJournalIsPlayedBackOnlyFromTheRunningUsersRegularFile)
{
    const std::string locks = setup->dir.file("locks"), own = setup->dir.file("own.journal");
    const std::string journal = locks + "/pci-0000_03_00.journal";
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    const struct {
        const char *what;
        std::function<void(const std::string &text)> plant;
        std::string reason;  // empty when played back
    } cases[] = {
        {"the user's own", [&](const std::string &text) { sormat_test::writeFile(journal, text); }, ""},
        {"a link to the user's own",
         [&](const std::string &) { ASSERT_EQ(symlink(own.c_str(), journal.c_str()), 0); },
         "it is a symbolic link"},
        {"another user's",
         [&](const std::string &text) {
             sormat_test::writeFile(journal, text);
             ASSERT_EQ(chown(journal.c_str(), kOther, kOther), 0);
         },
         "it is owned by user 65534, not by the running user 0"},
    };
    for (const std::string &text : kJournals) {
        for (const auto &c : cases) {
            SCOPED_TRACE(text.substr(0, 16) + ", " + c.what);
            sormat_test::writeFile(own, text);
            c.plant(text);
            const std::string kept = "The journal " + journal + " is kept: " + c.reason;

            RunResult query = run(locks, {"q", "NUM_OF_VFS"});
            RunResult set = run(locks, {"-y", "set", "NUM_OF_VFS=4"});
            if (c.reason.empty()) {
                expectPlayedBack(query, set);
                EXPECT_FALSE(test_support::file_exists(journal));
            } else {
                EXPECT_EQ(query.exitCode, 0) << query.out;
                EXPECT_EQ(query.out.find("-W- " + kept + "\n"), 0u) << query.out;
                EXPECT_EQ(query.out.find("-W- ", 1), std::string::npos) << query.out;
                EXPECT_EQ(shownVfs(query.out), "8") << query.out;
                EXPECT_EQ(set.exitCode, 3);
                EXPECT_EQ(set.out, "-E- " + kept + " \n");
                EXPECT_EQ(storedVfs(), -1) << "the device was written";
                struct stat st;
                EXPECT_EQ(lstat(journal.c_str(), &st), 0) << "the journal was removed";
            }
            EXPECT_EQ(errorLines(query.out), 0);
            EXPECT_EQ(sormat_test::readFile(own), text);
            unlink(journal.c_str());
            ASSERT_EQ(run(locks, {"-y", "reset"}).exitCode, 0);
        }
    }
}

// What a killed run or another user left at the journal's temporary name is removed, not written
// through: a link's target stays as it was, and the set works.
TEST_F(SormatJournalTest, ASetWritesItsJournalIntoANewFile)
{
    const std::string locks = setup->dir.file("locks"), victim = setup->dir.file("victim");
    const std::string temp = locks + "/pci-0000_03_00.journal.tmp";
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    const std::string kept = "a file of root's\n";
    const struct {
        const char *what;
        std::function<void()> plant;
    } cases[] = {
        {"nothing", [] {}},
        {"a longer journal of a killed run",
         [&] { sormat_test::writeFile(temp, kJournals[1] + kPlantedTlv + kPlantedTlv); }},
        {"a hard link", [&] { ASSERT_EQ(link(victim.c_str(), temp.c_str()), 0); }},
        {"a symbolic link", [&] { ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0); }},
    };
    int vfs = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sormat_test::writeFile(victim, kept);
        c.plant();
        RunResult set = run(locks, {"-y", "set", "NUM_OF_VFS=" + std::to_string(vfs)});
        EXPECT_EQ(set.exitCode, 0) << set.out;
        EXPECT_EQ(storedVfs(), vfs);
        EXPECT_EQ(sormat_test::readFile(victim), kept);
        struct stat st;
        ASSERT_EQ(lstat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(namesIn(locks), "pci-0000_03_00.lock\n");
        vfs++;
    }
}

}  // namespace

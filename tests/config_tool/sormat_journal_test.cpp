// sormat's lock and journal folder, and the journals in it, as another user may have left them: a
// journal is written onto the device, so it is played back only from a folder of the running
// user's that no other user can write, held from its check on, and only from the user's own
// regular file; a set writes its journal into a new file, never through what is planted at the
// temporary name; and whatever else is at a lock's or journal's name is kept, with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/files.h"
#include "tests/support/private_mounts.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

const uid_t kOther = 65534;
const std::string kAdapter = "qd0_pciconf0";
// The adapter's global TLV with NUM_OF_VFS at 127, where its default is 8.
const std::string kPlantedTlv = "00000080 1 0 0 0 0 0 8000007f02000040 nv_global_conf\n";
const std::set<std::string> kLockOnly = {"pci-0000_03_00.lock"};
const std::set<std::string> kJournalOnly = {"pci-0000_03_00.journal"};
const std::set<std::string> kJournalAndLock = {"pci-0000_03_00.journal", "pci-0000_03_00.lock"};
const std::string kPlayedBack =
    "-W- An earlier run was stopped while writing the configuration of qd0_pciconf0: restored "
    "nv_global_conf.\n";

class SormatJournalTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        hostDb = sormat_test::hostDatabase(databases);
        // With the component update unit that apply writes through.
        setup = std::make_unique<SimSetup>(std::string(sormat_test::kSeededTlvs) +
                                           "fw_update adapter0 init_polls=0\nfw_component adapter0 5\n");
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
                EXPECT_EQ(test_support::names_in(folder), kLockOnly);
            } else {
                EXPECT_EQ(query.exitCode, 3);
                EXPECT_EQ(query.out, refused);
                EXPECT_EQ(set.exitCode, 3);
                EXPECT_EQ(set.out, refused);
                EXPECT_EQ(storedVfs(), -1) << "the device was written";
                EXPECT_EQ(sormat_test::readFile(journal), text);
                EXPECT_EQ(test_support::names_in(folder), kJournalOnly);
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
        EXPECT_EQ(test_support::names_in(locks), kLockOnly);
        vfs++;
    }
}

// A first run makes the folder 0700 under any umask: the running user can use it, no other user can.
TEST_F(SormatJournalTest, TheFolderIsMade0700UnderAnyUmask)
{
    const std::string locks = setup->dir.file("locks");
    int vfs = 2;
    for (mode_t mask : {0777, 0077, 0000}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        mode_t before = umask(mask);
        RunResult set = run(locks, {"-y", "set", "NUM_OF_VFS=" + std::to_string(vfs)});
        umask(before);
        EXPECT_EQ(set.exitCode, 0) << set.out;
        EXPECT_EQ(storedVfs(), vfs);
        struct stat st;
        ASSERT_EQ(lstat(locks.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(run(locks, {"q", "NUM_OF_VFS"}).exitCode, 0);
        ASSERT_EQ(system(("rm -rf '" + locks + "'").c_str()), 0);
        vfs++;
    }
}

// Nothing of a folder that takes the checked one's path between its check and the lock is used
// unchecked: swapped in with it (RENAME_EXCHANGE) or linked in its place, it is checked in its turn
// before the lock, since other runs lock there, and refused in one line; nothing of it is read or
// written, and the journal waiting in the folder checked waits on, untouched, wherever that went.
// A query checks the folder first where it takes its lock, and so leaves its lock file beside the
// journal. The user's own folder, 0700 or 0755, with nothing put in its place, plays its journal back.
TEST_F(SormatJournalTest, NothingOfAFolderPutInThePlaceOfTheCheckedOneIsUsed)
{
    const std::string locks = setup->dir.file("locks"), other = setup->dir.file("other");
    const std::string moved = locks + ".checked";
    // The other user's journal would set NUM_OF_VFS to 100.
    const std::string othersJournal =
        "sormat journal 1\n00000080 1 0 0 0 0 0 8000006402000040 nv_global_conf\n";
    const std::string owned = "it is owned by user 65534, not by the running user 0";
    const std::string link = "it is a symbolic link";
    const struct {
        const char *what;
        mode_t mode;
        std::string swap;     // SORMAT_TEST_LOCK_DIR_SWAP; empty: nothing is put in its place
        std::string checked;  // where the folder checked is at the end
        std::string others;   // where the other user's folder is
        std::string refusal;  // why the folder at the path is not used; empty: the journal is played back
    } cases[] = {
        {"0700", 0700, "", locks, other, ""},
        {"0755", 0755, "", locks, other, ""},
        {"0700, swapped", 0700, "exchange:" + other, other, locks, owned},
        {"0755, swapped", 0755, "exchange:" + other, other, locks, owned},
        {"0700, a link in its place", 0700, "link:" + other, moved, other, link},
        {"0755, a link in its place", 0755, "link:" + other, moved, other, link},
    };
    for (const auto &c : cases) {
        for (const char *command : {"query", "set"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            ASSERT_EQ(mkdir(locks.c_str(), 0700) | chmod(locks.c_str(), c.mode), 0);
            sormat_test::writeFile(locks + "/pci-0000_03_00.journal", kJournals[1]);
            ASSERT_EQ(mkdir(other.c_str(), 0755) | chown(other.c_str(), kOther, kOther), 0);
            sormat_test::writeFile(other + "/pci-0000_03_00.journal", othersJournal);
            ASSERT_EQ(chown((other + "/pci-0000_03_00.journal").c_str(), kOther, kOther), 0);
            if (!c.swap.empty()) {
                setenv("SORMAT_TEST_LOCK_DIR_SWAP", c.swap.c_str(), 1);
            }
            const int vfsBefore = storedVfs();
            RunResult result = std::string(command) == "query" ? run(locks, {"q", "NUM_OF_VFS"})
                                                               : run(locks, {"-y", "set", "NUM_OF_VFS=4"});
            unsetenv("SORMAT_TEST_LOCK_DIR_SWAP");
            if (c.refusal.empty()) {
                EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
                EXPECT_EQ(result.out.find(kPlayedBack), 0u) << result.out;
                EXPECT_EQ(storedVfs(), std::string(command) == "query" ? 127 : 4);
                EXPECT_EQ(test_support::names_in(c.checked), kLockOnly);
            } else {
                EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
                EXPECT_NE(result.out.find("-E- The lock folder " + locks + " is not used: " + c.refusal),
                          std::string::npos)
                    << result.out;
                EXPECT_EQ(errorLines(result.out), 1) << result.out;
                EXPECT_EQ(storedVfs(), vfsBefore);
                EXPECT_EQ(test_support::names_in(c.checked),
                          std::string(command) == "query" ? kJournalAndLock : kJournalOnly);
                EXPECT_EQ(sormat_test::readFile(c.checked + "/pci-0000_03_00.journal"), kJournals[1]);
            }
            EXPECT_EQ(test_support::names_in(c.others), kJournalOnly);
            EXPECT_EQ(sormat_test::readFile(c.others + "/pci-0000_03_00.journal"), othersJournal);
            ASSERT_EQ(system(("rm -rf '" + locks + "' '" + other + "' '" + moved + "'").c_str()), 0);
            ASSERT_EQ(run(locks, {"-y", "reset"}).exitCode, 0);
            ASSERT_EQ(system(("rm -rf '" + locks + "'").c_str()), 0);
        }
    }
}

// A socket, a FIFO or a folder at a lock's, a journal's or a journal's temporary name is never
// opened, removed or written through: a set stops with the reason, a query goes on, after one
// warning with it where it is at the lock's name (no run can lock there) or the journal's, which
// it looks for; the device and the entry stay as they were.
TEST_F(SormatJournalTest, AnEntryOfAnotherShapeAtALockOrJournalNameIsKept)
{
    const std::string locks = setup->dir.file("locks");
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    const struct {
        std::string shape;
        std::function<void(const std::string &)> plant;
    } shapes[] = {
        {"a socket", [](const std::string &at) { ASSERT_TRUE(test_support::make_socket(at)); }},
        {"a FIFO", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const std::string &at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }},
    };
    const struct {
        std::string name;
        std::function<std::string(const std::string &path, const std::string &shape)> line;
        bool queryWarns;
    } names[] = {
        {"pci-0000_03_00.lock",
         [](const std::string &path, const std::string &shape) {
             return "The lock file " + path + " is kept: it is " + shape;
         },
         true},
        {"pci-0000_03_00.journal",
         [](const std::string &path, const std::string &) {
             return "The journal " + path + " is kept: it is not a regular file";
         },
         true},
        {"pci-0000_03_00.journal.tmp",
         [](const std::string &path, const std::string &shape) {
             return "The journal's temporary file " + path + " is kept: it is " + shape;
         },
         false},
    };
    for (const auto &n : names) {
        for (const auto &s : shapes) {
            SCOPED_TRACE(n.name + ", " + s.shape);
            const std::string path = locks + "/" + n.name;
            const std::string line = n.line(path, s.shape);
            s.plant(path);
            struct stat before, after;
            ASSERT_EQ(lstat(path.c_str(), &before), 0);

            RunResult query = run(locks, {"q", "NUM_OF_VFS"});
            RunResult set = run(locks, {"-y", "set", "NUM_OF_VFS=4"});
            EXPECT_EQ(query.exitCode, 0) << query.out;
            EXPECT_EQ(query.out.find("-W- " + line + "\n"), n.queryWarns ? 0u : std::string::npos)
                << query.out;
            EXPECT_EQ(query.out.find("-W- ", 1), std::string::npos) << query.out;
            EXPECT_EQ(shownVfs(query.out), "8") << query.out;
            EXPECT_EQ(set.exitCode, 3) << set.out;
            // The line ends as the command's other errors do: a space before the newline or none.
            bool stopped = set.out.find("-E- " + line + "\n") != std::string::npos ||
                           set.out.find("-E- " + line + " \n") != std::string::npos;
            EXPECT_TRUE(stopped) << set.out;
            EXPECT_EQ(errorLines(query.out + set.out), 1) << set.out;
            EXPECT_EQ(storedVfs(), -1) << "the device was written";
            ASSERT_EQ(lstat(path.c_str(), &after), 0) << "the entry was removed";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISDIR(after.st_mode)) {
                EXPECT_EQ(test_support::names_in(path), std::set<std::string>());
            }
            unlink(path.c_str());
            rmdir(path.c_str());
        }
    }
}

// Where no lock can be had no run can lock the device, and a query answers as it did before it read
// under the lock: after one warning with the reason a set stops at, the values, exit 0. A set, a
// set_raw, a backup, an apply and a reset there stop with that reason and write nothing. A journal
// that waits where no lock can be had is not played back without one: the query stops at it, in one
// line with the lock's reason and the journal's path, and the journal stays; what cannot be a
// journal at its name is kept with a warning, as under the lock, and the query answers. In the
// user's own folder the lock is taken: no warning, the writers work and the journal is played back.
TEST_F(SormatJournalTest, AQueryWhereNoLockCanBeHadAnswersAfterOneWarning)
{
    const std::string plain = setup->dir.file("plain"), runDir = setup->dir.file("run");
    const std::string locks = setup->dir.file("locks"), lock = locks + "/pci-0000_03_00.lock";
    const std::string backup = setup->dir.file("backup.raw"), raw = setup->dir.file("set.raw");
    // The global TLV with NUM_OF_VFS at 2.
    sormat_test::writeFile(raw,
                           "QRVN_RAW_TLV_FILE\n0x03000008 0x00000080 0x00000000 0x80000002 0x02000040 \n");
    // A file that sets NUM_OF_VFS to 6.
    const std::string xml = setup->dir.file("apply.xml"), conf = setup->dir.file("apply.bin");
    sormat_test::writeFile(
        xml,
        "<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n"
        "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch>"
        "</file_applicable_to>\n<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n"
        "<nv_global_conf><sriov_en>True</sriov_en><num_of_vfs>6</num_of_vfs><max_vfs>16</max_vfs>"
        "</nv_global_conf>\n</config>\n");
    // The runs' database with the TLVs of the file's own, which apply reads.
    hostDb = databases.build("sormat_signing.db",
                             {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
    RunResult made = sormat_test::runSormat(*setup, {"-b", hostDb, "create_conf", xml, conf});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string readOnly = "Failed to open the lock file " + lock + ": Read-only file system";
    const std::string noFolder = "The lock folder " + locks + " is not used: it is not a folder";
    auto folder = [&] { ASSERT_EQ(mkdir(locks.c_str(), 0700), 0); };
    const struct {
        const char *what;
        std::string folder;          // the lock folder
        std::function<void()> make;  // lays the place out
        std::string readOnly;        // a folder mounted read-only once it is laid out
        std::string reason;          // why no lock is had; empty: the lock is taken
        bool journal;                // whether a journal can wait there
    } cases[] = {
        {"the user's own folder", locks, folder, "", "", true},
        {"the folder's parent a regular file", plain + "/locks",
         [&] { sormat_test::writeFile(plain, "a file\n"); }, "",
         "Failed to create the lock folder " + plain + "/locks: Not a directory", false},
        {"no folder in a read-only one", runDir + "/sormat",
         [&] { ASSERT_EQ(mkdir(runDir.c_str(), 0755), 0); }, runDir,
         "Failed to create the lock folder " + runDir + "/sormat: Read-only file system", false},
        {"a read-only folder", locks, folder, locks, readOnly, true},
        {"a read-only folder that holds the lock file", locks,
         [&] {
             folder();
             sormat_test::writeFile(lock, "");
         },
         locks, readOnly, true},
        {"a FIFO at the lock's name", locks,
         [&] {
             folder();
             ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
         },
         "", "The lock file " + lock + " is kept: it is a FIFO", true},
        {"another user's file at the lock's name", locks,
         [&] {
             folder();
             sormat_test::writeFile(lock, "");
             ASSERT_EQ(chown(lock.c_str(), kOther, kOther), 0);
         },
         "", "The lock file " + lock + " is kept: it is owned by user 65534, not by the running user 0",
         true},
        {"a regular file in the folder's place", locks, [&] { sormat_test::writeFile(locks, "a file\n"); },
         "", noFolder, false},
        {"a FIFO in the folder's place", locks, [&] { ASSERT_EQ(mkfifo(locks.c_str(), 0600), 0); }, "",
         noFolder, false},
    };
    const std::string journal = locks + "/pci-0000_03_00.journal";
    const std::string unreadable = "The journal " + journal +
                                   " of an earlier run cannot be read; remove it once the device's "
                                   "configuration is checked";
    // What is at the journal's name: nothing, a journal, or what cannot be one, which the query keeps
    // with a warning after the lock's.
    const struct {
        const char *what;
        std::function<void()> plant;
        std::string text;  // the journal's text, where one waits
        std::string stop;  // what the query stops at, after the lock's reason, where no lock is had
        std::string kept;  // the warning of what cannot be a journal
    } entries[] = {
        {"", [] {}, "", "", ""},
        {", a journal waiting", [&] { sormat_test::writeFile(journal, kJournals[1]); }, kJournals[1],
         "; the journal " + journal + " waits, and it is played back only where the lock can be taken", ""},
        {", a journal that cannot be read", [&] { sormat_test::writeFile(journal, "no journal\n"); },
         "no journal\n", ". " + unreadable, ""},
        {", a FIFO at the journal's name", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); }, "", "",
         "The journal " + journal + " is kept: it is not a regular file"},
        {", a folder at the journal's name", [&] { ASSERT_EQ(mkdir(journal.c_str(), 0700), 0); }, "", "",
         "The journal " + journal + " is kept: it is not a regular file"},
        {", another user's file at the journal's name",
         [&] {
             sormat_test::writeFile(journal, kJournals[1]);
             ASSERT_EQ(chown(journal.c_str(), kOther, kOther), 0);
         },
         "", "", "The journal " + journal + " is kept: it is owned by user 65534, not by the running user 0"},
    };
    // The writers, each where the query answered without the lock, and NUM_OF_VFS stored after it
    // where the lock is taken.
    const struct {
        std::vector<std::string> args;
        int vfsAfter;
    } writers[] = {
        {{"-y", "set", "NUM_OF_VFS=4"}, 4},
        {{"-y", "-f", raw, "set_raw"}, 2},
        {{"-f", backup, "backup"}, 2},
        {{"apply", conf}, 6},
        {{"-y", "reset"}, -1},
    };
    for (const auto &c : cases) {
        for (const auto &e : entries) {
            if ((!e.text.empty() || !e.kept.empty()) && !c.journal) {
                continue;
            }
            SCOPED_TRACE(std::string(c.what) + e.what);
            c.make();
            e.plant();
            std::unique_ptr<test_support::ReadOnlyFolder> mounted;
            if (!c.readOnly.empty()) {
                mounted = std::make_unique<test_support::ReadOnlyFolder>(c.readOnly);
            }
            if (mounted != nullptr && !mounted->failure().empty()) {
                std::cout << "[  SKIPPED ] " << c.what << ": " << mounted->failure() << "\n";
            } else if (!e.text.empty()) {
                RunResult query = run(c.folder, {"q", "NUM_OF_VFS"});
                if (c.reason.empty() && e.text != kJournals[1]) {
                    EXPECT_EQ(query.exitCode, 3) << query.out;
                    EXPECT_EQ(query.out, "-E- " + unreadable + " \n");
                    EXPECT_EQ(sormat_test::readFile(journal), e.text);
                } else if (c.reason.empty()) {
                    EXPECT_EQ(query.exitCode, 0) << query.out;
                    EXPECT_EQ(query.out.find(kPlayedBack), 0u) << query.out;
                    EXPECT_EQ(shownVfs(query.out), "127") << query.out;
                    EXPECT_FALSE(test_support::file_exists(journal));
                    EXPECT_EQ(storedVfs(), 127);
                } else {
                    EXPECT_EQ(query.exitCode, 3) << query.out;
                    EXPECT_EQ(query.out, "-E- " + c.reason + e.stop + " \n");
                    EXPECT_EQ(sormat_test::readFile(journal), e.text);
                    EXPECT_EQ(storedVfs(), -1) << "the device was written";
                }
            } else {
                RunResult query = run(c.folder, {"q", "NUM_OF_VFS"});
                EXPECT_EQ(query.exitCode, 0) << query.out;
                const std::string warning = (c.reason.empty() ? "" : "-W- " + c.reason + "\n") +
                                            (e.kept.empty() ? "" : "-W- " + e.kept + "\n");
                EXPECT_EQ(query.out.substr(0, warning.size()), warning) << query.out;
                EXPECT_EQ(query.out.find("-W- ", warning.size()), std::string::npos) << query.out;
                EXPECT_EQ(errorLines(query.out), 0) << query.out;
                EXPECT_EQ(shownVfs(query.out), "8") << query.out;
                for (const auto &w : writers) {
                    // What is kept at the journal's name stops them: see
                    // AnEntryOfAnotherShapeAtALockOrJournalNameIsKept.
                    if (!e.kept.empty()) {
                        break;
                    }
                    SCOPED_TRACE(w.args.back());
                    RunResult writer = run(c.folder, w.args);
                    if (c.reason.empty()) {
                        EXPECT_EQ(writer.exitCode, 0) << writer.out;
                        EXPECT_EQ(storedVfs(), w.vfsAfter);
                        continue;
                    }
                    EXPECT_EQ(writer.exitCode, 3) << writer.out;
                    bool stopped = writer.out.find("-E- " + c.reason + "\n") != std::string::npos ||
                                   writer.out.find("-E- " + c.reason + " \n") != std::string::npos;
                    EXPECT_TRUE(stopped) << writer.out;
                    EXPECT_EQ(errorLines(writer.out), 1) << writer.out;
                    EXPECT_EQ(storedVfs(), -1) << "the device was written";
                }
                EXPECT_EQ(test_support::file_exists(backup), c.reason.empty() && e.kept.empty());
            }
            mounted.reset();
            unlink(backup.c_str());
            ASSERT_EQ(system(("rm -rf '" + plain + "' '" + runDir + "' '" + locks + "'").c_str()), 0);
            ASSERT_EQ(run(locks, {"-y", "reset"}).exitCode, 0);
            ASSERT_EQ(system(("rm -rf '" + locks + "'").c_str()), 0);
        }
    }
}

}  // namespace

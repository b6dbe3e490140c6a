// Which outputs reach the disk before the run calls them saved, seen in the system calls the run
// makes (strace): trelvik's dump, also when it is written through a descriptor the caller gave,
// and not its listing; sormat's output files before it says "Done!"; and sormat's journal folder
// once a journal has taken its name there or gone from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "output_faults.h"
#include "small_dump.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/start_program.h"

using namespace output_faults;

namespace
{

// Syncs of the file at `path` in strace's log of the run.
int syncsOf(const std::string &log, const std::string &path)
{
    int count = 0;
    for (size_t at = 0; (at = log.find("<" + path + ">", at)) != std::string::npos; ++at) {
        size_t line = log.rfind('\n', at);
        size_t start = line == std::string::npos ? 0 : line + 1;
        std::string call = log.substr(start, at - start);
        count += call.find("fsync(") != std::string::npos || call.find("fdatasync(") != std::string::npos;
    }
    return count;
}

// The lines of strace's log, and the index of the first at or after `from` holding every one of
// `parts`; -1 without one.
std::vector<std::string> linesOf(const std::string &log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int lineWith(const std::vector<std::string> &lines, const std::vector<std::string> &parts, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); i++) {
        bool all = true;
        for (const std::string &part : parts) {
            all = all && lines[i].find(part) != std::string::npos;
        }
        if (all) {
            return int(i);
        }
    }
    return -1;
}

// The leak check of a sanitizer build cannot run under strace's ptrace.
std::string asanOptions()
{
    const char *asan = getenv("ASAN_OPTIONS");
    return std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
}

// sormat's test build on the simulated adapter, traced: its output, and strace's log of `calls`.
class SormatSync : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        db = sormat_test::hostDatabase(databases);
        setup = std::make_unique<sormat_test::SimSetup>(sormat_test::kSeededTlvs);
    }

    // The command (bash; "$SORMAT" for the traced test build with the database) and strace's log.
    test_support::Ran traced(const std::string &command, const std::string &calls, std::string &log)
    {
        const std::string strace = "strace -f -y -s 4096 -e trace=" + calls + " -o " + box.file("syscalls") +
                                   " " + sormat_test::testBuildPath() + " -b " + db;
        std::string line = command;
        line.replace(line.find("$SORMAT"), 7, strace);
        test_support::Spawn s;
        s.argv = {"/bin/bash", "-c", line};
        s.cwd = box.dir;
        s.out_path = box.file("run.out");
        s.env = {{"NKVT_SIM_CONFIG", setup->configPath},
                 {"SORMAT_TEST_LOCK_DIR", box.file("locks")},
                 {"ASAN_OPTIONS", asanOptions()}};
        test_support::Ran ran = test_support::run_program(s);
        log = readFile(box.file("syscalls"));
        return ran;
    }

    Sandbox box;
    TestDatabases databases;
    std::string db;
    std::unique_ptr<sormat_test::SimSetup> setup;
};

// A file sormat writes is synced once, before the run says it is done: also through a descriptor of
// the caller's that names a regular file.
TEST_F(SormatSync, OutputFilesAreSyncedBeforeDone)
{
    std::string log;
    ASSERT_EQ(traced("$SORMAT -d qd0_pciconf0 -y set LINK_MODE=IB", "fsync", log).exit_code, 0);
    const std::string target = box.file("target");
    const struct {
        const char *name;
        std::string command;  // with its output at `target`
        bool saysDone;
    } cases[] = {
        {"backup", "$SORMAT -d qd0_pciconf0 -f " + target + " backup", true},
        {"backup through descriptor 3", "exec 3>" + target + "; $SORMAT -d qd0_pciconf0 -f /dev/fd/3 backup",
         true},
        {"gen_tlvs_file", "$SORMAT gen_tlvs_file " + target, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(target.c_str());
        test_support::Ran ran = traced(c.command, "fsync,fdatasync,write", log);
        ASSERT_EQ(ran.exit_code, 0) << ran.out;
        ASSERT_FALSE(readFile(target).empty());
        EXPECT_EQ(1, syncsOf(log, target)) << log;
        if (c.saysDone) {
            std::vector<std::string> lines = linesOf(log);
            int synced = lineWith(lines, {"sync(", "<" + target + ">"});
            int done = lineWith(lines, {"write(1<", "Done!"});
            EXPECT_NE(done, -1) << log;
            EXPECT_LT(synced, done) << log;
        }
    }
}

// The rename that puts a journal in place and the unlink that removes it reach the disk only with
// the folder's sync: each is followed by one before the folder changes again or the run ends. A set
// writes its journal and removes it; a query plays a waiting journal back and removes it.
TEST_F(SormatSync, TheJournalFolderIsSyncedAfterEachRenameAndRemoval)
{
    const std::string locks = box.file("locks");
    const std::string journal = "pci-0000_03_00.journal";
    const struct {
        const char *name;
        std::string command;
        std::string planted;  // a journal waiting before the run
        std::vector<const char *> changes;
    } cases[] = {
        {"set", "$SORMAT -d qd0_pciconf0 -y set NUM_OF_VFS=3", "", {"rename", "unlink"}},
        {"query playing a journal back",
         "$SORMAT -d qd0_pciconf0 q NUM_OF_VFS",
         "sormat journal 1\n00000080 1 0 0 0 0 0 8000007f02000040 nv_global_conf\n",
         {"unlink"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
        if (!c.planted.empty()) {
            writeFile(locks + "/" + journal, c.planted);
        }
        std::string log;
        test_support::Ran ran = traced(c.command, "fsync,rename,renameat,renameat2,unlink,unlinkat", log);
        ASSERT_EQ(ran.exit_code, 0) << ran.out;
        EXPECT_FALSE(test_support::file_exists(locks + "/" + journal));
        std::vector<std::string> lines = linesOf(log);
        const std::string folder = "<" + locks + ">";
        size_t from = 0;
        for (const char *change : c.changes) {
            int changed = lineWith(lines, {change, folder, "\"" + journal + "\""}, from);
            ASSERT_NE(changed, -1) << change << "\n" << log;
            int next = lineWith(lines, {folder}, size_t(changed) + 1);
            ASSERT_NE(next, -1) << "the folder is never synced after the " << change << "\n" << log;
            // The folder's own descriptor, not a file in it ("<folder/name>").
            EXPECT_NE(lines[size_t(next)].find(" fsync("), std::string::npos)
                << "the folder changes before it is synced: " << lines[size_t(next)] << "\n"
                << log;
            from = size_t(next) + 1;
        }
        ASSERT_EQ(system(("rm -rf '" + locks + "'").c_str()), 0);
    }
}

TEST(OutputSync, DumpsAreSyncedListingsAreNot)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    output_tests::writeSmallDump(box.file("in.trc"));
    const std::string trelvik = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    const std::string collect =
        trelvik + " -d qd0_pciconf0 -m FIFO -c " + QTK_SOURCE_DIR + "/tracer/examples/sim_adapter.cfg -o ";
    const std::string target = box.file("target");
    const struct {
        const char *name;
        std::string command;  // run with its output at `target`
        bool synced;
    } cases[] = {
        {"dump", collect + target, true},
        {"dump through descriptor 3", "exec 3>" + target + "; exec $STRACE " + collect + "/dev/fd/3", true},
        {"listing", trelvik + " -p -i " + box.file("in.trc") + " -f " + target, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(target.c_str());
        const std::string strace = "strace -f -y -e trace=fsync,fdatasync -o " + box.file("syscalls");
        std::string command = c.command;
        size_t at = command.find("$STRACE");
        command = at != std::string::npos ? command.replace(at, 7, strace) : strace + " " + command;
        test_support::Spawn s;
        s.argv = {"/bin/bash", "-c", command};
        s.cwd = box.dir;
        s.out_path = box.file("run.out");
        s.env = {{"NKVT_SIM_STATE_DIR", box.file("state")}, {"ASAN_OPTIONS", asanOptions()}};
        test_support::Ran ran = test_support::run_program(s);
        ASSERT_EQ(0, ran.exit_code) << ran.out;
        ASSERT_FALSE(readFile(target).empty());
        EXPECT_EQ(c.synced ? 1 : 0, syncsOf(readFile(box.file("syscalls")), target))
            << readFile(box.file("syscalls"));
    }
}

}  // namespace

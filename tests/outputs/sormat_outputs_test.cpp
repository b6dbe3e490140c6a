// Every file sormat writes, under every fault of its output: the raw TLV backup (-f, from the
// simulated adapter) and the outputs of the file commands (gen_tlvs_file, gen_xml_template,
// raw2xml, xml2raw, xml2bin). A failed write ends with a "-E- " line and exit code 3, leaves the
// earlier file as it was where the output could not be opened (and else what the write took),
// nothing beside it, and the device as a following run needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output_faults.h"
#include "tests/config_tool/sormat_test_support.h"

using namespace output_faults;

namespace
{

const char kEarlier[] = "earlier content\n";

struct WriterCase {
    const char *name;
    // The command line with "$db" for the database, "$out" for the output and other "$NAME"
    // words for the good output of the case NAME before it.
    std::vector<std::string> args;
    bool usesDevice;
};

// In this order each case's input is the good output of one before it.
const std::vector<WriterCase> kWriters = {
    {"backup", {"-d", "qd0_pciconf0", "-b", "$db", "-f", "$out", "backup"}, true},
    {"gen_tlvs_file", {"-b", "$db", "gen_tlvs_file", "$out"}, false},
    {"gen_xml_template", {"-b", "$db", "gen_xml_template", "$gen_tlvs_file", "$out"}, false},
    {"raw2xml", {"-b", "$db", "raw2xml", "$backup", "$out"}, false},
    {"xml2raw", {"-b", "$db", "xml2raw", "$raw2xml", "$out"}, false},
    {"xml2bin", {"-b", "$db", "xml2bin", "$raw2xml", "$out"}, false},
};

// The simulated devices' state: every file under the folder, by name, with its bytes.
std::string stateOf(const std::string &dir)
{
    std::string all;
    for (const std::string &name : namesIn(dir)) {
        std::string path = dir + "/" + name;
        struct stat st = {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            all += name + "/\n" + stateOf(path);
        } else {
            all += name + "\n" + readFile(path);
        }
    }
    return all;
}

class SormatOutputs : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        db = sormat_test::hostDatabase(databases);
        setup = std::make_unique<sormat_test::SimSetup>(sormat_test::kSeededTlvs);
        // Settings of the adapter's own for the backup to find.
        WriterCase set = {
            "set",
            {"-d", "qd0_pciconf0", "-b", "$db", "-y", "set", "LINK_MODE=IB", "PORT_TYPE_P2=ETH"},
            true};
        Outcome done = launch(launchFor(set, ""));
        ASSERT_EQ(done.exitCode, 0) << done.out << done.err;
    }

    Launch launchFor(const WriterCase &c, const std::string &target, long long sizeLimit = 0)
    {
        Launch l;
        l.argv = {sormat_test::testBuildPath()};
        for (const std::string &arg : c.args) {
            l.argv.push_back(arg == "$db"    ? db
                             : arg == "$out" ? target
                             : arg[0] == '$' ? box.file(arg.substr(1))
                                             : arg);
        }
        l.cwd = box.dir;
        l.env = {{"NKVT_SIM_CONFIG", setup->configPath}, {"SORMAT_TEST_LOCK_DIR", setup->dir.path()}};
        l.sizeLimit = sizeLimit;
        return l;
    }

    Sandbox box;
    TestDatabases databases;
    std::string db;
    std::unique_ptr<sormat_test::SimSetup> setup;
};

TEST_F(SormatOutputs, AFailedOutputIsReportedAndHoldsWhatWasWrittenBeforeIt)
{
    for (const WriterCase &c : kWriters) {
        SCOPED_TRACE(c.name);
        // The good output, the input of the cases after it.
        Outcome good = launch(launchFor(c, box.file(c.name)));
        ASSERT_EQ(good.exitCode, 0) << good.out << good.err;
        const std::string whole = readFile(box.file(c.name));
        ASSERT_FALSE(whole.empty());
        if (std::string(c.name) == "gen_tlvs_file") {
            // Every configuration of the list selected, for the template.
            std::string list = whole;
            for (size_t at = list.find("0\n"); at != std::string::npos; at = list.find("0\n", at)) {
                list[at] = '1';
            }
            writeFile(box.file(c.name), list);
        }
        const std::string state = stateOf(setup->dir.file("state"));

        for (Fault fault : {DEVICE_FULL, READ_ONLY_DIR, PARENT_IS_FILE, FULL_DISK, NO_ROOM, SIZE_LIMIT}) {
            SCOPED_TRACE(faultName(fault));
            std::string target = box.out + "/target";
            std::string earlier = kEarlier;
            long long limit = 0;
            bool ready = true;
            switch (fault) {
                case DEVICE_FULL:
                    target = box.fullDevice("target");
                    ready = !target.empty();
                    break;
                case READ_ONLY_DIR:
                    ready = box.mountTmpfs({{"target", kEarlier}}, -1, true);
                    break;
                case PARENT_IS_FILE:
                    box.unmount();
                    writeFile(box.file("plain"), "a file\n");
                    target = box.file("plain/target");
                    break;
                case FULL_DISK:
                    // Half the output fits, in whole pages, with the page the earlier file frees
                    // when the writing begins: an output of a page or less would fit whole.
                    ready = whole.size() > 4096 &&
                            box.mountTmpfs({{"target", kEarlier}},
                                           std::max(0LL, (long long)whole.size() / 2 - 4096), false);
                    break;
                case NO_ROOM:
                    // A new file on a disk with no page free takes nothing, and is not left.
                    ready = box.mountTmpfs({}, 0, false);
                    earlier = "";
                    break;
                case SIZE_LIMIT:
                    // The simulated device keeps its state in files a limit would fail too.
                    ready = !c.usesDevice;
                    box.unmount();
                    earlier = earlierLongerThan(whole.size());
                    writeFile(target, earlier);
                    limit = (long long)whole.size() / 2;
                    break;
            }
            if (!ready) {
                std::cout << "not run: " << c.name << " " << faultName(fault)
                          << (fault == FULL_DISK && whole.size() <= 4096
                                  ? ": the output fits in the page the earlier file frees\n"
                                  : "\n");
                continue;
            }
            Outcome run = launch(launchFor(c, target, limit));
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
            EXPECT_NE(run.out.find("-E- "), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Done!"), std::string::npos) << run.out;
            // An output that cannot be created is named; a write that fails gives its reason.
            const bool opening = fault == READ_ONLY_DIR || fault == PARENT_IS_FILE;
            EXPECT_NE(run.out.find(opening ? "-E- Failed to open file: " + target
                                           : std::string("-E- Write failed: ")),
                      std::string::npos)
                << run.out;
            expectLeftAfterFailure(fault, box, target, earlier, whole);
            std::set<std::string> left = namesIn(box.out);
            left.erase("target");
            left.erase(".filler");
            EXPECT_TRUE(left.empty()) << *left.begin();
            box.unmount();
            unlink(box.file("plain").c_str());
            unlink((box.out + "/target").c_str());
        }
        // A backup only reads the device.
        EXPECT_EQ(stateOf(setup->dir.file("state")), state);
        std::set<std::string> left = namesIn(box.dir);
        for (const WriterCase &w : kWriters) {
            left.erase(w.name);
        }
        left.erase("out");
        EXPECT_TRUE(left.empty()) << *left.begin();
    }
}

// The device lock file: a lock folder that cannot be made, or a lock file that cannot be created
// (a read-only folder, a folder without a free inode), stops a set before anything is written; the
// lock is taken once the device is open and the user has answered, so the device has been read.
TEST_F(SormatOutputs, ALockFileThatCannotBeCreatedStopsTheRunBeforeAnyWrite)
{
    WriterCase set = {"set", {"-d", "qd0_pciconf0", "-b", "$db", "-y", "set", "LINK_MODE=ETH"}, true};
    const std::string store = setup->dir.file("state") + "/adapter0/nv-store.blob";
    const std::string state = readFile(store);
    writeFile(box.file("plain"), "a file\n");
    struct LockCase {
        const char *name;
        std::string dir;
        const char *mountOptions;  // a tmpfs on the folder, read-only when "ro"
        std::string message;
    };
    const std::vector<LockCase> cases = {
        {"parent_is_file", box.file("plain/locks"), nullptr,
         "-E- Failed to create the lock folder " + box.file("plain/locks") + ": Not a directory"},
        {"read_only_dir", box.out, "ro",
         "-E- Failed to open the lock file " + box.out + "/pci-0000_03_00.lock: Read-only file system"},
        {"no_free_inode", box.out, "nr_inodes=1",
         "-E- Failed to open the lock file " + box.out + "/pci-0000_03_00.lock: No space left on device"},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mountOptions != nullptr) {
            bool ro = std::string(c.mountOptions) == "ro";
            // Root's own, as a lock folder must be: a tmpfs is made open to all (1777).
            std::string options = std::string(ro ? "size=64k" : c.mountOptions) + ",mode=0700";
            if (!box.mounts ||
                mount("tmpfs", box.out.c_str(), "tmpfs", ro ? MS_RDONLY : 0, options.c_str()) != 0) {
                std::cout << "not run: " << c.name << "\n";
                continue;
            }
        }
        Launch l = launchFor(set, "");
        for (auto &e : l.env) {
            e.second = e.first == "SORMAT_TEST_LOCK_DIR" ? c.dir : e.second;
        }
        Outcome run = launch(l);
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(readFile(store), state);
        if (c.mountOptions != nullptr) {
            umount2(box.out.c_str(), MNT_DETACH);
        }
    }
}

// A printout on a standard output that takes nothing (a redirection onto a full disk) is a
// failure with its reason on standard error, whatever the command.
TEST_F(SormatOutputs, AFullStandardOutputIsAFailure)
{
    const std::string full = box.fullDevice("stdout");
    if (full.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    const std::vector<WriterCase> commands = {
        {"query", {"-d", "qd0_pciconf0", "-b", "$db", "q"}, true},
        {"show_confs", {"-d", "qd0_pciconf0", "-b", "$db", "show_confs"}, true},
        {"gen_tlvs_file", {"-b", "$db", "gen_tlvs_file", "$out"}, false},
    };
    for (const WriterCase &c : commands) {
        SCOPED_TRACE(c.name);
        Launch l = launchFor(c, box.file("list.txt"));
        l.stdoutPath = full;
        Outcome run = launch(l);
        EXPECT_EQ(run.exitCode, 3);
        // The reason is known when the last write failed, not when an earlier one did.
        EXPECT_EQ(run.err.rfind("-E- Failed to write the standard output", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace

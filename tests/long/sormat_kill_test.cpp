// Two-TLV sets killed by SIGKILL at random driver calls, each followed at once by a query of the
// two parameters, on a fifth- and a fourth-generation adapter: every query shows wholly the old or
// wholly the new configuration. A kill inside a register access leaves the device's command
// semaphore taken by a process that is gone; a query that finds it so fails without showing values,
// and clear_semaphore then frees it before the query is asked again. QTK_KILL_ROUNDS sets the kills
// per adapter (tools/long-runs.sh runs 150), QTK_KILL_SEED repeats a run; the figures are printed.
// The same for apply of a binary configuration file of the two TLVs, killed also at each write of
// the device's kept state, where the device takes the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"

using sormat_test::RunResult;
using sormat_test::shownValue;
using sormat_test::SimSetup;

namespace
{

struct Adapter {
    const char *what;
    std::string lines;
    std::string device;
    std::string journal;  // its name in the lock folder
    bool withDatabase;
    // The two parameters, and their values in the old and the new configuration as a query shows them.
    std::vector<std::string> names;
    std::vector<std::string> oldValues;
    std::vector<std::string> newValues;
};

void PrintTo(const Adapter &a, std::ostream *os)
{
    *os << a.what;
}

unsigned envNumber(const char *name, unsigned fallback)
{
    const char *text = getenv(name);
    return text != nullptr && *text != '\0' ? unsigned(strtoul(text, nullptr, 10)) : fallback;
}

struct Figures {
    unsigned kills = 0, throughs = 0, journals = 0, stuck = 0, oldShown = 0, newShown = 0, mixed = 0,
             failed = 0;
};

class SormatKillQueryTest : public testing::TestWithParam<Adapter>
{
  protected:
    void SetUp() override
    {
        const Adapter &a = GetParam();
        setup = std::make_unique<SimSetup>(a.lines, false);
        hostDb = sormat_test::hostDatabase(databases);
        plain = sormat_test::readFile(setup->configPath);
    }

    RunResult run(std::vector<std::string> args)
    {
        std::vector<std::string> words = {"-d", GetParam().device};
        if (GetParam().withDatabase) {
            words.insert(words.end(), {"-b", hostDb});
        }
        words.insert(words.end(), args.begin(), args.end());
        return sormat_test::runSormat(*setup, words);
    }

    std::vector<std::string> setArgs(const std::vector<std::string> &values)
    {
        std::vector<std::string> args = {"-y", "set"};
        for (size_t i = 0; i < values.size(); i++) {
            // A query shows "ETH(2)" for what a set names "ETH".
            args.push_back(GetParam().names[i] + "=" + values[i].substr(0, values[i].find('(')));
        }
        return args;
    }

    // The set run to its end, or stopped by SIGKILL at driver call n; true when it got through.
    bool setStoppedAt(const std::vector<std::string> &values, uint64_t n)
    {
        sormat_test::writeFile(setup->configPath,
                               plain + (n == 0 ? "" : "stop_at " + std::to_string(n) + " signal=9\n"));
        RunResult r = run(setArgs(values));
        sormat_test::writeFile(setup->configPath, plain);
        return r.exitCode == 0;
    }

    // The values a query shows; empty when it failed.
    std::vector<std::string> query()
    {
        std::vector<std::string> args = {"q"};
        args.insert(args.end(), GetParam().names.begin(), GetParam().names.end());
        RunResult r = run(args);
        if (r.exitCode != 0) {
            lastOut = r.out;
            return {};
        }
        std::vector<std::string> shown;
        for (const std::string &name : GetParam().names) {
            shown.push_back(shownValue(r.out, name));
        }
        return shown;
    }

    TestDatabases databases;
    std::string hostDb;
    std::unique_ptr<SimSetup> setup;
    std::string plain;
    std::string lastOut;
};

TEST_P(SormatKillQueryTest, EveryQueryAfterAKillShowsTheOldOrTheNewConfiguration)
{
    const Adapter &a = GetParam();
    ASSERT_TRUE(setStoppedAt(a.oldValues, 0));
    ASSERT_EQ(query(), a.oldValues) << lastOut;
    const std::string journal = setup->dir.file(a.journal);
    // The first driver call at which a kill finds the set past a point: its end, or with writing its
    // journal saved (the journal there, or a value changed once it is gone).
    auto firstCall = [&](bool writing) {
        uint64_t low = 1, high = 100000;
        while (low < high) {
            uint64_t mid = (low + high) / 2;
            bool through = setStoppedAt(a.newValues, mid);
            bool past = through || (writing && access(journal.c_str(), F_OK) == 0);
            EXPECT_EQ(run({"clear_semaphore"}).exitCode, 0);
            past = past || (writing && query() != a.oldValues);
            EXPECT_TRUE(setStoppedAt(a.oldValues, 0));
            (past ? high : low) = past ? mid : mid + 1;
        }
        return low;
    };
    const uint64_t calls = firstCall(false);
    const uint64_t writes = firstCall(true);
    ASSERT_LT(writes, calls);
    const unsigned rounds = envNumber("QTK_KILL_ROUNDS", 8);
    const unsigned seed = envNumber("QTK_KILL_SEED", unsigned(time(nullptr)));
    std::mt19937 random(seed);
    // Half the kills anywhere in the run, half where the journal is written and the TLVs.
    std::uniform_int_distribution<uint64_t> anywhere(1, calls), writing(writes, calls);
    Figures f;
    bool isOld = true;
    for (unsigned round = 0; round < rounds; round++) {
        const std::vector<std::string> &from = isOld ? a.oldValues : a.newValues;
        const std::vector<std::string> &to = isOld ? a.newValues : a.oldValues;
        const uint64_t n = round % 2 == 0 ? anywhere(random) : writing(random);
        const std::string what = std::string(a.what) + ", round " + std::to_string(round) +
                                 ", SIGKILL at call " + std::to_string(n) + " of " + std::to_string(calls);
        f.kills++;
        f.throughs += setStoppedAt(to, n) ? 1 : 0;
        f.journals += access(journal.c_str(), F_OK) == 0 ? 1 : 0;
        std::vector<std::string> shown = query();
        if (shown.empty()) {
            f.stuck++;
            EXPECT_EQ(run({"clear_semaphore"}).exitCode, 0) << what;
            shown = query();
        }
        if (shown == from || shown == to) {
            (shown == a.oldValues ? f.oldShown : f.newShown)++;
            isOld = shown == a.oldValues;
        } else {
            (shown.empty() ? f.failed : f.mixed)++;
            ADD_FAILURE() << what << ": the query shows "
                          << (shown.empty() ? lastOut : shown[0] + " " + shown[1]);
            ASSERT_TRUE(setStoppedAt(a.oldValues, 0)) << what;
            isOld = true;
        }
    }
    std::cout << a.what << ": seed " << seed << ", " << calls << " driver calls a set, its writes from call "
              << writes << "; " << f.kills << " kills (every other one from call " << writes << "; "
              << f.throughs << " after the set's end), " << f.journals << " left a journal, " << f.stuck
              << " queries found the semaphore taken; queries showing the old configuration " << f.oldShown
              << ", the new " << f.newShown << ", a mixed one " << f.mixed << ", none " << f.failed << "\n";
}

// The fifth-generation adapter with its component update unit: apply of a file that holds the two
// TLVs, made by create_conf on the database with the file's own TLVs.
class SormatKillApplyTest : public SormatKillQueryTest
{
  protected:
    void SetUp() override
    {
        SormatKillQueryTest::SetUp();
        hostDb = databases.build("sormat_signing.db",
                                 {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
        oldFile = made("old", GetParam().oldValues);
        newFile = made("new", GetParam().newValues);
    }

    // A file that sets NUM_OF_VFS and PORT_TYPE_P1 to the values.
    std::string made(const std::string &name, const std::vector<std::string> &values)
    {
        const std::string xml = setup->dir.file(name + ".xml"), bin = setup->dir.file(name + ".bin");
        sormat_test::writeFile(
            xml, std::string("<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n") +
                     "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch>"
                     "</file_applicable_to>\n<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n"
                     "<nv_global_conf><sriov_en>True</sriov_en><num_of_vfs>" +
                     values[0] +
                     "</num_of_vfs><max_vfs>16</max_vfs></nv_global_conf>\n"
                     "<nv_port_conf port='1'><port_type>" +
                     values[1].substr(0, values[1].find('(')) + "</port_type></nv_port_conf>\n</config>\n");
        RunResult r = sormat_test::runSormat(*setup, {"-b", hostDb, "create_conf", xml, bin});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return bin;
    }

    // The apply run to its end with the lines added to the device's set-up; true when it got through.
    bool appliedWith(const std::string &file, const std::string &lines)
    {
        unlink(setup->dir.file("state/access_fault.adapter0.count").c_str());
        unlink(fired().c_str());
        sormat_test::writeFile(setup->configPath, plain + lines);
        RunResult r = run({"apply", file});
        sormat_test::writeFile(setup->configPath, plain);
        return r.exitCode == 0;
    }
    std::string fired() { return setup->dir.file("state/access_fault.fired"); }

    // The values a query shows after a killed apply, once the semaphore it may have left taken is
    // freed (a query would wait for it first).
    std::vector<std::string> shownAfterKill()
    {
        EXPECT_EQ(run({"clear_semaphore"}).exitCode, 0);
        return query();
    }

    // Back to the old configuration.
    void backToOld()
    {
        ASSERT_TRUE(appliedWith(oldFile, ""));
        ASSERT_EQ(query(), GetParam().oldValues) << lastOut;
    }

    std::string oldFile, newFile;
};

TEST_P(SormatKillApplyTest, EveryQueryAfterAKilledApplyShowsTheOldOrTheNewConfiguration)
{
    const Adapter &a = GetParam();
    ASSERT_NO_FATAL_FAILURE(backToOld());
    Figures f;
    auto check = [&](const std::string &what, bool through) {
        f.kills++;
        f.throughs += through ? 1 : 0;
        std::vector<std::string> shown = through ? query() : shownAfterKill();
        if (shown == a.oldValues || shown == a.newValues) {
            (shown == a.oldValues ? f.oldShown : f.newShown)++;
        } else {
            (shown.empty() ? f.failed : f.mixed)++;
            ADD_FAILURE() << what << ": the query shows "
                          << (shown.empty() ? lastOut : shown[0] + " " + shown[1]);
        }
        EXPECT_TRUE(!through || shown == a.newValues) << what << ": an apply that got through";
    };
    // A kill at each write of the device's kept state, until an apply makes fewer.
    unsigned writes = 0;
    for (unsigned n = 1; n <= 16 && writes == 0; n++) {
        bool through = appliedWith(
            newFile, "access_fault adapter0 at=" + std::to_string(n) + " kind=state then=signal=9\n");
        writes = access(fired().c_str(), F_OK) == 0 ? 0 : n - 1;
        check("SIGKILL at state write " + std::to_string(n), through);
        ASSERT_NO_FATAL_FAILURE(backToOld());
    }
    EXPECT_GT(writes, 0u);
    // The driver calls of a whole apply, as the device counts them; then kills at random calls.
    ASSERT_TRUE(appliedWith(newFile, "access_fault adapter0 at=1000000000 kind=driver\n"));
    uint64_t calls = 0;
    std::string count = sormat_test::readFile(setup->dir.file("state/access_fault.adapter0.count"));
    ASSERT_EQ(count.size(), sizeof calls);
    memcpy(&calls, count.data(), sizeof calls);
    ASSERT_GT(calls, 0u);
    ASSERT_NO_FATAL_FAILURE(backToOld());
    const unsigned rounds = envNumber("QTK_KILL_ROUNDS", 8);
    const unsigned seed = envNumber("QTK_KILL_SEED", unsigned(time(nullptr)));
    std::mt19937 random(seed);
    // Half the kills anywhere in the run, half among its last calls, where the device takes the file.
    std::uniform_int_distribution<uint64_t> anywhere(1, calls), last(calls > 16 ? calls - 16 : 1, calls);
    for (unsigned round = 0; round < rounds; round++) {
        const uint64_t n = round % 2 == 0 ? anywhere(random) : last(random);
        bool through = appliedWith(newFile, "stop_at " + std::to_string(n) + " signal=9\n");
        check("round " + std::to_string(round) + ", SIGKILL at call " + std::to_string(n) + " of " +
                  std::to_string(calls),
              through);
        ASSERT_NO_FATAL_FAILURE(backToOld());
    }
    std::cout << a.what << " apply: seed " << seed << ", " << writes << " state writes and " << calls
              << " driver calls an apply; " << f.kills << " kills (" << f.throughs
              << " after the apply's end); queries showing the old configuration " << f.oldShown
              << ", the new " << f.newShown << ", a mixed one " << f.mixed << ", none " << f.failed << "\n";
}

const char kFifthGen[] =
    "device adapter0 model=Halvor5 pci=0000:03:00 vsec=0\n"
    "node qd0_pciconf0 device=adapter0 fn=0\n"
    "device switch0 model=Dravon pci=0000:07:00\n"
    "node qd1_pciconf0 device=switch0 fn=0\n";
const char kFourthGen[] =
    "device old0 model=Halvor3 pci=0000:05:00\n"
    "node qd3_pciconf0 device=old0 fn=0\n";

INSTANTIATE_TEST_SUITE_P(Adapters, SormatKillQueryTest,
                         testing::Values(Adapter{"fifth generation",
                                                 std::string(kFifthGen) + sormat_test::kSeededTlvs,
                                                 "qd0_pciconf0",
                                                 "pci-0000_03_00.journal",
                                                 true,
                                                 {"NUM_OF_VFS", "PORT_TYPE_P1"},
                                                 {"4", "ETH(2)"},
                                                 {"2", "IB(1)"}},
                                         Adapter{"fourth generation",
                                                 kFourthGen,
                                                 "qd3_pciconf0",
                                                 "pci-0000_05_00.journal",
                                                 false,
                                                 {"BOOT_VLAN_P1", "CQ_TIMESTAMP"},
                                                 {"1", "False(0)"},
                                                 {"7", "True(1)"}}),
                         [](const testing::TestParamInfo<Adapter> &param) {
                             return param.index == 0 ? "FifthGen" : "FourthGen";
                         });

INSTANTIATE_TEST_SUITE_P(Adapter, SormatKillApplyTest,
                         testing::Values(Adapter{
                             "fifth generation",
                             std::string(kFifthGen) + sormat_test::kSeededTlvs +
                                 "fw_update adapter0 init_polls=0\nfw_component adapter0 5\n",
                             "qd0_pciconf0",
                             "pci-0000_03_00.journal",
                             true,
                             {"NUM_OF_VFS", "PORT_TYPE_P1"},
                             {"4", "ETH(2)"},
                             {"2", "IB(1)"}}),
                         [](const testing::TestParamInfo<Adapter> &) { return "FifthGen"; });

}  // namespace

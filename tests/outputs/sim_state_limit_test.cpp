// The simulated device's own state under a file size limit: a first collection of trelvik and a
// backup of sormat on a fresh state cannot make the device's store, and fail as on a device that
// does not open (a line naming the state file and the reason, the program's failure and exit code),
// never by a signal, whether SIGXFSZ came to the program at its default or ignored. What they
// leave is a state that the same command, without the limit, works on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "output_faults.h"
#include "tests/config_tool/sormat_test_support.h"

using namespace output_faults;

namespace
{

struct Program {
    const char *name;
    std::vector<std::string> args;  // "$db" for the database, "$out" for the output file
    int failure;                    // the exit code of a device that does not open
    std::string failed;             // on standard output when it fails
    std::string done;               // on standard output when it works
};

class SimStateLimit : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        unsetenv("NKVT_SIM_CONFIG");
        db = sormat_test::hostDatabase(databases);
    }

    Launch launchFor(const Program &p, const std::string &state, long long sizeLimit, bool ignored)
    {
        Launch l;
        for (const std::string &arg : p.args) {
            l.argv.push_back(arg == "$db" ? db : arg == "$out" ? box.file("backup.raw") : arg);
        }
        l.cwd = box.dir;
        l.env = {{"NKVT_SIM_STATE_DIR", state}, {"SORMAT_TEST_LOCK_DIR", box.file("locks")}};
        l.sizeLimit = sizeLimit;
        l.sizeSignalIgnored = ignored;
        return l;
    }

    Sandbox box;
    TestDatabases databases;
    std::string db;
};

TEST_F(SimStateLimit, AStateThatCannotBeWrittenFailsTheRunCleanly)
{
    const std::vector<Program> programs = {
        {"trelvik",
         {std::string(QTK_BINARY_DIR) + "/tracer/trelvik", "-d", "qd0_pciconf0", "--snapshot"},
         1,
         "Failed to initialize the tracer, Reason: Failed to open kvt device: qd0_pciconf0",
         "Dump file: trelvik.trc was saved successfully"},
        {"sormat backup",
         {sormat_test::testBuildPath(), "-d", "qd0_pciconf0", "-b", "$db", "-f", "$out", "backup"},
         3,
         " Failed!\n-E- Failed to backup the configurations: Failed to open the device",
         "Collecting...\nNo TLVs were found.\n"},
    };
    int run = 0;
    for (const Program &p : programs) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ at its default"));
            const std::string state = box.file("state" + std::to_string(run++));
            Outcome limited = launch(launchFor(p, state, 10 * 1024, ignored));
            EXPECT_EQ(limited.exitCode, p.failure) << limited.out << limited.err;
            EXPECT_NE(limited.out.find(p.failed), std::string::npos) << limited.out;
            EXPECT_NE(limited.err.find("-E- Failed to write the simulated device's state " + state +
                                       "/adapter0/space-2.bin: File too large\n"),
                      std::string::npos)
                << limited.err;
            EXPECT_FALSE(test_support::file_exists(box.file("backup.raw")));

            Outcome unlimited = launch(launchFor(p, state, 0, ignored));
            EXPECT_EQ(unlimited.exitCode, 0) << unlimited.out << unlimited.err;
            EXPECT_NE(unlimited.out.find(p.done), std::string::npos) << unlimited.out;
            EXPECT_EQ(unlimited.err.find("-E- "), std::string::npos) << unlimited.err;
        }
    }
}

}  // namespace

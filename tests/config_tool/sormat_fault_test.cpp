// sormat under faults: a dead holder of the ICMD semaphore, runs on one device at once, failures and
// signals in the middle of a set, transient device failures, and runs stopped at a device access.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "sim/sim_firmware.h"
#include "tests/config_tool/sormat_test_support.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

const std::string kAdapter = "qd0_pciconf0";

class SormatFaultTest : public testing::Test
{
  protected:
    void SetUp() override { hostDb = sormat_test::hostDatabase(databases); }

    void useSetup(const std::string &lines)
    {
        setup.reset();
        setup = std::make_unique<SimSetup>(std::string(sormat_test::kSeededTlvs) + lines);
    }

    // A run on the adapter with the host database: the arguments after "-d DEV -b DB".
    RunResult run(const std::vector<std::string> &args, const std::string &input = "")
    {
        std::vector<std::string> words = {"-d", kAdapter, "-b", hostDb};
        words.insert(words.end(), args.begin(), args.end());
        return sormat_test::runSormat(*setup, words, input);
    }

    TestDatabases databases;
    std::string hostDb;
    std::unique_ptr<SimSetup> setup;
};

TEST_F(SormatFaultTest, ClearSemaphoreFreesASemaphoreADeadProcessHolds)
{
    useSetup("");
    sim::Device *dev = setup->device("adapter0");
    sim::Firmware *fw = sim::firmware_of(*dev);
    ASSERT_NE(fw, nullptr);
    ASSERT_TRUE(fw->hold_semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC, 0x7fff1234));

    RunResult cleared = run({"clear_semaphore"});
    EXPECT_EQ(cleared.exitCode, 0) << cleared.out;
    EXPECT_EQ(cleared.out,
              "-W- Forcefully clearing device Semaphore...\n"
              "-I- The ICMD semaphore of qd0_pciconf0 is released.\n"
              " Done!\n");
    EXPECT_EQ(fw->semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC), 0u);
    RunResult query = run({"q", "LINK_MODE"});
    EXPECT_EQ(query.exitCode, 0) << query.out;
}

}  // namespace

TEST_F(SormatFaultTest, ABusyDeviceIsAFailedAccessNotMissingSupport)
{
    useSetup("nv_fault adapter0 nvqc status=busy skip=1 count=0\n");
    const std::string busy = std::string("Failed to query the support of nv_global_conf: ") +
                             merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{"q", "NUM_OF_VFS"}}, {{"q"}}, {{"-y", "set", "NUM_OF_VFS=2"}}};
    for (const Case &c : cases) {
        RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 3) << c.args[0];
        EXPECT_NE(result.out.find("-E- " + busy), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("support any configuration"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("doesn't support NUM_OF_VFS"), std::string::npos) << result.out;
    }
}

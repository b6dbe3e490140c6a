// sormat end to end on the simulated fourth-generation adapter: the program run as a user types it,
// standard output compared with golden files (QTK_UPDATE_GOLDEN=1 rewrites them) and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fourth_gen.h"
#include "tests/config_tool/sormat_test_support.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

const char kOld[] = "device old0 model=Halvor3 pci=0000:05:00\nnode qd3_pciconf0 device=old0 fn=0\n";
const char kDevice[] = "qd3_pciconf0";

std::string goldenPath(const std::string &name)
{
    return std::string(QTK_SOURCE_DIR) + "/tests/config_tool/golden/" + name;
}

void expectGolden(const std::string &name, const std::string &actual)
{
    if (getenv("QTK_UPDATE_GOLDEN") != nullptr) {
        sormat_test::writeFile(goldenPath(name), actual);
    }
    EXPECT_EQ(sormat_test::readFile(goldenPath(name)), actual) << "golden file " << name;
}

// The last line of a text, without its line end.
std::string lastLine(const std::string &text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    size_t end = trimmed.rfind('\n');
    return end == std::string::npos ? trimmed : trimmed.substr(end + 1);
}

class FourthGenSormatTest : public testing::Test
{
  protected:
    void useSetup(const std::string &lines = "")
    {
        setup.reset();
        setup = std::make_unique<SimSetup>(std::string(kOld) + lines);
    }
    RunResult run(const std::vector<std::string> &args, const std::string &input = "")
    {
        return sormat_test::runSormat(*setup, args, input);
    }
    void expectRun(const std::vector<std::string> &args, const std::string &input, int exitCode,
                   const char *golden)
    {
        RunResult result = run(args, input);
        EXPECT_EQ(result.exitCode, exitCode) << golden << "\n" << result.out;
        EXPECT_EQ(result.err, "") << golden;
        expectGolden(golden, result.out);
    }

    std::unique_ptr<SimSetup> setup;
};

TEST_F(FourthGenSormatTest, QuerySetAndQueryAgainInANewProcess)
{
    useSetup();
    expectRun({"-d", kDevice, "q"}, "", 0, "fourth_gen_query.txt");
    expectRun(
        {"-d", kDevice, "set", "NUM_OF_VFS=12", "BOOT_RETRY_CNT_P1=5", "LINK_TYPE_P2=ib", "IP_VER_P1=IPv6"},
        "y\n", 0, "fourth_gen_set.txt");
    expectRun({"-d", kDevice, "-e", "q"}, "", 0, "fourth_gen_query_after_set.txt");
    expectRun({"-d", kDevice, "-e", "q", "LINK_TYPE_P2", "NUM_OF_VFS"}, "", 0, "fourth_gen_query_names.txt");
    // Declined: nothing is written.
    expectRun({"-d", kDevice, "set", "NUM_OF_VFS=3"}, "n\n", 2, "fourth_gen_set_declined.txt");
    RunResult after = run({"-d", kDevice, "q", "NUM_OF_VFS"});
    EXPECT_NE(after.out.find("NUM_OF_VFS                          12 "), std::string::npos) << after.out;
}

TEST_F(FourthGenSormatTest, HardLimits)
{
    struct Case {
        const char *arg;
        std::string error;
    };
    const Case cases[] = {
        {"NUM_OF_VFS=16", ""},
        {"NUM_OF_VFS=17", "Number of VFs exceeds limit (16)."},
        {"SRIOV_EN=2", "illegal SRIOV_EN parameter value. (should be 0 or 1)"},
        {"WOL_MAGIC_EN_P1=2", "illegal WOL parameter value. can be either 0 or 1."},
        {"LINK_TYPE_P1=3", ""},
        {"LINK_TYPE_P1=4", "illegal VPI link type (should be 1|2|3)."},
        {"PHY_TYPE_P1=0", "illegal Phy Type value (shold be 1|2|3)"},
        {"XFI_MODE_P2=3", "illegal Xfi Mode value (should be 0|1|2)"},
        {"FORCE_MODE_P1=2", "illegal Force Mode value (should be 0|1)"},
        {"LOG_BAR_SIZE=8", "given bar size is too large, max allowed log2 bar size: 0x7"},
        {"BOOT_PKEY_P1=65535", ""},
        {"BOOT_PKEY_P1=65536", "Illegal BOOT_PKEY_P1 parameter value, valid values: [0..65535]"},
        {"BOOT_OPTION_ROM_EN_P2=2", "Illegal BOOT_OPTION_ROM_EN_P2 parameter value, valid values: 0 or 1"},
        {"BOOT_VLAN_EN_P1=2", "Illegal BOOT_VLAN_EN_P1 parameter value, valid values: 0 or 1"},
        {"BOOT_RETRY_CNT_P2=7", ""},
        {"BOOT_RETRY_CNT_P2=8", "Illegal BOOT_RETRY_CNT_P2 parameter value, valid values: [0..7]"},
        {"LEGACY_BOOT_PROTOCOL_P1=4",
         "Illegal LEGACY_BOOT_PROTOCOL_P1 parameter value, valid values: [0..3]"},
        {"BOOT_VLAN_P1=4095", ""},
        {"BOOT_VLAN_P1=4096", "Illegal BOOT_VLAN_P1 parameter value, valid values: [0..4095]"},
        {"IP_VER_P1=4", "illegal IP Ver parameter value. can be 0..3"},
        {"CQ_TIMESTAMP=2", "illegal CQ_TIMESTAMP parameter value. (should be 0 or 1)"},
        {"STEER_FORCE_VLAN=2", "illegal STEER_FORCE_VLAN parameter value. (should be 0 or 1)"},
    };
    useSetup();
    for (const Case &c : cases) {
        // Force skips only the soft limits.
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"-d", kDevice, "-y", "set", c.arg};
            if (force) {
                args.insert(args.begin(), "--force");
            }
            RunResult result = run(args);
            bool ok = c.error.empty();
            EXPECT_EQ(result.exitCode, ok ? 0 : 3) << c.arg << "\n" << result.out;
            EXPECT_EQ(lastLine(result.out), ok ? "-I- Please reboot machine to load new configurations."
                                               : "-E- Failed to set configuration: " + c.error)
                << c.arg;
        }
    }
    // One whole refusal as the user sees it.
    expectRun({"-d", kDevice, "-y", "set", "BOOT_VLAN_P2=4096"}, "", 3, "fourth_gen_set_hard_limit.txt");
}

TEST_F(FourthGenSormatTest, SoftLimitsAndForce)
{
    useSetup();
    // SR-IOV on with 8 VFs: (8 + 1) x 2^6 passes the 512 of the BAR space no more.
    expectRun({"-d", kDevice, "-y", "set", "LOG_BAR_SIZE=6"}, "", 3, "fourth_gen_set_soft_limit.txt");
    expectRun({"--force", "-d", kDevice, "-y", "set", "LOG_BAR_SIZE=6"}, "", 0, "fourth_gen_set_forced.txt");
    RunResult result = run({"-d", kDevice, "-y", "set", "NUM_OF_VFS=9"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(lastLine(result.out),
              "-E- Failed to set configuration: illegal SRIOV parameter value. Maximal number of VFs: 7");
}

TEST_F(FourthGenSormatTest, Reset)
{
    useSetup();
    ASSERT_EQ(run({"-d", kDevice, "-y", "set", "BOOT_VLAN_P2=77", "STEER_FORCE_VLAN=True"}).exitCode, 0);
    expectRun({"-d", kDevice, "reset"}, "y\n", 0, "fourth_gen_reset.txt");
    expectRun({"-d", kDevice, "-e", "q", "BOOT_VLAN_P2", "STEER_FORCE_VLAN"}, "", 0,
              "fourth_gen_query_after_reset.txt");
}

TEST_F(FourthGenSormatTest, ASetWaitsForTheDeviceLockThatAnotherRunHolds)
{
    useSetup();
    // The test build of the program keeps its device locks where SORMAT_TEST_LOCK_DIR says.
    setenv("SORMAT_TEST_LOCK_DIR", setup->dir.path().c_str(), 1);
    int held = open(setup->dir.file("pci-0000_05_00.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The lock belongs to the open file this child shares with its parent; it must not keep it.
        close(held);
        RunResult result = sormat_test::runSormat(*setup, {"-d", kDevice, "-y", "set", "BOOT_VLAN_P1=42"});
        _exit(result.exitCode == 0 &&
                      lastLine(result.out) == "-I- Please reboot machine to load new configurations."
                  ? 0
                  : 1);
    }
    ASSERT_GT(pid, 0);
    usleep(500 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the set ran while the device was locked";
    sim::Device *dev = setup->device("old0");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(sim::fourth_gen_of(*dev)->stored(*dev).count({0x2021, 1}), 0u) << "written while locked";
    close(held);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unsetenv("SORMAT_TEST_LOCK_DIR");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto stored = sim::fourth_gen_of(*dev)->stored(*dev);
    ASSERT_EQ(stored.count({0x2021, 1}), 1u);
    EXPECT_EQ((stored[{0x2021, 1}][3]), 42);
}

// A set waiting at its prompt holds no other run back; once answered it writes its parameter over
// its TLV as the device holds it then, so another run's change to that TLV meanwhile is kept.
TEST_F(FourthGenSormatTest, ASetAnsweredLateKeepsWhatAnotherRunWroteMeanwhile)
{
    useSetup();
    // The TLV stored already, so that the set has read it before its prompt.
    RunResult earlier = sormat_test::runSormat(*setup, {"-d", kDevice, "-y", "set", "BOOT_RETRY_CNT_P1=2"});
    ASSERT_EQ(earlier.exitCode, 0) << earlier.out;
    const std::string answer = setup->dir.file("answer");
    ASSERT_EQ(mkfifo(answer.c_str(), 0600), 0);
    test_support::Spawn asking;
    asking.argv = {std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build", "-d", kDevice, "set",
                   "BOOT_VLAN_P1=100"};
    asking.cwd = setup->dir.path();
    asking.out_path = setup->dir.file("asking.out");
    asking.in_path = answer;
    asking.env = {{"NKVT_SIM_CONFIG", setup->configPath}, {"SORMAT_TEST_LOCK_DIR", setup->dir.path()}};
    pid_t pid = test_support::spawn(asking);
    ASSERT_GT(pid, 0);
    int input = open(answer.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    for (int waited = 0;
         waited < 5000 && sormat_test::readFile(asking.out_path).find("(y/n)") == std::string::npos;
         waited += 10) {
        usleep(10000);
    }
    RunResult other = sormat_test::runSormat(*setup, {"-d", kDevice, "-y", "set", "BOOT_RETRY_CNT_P1=5"});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    EXPECT_EQ(write(input, "y\n", 2), 2);
    close(input);
    EXPECT_EQ(test_support::wait_exit(pid), 0) << sormat_test::readFile(asking.out_path);
    RunResult query = run({"-d", kDevice, "q", "BOOT_VLAN_P1", "BOOT_RETRY_CNT_P1"});
    EXPECT_NE(query.out.find("BOOT_VLAN_P1                        100 "), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("BOOT_RETRY_CNT_P1                   5 "), std::string::npos) << query.out;
}

// A run that died holding the tools semaphore leaves it taken, and building the commander needs it.
TEST_F(FourthGenSormatTest, ClearSemaphoreFreesWhatADeadRunHeld)
{
    useSetup();
    sim::Device *dev = setup->device("old0");
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(sim::firmware_of(*dev)->hold_semaphore(*dev, sim::SemaphoreKind::TOOLS_HCR, 1));
    RunResult stuck = run({"-d", kDevice, "q", "SRIOV_EN"});
    EXPECT_EQ(stuck.exitCode, 3);
    EXPECT_EQ(lastLine(stuck.out),
              "-E- Failed to open device: qd3_pciconf0. general Error, Semaphore locked ");
    expectRun({"-d", kDevice, "clear_semaphore"}, "", 0, "fourth_gen_clear_semaphore.txt");
    EXPECT_EQ(sim::firmware_of(*dev)->semaphore(*dev, sim::SemaphoreKind::TOOLS_HCR), 0u);
    EXPECT_EQ(run({"-d", kDevice, "q", "SRIOV_EN"}).exitCode, 0);
}

// The release that clear_semaphore makes first, on a bare handle, fails as each kind of adapter's
// own clear would word it: the tools semaphore's on the fourth generation, the ICMD one's on the fifth.
TEST_F(FourthGenSormatTest, ClearSemaphoreReportsAFailedRelease)
{
    // Every driver write fails from the first on, of words and of spaces (the ICMD's); opening and
    // identifying the device only read.
    useSetup(
        "fault NKVTManagementInterface 21 status=3 count=0\nfault NKVTManagementInterface 26 status=3 "
        "count=0\n");
    const std::pair<const char *, std::string> cases[] = {
        {kDevice, std::string("-E- Failed to unlock semaphore, ") + merror_text(ME_CR_ERROR) + "."},
        {"qd0_pciconf0",
         std::string("-E- Failed to unlock semaphore: ") + merror_text(ME_ICMD_STATUS_CR_FAIL) + "."},
    };
    for (const auto &c : cases) {
        RunResult result = run({"-d", c.first, "clear_semaphore"});
        EXPECT_EQ(result.exitCode, 3) << c.first;
        EXPECT_EQ(result.out, "-W- Forcefully clearing device Semaphore...\n" + c.second + "\n Failed!\n");
    }
}

// Runs stopped by SIGKILL or SIGINT at every 997th driver call from the first until one gets through:
// afterwards clear_semaphore succeeds, writes back by the journal what a killed run changed once it
// has freed the semaphore, names just that, and leaves no journal; the device then holds the old
// configuration or the new one. SIGINT is held back during the writes and undone.
TEST_F(FourthGenSormatTest, SetStoppedAtADriverCall)
{
    useSetup();
    // The test build of the program keeps its device locks and journals where SORMAT_TEST_LOCK_DIR says.
    setenv("SORMAT_TEST_LOCK_DIR", setup->dir.path().c_str(), 1);
    const std::string journal = setup->dir.file("pci-0000_05_00.journal");
    const std::string playedLine =
        "-W- An earlier run was stopped while writing the configuration of qd3_pciconf0: ";
    const std::string plain = sormat_test::readFile(setup->configPath);
    sim::Device *dev = setup->device("old0");
    ASSERT_NE(dev, nullptr);
    auto tlv = [&](uint16_t type, uint8_t port) {
        auto stored = sim::fourth_gen_of(*dev)->stored(*dev);
        auto it = stored.find({type, port});
        return it == stored.end() ? std::vector<uint8_t>() : it->second;
    };
    struct Case {
        int sig;
        bool twoTlvs;         // SR-IOV and port 2's VPI, or SR-IOV alone
        uint64_t fineStride;  // 0: no dense pass over the writes
        std::vector<std::string> set;
        std::vector<std::string> undo;
    };
    const Case cases[] = {
        {SIGKILL, false, 0, {"NUM_OF_VFS=2", "SRIOV_EN=0"}, {"NUM_OF_VFS=4", "SRIOV_EN=1"}},
        {SIGKILL, true, 61, {"NUM_OF_VFS=2", "LINK_TYPE_P2=IB"}, {"NUM_OF_VFS=4", "LINK_TYPE_P2=ETH"}},
        {SIGINT, true, 0, {"NUM_OF_VFS=2", "LINK_TYPE_P2=IB"}, {"NUM_OF_VFS=4", "LINK_TYPE_P2=ETH"}},
    };
    // The test build, so that the locks and journals stay in this test's folder.
    auto runTest = [&](const std::vector<std::string> &args) { return sormat_test::runSormat(*setup, args); };
    // Stops the set at driver call n; false once the set got through.
    auto stopAt = [&](const Case &c, uint64_t n) {
        std::string what = "signal " + std::to_string(c.sig) + " at call " + std::to_string(n);
        std::vector<std::string> undo = {"-d", kDevice, "-y", "set"};
        undo.insert(undo.end(), c.undo.begin(), c.undo.end());
        EXPECT_EQ(runTest(undo).exitCode, 0) << what;
        const std::vector<uint8_t> oldSriov = tlv(17, 0), oldVpi = tlv(18, 2);
        sormat_test::writeFile(setup->configPath, plain + "stop_at " + std::to_string(n) +
                                                      " signal=" + std::to_string(c.sig) + "\n");
        std::vector<std::string> args = {"-d", kDevice, "-y", "set"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        RunResult stopped = runTest(args);
        sormat_test::writeFile(setup->configPath, plain);
        if (stopped.exitCode == 0) {
            return false;
        }
        // Ended by the signal, not by a failure of its own.
        EXPECT_EQ(stopped.exitCode, -1) << what << "\n" << stopped.out;
        bool left = access(journal.c_str(), F_OK) == 0;
        // The playback names the TLVs the killed run left other than before, the last written first.
        std::string names = tlv(18, 2) != oldVpi ? "VPI_P2" : "";
        if (tlv(17, 0) != oldSriov) {
            names += (names.empty() ? "" : ", ") + std::string("SRIOV");
        }
        const std::string played =
            playedLine + (names.empty() ? "No TLV was left changed." : "restored " + names + ".") + "\n";
        RunResult cleared = runTest({"-d", kDevice, "clear_semaphore"});
        EXPECT_EQ(cleared.exitCode, 0) << what << "\n" << cleared.out;
        EXPECT_EQ(cleared.out.find(played) != std::string::npos, left) << what << "\n" << cleared.out;
        EXPECT_NE(access(journal.c_str(), F_OK), 0) << what << ": the journal is left";
        EXPECT_EQ(runTest({"-d", kDevice, "q", "NUM_OF_VFS"}).exitCode, 0) << what;
        std::vector<uint8_t> sriov = tlv(17, 0);
        std::vector<uint8_t> vpi = tlv(18, 2);
        EXPECT_EQ(sriov.size(), 4u) << what;
        sriov.resize(4);
        bool old = sriov[3] == 4 && (c.twoTlvs ? vpi.size() == 4 && vpi[3] == 0x12 : sriov[0] == 0x80);
        bool changed = sriov[3] == 2 && (c.twoTlvs ? vpi.size() == 4 && vpi[3] == 0x11 : sriov[0] == 0);
        EXPECT_TRUE(old || changed) << what << ": SR-IOV " << int(sriov[0]) << " " << int(sriov[3])
                                    << ", VPI " << (vpi.empty() ? -1 : int(vpi[3]));
        return true;
    };
    const uint64_t stride = 997;
    for (const Case &c : cases) {
        uint64_t n = 1;
        while (n < 40000 && stopAt(c, n)) {
            n += stride;
        }
        EXPECT_LT(n, 40000u);
        EXPECT_GT(n, 1u);
        // The writes come last: the two-TLV SIGKILL set is also stopped densely over the last stride.
        for (uint64_t m = n - stride + c.fineStride; c.fineStride != 0 && m < n; m += c.fineStride) {
            stopAt(c, m);
        }
    }
    unsetenv("SORMAT_TEST_LOCK_DIR");
}

// A set of SR-IOV and port 2's VPI killed before one of its TLV writes leaves its journal, which
// clear_semaphore plays back. After a reset neither TLV is stored: one the killed run wrote is taken
// out again and named, one it never reached is neither touched nor named. A TLV that cannot be read
// to compare is written back all the same: taken out where it was not stored, given its saved data
// where it was. Each time the device holds again what it held before the killed run.
TEST_F(FourthGenSormatTest, APlaybackPutsBackWhatAKilledRunWroteAndWhatItCannotRead)
{
    // Status 1: the device is busy.
    const std::string unreadableSriov = "fg_fault old0 mnva status=1 method=get type=17\n";
    const std::string unreadableVpi = "fg_fault old0 mnva status=1 method=get type=18\n";
    const struct {
        const char *what;
        bool reset;  // else both TLVs stored before
        int at;      // the write the set is killed before
        std::string playFault;
        std::string tail;
    } cases[] = {
        {"after a reset, killed before its first write", true, 1, "", "No TLV was left changed."},
        {"after a reset, killed between its two writes", true, 2, "", "restored SRIOV."},
        {"after a reset, killed before its first write, SR-IOV unreadable", true, 1, unreadableSriov,
         "restored SRIOV."},
        {"after a reset, killed between its two writes, VPI unreadable", true, 2, unreadableVpi,
         "restored VPI_P2, SRIOV."},
        {"stored, killed before its first write, SR-IOV unreadable", false, 1, unreadableSriov,
         "restored SRIOV."},
        {"stored, killed between its two writes, VPI unreadable", false, 2, unreadableVpi,
         "restored VPI_P2, SRIOV."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useSetup();
        const std::string plain = sormat_test::readFile(setup->configPath);
        const std::string journal = setup->dir.file("pci-0000_05_00.journal");
        auto runWith = [&](const std::vector<std::string> &args, const std::string &lines) {
            sormat_test::writeFile(setup->configPath, plain + lines);
            RunResult result = run(args);
            sormat_test::writeFile(setup->configPath, plain);
            return result;
        };
        sim::Device *dev = setup->device("old0");
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(
            run({"-d", kDevice, "-y", "set", "NUM_OF_VFS=5", "SRIOV_EN=1", "LINK_TYPE_P2=ETH"}).exitCode, 0);
        if (c.reset) {
            ASSERT_EQ(run({"-d", kDevice, "-y", "reset"}).exitCode, 0);
        }
        const auto before = sim::fourth_gen_of(*dev)->stored(*dev);
        ASSERT_EQ(before.count({17, 0}) + before.count({18, 2}), c.reset ? 0u : 2u);
        RunResult killed =
            runWith({"-d", kDevice, "-y", "set", "NUM_OF_VFS=0", "SRIOV_EN=0", "LINK_TYPE_P2=IB"},
                    "access_fault old0 at=" + std::to_string(c.at) + " kind=state then=signal=9\n");
        EXPECT_EQ(killed.exitCode, -1) << killed.out;
        // Killed before its second write, the run has written SR-IOV alone.
        auto left = sim::fourth_gen_of(*dev)->stored(*dev);
        auto changed = [&](uint16_t type, uint8_t port) {
            auto was = before.find({type, port});
            auto now = left.find({type, port});
            return (was == before.end()) != (now == left.end()) ||
                   (now != left.end() && now->second != was->second);
        };
        EXPECT_EQ(changed(17, 0), c.at == 2);
        EXPECT_FALSE(changed(18, 2));
        ASSERT_EQ(access(journal.c_str(), F_OK), 0) << killed.out;
        RunResult cleared = runWith({"-d", kDevice, "clear_semaphore"}, c.playFault);
        EXPECT_EQ(cleared.exitCode, 0) << cleared.out;
        EXPECT_NE(cleared.out.find("-W- An earlier run was stopped while writing the configuration of "
                                   "qd3_pciconf0: " +
                                   c.tail + "\n"),
                  std::string::npos)
            << cleared.out;
        EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the journal is left";
        EXPECT_EQ(sim::fourth_gen_of(*dev)->stored(*dev), before);
    }
}

TEST_F(FourthGenSormatTest, ShowConfs)
{
    useSetup();
    expectRun({"-d", kDevice, "show_confs"}, "", 0, "fourth_gen_show_confs.txt");
}

TEST_F(FourthGenSormatTest, RefusedCommandsAndParameters)
{
    useSetup();
    sormat_test::writeFile(setup->dir.file("c.bin"), "QRVN.CONFIG.BIN!");
    struct Case {
        std::vector<std::string> args;
        std::string lastLine;
    };
    const Case cases[] = {
        {{"-d", kDevice, "q", "FOO"}, "-E- Unknown Parameter: FOO "},
        {{"-d", kDevice, "q", "INT_LOG_MAX_PAYLOAD_SIZE"},
         "-E- Device doesn't support INT_LOG_MAX_PAYLOAD_SIZE configuration "},
        {{"-d", kDevice, "-y", "set", "SRIOV_EN=0xffffffff"}, "-E- Failed to parse SRIOV_EN=0xffffffff "},
        {{"-d", kDevice, "-y", "set", "LINK_TYPE_P1=fibre"}, "-E- Failed to parse LINK_TYPE_P1=fibre "},
        {{"-d", kDevice, "-y", "set", "DCR_LIFO_SIZE=4"},
         "-E- Device doesn't support DCR_LIFO_SIZE configuration "},
        // The apply command needs a parameter database, which these devices do not have.
        {{"-d", kDevice, "apply", setup->dir.file("c.bin")},
         "-E- Applying configuration files is not supported by this device"},
        {{"-d", kDevice, "-f", setup->dir.file("b.raw"), "backup"},
         "-E- Failed to backup the configurations: backup command is not supported for this device"},
    };
    for (const Case &c : cases) {
        RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 3) << c.args.back() << "\n" << result.out;
        std::string out = result.out;
        // The backup message ends in the commander's own line end.
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        EXPECT_EQ(lastLine(out), c.lastLine) << c.args.back();
    }
    EXPECT_EQ(sormat_test::readFile(setup->dir.file("b.raw")), "");
}

}  // namespace

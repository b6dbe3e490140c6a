// sormat under faults: a dead holder of the ICMD semaphore, runs on one device at once, failures and
// signals in the middle of a set, transient device failures, and runs stopped at a device access.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config_base/device_lock.h"
#include "config_tool/commander.h"
#include "config_tool/config_ui.h"
#include "device_access/vdra.h"
#include "sim/sim_firmware.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/start_program.h"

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

    // A run of the test build on the adapter with the host database: the arguments after
    // "-d DEV -b DB". Its faults leave journals behind, in this test's own lock folder.
    RunResult run(const std::vector<std::string> &args, const std::string &input = "")
    {
        std::vector<std::string> words = {"-d", kAdapter, "-b", hostDb};
        words.insert(words.end(), args.begin(), args.end());
        return sormat_test::runSormat(*setup, words, input);
    }

    // Starts the test build of sormat on the adapter without waiting: its own output file under
    // tag, the lock folder of this test, the set-up file given (the test's own when empty).
    pid_t start(const std::string &tag, const std::vector<std::string> &args, const std::string &config = "",
                int *input = nullptr, const std::string &device = kAdapter)
    {
        // With input, standard input is a pipe whose writing end the caller gets.
        int pipeFds[2] = {-1, -1};
        if (input != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) {
            return -1;
        }
        std::vector<std::string> words = {
            std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build", "-d", device, "-b", hostDb};
        words.insert(words.end(), args.begin(), args.end());
        std::string out = setup->dir.file(tag + ".out");
        std::string conf = config.empty() ? setup->configPath : config;
        std::string locks = lockDir.empty() ? setup->dir.path() : lockDir;
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int fdIn = input != nullptr ? pipeFds[0] : open("/dev/null", O_RDONLY);
            int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fdIn < 0 || fdOut < 0 || chdir(setup->dir.path().c_str()) != 0) {
                _exit(127);
            }
            dup2(fdIn, 0);
            dup2(fdOut, 1);
            dup2(fdOut, 2);
            setenv("NKVT_SIM_CONFIG", conf.c_str(), 1);
            setenv("SORMAT_TEST_LOCK_DIR", locks.c_str(), 1);
            test_support::exec_words(words);
        }
        if (input != nullptr) {
            close(pipeFds[0]);
            *input = pipeFds[1];
        }
        return pid;
    }

    // Whether the run's output shows text within about timeoutMs.
    bool waitForOutput(const std::string &tag, const std::string &text, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (output(tag).find(text) != std::string::npos) {
                return true;
            }
            usleep(10000);
        }
        return output(tag).find(text) != std::string::npos;
    }

    // The wait status of a started run.
    static int finish(pid_t pid)
    {
        int status = -1;
        return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
    }

    std::string output(const std::string &tag)
    {
        return sormat_test::readFile(setup->dir.file(tag + ".out"));
    }

    // The next-boot data of the adapter's global TLV: NUM_OF_VFS in bytes 2 and 3, LINK_MODE in byte 4.
    std::vector<uint8_t> globalTlv()
    {
        sim::NvTlv tlv;
        if (!setup->store("adapter0")->read(*setup->device("adapter0"), 0x80, sim::NvKind::NEXT, tlv)) {
            return {};
        }
        return tlv.data;
    }

    TestDatabases databases;
    std::string hostDb;
    std::unique_ptr<SimSetup> setup;
    std::string lockDir;  // the started runs' lock folder; empty: the set-up's folder
};

// Whether a process has the file at path open.
bool hasOpen(pid_t pid, const std::string &path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
        return false;
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string &fd : test_support::names_in(fds)) {
        struct stat open;
        if (stat((fds + "/" + fd).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}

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
              " Done!\n");
    EXPECT_EQ(fw->semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC), 0u);
    RunResult query = run({"q", "LINK_MODE"});
    EXPECT_EQ(query.exitCode, 0) << query.out;
}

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

// Every command that reads or writes the configuration waits for the device's lock, whatever name
// the device is reached by: the lock is the device's (its PCI device), not the name's.
TEST_F(SormatFaultTest, EveryConfigurationCommandWaitsForTheDeviceLock)
{
    useSetup("node qd0_pci_cr0 device=adapter0 fn=0\n");
    const std::string raw = setup->dir.file("set.raw");
    sormat_test::writeFile(raw,
                           "QRVN_RAW_TLV_FILE\n0x03000008 0x00000080 0x00000000 0x80000002 0x02000040 \n");
    const std::string bin = setup->dir.file("conf.bin");
    sormat_test::writeFile(bin, "abcd");
    const struct {
        const char *tag;
        std::string device;
        std::vector<std::string> args;
        bool succeeds;
    } cases[] = {
        {"set", kAdapter, {"-y", "set", "NUM_OF_VFS=2"}, true},
        {"set_cr", "qd0_pci_cr0", {"-y", "set", "NUM_OF_VFS=2"}, true},
        {"reset", kAdapter, {"-y", "reset"}, true},
        {"backup", kAdapter, {"-f", setup->dir.file("backup.raw"), "backup"}, true},
        {"set_raw", kAdapter, {"-y", "-f", raw, "set_raw"}, true},
        {"apply", kAdapter, {"apply", bin}, false},
        {"query", kAdapter, {"q", "NUM_OF_VFS"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        // Close-on-exec: the run must not inherit the lock it waits for.
        int held = open(setup->dir.file("pci-0000_03_00.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const std::vector<uint8_t> before = globalTlv();
        pid_t pid = start(c.tag, c.args, "", nullptr, c.device);
        usleep(500 * 1000);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ran while the device was locked\n" << output(c.tag);
        EXPECT_EQ(globalTlv(), before) << "wrote while the device was locked";
        EXPECT_NE(access(setup->dir.file("backup.raw").c_str(), F_OK), 0);
        close(held);
        status = finish(pid);
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, c.succeeds) << output(c.tag);
        unlink(setup->dir.file("backup.raw").c_str());
    }
    std::vector<uint8_t> data = globalTlv();
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(data[3], 2);
}

TEST_F(SormatFaultTest, TheDeviceLockIsRefusedInBoundedTimeAndNeverThroughALink)
{
    useSetup("");
    LockFolder dir(setup->dir.path());
    std::string error;
    {
        DeviceLock first;
        ASSERT_TRUE(first.acquire(dir, "/dev/qvst/qd0_pciconf0", error)) << error;
        DeviceLock second;
        EXPECT_FALSE(second.acquire(dir, "/dev/qvst/qd0_pciconf0", error, 0));
        EXPECT_EQ(error, "The device /dev/qvst/qd0_pciconf0 is in use by another sormat run (lock file " +
                             setup->dir.file("_dev_qvst_qd0_pciconf0.lock") + "); waited 0 seconds.");
    }
    DeviceLock again;
    EXPECT_TRUE(again.acquire(dir, "/dev/qvst/qd0_pciconf0", error)) << error;
    // The wait is the whole time asked for, not cut short at a change of the second.
    {
        struct timespec begin, end;
        clock_gettime(CLOCK_MONOTONIC, &begin);
        DeviceLock waiting;
        EXPECT_FALSE(waiting.acquire(dir, "/dev/qvst/qd0_pciconf0", error, 1));
        clock_gettime(CLOCK_MONOTONIC, &end);
        EXPECT_GE((end.tv_sec - begin.tv_sec) * 1000000000L + (end.tv_nsec - begin.tv_nsec), 1000000000L);
    }

    ASSERT_EQ(symlink(setup->dir.file("elsewhere").c_str(), setup->dir.file("qd9.lock").c_str()), 0);
    DeviceLock linked;
    EXPECT_FALSE(linked.acquire(dir, "qd9", error, 0));
    EXPECT_EQ(error, "The lock file " + setup->dir.file("qd9.lock") + " is kept: it is a symbolic link");
    EXPECT_NE(access(setup->dir.file("elsewhere").c_str(), F_OK), 0);
}

// A set whose question is not answered yet holds no other run back, and a device that does not open
// leaves no lock file.
TEST_F(SormatFaultTest, TheLockIsTakenOnlyOnceTheDeviceIsOpenAndTheUserHasAnswered)
{
    useSetup("");
    int input = -1;
    pid_t asking = start("asking", {"set", "LINK_MODE=IB"}, "", &input);
    ASSERT_TRUE(waitForOutput("asking", "Apply new Configuration?", 5000)) << output("asking");
    EXPECT_EQ(finish(start("other", {"-y", "set", "NUM_OF_VFS=3"})), 0) << output("other");
    EXPECT_EQ(write(input, "y\n", 2), 2);
    close(input);
    EXPECT_EQ(finish(asking), 0) << output("asking");
    // Both changes are kept: the answered set read the TLV again under the lock.
    std::vector<uint8_t> data = globalTlv();
    ASSERT_GE(data.size(), 5u);
    EXPECT_EQ(data[3], 3);
    EXPECT_EQ(data[4], 1);

    EXPECT_NE(finish(start("missing", {"-y", "set", "NUM_OF_VFS=3"}, "", nullptr, "qd9_pciconf0")), 0);
    EXPECT_NE(access(setup->dir.file("qd9_pciconf0.lock").c_str(), F_OK), 0);
}

// A query reads under the device's lock: a set that comes while it reads waits for it, so the query
// shows what one set wrote, never one set's first TLV beside another's second. The query is stopped
// between the reads of its two TLVs (the test build's stop before a TLV); the sets alternate, so
// both mixed pairs are looked for.
TEST_F(SormatFaultTest, AQueryBesideASetShowsWhatOneSetWrote)
{
    useSetup("");
    const std::string lockFile = setup->dir.file("pci-0000_03_00.lock");
    const std::vector<std::string> configurations[] = {{"3", "IB(1)"}, {"5", "ETH(2)"}};
    auto setArgs = [](const std::vector<std::string> &values) {
        return std::vector<std::string>{"-y", "set", "NUM_OF_VFS=" + values[0],
                                        "PORT_TYPE_P1=" + values[1].substr(0, values[1].find('('))};
    };
    auto shown = [](const std::string &out) {
        return std::vector<std::string>{sormat_test::shownValue(out, "NUM_OF_VFS"),
                                        sormat_test::shownValue(out, "PORT_TYPE_P1")};
    };
    ASSERT_EQ(run(setArgs(configurations[0])).exitCode, 0);
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> &from = configurations[round % 2], &to = configurations[1 - round % 2];
        // Stopped once it has read the global TLV, before the port's.
        setenv("SORMAT_TEST_STOP_BEFORE_TLV", "0x01010002", 1);
        pid_t query = start("query", {"q", "NUM_OF_VFS", "PORT_TYPE_P1"});
        unsetenv("SORMAT_TEST_STOP_BEFORE_TLV");
        int status = 0;
        ASSERT_EQ(waitpid(query, &status, WUNTRACED), query);
        ASSERT_TRUE(WIFSTOPPED(status)) << output("query");
        pid_t set = start("set", setArgs(to));
        // Until the set waits for the lock the query holds, or has ended.
        bool ended = false;
        while (!(ended = waitpid(set, &status, WNOHANG) == set) &&
               !(hasOpen(query, lockFile) && hasOpen(set, lockFile))) {
            usleep(10000);
        }
        EXPECT_FALSE(ended) << "the set ran while a query read\n" << output("set");
        ASSERT_EQ(kill(query, SIGCONT), 0);
        EXPECT_EQ(finish(query), 0) << output("query");
        EXPECT_EQ(shown(output("query")), from) << "a pair no set wrote\n" << output("query");
        if (!ended) {
            status = finish(set);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output("set");
        EXPECT_EQ(shown(run({"q", "NUM_OF_VFS", "PORT_TYPE_P1"}).out), to);
    }
}

// A query waits only for a run that holds the device: beside a set that waits at its question it
// answers at once, with what the device holds.
TEST_F(SormatFaultTest, AQueryBesideASetThatAsksAnswersAtOnce)
{
    useSetup("");
    int input = -1;
    pid_t asking = start("asking", {"set", "NUM_OF_VFS=3", "PORT_TYPE_P1=IB"}, "", &input);
    ASSERT_TRUE(waitForOutput("asking", "Apply new Configuration?", 5000)) << output("asking");
    struct timespec begin, end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    RunResult query = run({"q", "NUM_OF_VFS", "PORT_TYPE_P1"});
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_LT(end.tv_sec - begin.tv_sec, kDeviceLockWaitSeconds) << "the query waited for the lock";
    EXPECT_EQ(query.exitCode, 0) << query.out;
    EXPECT_EQ(sormat_test::shownValue(query.out, "NUM_OF_VFS"), "8") << query.out;
    EXPECT_EQ(sormat_test::shownValue(query.out, "PORT_TYPE_P1"), "ETH(2)") << query.out;
    int status = 0;
    EXPECT_EQ(waitpid(asking, &status, WNOHANG), 0) << "the set did not wait for its answer";
    EXPECT_EQ(write(input, "y\n", 2), 2);
    close(input);
    EXPECT_EQ(finish(asking), 0) << output("asking");
}

// A query that finds the device held waits as long as a set does and gives up with the same line,
// printed as a query prints its failures (a blank before the line end).
TEST_F(SormatFaultTest, AQueryGivesUpOnAHeldDeviceAsASetDoes)
{
    useSetup("");
    const std::string lockFile = setup->dir.file("pci-0000_03_00.lock");
    int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t set = start("set", {"-y", "set", "NUM_OF_VFS=3"});
    pid_t query = start("query", {"q", "NUM_OF_VFS"});
    const int setStatus = finish(set), queryStatus = finish(query);
    close(held);
    const std::string line = "-E- The device pci-0000:03:00 is in use by another sormat run (lock file " +
                             lockFile + "); waited " + std::to_string(kDeviceLockWaitSeconds) + " seconds.";
    const std::string setOut = output("set");
    EXPECT_TRUE(WIFEXITED(setStatus) && WEXITSTATUS(setStatus) == 3) << setOut;
    ASSERT_GE(setOut.size(), line.size() + 1);
    EXPECT_EQ(setOut.substr(setOut.size() - line.size() - 1), line + "\n");
    EXPECT_TRUE(WIFEXITED(queryStatus) && WEXITSTATUS(queryStatus) == 3) << output("query");
    EXPECT_EQ(output("query"), line + " \n");
}

// A set that waits at its question while its lock folder is renamed or removed and made anew takes
// its lock in the folder at the path, where other runs lock: a lock held there holds it back, as it
// does when the folder is left as it is.
TEST_F(SormatFaultTest, ASetWhoseLockFolderWasReplacedWhileItAskedLocksInTheNewOne)
{
    useSetup("");
    lockDir = setup->dir.file("locks");
    const std::string lockFile = lockDir + "/pci-0000_03_00.lock", old = lockDir + ".old";
    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"left as it is", [] {}},
        {"renamed and made anew",
         [&] { ASSERT_EQ(rename(lockDir.c_str(), old.c_str()) | mkdir(lockDir.c_str(), 0700), 0); }},
        {"removed and made anew",
         [&] { ASSERT_EQ(rmdir(lockDir.c_str()) | mkdir(lockDir.c_str(), 0700), 0); }},
    };
    int vfs = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(lockDir.c_str(), 0700), 0);
        // A tag of the case's own: an earlier case's output is no answer to this one's wait.
        const std::string tag = "asking" + std::to_string(vfs);
        int input = -1;
        pid_t asking = start(tag, {"set", "NUM_OF_VFS=" + std::to_string(vfs)}, "", &input);
        EXPECT_TRUE(waitForOutput(tag, "Apply new Configuration?", 5000)) << output(tag);
        c.change();
        // Another run's lock in the folder at the path. Close-on-exec: the run must not inherit it.
        int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(flock(held, LOCK_EX), 0);
        const std::vector<uint8_t> before = globalTlv();
        EXPECT_EQ(write(input, "y\n", 2), 2);
        close(input);
        // Until it has the lock file at the path open, or has ended: then it was not held back.
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 10000 && !(ended = waitpid(asking, &status, WNOHANG) == asking) &&
                             !hasOpen(asking, lockFile);
             waited += 10) {
            usleep(10000);
        }
        EXPECT_FALSE(ended) << "ran while the device was locked\n" << output(tag);
        EXPECT_EQ(globalTlv(), before) << "wrote while the device was locked";
        close(held);
        if (!ended) {
            status = finish(asking);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output(tag);
        std::vector<uint8_t> data = globalTlv();
        ASSERT_GE(data.size(), 4u);
        EXPECT_EQ(data[3], vfs);
        EXPECT_FALSE(test_support::file_exists(old + "/pci-0000_03_00.lock"));
        ASSERT_EQ(system(("rm -rf '" + lockDir + "' '" + old + "'").c_str()), 0);
        vfs++;
    }
}

// Pairs of sets started together on one device, each changing another parameter of the same TLV, and
// each confirmed only once a run has shown its table: without the lock both show the old TLV and the
// later write loses the earlier change. The pairs start in both orders.
TEST_F(SormatFaultTest, ConcurrentSetsHappenOneAfterTheOther)
{
    useSetup("");
    const char kPrompt[] = "Apply new Configuration?";
    for (int round = 0; round < 6; round++) {
        const std::string vfs = std::to_string(round + 1);
        const std::string mode = round % 2 == 0 ? "IB" : "ETH";
        const std::vector<std::string> vfsSet = {"set", "NUM_OF_VFS=" + vfs};
        const std::vector<std::string> modeSet = {"set", "LINK_MODE=" + mode};
        int inputs[2] = {-1, -1};
        pid_t pids[2];
        pids[0] = start("first", round % 2 == 0 ? vfsSet : modeSet, "", &inputs[0]);
        pids[1] = start("second", round % 2 == 0 ? modeSet : vfsSet, "", &inputs[1]);
        // Both runs get the time to show their tables; then each is confirmed as it asks.
        usleep(300 * 1000);
        const char *tags[] = {"first", "second"};
        bool answered[2] = {false, false};
        for (int pass = 0; pass < 2; pass++) {
            for (int i = 0; i < 2; i++) {
                if (!answered[i] && waitForOutput(tags[i], kPrompt, pass == 0 ? 10 : 5000)) {
                    EXPECT_EQ(write(inputs[i], "y\n", 2), 2);
                    answered[i] = true;
                }
            }
            for (int i = 0; i < 2 && pass == 0; i++) {
                if (answered[i]) {
                    close(inputs[i]);
                    inputs[i] = -1;
                    EXPECT_EQ(finish(pids[i]), 0) << output(tags[i]);
                    pids[i] = -1;
                }
            }
        }
        for (int i = 0; i < 2; i++) {
            if (inputs[i] >= 0) {
                close(inputs[i]);
            }
            if (pids[i] > 0) {
                EXPECT_EQ(finish(pids[i]), 0) << output(tags[i]);
            }
            EXPECT_NE(output(tags[i]).find("Done!"), std::string::npos) << output(tags[i]);
        }
        std::vector<uint8_t> data = globalTlv();
        ASSERT_GE(data.size(), 5u);
        EXPECT_EQ(data[3], round + 1) << "round " << round;
        EXPECT_EQ(data[4], round % 2 == 0 ? 1 : 2) << "round " << round;
    }
}

// A set of two TLVs whose second write fails puts the first back as it was and says so: data and
// writer id of a TLV the NV area held, and no TLV at all where it held none. When the write back
// fails too, it says which TLV is left changed.
TEST_F(SormatFaultTest, AFailedSetRestoresTheTlvsItWrote)
{
    const std::string busy = merror_text(ME_REG_ACCESS_DEVICE_BUSY);
    const std::string portFails = "nv_fault adapter0 nvda status=busy method=set type=0x01010002\n";
    struct Case {
        std::string faults;
        bool storedBefore;  // the global TLV in the NV area, NUM_OF_VFS 5 by writer 3
        std::string message;
        int storedVfs;  // the NV area's NUM_OF_VFS afterwards, -1 when it holds no global TLV
        uint8_t writer;
    };
    const Case cases[] = {
        {portFails, false,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". The TLVs written were restored: nv_global_conf.\n",
         -1, 0},
        {portFails, true,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". The TLVs written were restored: nv_global_conf.\n",
         5, 3},
        // The device took the write but its answer said it failed: that TLV goes back too.
        {"nv_fault adapter0 nvda status=busy method=set type=0x01010002 landed=1\n", false,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". The TLVs written were restored: nv_port_conf, nv_global_conf.\n",
         -1, 0},
        // Without the device's list of stored TLVs, a TLV that reads is taken as stored: the old
        // stored data goes back, not its default; one not stored goes back as the data it read.
        {portFails + "nv_fault adapter0 mnvgn status=4 count=0\n", true,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". The TLVs written were restored: nv_global_conf.\n",
         5, 3},
        {portFails + "nv_fault adapter0 mnvgn status=4 count=0\n", false,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". The TLVs written were restored: nv_global_conf.\n",
         8, 0},
        {portFails + "nv_fault adapter0 nvdi status=busy type=0x80\n", false,
         "-E- Failed to set nv_port_conf settings " + busy +
             ". Restoring failed, these TLVs are left changed: nv_global_conf.\n",
         2, 9},
    };
    for (const Case &c : cases) {
        useSetup(c.faults);
        if (c.storedBefore) {
            sim::NvTlv earlier;
            earlier.data = {0x80, 0x00, 0x00, 0x05, 0x02, 0x00, 0x00, 0x40};
            earlier.writer_id = 3;
            earlier.over_en = true;
            ASSERT_TRUE(setup->store("adapter0")->store(*setup->device("adapter0"), 0x80, earlier));
        }
        RunResult result = run({"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=ETH"});
        EXPECT_EQ(result.exitCode, 3) << result.out;
        ASSERT_GE(result.out.size(), c.message.size()) << result.out;
        EXPECT_EQ(result.out.substr(result.out.size() - c.message.size()), c.message) << result.out;
        EXPECT_EQ(result.out.find("Done!"), std::string::npos) << result.out;
        int storedVfs = -1;
        uint8_t writer = 0;
        for (const sim::NvEntry &e : setup->store("adapter0")->stored(*setup->device("adapter0"))) {
            EXPECT_NE(e.type, 0x01010002u) << "the port TLV was never written";
            if (e.type == 0x80 && e.tlv.data.size() >= 4) {
                storedVfs = e.tlv.data[3];
                writer = e.tlv.writer_id;
            }
        }
        EXPECT_EQ(storedVfs, c.storedVfs) << result.out;
        EXPECT_EQ(writer, c.writer) << result.out;
    }
}

// A set whose second write fails and whose write back fails too keeps its journal. Every command that
// opens the adapter then plays it back before it reads or writes, and says so, naming the TLV the
// set left changed and not the one whose write failed; a query takes the device's lock only while a
// journal waits. An adapter put in the slot in place of the one the journal was written for (another
// base MAC) is never written with it: the journal is kept and the run says why. A journal of the
// earlier version, which names no device, is played back as before.
TEST_F(SormatFaultTest, AWaitingJournalIsPlayedBackFirstAndOnlyOntoItsOwnDevice)
{
    const std::string own = "mac=0x0002c9000001", other = "mac=0x0002c9000002";
    setup.reset();
    setup = std::make_unique<SimSetup>("device adapter0 model=Halvor5 pci=0000:03:00 " + own +
                                           "\nnode qd0_pciconf0 device=adapter0 fn=0\n"
                                           "device switch0 model=Dravon pci=0000:07:00\n"
                                           "node qd1_pciconf0 device=switch0 fn=0\n" +
                                           sormat_test::kSeededTlvs,
                                       false);
    const std::string plain = sormat_test::readFile(setup->configPath);
    const std::string journal = setup->dir.file("pci-0000_03_00.journal");
    const std::string played =
        "-W- An earlier run was stopped while writing the configuration of qd0_pciconf0: restored ";
    const std::string kept = "The journal " + journal +
                             " is kept: it was written for hardware id 0x20d, base MAC 0x0002c9000001, and "
                             "qd0_pciconf0 has hardware id 0x20d, base MAC 0x0002c9000002";
    auto storedVfs = [&] {
        for (const sim::NvEntry &e : setup->store("adapter0")->stored(*setup->device("adapter0"))) {
            if (e.type == 0x80 && e.tlv.data.size() >= 4) {
                return int(e.tlv.data[3]);
            }
        }
        return -1;
    };
    // The value of the NUM_OF_VFS row after the given place of a query's output.
    auto shownValue = [](const std::string &out, size_t from) {
        size_t row = from == std::string::npos ? from : out.find("NUM_OF_VFS", from);
        std::istringstream words(row == std::string::npos ? "" : out.substr(row));
        std::string name, value;
        words >> name >> value;
        return value;
    };
    auto useAdapter = [&](const std::string &mac, const std::string &faults) {
        std::string text = plain;
        text.replace(text.find(own), own.size(), mac);
        sormat_test::writeFile(setup->configPath, text + faults);
    };
    // NUM_OF_VFS left at 2 in the NV area, where it was not stored before.
    auto leaveJournal = [&] {
        useAdapter(own, "");
        ASSERT_EQ(run({"-y", "reset"}).exitCode, 0);
        useAdapter(own,
                   "nv_fault adapter0 nvda status=busy method=set type=0x01010002 count=0\n"
                   "nv_fault adapter0 nvdi status=busy type=0x80 count=0\n");
        RunResult failed = run({"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=ETH"});
        ASSERT_NE(failed.out.find("these TLVs are left changed: nv_global_conf"), std::string::npos)
            << failed.out;
        ASSERT_EQ(access(journal.c_str(), F_OK), 0);
        ASSERT_EQ(storedVfs(), 2);
    };

    RunResult first = run({"q", "NUM_OF_VFS"});
    EXPECT_EQ(first.exitCode, 0) << first.out;

    const std::string raw = setup->dir.file("set.raw");
    sormat_test::writeFile(raw, "QRVN_RAW_TLV_FILE\n0x03000004 0x00000081 0x00000000 0x00000001 \n");
    const std::string bin = setup->dir.file("conf.bin");
    sormat_test::writeFile(bin, "abcd");
    // A command that writes no configuration and no journal goes on beside the other's journal; one
    // that writes would put its own journal in that one's place, so it stops.
    const struct {
        const char *tag;
        std::vector<std::string> args;
        int exitCode;  // with its own journal played back
        bool reads;
    } cases[] = {
        {"query", {"q", "NUM_OF_VFS"}, 0, true},
        {"show_confs", {"show_confs"}, 0, true},
        {"clear_semaphore", {"clear_semaphore"}, 0, true},
        {"set", {"-y", "set", "LINK_MODE=IB"}, 0, false},
        {"reset", {"-y", "reset"}, 0, false},
        {"backup", {"-f", setup->dir.file("b.raw"), "backup"}, 0, true},
        {"set_raw", {"-y", "-f", raw, "set_raw"}, 0, false},
        {"apply", {"apply", bin}, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        leaveJournal();
        useAdapter(other, "");
        RunResult another = run(c.args);
        EXPECT_EQ(another.exitCode, c.reads ? c.exitCode : 3) << another.out;
        EXPECT_NE(another.out.find((c.reads ? "-W- " : "-E- ") + kept), std::string::npos) << another.out;
        EXPECT_EQ(another.out.find(c.reads ? "-E- " : "-W- The journal"), std::string::npos) << another.out;
        EXPECT_EQ(another.out.find(played), std::string::npos) << another.out;
        EXPECT_EQ(access(journal.c_str(), F_OK), 0);
        EXPECT_EQ(storedVfs(), 2) << "the other adapter's journal was written";
        // The query shows what the device holds: the other's half-written value.
        if (c.tag == std::string("query")) {
            EXPECT_EQ(shownValue(another.out, 0), "2") << another.out;
        }

        useAdapter(own, "");
        RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        size_t at = result.out.find(played + "nv_global_conf.\n");
        EXPECT_NE(at, std::string::npos) << result.out;
        // Before anything is read: the query shows the value the journal put back, the default 8.
        if (c.tag == std::string("query")) {
            EXPECT_EQ(shownValue(result.out, at), "8") << result.out;
        }
        EXPECT_NE(access(journal.c_str(), F_OK), 0);
        EXPECT_NE(storedVfs(), 2);
    }

    leaveJournal();
    std::string text = sormat_test::readFile(journal);
    size_t device = text.find("\ndevice ");
    ASSERT_NE(device, std::string::npos) << text;
    text = "sormat journal 1" + text.substr(text.find('\n', device + 1));
    sormat_test::writeFile(journal, text);
    useAdapter(other, "");
    RunResult earlier = run({"q", "NUM_OF_VFS"});
    EXPECT_EQ(earlier.exitCode, 0) << earlier.out;
    EXPECT_NE(earlier.out.find(played + "nv_global_conf.\n"), std::string::npos) << earlier.out;
    EXPECT_NE(access(journal.c_str(), F_OK), 0);
}

// While the adapter cannot be identified (its MGIR read fails), a journal that names a device stays
// and the run says why: a command that only reads goes on after the warning, one that writes stops.
// A journal that names none (an earlier version's) goes back by the slot alone.
TEST_F(SormatFaultTest, AJournalThatNamesADeviceWaitsWhileTheDeviceCannotBeIdentified)
{
    useSetup("");
    setenv("SORMAT_TEST_LOCK_DIR", setup->dir.path().c_str(), 1);
    const std::string journal = setup->dir.file("pci-0000_03_00.journal");
    const std::string kept = "The journal " + journal + " is kept: " + kAdapter + " cannot be identified";
    sim::firmware_of(*setup->device("adapter0"))->registers().force_status(0x9020, 4);
    for (const std::string recorded : {"hardware id 0x20d, no base MAC", ""}) {
        for (DeviceUse use : {DEVICE_READS, DEVICE_WRITES}) {
            SCOPED_TRACE(recorded + (use == DEVICE_READS ? " reads" : " writes"));
            sormat_test::writeFile(journal, "sormat journal 2\ndevice " + recorded +
                                                "\n00000080 0 0 0 0 0 0 - nv_global_conf\n");
            ConfigUi ui;
            std::unique_ptr<Commander> commander = createCommander(kAdapter, hostDb);
            DeviceLock lock;
            testing::internal::CaptureStdout();
            int result = ui.lockDevice(*commander, kAdapter, lock, false, use);
            std::string out = testing::internal::GetCapturedStdout();
            if (recorded.empty()) {
                EXPECT_EQ(result, 0) << ui.lastError;
                // The global TLV the journal saved as not stored is not stored: nothing is written.
                EXPECT_EQ(out, "-W- An earlier run was stopped while writing the configuration of " +
                                   kAdapter + ": No TLV was left changed.\n");
                EXPECT_NE(access(journal.c_str(), F_OK), 0);
            } else if (use == DEVICE_READS) {
                EXPECT_EQ(result, 0) << ui.lastError;
                EXPECT_EQ(out, "-W- " + kept + "\n");
                EXPECT_EQ(access(journal.c_str(), F_OK), 0);
            } else {
                EXPECT_EQ(result, 3);
                EXPECT_EQ(out, "");
                EXPECT_EQ(ui.lastError, kept);
                EXPECT_EQ(access(journal.c_str(), F_OK), 0);
            }
        }
    }
    unlink(journal.c_str());
    unsetenv("SORMAT_TEST_LOCK_DIR");
}

// A raw TLV file whose first TLV had no next-boot data at all (a type the firmware has no default
// for) and whose second write fails: the first is removed again, not written back as zeros.
TEST_F(SormatFaultTest, AFailedSetRawRemovesATlvThatHadNoData)
{
    useSetup("nv_fault adapter0 nvda status=busy method=set type=0x01010002\n");
    const std::string raw = setup->dir.file("two.raw");
    sormat_test::writeFile(raw,
                           "QRVN_RAW_TLV_FILE\n0x03000004 0x00000085 0x00000000 0x00000007 \n"
                           "0x03000004 0x01010002 0x00000000 0x00000a01 \n");
    RunResult result = run({"-y", "-f", raw, "set_raw"});
    EXPECT_EQ(result.exitCode, 3) << result.out;
    const std::string message = "-E- Failed to run set_raw command: Failed to set raw TLV: " +
                                std::string(merror_text(ME_REG_ACCESS_DEVICE_BUSY)) +
                                ". The TLVs written were restored: 0x00000085.\n";
    ASSERT_GE(result.out.size(), message.size()) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message) << result.out;
    for (const sim::NvEntry &e : setup->store("adapter0")->stored(*setup->device("adapter0"))) {
        EXPECT_NE(e.type, 0x85u) << "left in the NV area";
        EXPECT_NE(e.type, 0x01010002u);
    }
}

// A TLV longer than one walk answer is backed up whole, so that set_raw takes the backup back.
TEST_F(SormatFaultTest, ABackupOfALongTlvRestores)
{
    useSetup("");
    sim::NvTlv big;
    for (int i = 0; i < 200; i++) {
        big.data.push_back(uint8_t(i));
    }
    big.writer_id = 9;
    ASSERT_TRUE(setup->store("adapter0")->store(*setup->device("adapter0"), 0x01020002, big));
    const std::string file = setup->dir.file("long.raw");
    RunResult backup = run({"-f", file, "backup"});
    ASSERT_EQ(backup.exitCode, 0) << backup.out;
    RunResult restore = run({"-y", "-f", file, "set_raw"});
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    EXPECT_EQ(restore.out.find("mismatch"), std::string::npos) << restore.out;
    sim::NvTlv stored;
    ASSERT_TRUE(
        setup->store("adapter0")->read(*setup->device("adapter0"), 0x01020002, sim::NvKind::NEXT, stored));
    EXPECT_EQ(stored.data, big.data);
    EXPECT_EQ(stored.writer_id, 12);
}

// Runs stopped at a driver call by SIGKILL or SIGINT, at every 13th call from the first until a run
// gets through: afterwards clear_semaphore succeeds, a query works, and the device holds the old
// configuration or the new one. The adapter here takes the ICMD semaphore by reading it, so clearing
// a semaphore a killed run left taken is quick.
class SormatKillTest : public SormatFaultTest
{
  protected:
    void useKillSetup()
    {
        setup.reset();
        setup = std::make_unique<SimSetup>(std::string("device adapter0 model=Halvor5 pci=0000:03:00 vsec=0\n"
                                                       "node qd0_pciconf0 device=adapter0 fn=0\n"
                                                       "device switch0 model=Dravon pci=0000:07:00\n"
                                                       "node qd1_pciconf0 device=switch0 fn=0\n"
                                                       "nv_query_caps adapter0 default=1 current=1\n") +
                                               sormat_test::kSeededTlvs,
                                           false);
    }

    // The run's wait status, stopped by sig at driver call n.
    int runStopped(const std::vector<std::string> &args, uint64_t n, int sig)
    {
        std::string config = setup->dir.file("stop.conf");
        sormat_test::writeFile(config, sormat_test::readFile(setup->configPath) + "stop_at " +
                                           std::to_string(n) + " signal=" + std::to_string(sig) + "\n");
        return finish(start("stopped", args, config));
    }

    bool ranToEnd(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    // After a stopped run: the semaphore can be cleared and the device queried.
    void expectRecoverable(const std::string &what)
    {
        RunResult cleared = run({"clear_semaphore"});
        EXPECT_EQ(cleared.exitCode, 0) << what << "\n" << cleared.out;
        RunResult query = run({"q", "NUM_OF_VFS"});
        EXPECT_EQ(query.exitCode, 0) << what << "\n" << query.out;
    }

    uint8_t portType()
    {
        sim::NvTlv tlv;
        setup->store("adapter0")->read(*setup->device("adapter0"), 0x01010002, sim::NvKind::NEXT, tlv);
        return tlv.data.size() == 4 ? tlv.data[3] & 3 : 0xff;
    }

    void setOld()
    {
        RunResult old = run({"-y", "set", "NUM_OF_VFS=4", "LINK_MODE=ETH", "PORT_TYPE_P1=ETH"});
        ASSERT_EQ(old.exitCode, 0) << old.out;
    }

    static constexpr uint64_t kStride = 13;
    static constexpr uint64_t kMaxCalls = 20000;
};

TEST_F(SormatKillTest, SetStoppedAtADriverCall)
{
    useKillSetup();
    // SIGKILL cannot be answered, so that set writes one TLV; SIGINT is held back and undone, so that
    // set writes two.
    struct Case {
        int sig;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {SIGKILL, {"-y", "set", "NUM_OF_VFS=2", "LINK_MODE=IB"}},
        {SIGINT, {"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"}},
    };
    for (const Case &c : cases) {
        uint64_t n = 1;
        for (; n < kMaxCalls; n += kStride) {
            setOld();
            int status = runStopped(c.args, n, c.sig);
            std::string what = "signal " + std::to_string(c.sig) + " at call " + std::to_string(n);
            if (ranToEnd(status)) {
                break;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << what << "\n"
                                                                          << output("stopped");
            expectRecoverable(what);
            std::vector<uint8_t> data = globalTlv();
            ASSERT_GE(data.size(), 5u) << what;
            bool old = data[3] == 4 && data[4] == 2 && portType() == 2;
            bool changed = data[3] == 2 && (c.sig == SIGKILL ? data[4] == 1 : portType() == 1);
            EXPECT_TRUE(old || changed) << what << ": NUM_OF_VFS " << int(data[3]) << ", LINK_MODE "
                                        << int(data[4]) << ", PORT_TYPE_P1 " << int(portType());
        }
        EXPECT_LT(n, kMaxCalls);
        EXPECT_GT(n, 1u);
    }
}

// Forty sets of a two-TLV change killed by SIGKILL at random driver calls (the seed is printed):
// the next command that opens the device succeeds, puts back by the journal what a run killed
// between its writes changed and names just that, and the device holds the old configuration or
// the new one. A run killed inside a register access leaves the device's command semaphore taken by
// a process that is gone, which clear_semaphore is for; it runs first, and plays the journal back
// once it has freed the semaphore.
TEST_F(SormatKillTest, SetsKilledAtRandomMomentsLeaveTheOldOrTheNewConfiguration)
{
    useKillSetup();
    setOld();
    const std::vector<std::string> change[] = {{"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"},
                                               {"-y", "set", "NUM_OF_VFS=4", "PORT_TYPE_P1=ETH"}};
    const std::string journal = setup->dir.file("pci-0000_03_00.journal");
    // After a probe: the semaphore cleared, the journal played back, the old configuration set.
    auto recover = [&] {
        ASSERT_EQ(finish(start("clear", {"clear_semaphore"})), 0) << output("clear");
        ASSERT_EQ(finish(start("next", {"-f", setup->dir.file("after.raw"), "backup"})), 0) << output("next");
        setOld();
    };
    // The first driver call at which a kill finds the set past a point: its journal saved (the journal
    // there, or a TLV changed after it is gone), or its end (the run through).
    auto firstCall = [&](bool writing) {
        uint64_t low = 1, high = kMaxCalls;
        while (low < high) {
            uint64_t mid = (low + high) / 2;
            bool through = ranToEnd(runStopped(change[0], mid, SIGKILL));
            std::vector<uint8_t> data = globalTlv();
            bool changed = (data.size() > 3 && data[3] == 2) || portType() == 1;
            bool past = through || (writing && (access(journal.c_str(), F_OK) == 0 || changed));
            recover();
            (past ? high : low) = past ? mid : mid + 1;
        }
        return low;
    };
    const uint64_t calls = firstCall(false);
    const uint64_t writes = firstCall(true);
    ASSERT_LT(calls, kMaxCalls);
    ASSERT_LT(writes, calls);
    const unsigned seed = unsigned(time(nullptr));
    std::cout << "seed " << seed << ", driver calls " << calls << ", writes from call " << writes << "\n";
    std::mt19937 random(seed);
    // Half the kills anywhere in the run, half where the writes are.
    std::uniform_int_distribution<uint64_t> anywhere(1, calls), writing(writes, calls);
    auto configuration = [&] { return std::make_pair(globalTlv(), portType()); };
    int journaled = 0;
    for (int round = 0; round < 40; round++) {
        const std::vector<std::string> &args = change[round % 2];
        const auto old = configuration();
        const uint64_t n = round % 2 == 0 ? anywhere(random) : writing(random);
        const std::string what = "round " + std::to_string(round) + ", SIGKILL at call " + std::to_string(n);
        int status = runStopped(args, n, SIGKILL);
        EXPECT_TRUE(ranToEnd(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << what;
        const bool hadJournal = access(journal.c_str(), F_OK) == 0;
        // The playback names the TLVs the killed run left other than before, the last written first.
        const auto killed = configuration();
        std::string changed = killed.second != old.second ? "nv_port_conf" : "";
        if (killed.first != old.first) {
            changed += (changed.empty() ? "" : ", ") + std::string("nv_global_conf");
        }
        EXPECT_EQ(finish(start("clear", {"clear_semaphore"})), 0) << what << "\n" << output("clear");
        // The runs of this test keep their locks and journals in its own folder.
        EXPECT_EQ(finish(start("next", {"-f", setup->dir.file("after.raw"), "backup"})), 0) << what << "\n"
                                                                                            << output("next");
        EXPECT_EQ(output("clear").find(
                      "-W- An earlier run was stopped while writing the configuration of " + kAdapter + ": " +
                      (changed.empty() ? "No TLV was left changed." : "restored " + changed + ".") + "\n") !=
                      std::string::npos,
                  hadJournal)
            << what << "\n"
            << output("clear");
        EXPECT_EQ(output("next").find("-W- An earlier run"), std::string::npos) << what;
        EXPECT_NE(access(journal.c_str(), F_OK), 0) << what;
        journaled += hadJournal ? 1 : 0;
        const auto after = configuration();
        // The new configuration is what the same set makes when it runs to its end.
        ASSERT_EQ(finish(start("whole", args)), 0) << what << "\n" << output("whole");
        EXPECT_TRUE(after == old || after == configuration())
            << what << ": NUM_OF_VFS " << int(after.first.size() > 3 ? after.first[3] : 0)
            << ", PORT_TYPE_P1 " << int(after.second);
    }
    std::cout << journaled << " of 40 runs left a journal\n";
}

TEST_F(SormatKillTest, ResetAndBackupStoppedAtADriverCall)
{
    useKillSetup();
    setOld();
    RunResult first = run({"-f", setup->dir.file("earlier.raw"), "backup"});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string earlier = sormat_test::readFile(setup->dir.file("earlier.raw"));
    for (int sig : {SIGKILL, SIGINT}) {
        uint64_t n = 1;
        for (; n < kMaxCalls; n += kStride) {
            std::string what = "reset, signal " + std::to_string(sig) + " at call " + std::to_string(n);
            setOld();
            int status = runStopped({"-y", "reset"}, n, sig);
            if (ranToEnd(status)) {
                break;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << "\n" << output("stopped");
            expectRecoverable(what);
            // The old stored value, or none: the default after the reset.
            std::vector<uint8_t> data = globalTlv();
            ASSERT_GE(data.size(), 4u) << what;
            EXPECT_TRUE(data[3] == 4 || data[3] == 8) << what << ": NUM_OF_VFS " << int(data[3]);
        }
        EXPECT_LT(n, kMaxCalls);
        setOld();
        for (n = 1; n < kMaxCalls; n += kStride) {
            std::string what = "backup, signal " + std::to_string(sig) + " at call " + std::to_string(n);
            int status = runStopped({"-f", setup->dir.file("earlier.raw"), "backup"}, n, sig);
            EXPECT_EQ(sormat_test::readFile(setup->dir.file("earlier.raw")), earlier) << what;
            if (ranToEnd(status)) {
                break;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << "\n" << output("stopped");
            expectRecoverable(what);
        }
        EXPECT_LT(n, kMaxCalls);
    }
}

// Runs in which one allocation fails, at every 53rd allocation from the first until a run gets
// through: each ends with an "-E- " line and exit 3, never by a signal nor with a success, and the
// device is sound afterwards.
TEST_F(SormatKillTest, RunsThatRunOutOfMemory)
{
    useKillSetup();
    const std::vector<std::string> commands[] = {{"q"}, {"-y", "set", "NUM_OF_VFS=2", "PORT_TYPE_P1=IB"}};
    for (const std::vector<std::string> &args : commands) {
        bool set = args.size() > 1;
        uint64_t n = 1;
        for (; n < 100000; n += 53) {
            std::string what = args.back() + ", allocation " + std::to_string(n);
            if (set) {
                setOld();
            }
            setenv("SORMAT_TEST_ALLOC_FAIL", std::to_string(n).c_str(), 1);
            int status = finish(start("oom", args));
            unsetenv("SORMAT_TEST_ALLOC_FAIL");
            if (ranToEnd(status)) {
                break;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << what << "\n" << output("oom");
            EXPECT_NE(output("oom").find("-E- "), std::string::npos) << what << "\n" << output("oom");
            expectRecoverable(what);
            if (set) {
                std::vector<uint8_t> data = globalTlv();
                ASSERT_GE(data.size(), 4u) << what;
                EXPECT_TRUE((data[3] == 4 && portType() == 2) || (data[3] == 2 && portType() == 1))
                    << what << ": NUM_OF_VFS " << int(data[3]) << ", PORT_TYPE_P1 " << int(portType()) << "\n"
                    << output("oom");
            }
        }
        EXPECT_GT(n, 1u);
        EXPECT_LT(n, 100000u);
    }
}

}  // namespace

// sormat run many times in a row against one simulated adapter, every other run through the
// tests' remote server, a long-lived process hosting the device, and the others through the
// driver node, each process opening the device's state itself: afterwards the server holds the
// descriptors it held before, no lock is held, the ICMD semaphore is free, the state directory
// has the same files at the same sizes, and neither the temporary directory nor the working
// folder keeps anything. QTK_LONG_SORMAT_RUNS sets the number of runs (tools/long-runs.sh
// runs 10,000); the figures are printed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_firmware.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/server_process.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

// Names under a folder, relative to it, with the sizes of the regular files (-1 for folders).
void listTree(const std::string &root, const std::string &rel, std::map<std::string, long long> &out)
{
    DIR *dir = opendir((root + rel).c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = rel + "/" + name;
        struct stat st = {};
        if (lstat((root + path).c_str(), &st) != 0) {
            continue;
        }
        out[path] = S_ISDIR(st.st_mode) ? -1 : static_cast<long long>(st.st_size);
        if (S_ISDIR(st.st_mode)) {
            listTree(root, path, out);
        }
    }
    closedir(dir);
}

std::map<std::string, long long> tree(const std::string &root)
{
    std::map<std::string, long long> out;
    listTree(root, "", out);
    return out;
}

long long treeBytes(const std::map<std::string, long long> &t)
{
    long long sum = 0;
    for (const auto &entry : t) {
        sum += entry.second > 0 ? entry.second : 0;
    }
    return sum;
}

std::set<std::string> names(const std::map<std::string, long long> &t)
{
    std::set<std::string> out;
    for (const auto &entry : t) {
        out.insert(entry.first);
    }
    return out;
}

std::string describe(const std::map<std::string, long long> &t)
{
    std::string text;
    for (const auto &entry : t) {
        text += entry.first + " (" + std::to_string(entry.second) + ")\n";
    }
    return text;
}

// The open descriptors of a process, by number, with what each one names.
std::map<int, std::string> openFds(pid_t pid)
{
    std::map<int, std::string> fds;
    std::string dirPath = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(dirPath.c_str());
    if (dir == nullptr) {
        return fds;
    }
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char target[512] = {};
        ssize_t n = readlink((dirPath + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        fds[atoi(entry->d_name)] = n > 0 ? std::string(target, size_t(n)) : "?";
    }
    closedir(dir);
    return fds;
}

// A field of /proc/PID/status in kB ("VmRSS"), or -1.
long statusKb(pid_t pid, const std::string &field)
{
    std::string text = sormat_test::readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = text.find(field + ":");
    return at == std::string::npos ? -1 : atol(text.c_str() + at + field.size() + 1);
}

// True when nobody holds a lock on the file: an exclusive lock is granted at once.
bool lockFree(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return true;
    }
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

struct Step {
    std::vector<std::string> args;  // "$db" stands for the database, "$file" for the backup file
    std::string input;
};

// The mix: queries, sets that change values back and forth, a backup and a reset answered on
// standard input.
const Step kMix[] = {
    {{"q"}, ""},
    {{"-y", "set", "LINK_MODE=IB", "NUM_OF_VFS=16"}, ""},
    {{"-e", "q", "LINK_MODE", "NUM_OF_VFS"}, ""},
    {{"-f", "$file", "backup"}, ""},
    {{"reset"}, "y\n"},
    {{"-y", "set", "LINK_MODE=ETH"}, ""},
    {{"q", "LINK_MODE"}, ""},
};

// A node of this process's own (on the adapter's second function), so that the lock file of its
// name is shared with no other test, nor with another run of this one.
std::string directNode()
{
    return "qd" + std::to_string(1000000 + long(getpid())) + "_pciconf0";
}

int runCount()
{
    const char *env = getenv("QTK_LONG_SORMAT_RUNS");
    int n = env != nullptr ? atoi(env) : 0;
    return n > 0 ? n : 300;
}

class SormatLongRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        hostDb = sormat_test::hostDatabase(databases);
        tmpDir = setup.dir.file("tmp");
        ASSERT_EQ(mkdir(tmpDir.c_str(), 0700), 0);
        const char *old = getenv("TMPDIR");
        if (old != nullptr) {
            oldTmp = old;
        }
        setenv("TMPDIR", tmpDir.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldTmp.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmp.c_str(), 1);
        }
    }

    RunResult run(const Step &step, const std::string &device)
    {
        std::vector<std::string> words = {"-d", device, "-b", hostDb};
        for (const std::string &arg : step.args) {
            words.push_back(arg == "$file" ? setup.dir.file("backup.raw") : arg);
        }
        return sormat_test::runSormat(setup, words, step.input);
    }

    TestDatabases databases;
    std::string hostDb;
    SimSetup setup{std::string(sormat_test::kSeededTlvs) + "node " + directNode() +
                   " device=adapter0 fn=1\n"};
    std::string tmpDir;
    std::string oldTmp;
};

TEST_F(SormatLongRun, ManyRunsLeaveNothingBehind)
{
    const int runs = runCount();
    // The tests' remote server as a program of its own, serving the simulated set-up.
    test_support::ServerProcess server(setup.configPath, 600 + runs / 5, SIGTERM);
    ASSERT_GT(server.port(), 0) << "the remote server did not start";
    const std::string devices[] = {"127.0.0.1:" + std::to_string(server.port()) + ",qd0_pciconf0",
                                   directNode()};
    const size_t mixSize = sizeof kMix / sizeof kMix[0];

    // One round first, so that every file the runs create exists before the baseline is taken.
    for (const std::string &device : devices) {
        for (const Step &step : kMix) {
            RunResult r = run(step, device);
            ASSERT_EQ(r.exitCode, 0) << device << " " << step.args[0] << "\n" << r.out << r.err;
        }
    }
    std::map<int, std::string> fdsBefore = openFds(server.pid());
    std::map<std::string, long long> stateBefore = tree(setup.dir.file("state"));
    std::map<std::string, long long> folderBefore = tree(setup.dir.path());
    long rssBefore = statusKb(server.pid(), "VmRSS");

    auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (int i = 0; i < runs && failures < 5; i++) {
        const Step &step = kMix[size_t(i) % mixSize];
        const std::string &device = devices[i % 2];
        RunResult r = run(step, device);
        if (r.exitCode != 0) {
            ADD_FAILURE() << "run " << i << " (" << device << " " << step.args[0] << ") exit " << r.exitCode
                          << "\n"
                          << r.out << r.err;
            failures++;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<int, std::string> fdsAfter = openFds(server.pid());
    std::map<std::string, long long> stateAfter = tree(setup.dir.file("state"));
    std::map<std::string, long long> folderAfter = tree(setup.dir.path());
    long rssAfter = statusKb(server.pid(), "VmRSS");
    printf("sormat runs: %d in %.1f s (%.1f ms a run)\n", runs, seconds, 1000.0 * seconds / runs);
    printf("state directory: %zu files, %lld bytes before, %zu files, %lld bytes after\n", stateBefore.size(),
           treeBytes(stateBefore), stateAfter.size(), treeBytes(stateAfter));
    printf("server descriptors: %zu before, %zu after; resident %ld kB before, %ld kB after\n",
           fdsBefore.size(), fdsAfter.size(), rssBefore, rssAfter);
    printf("temporary directory entries after: %zu\n", tree(tmpDir).size());

    EXPECT_EQ(fdsBefore, fdsAfter);
    // A server that kept something of every command would grow by kilobytes a run. Under
    // AddressSanitizer freed memory waits in quarantine, so the size tells nothing there.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(rssAfter - rssBefore, 512) << "resident kB before " << rssBefore << ", after " << rssAfter;
#endif
    EXPECT_EQ(stateBefore, stateAfter) << "before:\n"
                                       << describe(stateBefore) << "after:\n"
                                       << describe(stateAfter);
    // The working folder keeps the same names (the captured output changes size with each command).
    EXPECT_EQ(names(folderBefore), names(folderAfter)) << "before:\n"
                                                       << describe(folderBefore) << "after:\n"
                                                       << describe(folderAfter);
    EXPECT_TRUE(tree(tmpDir).empty()) << describe(tree(tmpDir));

    // Locks: every file of the state directory, and sormat's own lock of the device.
    for (const auto &entry : stateAfter) {
        if (entry.second >= 0) {
            EXPECT_TRUE(lockFree(setup.dir.file("state") + entry.first)) << entry.first;
        }
    }
    // sormat's device locks, in the set-up's folder: one for each device the runs reached.
    int deviceLocks = 0;
    for (const auto &entry : folderAfter) {
        const std::string &name = entry.first;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
            deviceLocks++;
            EXPECT_TRUE(lockFree(setup.dir.path() + name)) << name;
        }
    }
    EXPECT_GE(deviceLocks, 2) << describe(folderAfter);

    sim::Device *dev = setup.device("adapter0");
    ASSERT_NE(dev, nullptr);
    sim::Firmware *fw = sim::firmware_of(*dev);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->semaphore(*dev, sim::SemaphoreKind::ICMD), 0u);
    EXPECT_EQ(fw->semaphore(*dev, sim::SemaphoreKind::ICMD_VSEC), 0u);
}

}  // namespace

// Shared by the device access tests: a private simulated set-up per test, output capture, and
// running this test program again as a child with its own environment.
#ifndef TESTS_DEVICE_ACCESS_SIM_ENV_H
#define TESTS_DEVICE_ACCESS_SIM_ENV_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "tests/support/files.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace test_env
{

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Catches what one stream of the process writes while it lives.
class Capture
{
  public:
    explicit Capture(int fd) : fd_(fd)
    {
        fflush(nullptr);
        saved_ = dup(fd);
        int f = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(f, fd);
        close(f);
    }
    std::string text()
    {
        fflush(nullptr);
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
        return read_file(file_);
    }
    ~Capture() { text(); }

  private:
    TempDir dir_;
    std::string file_ = dir_.file("out");
    int fd_, saved_ = -1;
};

// A set-up with one device of each flavour the tests need, in the test's own state directory.
inline std::string standard_config(const std::string &state_dir)
{
    return test_support::sim_config(state_dir,
                                    "device adapter0 model=Halvor5 pci=0000:03:00\n"
                                    "node qd0_pciconf0 device=adapter0 fn=0 uplinks=vmnic10,vmnic1\n"
                                    "node qd0_pci_cr0 device=adapter0 fn=0\n"
                                    "node qd0_pciconf0.1 device=adapter0 fn=1 uplinks=vmnic2\n"
                                    "device old0 model=Halvor3 pci=0000:05:00 wa_index=2 wa_busy_polls=3\n"
                                    "node qd2_pci_cr0 device=old0 fn=0\n"
                                    "node qd2_pciconf0 device=old0 fn=0\n"
                                    "device switch0 model=Dravon pci=0000:07:00\n"
                                    "node qd1_pciconf0 device=switch0\n"
                                    "device misc model=Halvor4 pci=0000:09:00\n"
                                    "node qd3_livefish0 device=misc\n"
                                    "node qd3_mif0 device=misc\n"
                                    "node qd3_dev-i2c0 device=misc\n"
                                    "node qd3_ppc0 device=misc\n"
                                    "node qdusb0 device=misc\n"
                                    "node Pqdusb0 device=misc\n"
                                    "node qd3_lpc0 device=misc\n"
                                    "node qd0_pciconf0_fpga device=adapter0\n");
}

// Each test gets its own state directory and set-up, with the call trace on. It runs in its
// directory, so that description files named like nodes can be opened by their short names
// (the driver takes names of at most 31 characters).
class SimTest : public ::testing::Test
{
  protected:
    SimTest()
    {
        if (!getcwd(cwd_, sizeof cwd_) || chdir(dir.path().c_str()) != 0)
            cwd_[0] = '\0';
    }
    ~SimTest() override
    {
        if (cwd_[0])
            (void)!chdir(cwd_);
    }
    void SetUp() override { load(standard_config(dir.file("state"))); }
    void TearDown() override
    {
        plat_sim::trace(false);
        plat_sim::clear_calls();
        plat_sim::load_config(nullptr);
    }
    void load(const std::string &config)
    {
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(dir.file("sim.conf"), config, &err)) << err;
        plat_sim::clear_calls();
        plat_sim::trace(true);
    }
    // Calls of one callback id seen by the platform since the last clear.
    std::vector<plat_sim::Call> calls_of(uint64_t id) const
    {
        std::vector<plat_sim::Call> out;
        for (auto &c : plat_sim::calls())
            if (c.id == id && c.sig == "NKVTManagementInterface")
                out.push_back(c);
        return out;
    }
    TempDir dir;

  private:
    char cwd_[4096];
};

struct ChildResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

// Runs this test program again with one test selected and extra environment settings.
inline ChildResult run_self(const std::string &filter, const std::vector<std::string> &env_extra)
{
    TempDir tmp;
    ChildResult res;
    std::string out = tmp.file("out"), err = tmp.file("err");
    std::vector<std::string> env_store(env_extra);
    for (char **e = environ; *e; e++)
        env_store.emplace_back(*e);
    std::vector<char *> envp;
    for (auto &e : env_store)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string flag = "--gtest_filter=" + filter;
    char exe[] = "/proc/self/exe";
    char *argv[] = {exe, &flag[0], nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, exe, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return res;
    int st = 0;
    waitpid(pid, &st, 0);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    res.out = read_file(out);
    res.err = read_file(err);
    return res;
}

}  // namespace test_env

#endif

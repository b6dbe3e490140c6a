// Shared by the sormat tests: a simulated set-up of the test's own (a fifth-generation adapter
// qd0_pciconf0 and a switch qd1_pciconf0, plus the test's lines, in a private state directory),
// the test databases built from data/*.sql, and a runner of the sormat program's test build.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "sim/sim_nv_store.h"
#include "tests/config_model/test_databases.h"
#include "tests/support/files.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace sormat_test
{

inline std::string readFile(const std::string &path)
{
    return test_support::read_file(path);
}

inline void writeFile(const std::string &path, const std::string &text)
{
    test_support::write_file(path, text);
}

// A private folder, removed with everything in it.
class TempDir : public test_support::TempDir
{
  public:
    TempDir() : test_support::TempDir(testing::TempDir() + "sormat_test_XXXXXX") {}
};

// Both devices carry an NV store (a device gets one when a line names it); a test's own lines follow
// and replace these.
const char kDevices[] =
    "device adapter0 model=Halvor5 pci=0000:03:00\n"
    "node qd0_pciconf0 device=adapter0 fn=0\n"
    "device switch0 model=Dravon pci=0000:07:00\n"
    "node qd1_pciconf0 device=switch0 fn=0\n"
    "nv_query_caps adapter0 default=1 current=1\n"
    "nv_query_caps switch0 default=1 current=1\n";

// TLVs the devices hold by default, for the databases of data/: on the adapter the global settings
// (SR-IOV on, 8 VFs now 4, ETH, at most 64 VFs), slot power, a feature setting whose capability the
// firmware does not know, two ports and their speed limits (twice
// 25 and twice 20), the split and the two port-list chunks; on the switch its split mode and port 1. Model
// name and description of the adapter.
const char kSeededTlvs[] =
    "nv_tlv adapter0 0x80 default=8000000802000040 current=8000000402000040\n"
    "nv_tlv adapter0 0x81 default=00000000\n"
    "nv_tlv adapter0 0x83 default=00000002\n"
    "nv_tlv adapter0 0x01010002 default=00000a02\n"
    "nv_tlv adapter0 0x01020002 default=00001401\n"
    "nv_tlv adapter0 0x01010003 default=00000019\n"
    "nv_tlv adapter0 0x01020003 default=00000014\n"
    "nv_tlv adapter0 0x90 default=01020304\n"
    "nv_tlv adapter0 0x96 default=0101010101010101010101010101010101010101010101010101010101010101\n"
    "nv_tlv adapter0 0x97 default=0202020202020202020202020202020202020202020202020202020202020202\n"
    "nv_info adapter0 name Halvor5 adapter\n"
    "nv_info adapter0 description Dual port adapter\n"
    "nv_tlv switch0 0xa0 default=00000001\n"
    "nv_tlv switch0 0x010100a1 default=80000000\n";

// The set-up file of a test: its own state directory, the two devices unless the test names its own,
// and the test's lines. Loaded into this process; child processes get it through NKVT_SIM_CONFIG.
class SimSetup
{
  public:
    explicit SimSetup(const std::string &lines, bool withDevices = true)
    {
        configPath = dir.file("sim.conf");
        std::string err;
        EXPECT_TRUE(test_support::load_sim_config(
            configPath, test_support::sim_config(dir.file("state"), (withDevices ? kDevices : "") + lines),
            &err))
            << err;
    }
    ~SimSetup() { plat_sim::load_config(nullptr); }

    sim::Device *device(const std::string &label) { return test_support::sim_device(label); }
    sim::NvStore *store(const std::string &label)
    {
        sim::Device *dev = device(label);
        return dev != nullptr ? sim::nv_store_of(*dev) : nullptr;
    }

    TempDir dir;
    std::string configPath;
};

// The adapter and switch databases of these tests, on the data model's schema, under the names the
// tool package's configuration file leads to.
inline std::string hostDatabase(TestDatabases &databases)
{
    return databases.build("sormat_host.db", {"schema.sql", "../../config_tool/data/host.sql"});
}
inline std::string switchDatabase(TestDatabases &databases)
{
    return databases.build("sormat_switch.db", {"schema.sql", "../../config_tool/data/switch.sql"});
}

// "sormat, qtk <version>, built on <Mmm dd yyyy>, <hh:mm:ss>. Git SHA Hash: <40 hex digits>" and a line end.
inline bool isVersionLine(const std::string &text)
{
    const std::string head = "sormat, qtk ";
    const std::string built = ", built on ";
    const std::string hash = ". Git SHA Hash: ";
    size_t version = text.find_first_not_of("0123456789.", head.size());
    if (text.compare(0, head.size(), head) != 0 || version == head.size() ||
        text.compare(version, built.size(), built) != 0) {
        return false;
    }
    // The date and time as the compiler writes them: "Dec 21 2025" and "14:05:59".
    size_t date = version + built.size();
    size_t at = date + 11 + 2 + 8;
    if (text.size() != at + hash.size() + 40 + 1 || text.compare(date + 11, 2, ", ") != 0 ||
        text.compare(at, hash.size(), hash) != 0 || text.back() != '\n') {
        return false;
    }
    return text.find_first_not_of("0123456789abcdef", at + hash.size()) == text.size() - 1;
}

// The next-boot value a query shows for a parameter: the word after its name on its row, or "" when
// no row names it.
inline std::string shownValue(const std::string &out, const std::string &name)
{
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, value;
        if (words >> first >> value && first == name) {
            return value;
        }
    }
    return "";
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The test build of sormat: the program with the configuration file that SORMAT_TEST_CONF_PATH
// names and the lock folder that SORMAT_TEST_LOCK_DIR names. The program itself keeps its device
// locks and journals in the run-time folder, which every test's simulated adapter at one PCI address
// shares: a journal that one run keeps there would be played back by another test's run.
inline std::string testBuildPath()
{
    return std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";
}

// Runs sormat's test build as a user types it, with the set-up file and the text on standard input;
// its device locks and journals are kept in the set-up's folder, or in lockDir.
inline RunResult runSormat(const SimSetup &setup, const std::vector<std::string> &args,
                           const std::string &input = "", const std::string &lockDir = "")
{
    test_support::Spawn spawn;
    spawn.argv = {testBuildPath()};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.cwd = setup.dir.path();
    spawn.out_path = setup.dir.file(".stdout");
    spawn.err_path = setup.dir.file(".stderr");
    spawn.in_path = setup.dir.file(".stdin");
    spawn.env = {{"NKVT_SIM_CONFIG", setup.configPath},
                 {"SORMAT_TEST_LOCK_DIR", lockDir.empty() ? setup.dir.path() : lockDir}};
    writeFile(spawn.in_path, input);
    test_support::Ran ran = test_support::run_program(spawn);
    RunResult result;
    result.exitCode = ran.exit_code;
    result.out = ran.out;
    result.err = ran.err;
    return result;
}

}  // namespace sormat_test

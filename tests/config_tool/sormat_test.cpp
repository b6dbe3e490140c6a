// sormat end to end: the program run as a user types it against the simulated adapter and switch,
// standard output compared with golden files (QTK_UPDATE_GOLDEN=1 rewrites them) and exit codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;

namespace
{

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

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One run of the program: arguments as typed ("$host" and "$switch" stand for the databases),
// standard input, the exit code and the golden file of standard output.
struct ProgramRun {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    const char *golden;
};

class SormatTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        hostDb = sormat_test::hostDatabase(databases);
        switchDb = sormat_test::switchDatabase(databases);
    }

    // A fresh set-up with the seeded TLVs and the test's lines.
    void useSetup(const std::string &lines)
    {
        setup.reset();
        setup = std::make_unique<SimSetup>(std::string(sormat_test::kSeededTlvs) + lines);
    }

    RunResult run(const std::vector<std::string> &args, const std::string &input = "", bool testBuild = false)
    {
        std::vector<std::string> words;
        for (const std::string &arg : args) {
            words.push_back(arg == "$host" ? hostDb : arg == "$switch" ? switchDb : arg);
        }
        RunResult result = sormat_test::runSormat(*setup, words, input, testBuild);
        result.out = replaceAll(replaceAll(result.out, setup->dir.path, "<dir>"), hostDb, "<host.db>");
        return result;
    }

    void expectRuns(const std::vector<ProgramRun> &runs, bool testBuild = false)
    {
        for (const ProgramRun &r : runs) {
            RunResult result = run(r.args, r.input, testBuild);
            EXPECT_EQ(result.exitCode, r.exitCode) << r.golden << "\n" << result.out;
            EXPECT_EQ(result.err, "") << r.golden;
            expectGolden(r.golden, result.out);
        }
    }

    // The test build of the program finds both databases through this configuration file.
    void writeConf()
    {
        std::string folder = hostDb.substr(0, hostDb.rfind('/'));
        std::string prefix = folder.substr(0, folder.rfind('/'));
        confPath = setup->dir.file("qtk.conf");
        sormat_test::writeFile(confPath, "qtk_prefix_location=" + prefix +
                                             "\nsormat_dbs=" + folder.substr(prefix.size()) + "\n");
        setenv("SORMAT_TEST_CONF_PATH", confPath.c_str(), 1);
    }
    void TearDown() override { unsetenv("SORMAT_TEST_CONF_PATH"); }

    TestDatabases databases;
    std::string hostDb;
    std::string switchDb;
    std::string confPath;
    std::unique_ptr<SimSetup> setup;
};

const std::string kAdapter = "qd0_pciconf0";
const std::string kSwitch = "qd1_pciconf0";

}  // namespace

TEST_F(SormatTest, Query)
{
    useSetup("");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "q"}, "", 0, "query_adapter.txt"},
        {{"-d", kAdapter, "-b", "$host", "-e", "query"}, "", 0, "query_adapter_verbose.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "SPLIT_PORT[1]", "SPLIT_PORT[3..4]", "PORT_LIST",
          "PORT_LIST[40]", "LINK_MODE", "NUM_OF_VFS"},
         "",
         0,
         "query_names.txt"},
        {{"-d", kSwitch, "-b", "$switch", "-e", "q"}, "", 0, "query_switch_verbose.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "NO_SUCH_PARAM"}, "", 3, "query_unknown_param.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "SPLIT_PORT[5]"}, "", 3, "query_index_out_of_range.txt"},
        // The feature's rule refers to a capability the firmware cannot read: it is hidden.
        {{"-d", kAdapter, "-b", "$host", "q", "FEATURE_MODE"}, "", 3, "query_hidden_param.txt"},
        {{"-d", "qd9_pciconf0", "-b", "$host", "q"}, "", 3, "query_no_device.txt"},
        // The switch's database knows none of the adapter's TLVs.
        {{"-d", kAdapter, "-b", "$switch", "q"}, "", 3, "query_no_configurations.txt"},
    });
}

TEST_F(SormatTest, QueryWithoutDefaultsOrCurrentValues)
{
    struct Case {
        const char *lines;
        const char *golden;
    };
    const Case cases[] = {
        {"nv_query_caps adapter0 default=0 current=1\n", "query_no_defaults.txt"},
        {"nv_query_caps adapter0 default=1 current=0\n", "query_no_current.txt"},
        {"nv_query_caps adapter0 default=0 current=0\n", "query_no_defaults_no_current.txt"},
        {"nv_fault adapter0 nvqgc status=7 count=0\n", "query_no_defaults_no_current.txt"},
    };
    for (const Case &c : cases) {
        useSetup(c.lines);
        expectRuns({{{"-d", kAdapter, "-b", "$host", "-e", "q", "LINK_MODE"}, "", 0, c.golden}});
    }
}

// TLVs that cannot be read are listed under the table by kind, and the query fails.
TEST_F(SormatTest, QueryWithUnreadableTlvs)
{
    useSetup(
        "nv_fault adapter0 nvda status=busy type=0x81 count=0\n"
        "nv_fault adapter0 nvda status=busy type=0x90 method=get skip=2 count=0\n");
    expectRuns({{{"-d", kAdapter, "-b", "$host", "-e", "q"}, "", 3, "query_unreadable_tlvs.txt"}});
}

TEST_F(SormatTest, SetThenQueryInANewProcess)
{
    useSetup("");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "set", "LINK_MODE=IB", "NUM_OF_VFS=16", "SPLIT_PORT[2]=7"},
         "y\n",
         0,
         "set_answered_yes.txt"},
        {{"-d", kAdapter, "-b", "$host", "-e", "q", "LINK_MODE", "NUM_OF_VFS", "SRIOV_EN",
          "SPLIT_PORT[1..2]"},
         "",
         0,
         "query_after_set.txt"},
        // The parameters a set leaves out keep their next-boot values.
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "SRIOV_EN=1"}, "", 0, "set_with_yes_flag.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "LINK_MODE", "NUM_OF_VFS"},
         "",
         0,
         "query_after_second_set.txt"},
    });
}

TEST_F(SormatTest, SetDeclinedOrRefused)
{
    useSetup("");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "set", "LINK_MODE=IB"}, "n\n", 2, "set_answered_no.txt"},
        {{"-d", kAdapter, "-b", "$host", "set", "LINK_MODE=IB"}, "", 2, "set_end_of_input.txt"},
        // The rule: VFs only with SR-IOV on; the limit: at most max_vfs.
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "SRIOV_EN=0"}, "", 3, "set_rule_refused.txt"},
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "NUM_OF_VFS=100"}, "", 3, "set_limit_refused.txt"},
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "LINK_MODE=FAST"}, "", 3, "set_bad_value.txt"},
        // A limit read from the port's capability TLV.
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "PORT_SPEED_P2=41"},
         "",
         3,
         "set_port_limit_refused.txt"},
        {{"-d", kAdapter, "-b", "$host", "set", "DISABLE_SLOT_POWER_LIMITER=TRUE"},
         "N\n",
         2,
         "set_power_limiter_declined.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "LINK_MODE", "SRIOV_EN", "NUM_OF_VFS",
          "DISABLE_SLOT_POWER_LIMITER"},
         "",
         0,
         "query_after_refused_sets.txt"},
        {{"-d", kAdapter, "-b", "$host", "set", "DISABLE_SLOT_POWER_LIMITER=1"},
         "y\nYES\n",
         0,
         "set_power_limiter_accepted.txt"},
        // With --force the rules are not checked.
        {{"-d", kAdapter, "-b", "$host", "--force", "set", "SRIOV_EN=0"}, "y\n", 0, "set_forced.txt"},
    });
}

TEST_F(SormatTest, Reset)
{
    useSetup("");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "LINK_MODE=IB"}, "", 0, "set_before_reset.txt"},
        {{"-d", kAdapter, "-b", "$host", "reset"}, "no\n", 2, "reset_declined.txt"},
        {{"-d", kAdapter, "-b", "$host", "reset"}, "Yes\n", 0, "reset_one_device.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "LINK_MODE"}, "", 0, "query_after_reset.txt"},
    });
    useSetup("nv_fault adapter0 nvia status=busy\n");
    expectRuns({{{"-d", kAdapter, "-b", "$host", "-y", "r"}, "", 3, "reset_failed.txt"}});
}

// Without -d the listed devices are worked in turn, each with its own database from the tool
// package's configuration file.
TEST_F(SormatTest, EveryListedDevice)
{
    useSetup("");
    writeConf();
    expectRuns(
        {
            {{"q"}, "", 0, "query_all_devices.txt"},
            {{"-y", "set", "LINK_MODE=IB"}, "", 3, "set_without_device.txt"},
            {{"-d", kAdapter, "-y", "set", "LINK_MODE=IB"}, "", 0, "set_through_conf.txt"},
            {{"reset"}, "y\n", 0, "reset_all_devices.txt"},
            {{"q", "LINK_MODE"}, "", 3, "query_all_devices_one_param.txt"},
        },
        true);
    // One failing device does not stop the others; the failure decides the exit code.
    useSetup("nv_fault switch0 nvia status=busy\n");
    writeConf();
    expectRuns({{{"-d", kAdapter, "-y", "set", "LINK_MODE=IB"}, "", 0, "set_through_conf.txt"},
                {{"-y", "reset"}, "", 3, "reset_all_devices_one_failing.txt"},
                {{"-d", kAdapter, "q", "LINK_MODE"}, "", 0, "query_after_reset.txt"}},
               true);

    sormat_test::writeFile(confPath, "qtk_prefix_location=/nowhere\n");
    expectRuns({{{"q"}, "", 3, "query_all_devices_without_databases.txt"}}, true);
    setenv("SORMAT_TEST_CONF_PATH", setup->dir.file("missing.conf").c_str(), 1);
    expectRuns({{{"-d", kAdapter, "q"}, "", 3, "query_without_conf_file.txt"}}, true);
}

TEST_F(SormatTest, NoDevices)
{
    setup = std::make_unique<SimSetup>("", false);
    expectRuns({
        {{"-b", "$host", "q"}, "", 3, "query_no_devices.txt"},
        {{"-b", "$host", "-y", "reset"}, "", 3, "reset_no_devices.txt"},
    });
}

TEST_F(SormatTest, ClearSemaphoreAndShowConfs)
{
    useSetup("");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "clear_semaphore"}, "", 0, "clear_semaphore.txt"},
        {{"-d", "qd9_pciconf0", "-b", "$host", "clear_semaphore"}, "", 3, "clear_semaphore_no_device.txt"},
        {{"-d", kAdapter, "-b", "$host", "show_confs"}, "", 0, "show_confs_adapter.txt"},
        {{"-d", kSwitch, "-b", "$switch", "i"}, "", 0, "show_confs_switch.txt"},
        {{"-d", "qd9_pciconf0", "-b", "$host", "i"}, "", 3, "show_confs_no_device.txt"},
    });
}

TEST_F(SormatTest, BackupAndSetRaw)
{
    useSetup("");
    std::string file = setup->dir.file("backup.raw");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "-f", file, "backup"}, "", 0, "backup_empty.txt"},
        {{"-d", kAdapter, "-b", "$host", "-y", "set", "LINK_MODE=IB", "PORT_TYPE_P2=ETH"},
         "",
         0,
         "set_before_backup.txt"},
        {{"-d", kAdapter, "-b", "$host", "-f", file, "backup"}, "", 0, "backup.txt"},
    });
    expectGolden("backup.raw", sormat_test::readFile(file));
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "-y", "reset"}, "", 0, "reset_before_set_raw.txt"},
        {{"-d", kAdapter, "-b", "$host", "-f", file, "set_raw"}, "y\n", 0, "set_raw.txt"},
        {{"-d", kAdapter, "-b", "$host", "q", "LINK_MODE", "PORT_TYPE_P2"}, "", 0, "query_after_set_raw.txt"},
    });
    sormat_test::writeFile(file, "QRVN_RAW_TLV_FILE\n% comment\n\n0x00000004 0x1g 0x0\n");
    sormat_test::writeFile(setup->dir.file("bad_header.raw"), "QRVN_RAW_TLV_FILE\r\n");
    expectRuns({
        {{"-d", kAdapter, "-b", "$host", "-f", file, "set_raw"}, "y\n", 3, "set_raw_bad_word.txt"},
        {{"-d", kAdapter, "-b", "$host", "-f", setup->dir.file("bad_header.raw"), "set_raw"},
         "y\n",
         3,
         "set_raw_bad_header.txt"},
        {{"-d", kAdapter, "-b", "$host", "-f", setup->dir.file("none.raw"), "set_raw"},
         "y\n",
         3,
         "set_raw_no_file.txt"},
    });
}

TEST_F(SormatTest, GenTlvsFileAndLaterCommands)
{
    useSetup("");
    std::string file = setup->dir.file("tlvs.txt");
    expectRuns({
        {{"-b", "$host", "gen_tlvs_file", file}, "", 0, "gen_tlvs_file.txt"},
        {{"-b", "$host", "xml2raw", "in.xml", "out.raw"}, "", 3, "xml2raw_unavailable.txt"},
    });
    expectGolden("tlvs.txt", sormat_test::readFile(file));
}

TEST_F(SormatTest, UsageAndVersion)
{
    useSetup("");
    expectRuns({{{"-h"}, "", 0, "usage.txt"}});
    RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(sormat_test::isVersionLine(version.out)) << version.out;
}

// Every command-line error: its message after "-E- ", then the usage text, exit code 3.
TEST_F(SormatTest, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {{}, "No command found. For more information please read the help message:"},
        {{"-d"}, "missing device name"},
        {{"-d", "query"}, "No command found. For more information please read the help message:"},
        {{"--db"}, "missing database file name"},
        {{"-f"}, "missing file name"},
        {{"--private_key"}, "missing file name"},
        {{"-u"}, "missing file name"},
        {{"-x", "q"}, "invalid argument: -x"},
        {{"s"}, "missing configuration arguments. For more information please run sormat -h|--help."},
        {{"reset", "A=1"}, "reset command expects no argument but 1 argument received"},
        {{"set", "A=1"}, "set command expects device to be specified."},
        {{"clear_semaphore"}, "clear_semaphore command expects device to be specified."},
        {{"-f", "raw", "set_raw"}, "set_raw command expects device to be specified."},
        {{"backup"}, "backup command expects device to be specified."},
        {{"i"}, "show_confs command expects device to be specified."},
        {{"apply", "in"}, "apply command expects device to be specified."},
        {{"-d", "dev", "set_raw"}, "set_raw command expects raw TLV file to be specified."},
        {{"-d", "dev", "backup"}, "backup command expects file to be specified."},
        {{"-f", "raw", "q"}, "raw TLV file can only be specified with set_raw command."},
        {{"-d", "dev", "set", "A=1=2"}, "Invalid Configuration argument A=1=2"},
        {{"-d", "dev", "set", "A"}, "Invalid Configuration argument A"},
        {{"-d", "dev", "set", "A=1", "A=2"}, "Duplicate parameter, A."},
        // Duplicates are found among the names as stored: one port typed twice, an index inside a range.
        {{"-d", "dev", "set", "SPLIT_PORT[1]=1", "SPLIT_PORT[1]=2"}, "Duplicate parameter, SPLIT_PORT[1]."},
        {{"-d", "dev", "set", "MAC[1]=1", "MAC[0..2]=2"}, "Duplicate parameter, MAC[0..2]."},
        {{"-d", "dev", "show_confs", "A"}, "Invalid Configuration argument A"},
        {{"q", "MAC[3..1]"}, "Left index 3 can not be greater than right index 1"},
        {{"q", "MAC[a..2]"}, "Can not parse the index a"},
        {{"q", "MAC[1"}, "Expected a parameter with index"},
        {{"gen_tlvs_file"}, " output file is missing"},
        {{"g"}, "TLVs input file is missing"},
        {{"g", "in"}, "XML output file is missing"},
        {{"raw2xml"}, "Raw input file is missing"},
        {{"x", "in"}, "Raw output file is missing"},
        {{"xml2bin", "in"}, "Bin output file is missing"},
        {{"create_conf", "in"}, "Configuration output file is missing"},
        {{"-d", "dev", "apply"}, "Configuration input file is missing"},
        {{"-p", "key.pem", "create_conf", "in", "out"},
         "if you want to sign the configuration file you have to provide private pem file and key pair uuid "
         "file"},
    };
    useSetup("");
    const std::string usage = sormat_test::readFile(goldenPath("usage.txt"));
    for (const Case &c : cases) {
        RunResult result = run(c.words);
        EXPECT_EQ(result.exitCode, 3) << c.message;
        EXPECT_EQ(result.out, "-E- " + c.message + "\n" + usage) << c.message;
    }
}

// SPLIT_PORT indices count from 1: an index below 1 is refused with exit code 5 and no usage text.
TEST_F(SormatTest, SplitPortIndexBelowOne)
{
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const Case cases[] = {
        {{"q", "SPLIT_PORT[0]"}, "-E- Index is out of range.Minimal index is 1\n"},
        {{"q", "SPLIT_PORT[0..2]"}, "-E- Index is out of range.Minimal index is 1\n"},
        {{"q", "SPLIT_PORT[-1]"}, "-E- Index is out of range.Minimal index is 1\n"},
        {{"-d", "dev", "set", "SPLIT_PORT[0]=1"}, "-E- Index 0 is out of range.Minimal index is 1\n"},
        {{"-d", "dev", "set", "SPLIT_PORT[0..1]=1"}, "-E- Index 0 is out of range.Minimal index is 1\n"},
    };
    useSetup("");
    for (const Case &c : cases) {
        RunResult result = run(c.words);
        EXPECT_EQ(result.exitCode, 5) << c.words.back();
        EXPECT_EQ(result.out, c.out) << c.words.back();
    }
}

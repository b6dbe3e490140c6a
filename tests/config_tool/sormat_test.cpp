// sormat end to end: the program run as a user types it against the simulated adapter and switch,
// standard output compared with golden files (QTK_UPDATE_GOLDEN=1 rewrites them) and exit codes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/files.h"

using sormat_test::RunResult;
using sormat_test::SimSetup;
using test_support::repeated;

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

    RunResult run(const std::vector<std::string> &args, const std::string &input = "")
    {
        std::vector<std::string> words;
        for (const std::string &arg : args) {
            words.push_back(arg == "$host" ? hostDb : arg == "$switch" ? switchDb : arg);
        }
        RunResult result = sormat_test::runSormat(*setup, words, input);
        result.out = replaceAll(replaceAll(result.out, setup->dir.path(), "<dir>"), hostDb, "<host.db>");
        return result;
    }

    void expectRuns(const std::vector<ProgramRun> &runs)
    {
        for (const ProgramRun &r : runs) {
            RunResult result = run(r.args, r.input);
            EXPECT_EQ(result.exitCode, r.exitCode) << r.golden << "\n" << result.out;
            EXPECT_EQ(result.err, "") << r.golden;
            expectGolden(r.golden, result.out);
        }
    }

    // The program finds both databases through this configuration file.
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

// The driver's node named by its path in the driver's folder, as the help's examples name it, is the
// node of that name: the same table and the same configuration. No other path names it.
TEST_F(SormatTest, ADeviceNodeByItsPath)
{
    useSetup("");
    const std::string path = "/dev/kvt/" + kAdapter;
    RunResult byName = run({"-d", kAdapter, "-b", "$host", "q"});
    RunResult byPath = run({"-d", path, "-b", "$host", "q"});
    EXPECT_EQ(byPath.exitCode, 0) << byPath.out;
    EXPECT_EQ(byPath.out, replaceAll(byName.out, "Device:         " + kAdapter + "    \n",
                                     "Device:         " + path + "\n"));
    RunResult set = run({"-d", path, "-b", "$host", "-y", "set", "NUM_OF_VFS=6"});
    EXPECT_EQ(set.exitCode, 0) << set.out;
    RunResult query = run({"-d", kAdapter, "-b", "$host", "q", "NUM_OF_VFS"});
    EXPECT_NE(query.out.find("         NUM_OF_VFS                          6               \n"),
              std::string::npos)
        << query.out;
    // Nor does the prefix the open puts before a USB dongle's name: neither read nor written.
    for (const std::string &other : std::vector<std::string>{
             "/dev/other/" + kAdapter, "/dev/kvt/qd9_pciconf0", "dev/kvt/" + kAdapter, "NONE/" + kAdapter}) {
        RunResult refused = run({"-d", other, "-b", "$host", "q"});
        EXPECT_EQ(refused.exitCode, 3) << other;
        EXPECT_EQ(refused.out, "-E- Failed to open the device \n") << other;
        RunResult notSet = run({"-d", other, "-b", "$host", "-y", "set", "NUM_OF_VFS=7"});
        EXPECT_EQ(notSet.exitCode, 3) << other << notSet.out;
    }
    EXPECT_EQ(run({"-d", kAdapter, "-b", "$host", "q", "NUM_OF_VFS"}).out, query.out);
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
    expectRuns({
        {{"q"}, "", 0, "query_all_devices.txt"},
        {{"-y", "set", "LINK_MODE=IB"}, "", 3, "set_without_device.txt"},
        {{"-d", kAdapter, "-y", "set", "LINK_MODE=IB"}, "", 0, "set_through_conf.txt"},
        {{"reset"}, "y\n", 0, "reset_all_devices.txt"},
        {{"q", "LINK_MODE"}, "", 3, "query_all_devices_one_param.txt"},
    });
    // One failing device does not stop the others; the failure decides the exit code.
    useSetup("nv_fault switch0 nvia status=busy\n");
    writeConf();
    expectRuns({{{"-d", kAdapter, "-y", "set", "LINK_MODE=IB"}, "", 0, "set_through_conf.txt"},
                {{"-y", "reset"}, "", 3, "reset_all_devices_one_failing.txt"},
                {{"-d", kAdapter, "q", "LINK_MODE"}, "", 0, "query_after_reset.txt"}});

    sormat_test::writeFile(confPath, "qtk_prefix_location=/nowhere\n");
    expectRuns({{{"q"}, "", 3, "query_all_devices_without_databases.txt"}});
    setenv("SORMAT_TEST_CONF_PATH", setup->dir.file("missing.conf").c_str(), 1);
    expectRuns({{{"-d", kAdapter, "q"}, "", 3, "query_without_conf_file.txt"}});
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

TEST_F(SormatTest, GenTlvsFile)
{
    useSetup("");
    std::string file = setup->dir.file("tlvs.txt");
    expectRuns({
        {{"-b", "$host", "gen_tlvs_file", file}, "", 0, "gen_tlvs_file.txt"},
    });
    expectGolden("tlvs.txt", sormat_test::readFile(file));

    // Standard output named as the output, and a descriptor the shell opened for writing, are written
    // where they stand: an appending redirection keeps what the file held, and the program's own lines
    // stay around the list in their order. The file behind a descriptor open only for reading is
    // written whole, as any file named is.
    const std::string list = sormat_test::readFile(file);
    const std::string log = setup->dir.file("log.txt");
    const std::string sormat = std::string(QTK_BINARY_DIR) + "/config_tool/sormat -b '" + hostDb + "' ";
    const struct {
        const char *output;
        const char *redirection;
        std::string expected;
    } cases[] = {
        {"/dev/stdout", ">>", "earlier\nSaving output...\n" + list + "Done!\n"},
        {"/dev/fd/3", ">/dev/null 3>>", "earlier\n" + list},
        {"/dev/fd/3", ">/dev/null 3<", list},
    };
    for (const auto &c : cases) {
        sormat_test::writeFile(log, "earlier\n");
        EXPECT_EQ(
            system((sormat + "gen_tlvs_file " + c.output + " " + c.redirection + "'" + log + "'").c_str()), 0)
            << c.output;
        EXPECT_EQ(sormat_test::readFile(log), c.expected) << c.output;
    }
    remove(log.c_str());
}

namespace
{

std::vector<std::string> fileLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(sormat_test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The TLV lines of a raw TLV file, without header, comments and empty lines.
std::vector<std::string> tlvLines(const std::string &path)
{
    std::vector<std::string> lines;
    for (const std::string &line : fileLines(path)) {
        if (!line.empty() && line[0] != '%' && line != "QRVN_RAW_TLV_FILE") {
            lines.push_back(line);
        }
    }
    return lines;
}

// The TLVs' data words (after the three header words) as bytes, as xml2bin writes them.
std::string dataBytes(const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string word;
        for (int i = 0; words >> word; i++) {
            uint32_t value = uint32_t(std::stoul(word, nullptr, 16));
            for (int shift = 24; i >= 3 && shift >= 0; shift -= 8) {
                bytes += char(value >> shift);
            }
        }
    }
    return bytes;
}

int xmllint(const std::string &arguments)
{
    return system((std::string(QTK_XMLLINT) + " " + arguments + " 2>&1").c_str());
}

// The names in the folder that neither the test put or named there (`known`) nor the runner made
// (the captured streams): what a run left beside its outputs. Device lock files stay by design.
std::vector<std::string> leftovers(const std::string &dir, const std::set<std::string> &known)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        const std::string name = e->d_name;
        const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name != "." && name != ".." && name != ".stdout" && name != ".stderr" && name != ".stdin" &&
            !lock && known.count(name) == 0) {
            names.push_back(name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return names;
}

}  // namespace

// The file commands as a user chains them, against the simulated adapter.
TEST_F(SormatTest, FileRoundTrips)
{
    useSetup("");
    // With the simulated devices' state folder, which the set-up names.
    std::set<std::string> known = test_support::names_in(setup->dir.path());
    known.insert("state");
    auto file = [&](const char *name) {
        known.insert(name);
        return setup->dir.file(name);
    };
    auto runOk = [&](const std::vector<std::string> &args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 0) << args.back() << "\n" << result.out << result.err;
        return result;
    };
    runOk({"-d", kAdapter, "-b", "$host", "-y", "set", "LINK_MODE=IB", "PORT_TYPE_P2=ETH"});

    // backup, set_raw of it, backup again: set_raw writes as its own writer, so the second backup
    // differs from the first in the writer id alone, and a second round gives the same file.
    runOk({"-d", kAdapter, "-b", "$host", "-f", file("first.raw"), "backup"});
    runOk({"-d", kAdapter, "-b", "$host", "-y", "-f", file("first.raw"), "set_raw"});
    runOk({"-d", kAdapter, "-b", "$host", "-f", file("second.raw"), "backup"});
    std::string first = sormat_test::readFile(file("first.raw"));
    EXPECT_EQ(
        sormat_test::readFile(file("second.raw")),
        replaceAll(replaceAll(first, "ICMD SORMAT(0x09)", "ICMD SORMAT SET RAW(0x0c)"), "0x0209", "0x020c"));
    runOk({"-d", kAdapter, "-b", "$host", "-y", "-f", file("second.raw"), "set_raw"});
    runOk({"-d", kAdapter, "-b", "$host", "-f", file("third.raw"), "backup"});
    EXPECT_EQ(sormat_test::readFile(file("third.raw")), sormat_test::readFile(file("second.raw")));

    // raw2xml then xml2raw: the backup's TLV lines, and the same again on a second round.
    runOk({"-b", "$host", "raw2xml", file("first.raw"), file("first.xml")});
    expectGolden("raw2xml_backup.xml", sormat_test::readFile(file("first.xml")));
    runOk({"-b", "$host", "xml2raw", file("first.xml"), file("converted.raw")});
    std::vector<std::string> lines = tlvLines(file("first.raw"));
    std::string expected = "QRVN_RAW_TLV_FILE";
    for (const std::string &line : lines) {
        expected += "\n" + line + "\n";
    }
    EXPECT_EQ(sormat_test::readFile(file("converted.raw")), expected);
    runOk({"-b", "$host", "raw2xml", file("converted.raw"), file("converted.xml")});
    EXPECT_EQ(sormat_test::readFile(file("converted.xml")), sormat_test::readFile(file("first.xml")));

    // xml2bin: the packed data alone.
    runOk({"-b", "$host", "xml2bin", file("first.xml"), file("first.bin")});
    EXPECT_EQ(sormat_test::readFile(file("first.bin")), dataBytes(lines));

    // A document as xmllint reformats it converts to the same raw file.
    EXPECT_EQ(xmllint("--noout '" + file("first.xml") + "'"), 0);
    EXPECT_EQ(xmllint("--format '" + file("first.xml") + "' > '" + file("formatted.xml") + "'"), 0);
    runOk({"-b", "$host", "xml2raw", file("formatted.xml"), file("formatted.raw")});
    EXPECT_EQ(sormat_test::readFile(file("formatted.raw")), expected);

    // gen_tlvs_file, a list marked with 1s, templates plain and with every attribute.
    runOk({"-b", "$host", "gen_tlvs_file", file("list.txt")});
    std::string list = sormat_test::readFile(file("list.txt"));
    for (const char *name : {"nv_global_conf", "nv_port_conf", "nv_split"}) {
        size_t at = list.find(std::string(name) + " ");
        ASSERT_NE(at, std::string::npos) << name;
        list[list.find('\n', at) - 1] = '1';
    }
    sormat_test::writeFile(file("list.txt"), list);
    runOk({"-b", "$host", "gen_xml_template", file("list.txt"), file("template.xml")});
    expectGolden("template.xml", sormat_test::readFile(file("template.xml")));
    runOk({"-b", "$host", "-a", "g", file("list.txt"), file("template_all.xml")});
    expectGolden("template_all.xml", sormat_test::readFile(file("template_all.xml")));
    EXPECT_EQ(xmllint("--noout '" + file("template.xml") + "' '" + file("template_all.xml") + "'"), 0);

    // The template filled in, reformatted by xmllint, converted and applied to the device.
    std::string filled = sormat_test::readFile(file("template_all.xml"));
    for (const auto &value : std::vector<std::pair<std::string, std::string>>{{"sriov_en", "True"},
                                                                              {"num_of_vfs", "2"},
                                                                              {"link_mode", "ETH"},
                                                                              {"max_vfs", "8"},
                                                                              {"port_type", "VPI"},
                                                                              {"port_speed", "3"}}) {
        filled = replaceAll(filled, "<" + value.first + "></", "<" + value.first + ">" + value.second + "</");
    }
    for (int i = 0; i < 4; i++) {
        std::string index = std::to_string(i);
        filled = replaceAll(filled, "<split_port index='" + index + "' ></",
                            "<split_port index='" + index + "' >" + std::to_string(i + 1) + "</");
    }
    sormat_test::writeFile(file("filled.xml"), filled);
    EXPECT_EQ(xmllint("--format '" + file("filled.xml") + "' > '" + file("filled_formatted.xml") + "'"), 0);
    runOk({"-b", "$host", "xml2raw", file("filled.xml"), file("filled.raw")});
    runOk({"-b", "$host", "x", file("filled_formatted.xml"), file("filled_formatted.raw")});
    expectGolden("xml2raw_filled.raw", sormat_test::readFile(file("filled.raw")));
    EXPECT_EQ(sormat_test::readFile(file("filled_formatted.raw")), sormat_test::readFile(file("filled.raw")));
    runOk({"-d", kAdapter, "-b", "$host", "-y", "-f", file("filled.raw"), "set_raw"});
    expectRuns({{{"-d", kAdapter, "-b", "$host", "q", "LINK_MODE", "NUM_OF_VFS", "SPLIT_PORT[4]"},
                 "",
                 0,
                 "query_after_xml2raw.txt"}});

    // The input lines are read without their line ends: a value broken over two lines is one value.
    sormat_test::writeFile(file("joined.xml"), replaceAll(filled, "<num_of_vfs>2</", "<num_of_vfs>1\n6</"));
    runOk({"-b", "$host", "xml2raw", file("joined.xml"), file("joined.raw")});
    EXPECT_EQ(sormat_test::readFile(file("joined.raw")),
              replaceAll(sormat_test::readFile(file("filled.raw")), "0x80000002", "0x80000010"));

    EXPECT_EQ(leftovers(setup->dir.path(), known), std::vector<std::string>());
}

// Each message of the file helpers and of the readers, the output left as it was when a command fails.
TEST_F(SormatTest, FileCommandMessages)
{
    useSetup("");
    // With the simulated devices' state folder, which the set-up names.
    std::set<std::string> known = test_support::names_in(setup->dir.path());
    known.insert("state");
    auto file = [&](const std::string &name) {
        known.insert(name.substr(0, name.find('/')));
        return setup->dir.file(name);
    };
    const std::string ns = "urn:quorvane:sormat:nvconfig";
    const std::string head = "<?xml version=\"1.0\"?>\n<config xmlns=\"" + ns + "\">\n";
    struct Input {
        const char *name;
        std::string text;
    };
    const Input inputs[] = {
        {"bad_list.txt", "nv_global_conf 1 x\n"},
        {"alone.txt", "nv_global_conf\n"},
        {"none_selected.txt", "nv_global_conf 0\n"},
        {"unknown.txt", "nv_nothing 1\n"},
        {"empty.raw", ""},
        {"zz.raw", "QRVN_RAW_TLV_FILE\n0x00000004 zz 0 0\n"},
        {"no_header.raw", "0x00000004 0x80 0 0\n"},
        {"no_ns.xml", "<config>\n<nv_split/>\n</config>\n"},
        {"twice.xml",
         head +
             "<nv_global_conf>\n<max_vfs>1</max_vfs>\n<max_vfs>2</max_vfs>\n</nv_global_conf>\n</config>\n"},
        {"index.xml", head + "<nv_split>\n<split_port index='x'>1</split_port>\n</nv_split>\n</config>\n"},
        {"broken.xml", head + "<nv_split>\n"},
        {"six.bin", "123456"},
        {"eight.bin", "12345678"},
        {"list.txt", "  nv_split\t1  \n"},
        {"kept.xml", "earlier content"},
        {"wide.raw", "QRVN_RAW_TLV_FILE\n0x03000004 0x00000090 0x00000000 0x1ffffffff \n"},
    };
    for (const Input &input : inputs) {
        sormat_test::writeFile(file(input.name), input.text);
    }
    ASSERT_EQ(mkdir(file("folder").c_str(), 0700), 0);
    const std::string folderRefused = "-E- Failed to open file: <dir>/folder\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"g", file("none.txt"), file("out.xml")}, "-E- Failed to open file: <dir>/none.txt\n", ""},
        {{"g", file("bad_list.txt"), file("out.xml")}, "-E- Syntax error in: nv_global_conf 1 x\n", ""},
        {{"g", file("alone.txt"), file("out.xml")}, "-E- Syntax error in: nv_global_conf\n", ""},
        {{"g", file("none_selected.txt"), file("out.xml")},
         "-E- Empty TLV configurations file was provided or no TLV configurations were selected.\n",
         ""},
        {{"g", file("unknown.txt"), file("out.xml")},
         "-E- The TLV configuration nv_nothing was not found\n",
         ""},
        {{"g", file("list.txt"), file("no/out.xml")},
         "Saving output...\n-E- Failed to open file: <dir>/no/out.xml\n",
         ""},
        {{"raw2xml", file("empty.raw"), file("out.xml")}, "", "-E- Empty file was provided\n"},
        {{"raw2xml", file("zz.raw"), file("out.xml")}, "-E- Input is not an unsigned number: zz\n", ""},
        {{"raw2xml", file("no_header.raw"), file("out.xml")},
         "-E- Raw Content Fingerprint QRVN_RAW_TLV_FILE is missing or incorrect\n",
         ""},
        {{"xml2raw", file("no_ns.xml"), file("out.raw")},
         "-E- The XML Fingerprint " + ns + " is missing or incorrect\n",
         ""},
        {{"xml2raw", file("twice.xml"), file("out.raw")},
         "-E- Duplicate use of same parameter: max_vfs\n\n",
         ""},
        {{"xml2bin", file("index.xml"), file("out.bin")}, "-E- Can not parse the index x\n", ""},
        {{"xml2raw", file("broken.xml"), file("kept.xml")}, "-E- Failed to parse the XML document\n\n", "*"},
        {{"-d", kAdapter, "apply", file("six.bin")}, "-E- File <dir>/six.bin is not DW aligned\n", ""},
        {{"-d", kAdapter, "apply", file("none.bin")}, "-E- Failed to open file: <dir>/none.bin\n", ""},
        {{"-d", kAdapter, "-b", "$host", "apply", file("eight.bin")},
         "Applying...\n-E- Invalid Configuration file\n",
         ""},
        {{"-b", "$host", "create_conf", file("twice.xml"), file("out.bin")},
         "-E- Duplicate use of same parameter: max_vfs\n\n",
         ""},
        {{"-d", kAdapter, "-b", "$host", "-y", "-f", file("wide.raw"), "set_raw"},
         "-E- Failed to parse Raw TLV at line 1: Input is not a 32-bit unsigned number: 0x1ffffffff\n",
         ""},
        // A folder where an input file belongs opens, but holds nothing to read.
        {{"g", file("folder"), file("out.xml")}, folderRefused, ""},
        {{"raw2xml", file("folder"), file("out.xml")}, folderRefused, ""},
        {{"xml2raw", file("folder"), file("out.raw")}, folderRefused, ""},
        {{"xml2bin", file("folder"), file("out.bin")}, folderRefused, ""},
        {{"create_conf", file("folder"), file("out.bin")}, folderRefused, ""},
        {{"-d", kAdapter, "apply", file("folder")}, folderRefused, ""},
        {{"-d", kAdapter, "-b", "$host", "-y", "-f", file("folder"), "set_raw"}, folderRefused, ""},
        // What is neither, a device, is read like a file.
        {{"g", "/dev/null", file("out.xml")},
         "-E- Empty TLV configurations file was provided or no TLV configurations were selected.\n",
         ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "-d") {
            args.insert(args.begin(), {"-b", "$host"});
        }
        RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 3) << c.out;
        EXPECT_EQ(result.out, c.out);
        if (c.err != "*") {
            EXPECT_EQ(result.err, c.err) << c.out;
        }
    }
    // No command above wrote an output; the file a failed conversion named is as it was.
    for (const char *name : {"out.xml", "out.raw", "out.bin"}) {
        EXPECT_FALSE(std::ifstream(file(name)).good()) << name;
    }
    EXPECT_EQ(sormat_test::readFile(file("kept.xml")), "earlier content");
    EXPECT_EQ(leftovers(setup->dir.path(), known), std::vector<std::string>());
}

// A broken document fails at its first error: the parser's one report of it on standard error (the
// error's line, the document's line there and a caret under the place) and the reader's refusal,
// however many faults follow. The same bytes where they are well-formed read as before.
TEST_F(SormatTest, ABrokenXmlDocumentFailsAtItsFirstError)
{
    useSetup("");
    const std::string head = "<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n";
    const std::string tlv = "<nv_global_conf>\n<num_of_vfs>4</num_of_vfs>\n</nv_global_conf>\n";
    struct Case {
        std::string xml;
        std::string error;  // the parser's error line
    };
    const Case cases[] = {
        {head + "<nv_global_conf>" + repeated("< ", 500000) + "</nv_global_conf>\n</config>\n",
         "noname.xml:1: parser error : StartTag: invalid element name"},
        {head + "<nv_global_conf>" + repeated("& ", 500000) + "</nv_global_conf>\n</config>\n",
         "noname.xml:1: parser error : xmlParseEntityRef: no name"},
        {head + "<!--" + repeated("a--", 100000) + "-->\n" + tlv + "</config>\n",
         "noname.xml:1: parser error : Double hyphen within comment: <!--a"},
    };
    // Every command that reads a document: xml2raw, xml2bin and create_conf.
    for (const Case &c : cases) {
        sormat_test::writeFile(setup->dir.file("broken.xml"), c.xml);
        for (const char *command : {"xml2raw", "xml2bin", "create_conf"}) {
            RunResult result =
                run({"-b", "$host", command, setup->dir.file("broken.xml"), setup->dir.file("out")});
            EXPECT_EQ(result.exitCode, 3) << command << " " << c.error;
            EXPECT_EQ(result.out, "-E- Failed to parse the XML document\n\n") << command << " " << c.error;
            std::istringstream lines(result.err);
            std::vector<std::string> err;
            for (std::string line; std::getline(lines, line);) {
                err.push_back(line);
            }
            EXPECT_EQ(err.size(), 3u) << command << " " << c.error << "\n" << result.err.substr(0, 1000);
            if (err.size() < 3) {
                continue;
            }
            EXPECT_EQ(err[0], c.error) << command;
            EXPECT_EQ(err[2].find_first_not_of(' '), err[2].size() - 1) << command << " " << err[2];
            EXPECT_EQ(err[2].back(), '^') << command;
            EXPECT_FALSE(std::ifstream(setup->dir.file("out")).good()) << command << " " << c.error;
        }
    }

    // The same pieces in a comment, and hyphens that make no pair: the TLV alone is read, quietly.
    sormat_test::writeFile(setup->dir.file("plain.xml"), head + tlv + "</config>\n");
    const std::string readable[] = {
        head + "<!--" + repeated("< & <? <! ]]> ", 100000) + "-->\n" + tlv + "</config>\n",
        head + "<!--" + repeated("a-", 150000) + "a-->\n" + tlv + "</config>\n",
    };
    RunResult plain =
        run({"-b", "$host", "xml2raw", setup->dir.file("plain.xml"), setup->dir.file("plain.raw")});
    ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    for (const std::string &xml : readable) {
        sormat_test::writeFile(setup->dir.file("read.xml"), xml);
        RunResult result =
            run({"-b", "$host", "xml2raw", setup->dir.file("read.xml"), setup->dir.file("read.raw")});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(sormat_test::readFile(setup->dir.file("read.raw")),
                  sormat_test::readFile(setup->dir.file("plain.raw")));
    }
}

// A TLV that holds texts (STRING, BYTES) beside a number with a limit, a BINARY value and an array:
// every command reads and writes it as it does a TLV of numbers alone, and keeps the texts as they were.
TEST_F(SormatTest, TlvsMixingTextsAndNumbers)
{
    const std::string mixedDb = databases.build(
        "mixed.db",
        {"schema.sql", "../../config_tool/data/host.sql",
         "INSERT INTO tlvs VALUES ('nv_host_id', 140, 0, 'NIC', 0, 0, 28, 'Host identity', 'HOST_ID', 0);"
         "INSERT INTO params VALUES "
         "('pf_count', 'nv_host_id', '0x0.0', '0x0.16', 'UNSIGNED', 'PFs', 0, NULL, 'PF_COUNT', NULL, NULL, "
         "NULL, "
         "NULL, '100', NULL, NULL, 0, 0, 0),"
         "('host_name', 'nv_host_id', '0x4', '0x8.0', 'STRING', 'Host name', 0, NULL, 'HOST_NAME', NULL, "
         "NULL, "
         "NULL, NULL, NULL, NULL, NULL, 0, 0, 8),"
         "('host_uuid', 'nv_host_id', '0xc', '0x8.0', 'BYTES', 'Host UUID', 0, NULL, 'HOST_UUID', NULL, "
         "NULL, "
         "NULL, NULL, NULL, NULL, NULL, 0, 0, 8),"
         "('base_mac', 'nv_host_id', '0x14.0', '0x4.0', 'BINARY', 'Base MAC', 0, NULL, 'BASE_MAC', NULL, "
         "NULL, "
         "NULL, NULL, NULL, NULL, NULL, 0, 0, 0),"
         "('lane_map', 'nv_host_id', '0x18', '0x4.0', 'UNSIGNED', 'Lane map', 0, NULL, 'LANE_MAP', NULL, "
         "NULL, "
         "NULL, NULL, '8', NULL, NULL, 0, 0, 4);"});
    const std::string texts = "41424344000000000011223344556677aabbccdd";
    useSetup("nv_tlv adapter0 0x8c default=00000004" + texts + "01020304\n");
    auto file = [&](const std::string &name) { return setup->dir.file(name); };
    auto on = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-d", kAdapter, "-b", mixedDb});
        return run(args);
    };
    auto stored = [&] {
        sim::NvTlv tlv;
        EXPECT_TRUE(setup->store("adapter0")->read(*setup->device("adapter0"), 0x8c, sim::NvKind::NEXT, tlv));
        std::string hex;
        for (uint8_t byte : tlv.data) {
            char digits[3];
            snprintf(digits, sizeof(digits), "%02x", byte);
            hex += digits;
        }
        return hex;
    };

    RunResult named = on({"q", "PF_COUNT", "HOST_NAME", "HOST_UUID", "BASE_MAC", "LANE_MAP", "LANE_MAP[2]"});
    EXPECT_EQ(named.exitCode, 0) << named.out;
    const std::string rows =
        "         PF_COUNT                            4               \n"
        "         HOST_NAME                           ABCD            \n"
        "         HOST_UUID                           0011223344556677\n"
        "         BASE_MAC                            0xAABBCCDD(2864434397)\n"
        "         LANE_MAP                            Array[0..3]     \n"
        "         LANE_MAP[2]                         3               \n";
    EXPECT_NE(named.out.find(rows), std::string::npos) << named.out;
    RunResult all = on({"q"});
    EXPECT_EQ(all.exitCode, 0) << all.out;
    EXPECT_NE(all.out.find("         HOST_NAME                           ABCD            \n"),
              std::string::npos)
        << all.out;
    RunResult confs = on({"show_confs"});
    EXPECT_EQ(confs.exitCode, 0) << confs.out;
    for (const char *shown :
         {"HOST_NAME=<STRING>", "HOST_UUID=<BYTES>", "BASE_MAC=<BINARY>", "LANE_MAP=<NUM>"}) {
        EXPECT_NE(confs.out.find(shown), std::string::npos) << shown;
    }

    // A set writes the numbers it names and puts the texts back as they were; the number's limit
    // still holds; a text is not set from the command line.
    EXPECT_EQ(on({"-y", "set", "PF_COUNT=5", "LANE_MAP[1]=7"}).exitCode, 0);
    EXPECT_EQ(stored(), "00000005" + texts + "01070304");
    RunResult limited = on({"-y", "set", "PF_COUNT=200"});
    EXPECT_EQ(limited.exitCode, 3);
    EXPECT_NE(limited.out.find("-E- Parameter PF_COUNT' value is larger than maximum allowed 100"),
              std::string::npos)
        << limited.out;
    RunResult text = on({"-y", "set", "HOST_NAME=x"});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_NE(text.out.find("-E- Operation is not supported"), std::string::npos) << text.out;
    EXPECT_EQ(stored(), "00000005" + texts + "01070304");

    // backup, raw2xml and xml2raw carry every value; the template names every parameter.
    ASSERT_EQ(on({"-f", file("b.raw"), "backup"}).exitCode, 0);
    ASSERT_EQ(run({"-b", mixedDb, "raw2xml", file("b.raw"), file("b.xml")}).exitCode, 0);
    std::string xml = sormat_test::readFile(file("b.xml"));
    for (const char *element :
         {"<pf_count>5</pf_count>", "<host_name>ABCD</host_name>", "<host_uuid>0011223344556677</host_uuid>",
          "<base_mac>0xAABBCCDD</base_mac>", "<lane_map index='1' >7</lane_map>"}) {
        EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
    }
    RunResult back = run({"-b", mixedDb, "xml2raw", file("b.xml"), file("c.raw")});
    ASSERT_EQ(back.exitCode, 0) << back.out;
    EXPECT_NE(sormat_test::readFile(file("c.raw"))
                  .find("0x00000005 0x41424344 0x00000000 0x00112233 0x44556677 "
                        "0xaabbccdd 0x01070304 "),
              std::string::npos);
    sormat_test::writeFile(file("list.txt"), "nv_host_id 1\n");
    ASSERT_EQ(run({"-b", mixedDb, "g", file("list.txt"), file("t.xml")}).exitCode, 0);
    EXPECT_NE(sormat_test::readFile(file("t.xml")).find("\t<host_name></host_name>\n"), std::string::npos);

    // A BINARY value is set as it is printed, with its "0x".
    EXPECT_EQ(on({"-y", "set", "BASE_MAC=0x11223344"}).exitCode, 0);
    EXPECT_EQ(stored(), "00000005" + texts.substr(0, 32) + "1122334401070304");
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
        // An index past 32 bits is refused, not taken as the index it wraps to.
        {{"q", "SPLIT_PORT[0x100000001]"}, "Index 0x100000001 is out of range"},
        {{"-d", "dev", "set", "SPLIT_PORT[4294967298]=3"}, "Index 4294967298 is out of range"},
        {{"gen_tlvs_file"}, " output file is missing"},
        {{"g"}, "TLVs input file is missing"},
        {{"g", "in"}, "XML output file is missing"},
        {{"raw2xml"}, "Raw input file is missing"},
        {{"x", "in"}, "Raw output file is missing"},
        {{"xml2bin", "in"}, "Bin output file is missing"},
        {{"create_conf", "in"}, "Configuration output file is missing"},
        {{"-d", "dev", "apply"}, "Configuration input file is missing"},
        // What is left after a command's files is refused, not dropped.
        {{"create_conf", "in", "out", "-p", "key.pem", "-u", "id"}, "invalid argument: -p"},
        {{"gen_tlvs_file", "out", "more"}, "invalid argument: more"},
        {{"-d", "dev", "apply", "in", "-y"}, "invalid argument: -y"},
        {{"x", "in", "out", "out2"}, "invalid argument: out2"},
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

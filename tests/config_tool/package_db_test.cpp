// sormat with the tool package's own parameter databases (as the build makes them) on the built-in
// simulated devices, in a state folder of the test's own: the everyday tasks a new user tries first.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/config_tool/sormat_test_support.h"

namespace
{

using sormat_test::readFile;
using sormat_test::writeFile;

const std::string kHostDb = std::string(QTK_BINARY_DIR) + "/config_tool/sormat_host.db";
const std::string kSwitchDb = std::string(QTK_BINARY_DIR) + "/config_tool/sormat_switch.db";
const char kAdapter[] = "qd0_pciconf0";

struct Outcome {
    int exitCode = -1;
    std::string out;
};

class PackageDbTest : public testing::Test
{
  protected:
    // sormat's test build as a user types it, with the configuration file the test writes and its
    // locks in the test's folder.
    Outcome sormat(const std::vector<std::string> &args)
    {
        test_support::Spawn spawn;
        spawn.argv = {std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build"};
        spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
        spawn.cwd = dir.path();
        spawn.out_path = dir.file(".stdout");
        spawn.env = {{"NKVT_SIM_STATE_DIR", dir.file("state")},
                     {"SORMAT_TEST_CONF_PATH", dir.file("qtk.conf")},
                     {"SORMAT_TEST_LOCK_DIR", dir.path()}};
        Outcome run;
        run.exitCode = test_support::wait_exit(test_support::spawn(spawn));
        run.out = readFile(spawn.out_path);
        return run;
    }
    Outcome onAdapter(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-b", kHostDb, "-d", kAdapter, "-y"});
        return sormat(args);
    }
    // The Next Boot column of a queried parameter's row.
    std::string nextBoot(const std::string &name)
    {
        Outcome run = onAdapter({"q", name});
        std::string row = "         " + name + " ";
        size_t at = run.out.find(row);
        if (run.exitCode != 0 || at == std::string::npos) {
            return "query failed: " + run.out;
        }
        std::string value = run.out.substr(at + 9 + 36);
        return value.substr(0, value.find_first_of(" \n"));
    }
    int shell(const std::string &command) { return system((command + " >/dev/null 2>&1").c_str()); }

    sormat_test::TempDir dir;
};

}  // namespace

// An array element, SR-IOV off and back on with a VF count in one command, a number past 32 bits,
// the boot VLAN beside its enable, and a device that cannot be opened.
TEST_F(PackageDbTest, AdapterSettings)
{
    EXPECT_EQ(onAdapter({"set", "SPLIT_PORT[2]=2"}).exitCode, 0);
    EXPECT_EQ(nextBoot("SPLIT_PORT[2]"), "2");
    EXPECT_EQ(onAdapter({"set", "SRIOV_EN=0"}).exitCode, 0);
    EXPECT_EQ(nextBoot("SRIOV_EN"), "False(0)");
    EXPECT_EQ(onAdapter({"set", "SRIOV_EN=1", "NUM_OF_VFS=16"}).exitCode, 0);
    EXPECT_EQ(nextBoot("NUM_OF_VFS"), "16");
    // The other way, SR-IOV turned off with a VF count: the count still depends on what the device holds.
    EXPECT_EQ(onAdapter({"set", "SRIOV_EN=0", "NUM_OF_VFS=12"}).exitCode, 0);
    EXPECT_EQ(onAdapter({"set", "SRIOV_EN=1"}).exitCode, 0);
    EXPECT_EQ(nextBoot("NUM_OF_VFS"), "12");
    EXPECT_EQ(onAdapter({"set", "NUM_OF_VFS=16"}).exitCode, 0);

    for (const char *number : {"4294967297", "-4294967295"}) {
        Outcome refused = onAdapter({"set", std::string("NUM_OF_VFS=") + number});
        EXPECT_EQ(refused.exitCode, 3) << number;
        EXPECT_NE(refused.out.find(std::string("-E- The value ") + number +
                                   " is not valid,  as its size is 16 bits"),
                  std::string::npos)
            << refused.out;
    }
    EXPECT_EQ(nextBoot("NUM_OF_VFS"), "16");

    // The VLAN has a valid bit of its own: setting it leaves the enable, and the enable going off and
    // on again keeps it.
    EXPECT_EQ(onAdapter({"set", "BOOT_VLAN_P1=100"}).exitCode, 0);
    EXPECT_EQ(nextBoot("BOOT_VLAN_EN_P1"), "False(0)");
    for (const char *enable : {"1", "0", "1"}) {
        EXPECT_EQ(onAdapter({"set", std::string("BOOT_VLAN_EN_P1=") + enable}).exitCode, 0);
    }
    EXPECT_EQ(nextBoot("BOOT_VLAN_EN_P1"), "True(1)");
    EXPECT_EQ(nextBoot("BOOT_VLAN_P1"), "100");

    Outcome unknown = sormat({"-b", kHostDb, "-d", "qd9_pciconf0", "q"});
    EXPECT_EQ(unknown.exitCode, 3);
    EXPECT_EQ(unknown.out, "-E- Failed to open the device \n");
}

// The template of a file's TLVs filled in, signed with a key of openssl's own and checked by it,
// then applied: the query shows the file's setting.
TEST_F(PackageDbTest, SignedFileApplied)
{
    ASSERT_EQ(sormat({"-b", kHostDb, "gen_tlvs_file", dir.file("list.txt")}).exitCode, 0);
    std::string selected;
    std::ifstream list(dir.file("list.txt"));
    for (std::string line; std::getline(list, line);) {
        std::string name = line.substr(0, line.find(' '));
        bool wanted = name == "nv_power_conf" || name == "file_applicable_to" || name == "qrvn_id";
        selected += name + (wanted ? " 1\n" : " 0\n");
    }
    writeFile(dir.file("selected.txt"), selected);
    ASSERT_EQ(
        sormat({"-b", kHostDb, "gen_xml_template", dir.file("selected.txt"), dir.file("t.xml")}).exitCode, 0);
    std::string xml = readFile(dir.file("t.xml"));
    const std::pair<std::string, std::string> values[] = {
        {"disable_slot_power_limiter", "True"},
        {"psid", "QRV0000000017"},
        {"psid_branch", "0"},
        {"qrvn_id", "0102030405060708090A0B0C0D0E0F10"},
    };
    for (const auto &v : values) {
        std::string empty = "<" + v.first + "></" + v.first + ">";
        ASSERT_NE(xml.find(empty), std::string::npos) << xml;
        xml.replace(xml.find(empty), empty.size(), "<" + v.first + ">" + v.second + "</" + v.first + ">");
    }
    writeFile(dir.file("f.xml"), xml);

    // Unsigned, the file ends in the SHA-256 digest of what comes before its signature TLV.
    const size_t signatureTlv = 12 + 40 + 256;
    ASSERT_EQ(sormat({"-b", kHostDb, "create_conf", dir.file("f.xml"), dir.file("u.bin")}).exitCode, 0);
    std::string unsignedFile = readFile(dir.file("u.bin"));
    ASSERT_GT(unsignedFile.size(), signatureTlv);
    writeFile(dir.file("u.body"), unsignedFile.substr(0, unsignedFile.size() - signatureTlv));
    ASSERT_EQ(
        shell("openssl dgst -sha256 -binary -out '" + dir.file("u.sha") + "' '" + dir.file("u.body") + "'"),
        0);
    EXPECT_EQ(unsignedFile.substr(unsignedFile.size() - 256, 32), readFile(dir.file("u.sha")));

    const std::string key = dir.file("key.pem");
    const std::string uuid = "0f8e3d1a-5b2c-4e7f-9a6d-1c2b3a4d5e6f";
    ASSERT_EQ(shell("openssl genrsa -out '" + key + "' 2048"), 0);
    ASSERT_EQ(shell("openssl rsa -in '" + key + "' -pubout -out '" + key + ".pub'"), 0);
    ASSERT_EQ(
        sormat({"-b", kHostDb, "-p", key, "-u", uuid, "create_conf", dir.file("f.xml"), dir.file("s.bin")})
            .exitCode,
        0);
    std::string file = readFile(dir.file("s.bin"));
    ASSERT_GT(file.size(), signatureTlv);
    EXPECT_EQ(file.substr(file.size() - 296, 37), uuid + '\0');  // the whole key id, ended
    writeFile(dir.file("s.body"), file.substr(0, file.size() - signatureTlv));
    writeFile(dir.file("s.sig"), file.substr(file.size() - 256));
    EXPECT_EQ(shell("openssl dgst -sha256 -verify '" + key + ".pub' -signature '" + dir.file("s.sig") +
                    "' '" + dir.file("s.body") + "'"),
              0);

    EXPECT_EQ(nextBoot("DISABLE_SLOT_POWER_LIMITER"), "False(0)");
    Outcome applied = sormat({"-b", kHostDb, "-d", kAdapter, "apply", dir.file("s.bin")});
    EXPECT_EQ(applied.exitCode, 0) << applied.out;
    EXPECT_EQ(applied.out, "Applying...\nDone!\n");
    EXPECT_EQ(nextBoot("DISABLE_SLOT_POWER_LIMITER"), "True(1)");
}

// A file command without -b works on the adapter's database: a file of the switch's converts only
// with the switch's database given.
TEST_F(PackageDbTest, FileCommandWorksOnTheAdapterDatabase)
{
    writeFile(dir.file("qtk.conf"),
              "qtk_prefix_location=" + std::string(QTK_BINARY_DIR) + "\nsormat_dbs=/config_tool\n");
    writeFile(dir.file("switch.raw"), "QRVN_RAW_TLV_FILE\n0x03000004 0x000000a0 0x00000000 0x00000001 \n");
    Outcome defaulted = sormat({"raw2xml", dir.file("switch.raw"), dir.file("out.xml")});
    EXPECT_EQ(defaulted.exitCode, 3);
    EXPECT_EQ(defaulted.out, "-E- The TLV configuration with index 0xa0 and class 0x0 was not found\n");
    Outcome chosen = sormat({"-b", kSwitchDb, "raw2xml", dir.file("switch.raw"), dir.file("out.xml")});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.out;
    EXPECT_NE(readFile(dir.file("out.xml")).find("<split_mode>HALF</split_mode>"), std::string::npos);
}

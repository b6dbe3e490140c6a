// Binary configuration files: create_conf's layout, order and signatures (checked with the openssl
// command), the checks of apply, and apply end to end through the simulated component update unit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_model/fw_comps_mgr.h"
#include "config_model/qvr_sign.h"
#include "config_tool/generic_commander.h"
#include "device_access/out_file.h"
#include "sim/sim_fw_update.h"
#include "tests/config_tool/sormat_test_support.h"

namespace
{

using sormat_test::readFile;
using sormat_test::writeFile;

const size_t kMagic = 16;
const size_t kHeader = 12;
const size_t kSignatureTlv = kHeader + 272;  // file_signature: 16-byte key id, 256-byte signature

std::string outcome(const std::function<void()> &action)
{
    try {
        action();
    } catch (const QvrcfgException &e) {
        return e.what();
    }
    return "";
}

std::string document(const std::string &body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config xmlns=\"") + kConfigNamespace +
           "\">\n" + body + "</config>\n";
}

const char kApplicable[] =
    "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch></file_applicable_to>\n";
const char kPower[] =
    "<nv_power_conf><disable_slot_power_limiter>1</disable_slot_power_limiter></nv_power_conf>\n";
const char kQrvnId[] = "<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n";
const char kCsToken[] = "<cs_token><token>a1a2a3a4a5a6a7a8</token></cs_token>\n";
const char kDbgToken[] = "<dbg_token><token>d1d2d3d4d5d6d7d8</token></dbg_token>\n";

// The TLV class and index of the raw TLV at a byte position: (type word).
uint32_t typeWordAt(const std::vector<uint8_t> &bytes, size_t at)
{
    return uint32_t(bytes[at + 4]) << 24 | uint32_t(bytes[at + 5]) << 16 | uint32_t(bytes[at + 6]) << 8 |
           bytes[at + 7];
}

class BinaryConfTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        dbPath = databases.build("sormat_host.db",
                                 {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
        commander = std::make_unique<GenericCommander>(nullptr, dbPath);
    }

    // A shell command's exit status; its output goes to a file of the test's own.
    int shell(const std::string &command)
    {
        return system((command + " >'" + dir.file("shell.out") + "' 2>&1").c_str());
    }
    std::string key(int bits)
    {
        std::string path = dir.file("key" + std::to_string(bits) + ".pem");
        EXPECT_EQ(shell("openssl genrsa -out '" + path + "' " + std::to_string(bits)), 0);
        EXPECT_EQ(shell("openssl rsa -in '" + path + "' -pubout -out '" + path + ".pub'"), 0);
        return path;
    }
    std::vector<uint8_t> create(const std::string &xml, const std::string &keyFile = "",
                                const std::string &keyId = "")
    {
        std::vector<uint8_t> bytes;
        commander->genBinConf(xml, bytes);
        commander->signConf(bytes, keyFile, keyId);
        return bytes;
    }
    void save(const std::string &name, const std::vector<uint8_t> &bytes, size_t from, size_t to)
    {
        writeFile(dir.file(name), std::string(bytes.begin() + long(from), bytes.begin() + long(to)));
    }

    TestDatabases databases;
    sormat_test::TempDir dir;
    std::string dbPath;
    std::unique_ptr<GenericCommander> commander;
};

}  // namespace

// The layout: magic, the component TLV first, the first file_applicable_to second, the others in
// document order, then the signature TLV over everything before it.
TEST_F(BinaryConfTest, LayoutAndOrder)
{
    std::vector<uint8_t> bytes = create(document(std::string(kApplicable) + kPower + kQrvnId));
    ASSERT_GE(bytes.size(), kMagic);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + kMagic), "QRVN.CONFIG.BIN!");
    size_t at = kMagic;
    const uint32_t classAndIndex[][2] = {{0, 270}, {6, 1}, {0, 129}, {6, 2}};
    for (const auto &expected : classAndIndex) {
        ASSERT_LT(at + kHeader, bytes.size() + 1);
        uint32_t type = typeWordAt(bytes, at);
        EXPECT_EQ(type >> 24, expected[0]) << at;
        EXPECT_EQ(type & 0xffffff, expected[1]) << at;
        size_t length = size_t(bytes[at + 2] & 1) << 8 | bytes[at + 3];
        at += kHeader + length;
    }
    EXPECT_EQ(at, bytes.size());
    // The qrvn_id data follows its header as written.
    EXPECT_EQ(bytes[kMagic + kHeader], 0x01);
    EXPECT_EQ(bytes[kMagic + kHeader + 7], 0x08);
}

// Without a key: the signature is the SHA-256 of the covered bytes, as openssl computes it, and the
// key id is empty.
TEST_F(BinaryConfTest, DigestOnly)
{
    std::vector<uint8_t> bytes = create(document(std::string(kQrvnId) + kApplicable));
    ASSERT_GT(bytes.size(), kSignatureTlv + kMagic);
    size_t covered = bytes.size() - kSignatureTlv;
    save("covered.bin", bytes, 0, covered);
    ASSERT_EQ(shell("openssl dgst -sha256 -binary -out '" + dir.file("digest.bin") + "' '" +
                    dir.file("covered.bin") + "'"),
              0);
    std::string digest = readFile(dir.file("digest.bin"));
    ASSERT_EQ(digest.size(), 32u);
    size_t signature = covered + kHeader + 16;
    EXPECT_EQ(std::string(bytes.begin() + long(signature), bytes.begin() + long(signature + 32)), digest);
    EXPECT_EQ(
        std::string(bytes.begin() + long(covered + kHeader), bytes.begin() + long(covered + kHeader + 16)),
        std::string(16, '\0'));
    EXPECT_EQ(typeWordAt(bytes, covered), 0x06000002u);
}

// A 2048-bit key signs with SHA-256 and a 4096-bit key with SHA-512 in two halves; openssl verifies
// both against the public keys. The key id is stored in each signature TLV.
TEST_F(BinaryConfTest, RsaSignaturesVerify)
{
    std::string xml = document(std::string(kApplicable) + kCsToken);
    std::vector<uint8_t> bytes = create(xml, key(2048), "key-2048");
    size_t covered = bytes.size() - kSignatureTlv;
    save("covered.bin", bytes, 0, covered);
    save("sig.bin", bytes, covered + kHeader + 16, bytes.size());
    EXPECT_EQ(
        std::string(bytes.begin() + long(covered + kHeader), bytes.begin() + long(covered + kHeader + 8)),
        "key-2048");
    EXPECT_EQ(shell("openssl dgst -sha256 -verify '" + dir.file("key2048.pem.pub") + "' -signature '" +
                    dir.file("sig.bin") + "' '" + dir.file("covered.bin") + "'"),
              0)
        << readFile(dir.file("shell.out"));

    bytes = create(xml, key(4096), "key-4096");
    covered = bytes.size() - 2 * kSignatureTlv;
    save("covered.bin", bytes, 0, covered);
    EXPECT_EQ(typeWordAt(bytes, covered), 0x06000003u);
    EXPECT_EQ(typeWordAt(bytes, covered + kSignatureTlv), 0x06000004u);
    std::string joined(bytes.begin() + long(covered + kHeader + 16),
                       bytes.begin() + long(covered + kSignatureTlv));
    joined.append(bytes.begin() + long(covered + kSignatureTlv + kHeader + 16), bytes.end());
    ASSERT_EQ(joined.size(), 512u);
    writeFile(dir.file("sig.bin"), joined);
    EXPECT_EQ(shell("openssl dgst -sha512 -verify '" + dir.file("key4096.pem.pub") + "' -signature '" +
                    dir.file("sig.bin") + "' '" + dir.file("covered.bin") + "'"),
              0)
        << readFile(dir.file("shell.out"));
}

// Keys that cannot sign: another size, a missing file (a key behind a pass phrase is read in a
// child of its own, below).
TEST_F(BinaryConfTest, KeysRefused)
{
    std::string xml = document(std::string(kApplicable) + kQrvnId);
    EXPECT_EQ(outcome([&] { create(xml, key(3072), "k"); }), "Invalid length of private key(384 bytes)");
    EXPECT_EQ(outcome([&] { create(xml, dir.file("none.pem"), "k"); }),
              "Failed to set private key (rc = 0x102)\n");
    // A folder opens, but no key is read from it.
    EXPECT_EQ(outcome([&] { create(xml, dir.path(), "k"); }), "Failed to set private key (rc = 0x104)\n");
}

// create_conf signs with an RSA-PSS key as with any RSA key (PKCS#1 v1.5, which its public key
// verifies), and still refuses a key of another kind.
TEST_F(BinaryConfTest, KeyKinds)
{
    std::string xml = document(std::string(kApplicable) + kQrvnId);
    const std::string pss = dir.file("pss.pem");
    ASSERT_EQ(shell("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out '" + pss +
                    "' && openssl pkey -in '" + pss + "' -pubout -out '" + pss + ".pub'"),
              0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(outcome([&] { bytes = create(xml, pss, "pss"); }), "");
    size_t covered = bytes.size() - kSignatureTlv;
    QvrSignSHA256 sha;
    sha.append(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(covered)));
    std::vector<uint8_t> digest;
    ASSERT_EQ(sha.computeDigest(digest), 0);
    QvrSignRSA rsa;
    ASSERT_EQ(rsa.setPublicKeyFromFile(pss + ".pub"), 0);
    bool verified = false;
    EXPECT_EQ(
        rsa.verify(QVR_SIGN_SHA256, digest,
                   std::vector<uint8_t>(bytes.begin() + long(covered + kHeader + 16), bytes.end()), verified),
        0);
    EXPECT_TRUE(verified);

    const std::string ec = dir.file("ec.pem");
    ASSERT_EQ(shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + ec + "'"), 0);
    EXPECT_EQ(outcome([&] { create(xml, ec, "k"); }), "Failed to set private key (rc = 0x104)\n");
}

// A key read from a pipe, as -p <(cat key.pem) gives it, signs as the same key read from its file.
// The pipe is noted as one the program was started with, as the shell gives it.
TEST_F(BinaryConfTest, AKeyFromAPipe)
{
    std::string xml = document(std::string(kApplicable) + kQrvnId);
    std::string path = key(2048);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::string text = readFile(path);
    ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    close(fds[1]);
    out_file_note_start();
    std::vector<uint8_t> piped;
    EXPECT_EQ(outcome([&] { piped = create(xml, "/dev/fd/" + std::to_string(fds[0]), "k"); }), "");
    close(fds[0]);
    EXPECT_EQ(piped, create(xml, path, "k"));
    // A pipe that brings no key.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[1]);
    out_file_note_start();
    EXPECT_EQ(outcome([&] { create(xml, "/dev/fd/" + std::to_string(fds[0]), "k"); }),
              "Failed to set private key (rc = 0x104)\n");
    close(fds[0]);
}

namespace
{

// sormat as runSormat starts it, in a session of its own: with no controlling terminal and standard
// input from `input`, a prompt reads only what the test put there and never waits.
sormat_test::RunResult runDetached(const sormat_test::SimSetup &setup, const std::vector<std::string> &args,
                                   const std::string &input)
{
    test_support::Spawn spawn;
    spawn.argv = {sormat_test::testBuildPath()};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.cwd = setup.dir.path();
    spawn.out_path = setup.dir.file(".stdout");
    spawn.err_path = setup.dir.file(".stderr");
    spawn.in_path = input;
    spawn.env = {{"NKVT_SIM_CONFIG", setup.configPath}, {"SORMAT_TEST_LOCK_DIR", setup.dir.path()}};
    fflush(nullptr);
    pid_t session = fork();
    if (session == 0) {
        alarm(60);
        _exit(setsid() < 0 ? 127 : test_support::wait_exit(test_support::spawn(spawn)));
    }
    sormat_test::RunResult result;
    result.exitCode = test_support::wait_exit(session);
    result.out = readFile(spawn.out_path);
    result.err = readFile(spawn.err_path);
    return result;
}

}  // namespace

// create_conf with a key behind a pass phrase: nothing on standard input to answer the library's
// prompt refuses the key with its code and writes nothing; the phrase there signs with the key.
TEST_F(BinaryConfTest, AKeyBehindAPassPhrase)
{
    sormat_test::SimSetup setup("");
    const std::string locked = setup.dir.file("locked.pem");
    ASSERT_EQ(shell("openssl genrsa -aes128 -passout pass:secret -out '" + locked + "' 2048 </dev/null"), 0);
    ASSERT_EQ(shell("openssl rsa -passin pass:secret -in '" + locked + "' -pubout -out '" + locked + ".pub'"),
              0);
    writeFile(setup.dir.file("in.xml"), document(std::string(kApplicable) + kQrvnId));
    writeFile(setup.dir.file("answer"), "secret\n");
    const std::vector<std::string> args = {"-b",
                                           dbPath,
                                           "-p",
                                           locked,
                                           "-u",
                                           "key-id",
                                           "create_conf",
                                           setup.dir.file("in.xml"),
                                           setup.dir.file("out.bin")};

    sormat_test::RunResult refused = runDetached(setup, args, "/dev/null");
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_EQ(refused.out, "-E- Failed to set private key (rc = 0x104)\n\n");
    EXPECT_FALSE(test_support::file_exists(setup.dir.file("out.bin")));

    sormat_test::RunResult signedRun = runDetached(setup, args, setup.dir.file("answer"));
    EXPECT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;
    EXPECT_EQ(signedRun.out, "Saving output...\nDone!\n");
    std::string file = readFile(setup.dir.file("out.bin"));
    ASSERT_GT(file.size(), kSignatureTlv);
    std::vector<uint8_t> bytes(file.begin(), file.end());
    size_t covered = bytes.size() - kSignatureTlv;
    save("covered.bin", bytes, 0, covered);
    save("sig.bin", bytes, covered + kHeader + 16, bytes.size());
    EXPECT_EQ(shell("openssl dgst -sha256 -verify '" + locked + ".pub' -signature '" + dir.file("sig.bin") +
                    "' '" + dir.file("covered.bin") + "'"),
              0)
        << readFile(dir.file("shell.out"));
}

// Exactly one kind of component (several TLVs of it allowed) and at least one file_applicable_to.
TEST_F(BinaryConfTest, ComponentRules)
{
    const struct {
        std::string body;
        std::string message;
    } cases[] = {
        {std::string(kApplicable) + kCsToken + kQrvnId, "Only one component is allowed"},
        {std::string(kApplicable) + kDbgToken + kQrvnId, "Only one component is allowed"},
        {std::string(kApplicable) + kPower,
         "Unsupported device: No debug tokens or CS tokens or QRVN ID Components were found for this device"},
        {kQrvnId, "At least one file_applicable_to tlv must be in the configuration file"},
        {std::string(kApplicable) + kDbgToken + kDbgToken, ""},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(outcome([&] { commander->genBinConf(document(c.body), bytes); }), c.message) << c.body;
    }
    std::vector<TlvConfig *> none;
    EXPECT_EQ(
        outcome([&] { GenericCommander::getComponentType(none); }),
        "Unsupported device: No debug tokens or CS tokens or QRVN ID Components were found for this device");
}

// The reader of apply: the fingerprint is four bytes of the magic, the body whole TLVs.
TEST_F(BinaryConfTest, FileChecks)
{
    std::vector<uint8_t> good = create(document(std::string(kApplicable) + kQrvnId));
    EXPECT_EQ(commander->checkConfFile(good), uint32_t(FW_COMP_QRVN_NVCONFIG));

    std::vector<uint8_t> otherMagic = good;
    for (size_t i = 0; i < kMagic; i++) {
        if (i % 4 != 0) {
            otherMagic[i] = 'x';
        }
    }
    EXPECT_EQ(outcome([&] { commander->checkConfFile(otherMagic); }), "");

    std::vector<uint8_t> noPrint = good;
    noPrint[8] = 'f';
    std::vector<uint8_t> emptyLast(good.begin(), good.end());
    emptyLast.insert(emptyLast.end(), {0, 0, 0, 0, 0x06, 0, 0, 0x01, 0, 0, 0, 0});
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    std::vector<uint8_t> odd = good;
    odd.push_back(0);
    const struct {
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {std::vector<uint8_t>(good.begin(), good.begin() + 12), "Invalid Configuration file"},
        {noPrint, "Fingerprint is missing in the Configuration file"},
        {emptyLast, "Invalid Configuration buffer"},
        {cut, "Invalid Configuration buffer"},
        {odd, "Invalid Configuration buffer"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome([&] { commander->checkConfFile(c.bytes); }), c.message) << c.bytes.size();
    }
}

// sormat create_conf and apply as a user runs them: the device receives exactly the file's bytes
// through the component update state machine.
TEST(BinaryConfApply, DeliversTheFile)
{
    TestDatabases databases;
    std::string db =
        databases.build("sormat_host.db", {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
    sormat_test::SimSetup setup(
        "fw_update adapter0 init_polls=2\nfw_component adapter0 1\nfw_component adapter0 5\n"
        "fw_component adapter0 6\n");
    writeFile(setup.dir.file("in.xml"), document(std::string(kApplicable) + kQrvnId));
    sormat_test::RunResult made = sormat_test::runSormat(
        setup, {"-b", db, "create_conf", setup.dir.file("in.xml"), setup.dir.file("out.bin")});
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
    EXPECT_EQ(made.out, "Saving output...\nDone!\n");
    std::string file = readFile(setup.dir.file("out.bin"));
    ASSERT_GT(file.size(), kMagic);

    sormat_test::RunResult applied =
        sormat_test::runSormat(setup, {"-d", "qd0_pciconf0", "-b", db, "apply", setup.dir.file("out.bin")});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_EQ(applied.out, "Applying...\nDone!\n");
    std::string received;
    ASSERT_TRUE(setup.device("adapter0")->load_blob(sim::fw_component_blob(FW_COMP_QRVN_NVCONFIG), received));
    EXPECT_EQ(received, file);

    // Files apply refuses before anything reaches the device: no fingerprint, two kinds of component.
    writeFile(setup.dir.file("cs.xml"), document(std::string(kApplicable) + kCsToken));
    ASSERT_EQ(sormat_test::runSormat(
                  setup, {"-b", db, "create_conf", setup.dir.file("cs.xml"), setup.dir.file("cs.bin")})
                  .exitCode,
              0);
    std::string unprinted = file;
    unprinted[4] = 'X';
    const struct {
        std::string bytes;
        std::string message;
    } refused[] = {
        {unprinted, "Fingerprint is missing in the Configuration file"},
        {file + readFile(setup.dir.file("cs.bin")).substr(kMagic), "Only one component is allowed"},
    };
    for (const auto &r : refused) {
        writeFile(setup.dir.file("bad.bin"), r.bytes);
        sormat_test::RunResult result = sormat_test::runSormat(
            setup, {"-d", "qd0_pciconf0", "-b", db, "apply", setup.dir.file("bad.bin")});
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.out, "Applying...\n-E- " + r.message + "\n");
    }
}

// What the device answers ends apply with its text; a device without the unit is refused at once.
TEST(BinaryConfApply, DeviceRefusals)
{
    TestDatabases databases;
    std::string db =
        databases.build("sormat_host.db", {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
    const struct {
        std::string lines;
        std::string message;
    } cases[] = {
        {"fw_update adapter0\nfw_component adapter0 5\nfw_fault adapter0 4 error=2\n",
         "Error applying the component: The Digest in the signature is wrong"},
        {"fw_update adapter0\nfw_component adapter0 5\nfw_fault adapter0 3 error=10\n",
         "Error applying the component: The firmware image is not secured"},
        {"fw_update adapter0\nfw_component adapter0 6\n",
         "Error applying the component: Component not supported"},
        {"fw_update adapter0\nfw_component adapter0 5\nfw_fault adapter0 mcda status=7\n",
         "Error applying the component: Bad parameter"},
        {"", "Firmware does not support applying configurations files"},
    };
    for (const auto &c : cases) {
        sormat_test::SimSetup setup(c.lines);
        writeFile(setup.dir.file("in.xml"), document(std::string(kApplicable) + kQrvnId));
        ASSERT_EQ(sormat_test::runSormat(
                      setup, {"-b", db, "create_conf", setup.dir.file("in.xml"), setup.dir.file("out.bin")})
                      .exitCode,
                  0);
        sormat_test::RunResult applied = sormat_test::runSormat(
            setup, {"-d", "qd0_pciconf0", "-b", db, "apply", setup.dir.file("out.bin")});
        EXPECT_EQ(applied.exitCode, 3) << c.lines;
        EXPECT_EQ(applied.out, "Applying...\n-E- " + c.message + "\n") << c.lines;
        // Nothing was taken: the device keeps a component only when it verified it.
        std::string received;
        EXPECT_FALSE(setup.device("adapter0")->load_blob(sim::fw_component_blob(5), received)) << c.lines;
    }
}

namespace
{

// The adapter database with a per-host TLV beside the per-port ones, and a TLV longer than the
// device's NV store holds.
std::string applyDatabase(TestDatabases &databases)
{
    return databases.build("sormat_host.db",
                           {"schema.sql", "../../config_tool/data/host.sql", "signing.sql",
                            "INSERT INTO tlvs VALUES ('nv_host_conf', 5, 0, 'NIC', 3, 0, 4, 'Per-host "
                            "settings', 'HOST_CONF', 0),"
                            " ('nv_big_table', 152, 0, 'NIC', 0, 0, 260, 'Big table', 'BIG_TABLE', 0);",
                            "INSERT INTO params VALUES ('host_pf_num', 'nv_host_conf', '0x0.0', '0x0.8', "
                            "'UNSIGNED', 'PF', 0, NULL,"
                            " 'HOST_PF_NUM', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),"
                            " ('big_table', 'nv_big_table', '0x0', '0x104.0', 'BYTES', 'Table', 0, NULL, "
                            "'BIG_TABLE', NULL, NULL,"
                            " NULL, NULL, NULL, NULL, NULL, 0, 0, 260);"});
}

// Two hosts of one function each beside the two ports of the seeded TLVs, and the update unit.
const std::string kApplyLines = std::string(sormat_test::kSeededTlvs) +
                                "nv_tlv adapter0 0x03000005 default=00000000\n"
                                "nv_tlv adapter0 0x03040005 default=00000000\n"
                                "fw_update adapter0 init_polls=0\nfw_component adapter0 5\n";

// The Next Boot column of each parameter a query lists.
std::map<std::string, std::string> queried(const std::string &out)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string name, value;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (line.compare(0, 9, "         ") == 0 && words >> name >> value) {
            values[name] = value;
        }
    }
    return values;
}

// The type words the adapter's NV area holds, in the order first written.
std::vector<uint32_t> storedTypes(sormat_test::SimSetup &setup)
{
    std::vector<uint32_t> types;
    for (const sim::NvEntry &e : setup.store("adapter0")->stored(*setup.device("adapter0"))) {
        types.push_back(e.type);
    }
    return types;
}

const char kAllPorts[] =
    "<nv_port_conf port='all'><port_type>VPI</port_type><port_speed>5</port_speed>"
    "</nv_port_conf>\n";

}  // namespace

// A configuration for all ports (as gen_xml_template writes it) or all hosts, applied or set raw,
// is what a query of each port and host then shows, and what a backup lists, per port and per host;
// one for a single port changes that port alone.
TEST(BinaryConfApply, AllPortsAndAllHostsReachEachPortAndHost)
{
    TestDatabases databases;
    std::string db = applyDatabase(databases);
    sormat_test::SimSetup setup(kApplyLines);
    auto sormat = [&](const std::vector<std::string> &args, const std::string &input = "") {
        std::vector<std::string> all = {"-d", "qd0_pciconf0", "-b", db};
        all.insert(all.end(), args.begin(), args.end());
        return sormat_test::runSormat(setup, all, input);
    };
    auto query = [&] {
        sormat_test::RunResult q =
            sormat({"q", "PORT_TYPE_P1", "PORT_TYPE_P2", "PORT_SPEED_P1", "HOST_PF_NUM"});
        EXPECT_EQ(q.exitCode, 0) << q.out << q.err;
        return queried(q.out);
    };
    using Values = std::map<std::string, std::string>;
    writeFile(
        setup.dir.file("in.xml"),
        document(std::string(kApplicable) + kQrvnId + kAllPorts +
                 "<nv_host_conf host='all' function='0'><host_pf_num>3</host_pf_num></nv_host_conf>\n"));
    ASSERT_EQ(sormat({"create_conf", setup.dir.file("in.xml"), setup.dir.file("in.bin")}).exitCode, 0);
    sormat_test::RunResult applied = sormat({"apply", setup.dir.file("in.bin")});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_EQ(applied.out, "Applying...\nDone!\n");
    EXPECT_EQ(query(), (Values{{"PORT_TYPE_P1", "VPI(3)"},
                               {"PORT_TYPE_P2", "VPI(3)"},
                               {"PORT_SPEED_P1", "5"},
                               {"HOST_PF_NUM", "3"}}));
    EXPECT_EQ(storedTypes(setup), (std::vector<uint32_t>{0x01010002, 0x01020002, 0x03000005, 0x03040005}));
    std::string backup = setup.dir.file("backup.raw");
    ASSERT_EQ(sormat({"-f", backup, "backup"}).exitCode, 0);
    std::string listed = readFile(backup);
    for (const char *type : {"0x01010002", "0x01020002", "0x03000005", "0x03040005"}) {
        EXPECT_NE(listed.find(std::string("% TLV Type: ") + type), std::string::npos) << type << "\n"
                                                                                      << listed;
    }
    EXPECT_EQ(listed.find("0x81000002"), std::string::npos) << listed;

    // Set raw: all ports, then port 2 alone, then every host and function.
    const struct {
        const char *words;  // the raw TLV
        Values values;
    } raws[] = {
        {"0x03000004 0x81000002 0x00000000 0x00000201",
         {{"PORT_TYPE_P1", "IB(1)"},
          {"PORT_TYPE_P2", "IB(1)"},
          {"PORT_SPEED_P1", "2"},
          {"HOST_PF_NUM", "3"}}},
        {"0x03000004 0x01020002 0x00000000 0x00000702",
         {{"PORT_TYPE_P1", "IB(1)"},
          {"PORT_TYPE_P2", "ETH(2)"},
          {"PORT_SPEED_P1", "2"},
          {"HOST_PF_NUM", "3"}}},
        {"0x03000004 0xc3000005 0x00000000 0x00000009",
         {{"PORT_TYPE_P1", "IB(1)"},
          {"PORT_TYPE_P2", "ETH(2)"},
          {"PORT_SPEED_P1", "2"},
          {"HOST_PF_NUM", "9"}}},
    };
    for (const auto &r : raws) {
        std::string raw = setup.dir.file("set.raw");
        writeFile(raw, std::string("QRVN_RAW_TLV_FILE\n") + r.words + "\n");
        sormat_test::RunResult set = sormat({"-f", raw, "set_raw"}, "y\n");
        EXPECT_EQ(set.exitCode, 0) << r.words << "\n" << set.out << set.err;
        EXPECT_EQ(query(), r.values) << r.words;
    }
    EXPECT_EQ(storedTypes(setup), (std::vector<uint32_t>{0x01010002, 0x01020002, 0x03000005, 0x03040005}));
    std::vector<sim::NvEntry> entries = setup.store("adapter0")->stored(*setup.device("adapter0"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].tlv.data, (std::vector<uint8_t>{0, 0, 0, 9}));  // host 1 too
}

// A store that fails inside the device (its write of the NV area fails at ACTIVATE, or a TLV is
// longer than the area holds) fails apply with the device's status, the NV area as it was; without
// the fault the same file is stored whole.
TEST(BinaryConfApply, AFailedStoreFailsApplyAndKeepsTheStore)
{
    TestDatabases databases;
    std::string db = applyDatabase(databases);
    const std::string big =
        "<nv_big_table><big_table>" + std::string(520, 'a') + "</big_table></nv_big_table>\n";
    const std::string power = "<nv_port_conf port='1'><port_type>IB</port_type></nv_port_conf>\n";
    const struct {
        std::string fault;  // a line of the set-up while apply runs
        std::string body;
        bool stored;
    } cases[] = {
        {"access_fault adapter0 at=2 kind=state\n", std::string(kAllPorts) + power, false},
        {"", std::string(kAllPorts) + big + power, false},
        {"", std::string(kAllPorts) + power, true},
    };
    for (const auto &c : cases) {
        sormat_test::SimSetup setup(kApplyLines);
        writeFile(setup.dir.file("in.xml"), document(std::string(kApplicable) + kQrvnId + c.body));
        ASSERT_EQ(sormat_test::runSormat(
                      setup, {"-b", db, "create_conf", setup.dir.file("in.xml"), setup.dir.file("in.bin")})
                      .exitCode,
                  0);
        // Something stored before, then the fault (it counts the device's state writes from here).
        sim::NvTlv seeded;
        seeded.data = {0, 0, 0, 1};
        ASSERT_TRUE(setup.store("adapter0")->store(*setup.device("adapter0"), 0x01020002, seeded));
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(
            setup.configPath,
            test_support::sim_config(setup.dir.file("state"), sormat_test::kDevices + kApplyLines + c.fault),
            &err))
            << err;
        std::string before;
        ASSERT_TRUE(setup.device("adapter0")->load_blob("nv-store", before));

        sormat_test::RunResult applied = sormat_test::runSormat(
            setup, {"-d", "qd0_pciconf0", "-b", db, "apply", setup.dir.file("in.bin")});
        std::string after;
        ASSERT_TRUE(setup.device("adapter0")->load_blob("nv-store", after));
        if (c.stored) {
            EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
            EXPECT_EQ(applied.out, "Applying...\nDone!\n");
            EXPECT_EQ(storedTypes(setup), (std::vector<uint32_t>{0x01020002, 0x01010002}));
            std::vector<sim::NvEntry> entries = setup.store("adapter0")->stored(*setup.device("adapter0"));
            EXPECT_EQ(entries[0].tlv.data, (std::vector<uint8_t>{0, 0, 5, 3}));  // port 2: VPI, speed 5
            EXPECT_EQ(entries[1].tlv.data, (std::vector<uint8_t>{0, 0, 0, 1}));  // port 1 set after: IB
        } else {
            EXPECT_EQ(applied.exitCode, 3) << c.fault << c.body.size();
            EXPECT_EQ(applied.out, "Applying...\n-E- Error applying the component: Firmware internal error\n")
                << c.fault << c.body.size();
            EXPECT_EQ(after, before) << c.fault << c.body.size();
        }
    }
}

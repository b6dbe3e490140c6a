#include "config_tool/config_ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "device_access/out_file.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/device_node.h"

namespace
{

// Runs a ConfigUi step over a command line as the user types it (the program name first).
struct Parsed {
    int result = 0;
    std::string out;
};

template <typename Step>
Parsed parse(ConfigUi &ui, const std::vector<std::string> &words, Step step)
{
    std::vector<std::string> args = {"sormat"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    Parsed parsed;
    parsed.result = step(ui, int(args.size()), argv.data());
    parsed.out = testing::internal::GetCapturedStdout();
    return parsed;
}

Parsed run(const std::vector<std::string> &words)
{
    ConfigUi ui;
    return parse(ui, words, [](ConfigUi &u, int argc, char **argv) { return u.run(argc, argv); });
}

Parsed parseOnly(ConfigUi &ui, const std::vector<std::string> &words)
{
    return parse(ui, words,
                 [](ConfigUi &u, int argc, char **argv) { return u.parseCommandLine(argc, argv); });
}

std::string usage()
{
    ConfigUi ui;
    testing::internal::CaptureStdout();
    ui.printUsage();
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> namesOf(const ConfigUi &ui)
{
    std::vector<std::string> names;
    for (const ParamEntry &entry : ui.params) {
        names.push_back(entry.name + "=" + entry.requestedText);
    }
    return names;
}

}  // namespace

TEST(ConfigUi, ParsedParameters)
{
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {{"-d", "dev", "set", "A==1", "=B=2="}, {"A=1", "B=2"}},
        {{"q", "SPLIT_PORT[2]", "MAC[0..2]", "LINK_MODE"},
         {"SPLIT_PORT[1]=", "MAC[0]=", "MAC[1]=", "MAC[2]=", "LINK_MODE="}},
        // Other arrays keep the index as typed when it is one index.
        {{"q", "MAC[0x2]"}, {"MAC[0x2]="}},
        {{"-d", "dev", "s", "SPLIT_PORT[1..2]=3", "MAC[1]=4"},
         {"SPLIT_PORT[0]=3", "SPLIT_PORT[1]=3", "MAC[1]=4"}},
        // Queries repeat names freely; a set refuses only a name typed twice.
        {{"q", "A", "A"}, {"A=", "A="}},
        {{"-d", "dev", "set", "SPLIT_PORT[2]=1", "SPLIT_PORT[1]=2"}, {"SPLIT_PORT[1]=1", "SPLIT_PORT[0]=2"}},
    };
    for (const Case &c : cases) {
        ConfigUi ui;
        Parsed parsed = parseOnly(ui, c.words);
        EXPECT_EQ(parsed.result, 0) << parsed.out;
        EXPECT_EQ(namesOf(ui), c.params) << c.words.back();
    }
}

TEST(ConfigUi, OptionsAndCommandWords)
{
    ConfigUi ui;
    ASSERT_EQ(parseOnly(ui, {"-d", "a", "--dev", "-b", "--force", "-y", "-e", "-a", "-b", "db", "r"}).result,
              0);
    EXPECT_EQ(ui.deviceName, "-b");  // an option's value is the next word, whatever it looks like
    EXPECT_EQ(ui.dbFile, "db");
    EXPECT_TRUE(ui.force && ui.yes && ui.verbose && ui.allAttrs);
    EXPECT_EQ(ui.command, CMD_RESET);

    // Options count before the command word; after its files they are refused, not lost.
    ConfigUi conf;
    ASSERT_EQ(parseOnly(conf, {"-p", "key.pem", "-u", "id", "create_conf", "in.xml", "out.bin"}).result, 0);
    EXPECT_EQ(conf.inputFile, "in.xml");
    EXPECT_EQ(conf.outputFile, "out.bin");
    EXPECT_EQ(conf.privateKeyFile, "key.pem");
    ConfigUi late;
    Parsed refused = parseOnly(late, {"create_conf", "in.xml", "out.bin", "-p", "key.pem", "-u", "id"});
    EXPECT_EQ(refused.result, 3);
    EXPECT_EQ(refused.out, "-E- invalid argument: -p\n");
    EXPECT_EQ(late.privateKeyFile, "");

    const std::pair<const char *, SormatCommand> words[] = {
        {"s", CMD_SET},        {"q", CMD_QUERY},         {"r", CMD_RESET},
        {"i", CMD_SHOW_CONFS}, {"t", CMD_GEN_TLVS_FILE}, {"g", CMD_GEN_XML_TEMPLATE},
        {"x", CMD_XML2RAW},    {"raw2xml", CMD_RAW2XML}, {"xml2bin", CMD_XML2BIN},
    };
    for (const auto &word : words) {
        ConfigUi one;
        parseOnly(one, {"-d", "dev", word.first, "A=1", "out"});
        EXPECT_EQ(one.command, word.second) << word.first;
    }
}

TEST(ConfigUi, HelpAndVersionStopTheScan)
{
    Parsed help = run({"-d", "dev", "--help", "-x"});
    EXPECT_EQ(help.result, 0);
    EXPECT_EQ(help.out, usage());

    Parsed version = run({"-v", "--bogus"});
    EXPECT_EQ(version.result, 0);
    EXPECT_EQ(version.out.rfind("sormat, qtk ", 0), 0u) << version.out;
}

TEST(ConfigUi, LogErrorKeepsAtMost1022Characters)
{
    ConfigUi ui;
    std::string longText(2000, 'a');
    EXPECT_EQ(ui.logError(false, "%s", longText.c_str()), 3);
    EXPECT_EQ(ui.lastError, std::string(1019, 'a') + "...");

    testing::internal::CaptureStdout();
    ui.logError(true, "bad %d", 7);
    ui.printLastError();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E- bad 7\n-E- bad 7 \n");
}

TEST(ConfigUi, AskUserWithYes)
{
    ConfigUi ui;
    ui.yes = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ui.askUser("Apply new Configuration?", true, true));
    EXPECT_TRUE(ui.askUser(nullptr, false, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n Apply new Configuration? (y/n) [n] : y\nDo you want to continue?y\n");
}

TEST(ConfigUi, PowerLimiterWarning)
{
    ConfigUi ui;
    EXPECT_NE(ui.powerLimiterWarning("DISABLE_SLOT_POWER_LIMITER", "TrUe"), nullptr);
    EXPECT_NE(ui.powerLimiterWarning("DISABLE_SLOT_POWER_LIMITER", "1"), nullptr);
    EXPECT_EQ(ui.powerLimiterWarning("DISABLE_SLOT_POWER_LIMITER", "0"), nullptr);
    EXPECT_EQ(ui.powerLimiterWarning("DISABLE_SLOT_POWER_LIMITER_P1", "1"), nullptr);
    std::string warning = ui.powerLimiterWarning("DISABLE_SLOT_POWER_LIMITER", "true");
    EXPECT_EQ(warning.substr(0, 10), "\nWARNING: ");
    const std::string ending = "\nARE YOU SURE YOU WANT TO CONTINUE? [Y/N] [N]: ";
    EXPECT_EQ(warning.substr(warning.size() - ending.size()), ending);
}

// An output file is written in place: a write that fails at the file size limit leaves what it
// took, in the same file; one that cannot begin leaves no file it made. A symbolic link in the
// output's place is followed by the kernel, through a chain of links, relative ones too, to the
// file it names, written in place, or made when the link names none yet; the link stays a link.
TEST(ConfigUi, OutputFilesAreWrittenInPlace)
{
    sormat_test::TempDir dir;
    ConfigUi ui;
    ui.outputFile = dir.file("out.txt");
    sormat_test::writeFile(ui.outputFile, "earlier");
    struct stat before = {};
    ASSERT_EQ(stat(ui.outputFile.c_str(), &before), 0);

    // The file size limit makes the write fail with EFBIG; the signal it also sends is ignored.
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Room for the message that the captured output writes to a file, and for the text's start.
    small.rlim_cur = 64;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    int result = ui.writeTextOutput(std::string(200, 'x'));
    std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(out, "-E- Write failed: File too large.\n");
    EXPECT_EQ(sormat_test::readFile(ui.outputFile), std::string(64, 'x'));
    struct stat after = {};
    ASSERT_EQ(stat(ui.outputFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(system(("test -z \"$(ls -A '" + dir.path() + "' | grep -v '^out.txt$')\"").c_str()), 0);
    ASSERT_EQ(unlink(ui.outputFile.c_str()), 0);

    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        std::string target;                                      // the file written, "" when none before
    } cases[] = {
        {"a link", {{"out.txt", dir.file("target.txt")}}, "target.txt"},
        {"a relative link into a folder", {{"out.txt", "sub/target.txt"}}, "sub/target.txt"},
        {"a chain of links",
         {{"out.txt", "second"}, {"second", dir.file("sub/third")}, {"sub/third", "target.txt"}},
         "sub/target.txt"},
        {"a link that names no file yet", {{"out.txt", "sub/new.txt"}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = c.target.empty() ? dir.file("sub/new.txt") : dir.file(c.target);
        struct stat was = {};
        if (!c.target.empty()) {
            sormat_test::writeFile(target, "target");
            ASSERT_EQ(stat(target.c_str(), &was), 0);
        }
        for (const auto &link : c.links) {
            ASSERT_EQ(symlink(link.second.c_str(), dir.file(link.first).c_str()), 0);
        }
        EXPECT_EQ(ui.writeBinaryOutput({'n', 'e', 'w', '!'}), 0);
        EXPECT_EQ(sormat_test::readFile(target), "new!");
        struct stat is = {};
        ASSERT_EQ(stat(target.c_str(), &is), 0);
        if (!c.target.empty()) {
            EXPECT_EQ(is.st_ino, was.st_ino);
        }
        for (const auto &link : c.links) {
            struct stat info = {};
            ASSERT_EQ(lstat(dir.file(link.first).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first;
            ASSERT_EQ(unlink(dir.file(link.first).c_str()), 0);
        }
        ASSERT_EQ(unlink(target.c_str()), 0);
        EXPECT_EQ(system(("test -z \"$(ls -A '" + dir.path() + "' | grep -v '^sub$')\"").c_str()), 0);
        EXPECT_EQ(system(("test -z \"$(ls -A '" + dir.file("sub") + "')\"").c_str()), 0);
    }

    // Links that loop, and a folder at the end of a link, are no output.
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("folder").c_str()), 0);
    for (const char *name : {"loop", "folder"}) {
        ui.outputFile = dir.file(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ui.writeTextOutput("new"), 3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E- Failed to open file: " + ui.outputFile + "\n");
    }
}

// An earlier file at the output path keeps its owner and mode, whoever owned it; a new one gets
// what a plain create gives under the file-creation mask. A FIFO is written once its reader
// opens it (here one already waiting); a pipe and a device are written.
TEST(ConfigUi, AnEarlierFileKeepsItsOwnerAndMode)
{
    sormat_test::TempDir dir;
    mode_t mask = umask(022);
    const struct {
        const char *name;
        bool planted;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"own.raw", true, geteuid(), 0600},
        {"other.raw", true, 65534, 0640},
        {"new.raw", false, geteuid(), 0644},
    };
    for (const auto &c : cases) {
        ConfigUi ui;
        ui.outputFile = dir.file(c.name);
        if (c.planted) {
            sormat_test::writeFile(ui.outputFile, "planted");
            ASSERT_EQ(chown(ui.outputFile.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(chmod(ui.outputFile.c_str(), c.mode), 0);
        }
        EXPECT_EQ(ui.writeTextOutput("new"), 0) << c.name;
        struct stat st = {};
        ASSERT_EQ(stat(ui.outputFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, c.owner) << c.name;
        EXPECT_EQ(sormat_test::readFile(ui.outputFile), "new") << c.name;
    }
    umask(mask);

    ConfigUi ui;
    ui.outputFile = dir.file("fifo.raw");
    ASSERT_EQ(mkfifo(ui.outputFile.c_str(), 0600), 0);
    int reader = open(ui.outputFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ui.writeTextOutput("new"), 0);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof(got)), 3);
    EXPECT_EQ(std::string(got), "new");
    close(reader);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    ui.outputFile = "/dev/fd/" + std::to_string(fds[1]);
    EXPECT_EQ(ui.writeTextOutput("piped"), 0);
    close(fds[1]);
    memset(got, 0, sizeof(got));
    EXPECT_EQ(read(fds[0], got, sizeof(got)), 5);
    EXPECT_EQ(std::string(got), "piped");
    close(fds[0]);
    struct stat st = {};
    ASSERT_EQ(lstat(dir.file("fifo.raw").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A null device of the test's own: the machine's is no output for a test to hand out.
    ui.outputFile = test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (!ui.outputFile.empty()) {
        EXPECT_EQ(ui.writeTextOutput("new"), 0);
        EXPECT_TRUE(lstat(ui.outputFile.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    }
    // A socket opens as no file does: its open fails, and so does the output.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ui.outputFile = dir.file("socket.raw");
    ASSERT_LT(ui.outputFile.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, ui.outputFile.c_str(), ui.outputFile.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ui.writeTextOutput("new"), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E- Failed to open file: " + ui.outputFile + "\n");
    close(listener);
}

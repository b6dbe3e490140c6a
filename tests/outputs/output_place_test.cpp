// Where the outputs of both programs go, as the kernel opens them: an earlier file is written in
// place (its inode, owner and mode kept, never renamed over nor read as a link by the program),
// the kernel's refusal of another user's link in a sticky shared folder holds (where the machine
// has it on), a FIFO's reader may come late, a file size limit is a failed write, a read-write
// descriptor the program was given is written where it stands, and a killed run leaves nothing
// beside its output.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "output_faults.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/start_program.h"
#include "tests/tracer/trc_test_dump.h"

using namespace output_faults;

namespace
{

const char kEarlier[] = "earlier content\n";
const char kStrace[] = "/usr/bin/strace";

// Whether the kernel refuses to follow a link in a sticky world-writable folder whose owner is
// neither the follower nor the folder's owner: a setting of the whole machine, read and never set.
bool protectedSymlinksOn()
{
    std::ifstream in("/proc/sys/fs/protected_symlinks");
    std::string value;
    in >> value;
    return value == "1";
}

struct FileFacts {
    ino_t ino = 0;
    uid_t uid = 0;
    mode_t mode = 0;
    bool operator==(const FileFacts &o) const { return ino == o.ino && uid == o.uid && mode == o.mode; }
};

FileFacts factsOf(const std::string &path)
{
    struct stat st = {};
    FileFacts facts;
    if (stat(path.c_str(), &st) == 0) {
        facts = {st.st_ino, st.st_uid, st.st_mode};
    }
    return facts;
}

std::ostream &operator<<(std::ostream &os, const FileFacts &f)
{
    return os << "inode " << f.ino << " uid " << f.uid << " mode " << std::oct << f.mode << std::dec;
}

class OutputPlace : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        // With the signing tables, for create_conf.
        db = databases.build("sormat_host.db",
                             {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
        setup = std::make_unique<sormat_test::SimSetup>(sormat_test::kSeededTlvs);
        // A parse of this dump prints a listing of many pages.
        trc_test::DumpSpec spec;
        spec.events = trc_test::steady_events(4000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
            return trc_test::make_event(17, 0x13, short_ts, i);
        });
        trc_test::write_dump(box.file("in.trc"), spec);
    }

    Launch sormat(const std::vector<std::string> &args)
    {
        Launch l;
        l.argv = {sormat_test::testBuildPath(), "-b", db};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.cwd = box.dir;
        l.env = {{"NKVT_SIM_CONFIG", setup->configPath}, {"SORMAT_TEST_LOCK_DIR", setup->dir.path()}};
        l.timeoutSeconds = 30;
        return l;
    }

    Launch trelvik(const std::vector<std::string> &args, const std::string &cwd = "")
    {
        Launch l;
        l.argv = {std::string(QTK_BINARY_DIR) + "/tracer/trelvik"};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.cwd = cwd.empty() ? box.dir : cwd;
        l.env = {{"NKVT_SIM_STATE_DIR", box.file("state")}};
        l.timeoutSeconds = 30;
        return l;
    }

    std::vector<std::string> collect(const std::string &dump)
    {
        return {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg(), "-o", dump};
    }

    static std::string cfg() { return std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg"; }

    // Every TLV of the database selected, for a template of many pages.
    void makeTlvList()
    {
        Outcome list = launch(sormat({"gen_tlvs_file", box.file("all.txt")}));
        ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
        std::string text = readFile(box.file("all.txt"));
        for (size_t at = text.find("0\n"); at != std::string::npos; at = text.find("0\n", at)) {
            text[at] = '1';
        }
        writeFile(box.file("all.txt"), text);
    }

    Launch template_(const std::string &out)
    {
        return sormat({"-a", "gen_xml_template", box.file("all.txt"), out});
    }

    // The inputs the sormat cases read: a backup of the adapter, its XML form, and that form with
    // what a configuration file needs.
    void makeSormatInputs()
    {
        Outcome set = launch(sormat({"-d", "qd0_pciconf0", "-y", "set", "LINK_MODE=IB"}));
        ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
        Outcome backup = launch(sormat({"-d", "qd0_pciconf0", "-f", box.file("backup.raw"), "backup"}));
        ASSERT_EQ(backup.exitCode, 0) << backup.out << backup.err;
        Outcome xml = launch(sormat({"raw2xml", box.file("backup.raw"), box.file("conf.xml")}));
        ASSERT_EQ(xml.exitCode, 0) << xml.out << xml.err;
        std::string conf = readFile(box.file("conf.xml"));
        size_t end = conf.rfind("</config>");
        ASSERT_NE(end, std::string::npos) << conf;
        conf.insert(end,
                    "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch></"
                    "file_applicable_to>\n"
                    "<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n");
        writeFile(box.file("signed.xml"), conf);
    }

    // Shell text that runs the launch's program with its environment, for redirections.
    static std::string shellWords(const Launch &l)
    {
        std::string words;
        for (const auto &e : l.env) {
            words += e.first + "='" + e.second + "' ";
        }
        for (const std::string &arg : l.argv) {
            words += "'" + arg + "' ";
        }
        return words;
    }

    Sandbox box;
    TestDatabases databases;
    std::string db;
    std::unique_ptr<sormat_test::SimSetup> setup;
};

// Each output written over an earlier file of another owner: the same inode, owner and mode
// after the run, the new content in it, and in the system calls no link of the output read and
// no rename onto it. A new output is made as a plain create makes it.
TEST_F(OutputPlace, AnEarlierFileIsWrittenInPlace)
{
    ASSERT_EQ(access(kStrace, X_OK), 0) << "strace is among the packages tools/install-deps.sh installs";
    makeSormatInputs();
    const std::string out = box.file("place.txt");
    const std::string fifodump = box.out + "/fifodump";
    const struct {
        const char *name;
        Launch launch;
        std::string target;
    } cases[] = {
        {"sormat gen_tlvs_file", sormat({"gen_tlvs_file", out}), out},
        {"sormat backup", sormat({"-d", "qd0_pciconf0", "-f", out, "backup"}), out},
        {"sormat xml2raw", sormat({"xml2raw", box.file("conf.xml"), out}), out},
        {"sormat create_conf", sormat({"create_conf", box.file("signed.xml"), out}), out},
        {"trelvik -o", trelvik(collect(out)), out},
        {"trelvik -f", trelvik({"-p", "-i", box.file("in.trc"), "-f", out}), out},
        {"trelvik ./fifodump", trelvik(collect(box.file("t.trc")), box.out), fifodump},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.target, kEarlier);
        ASSERT_EQ(chown(c.target.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(c.target.c_str(), 0640), 0);
        const FileFacts before = factsOf(c.target);
        Launch traced = c.launch;
        // The leak checker of a sanitizer build cannot run under a tracer.
        traced.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        const std::string trace = box.file("trace.txt");
        traced.argv.insert(traced.argv.begin(), {kStrace, "-f", "-qq", "-o", trace, "-e",
                                                 "trace=readlink,readlinkat,rename,renameat,renameat2"});
        Outcome run = launch(traced);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(factsOf(c.target), before);
        std::string now = readFile(c.target);
        EXPECT_FALSE(now.empty());
        EXPECT_NE(now, kEarlier);
        const std::string calls = readFile(trace);
        const std::string name = c.target.substr(c.target.rfind('/') + 1);
        EXPECT_EQ(calls.find("/" + name), std::string::npos) << calls;
        EXPECT_EQ(calls.find("\"" + name), std::string::npos) << calls;
        unlink(trace.c_str());
        unlink(c.target.c_str());
        unlink(box.file("t.trc").c_str());

        // The opposite: with nothing there, the output is a new file of the running user.
        mode_t mask = umask(022);
        Outcome fresh = launch(c.launch);
        umask(mask);
        EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
        const FileFacts made = factsOf(c.target);
        EXPECT_EQ(made.uid, geteuid());
        EXPECT_EQ(made.mode, mode_t(S_IFREG | 0644));
        unlink(c.target.c_str());
        unlink(box.file("t.trc").c_str());
    }
    std::set<std::string> left = namesIn(box.out);
    EXPECT_TRUE(left.empty()) << *left.begin();
}

// Where the machine has fs.protected_symlinks on, a link in a sticky world-writable folder that
// another user owns is refused by the kernel and the file it leads to stays as it was; a link of
// the running user's own there is followed and its target written in place, whatever the setting.
TEST_F(OutputPlace, AnotherUsersLinkInASharedFolderIsRefusedByTheKernel)
{
    const bool protectedSymlinks = protectedSymlinksOn();
    const std::string shared = box.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = box.file("victim");
    const std::string mine = box.file("mine");
    const struct {
        const char *name;
        Launch launch;
        std::string refusal;
    } cases[] = {
        {"sormat", sormat({"gen_tlvs_file", shared + "/out.txt"}),
         "-E- Failed to open file: " + shared + "/out.txt"},
        {"trelvik", trelvik({"-p", "-i", box.file("in.trc"), "-f", shared + "/out.txt"}),
         "-E-\tFailed to open output file: " + shared + "/out.txt for writing, Reason: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool others : {true, false}) {
            SCOPED_TRACE(others ? "another user's link" : "a link of the running user's own");
            if (others && !protectedSymlinks) {
                // The machine's own setting, which a test does not change.
                std::cout << "not run: another user's link: fs.protected_symlinks is off on this machine\n";
                continue;
            }
            const std::string target = others ? victim : mine;
            writeFile(target, kEarlier);
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
            const uid_t owner = others ? 65534 : geteuid();
            ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
            const FileFacts before = factsOf(target);
            const std::string link = shared + "/out.txt";
            ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
            Outcome run = launch(c.launch);
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(factsOf(target), before);
            if (others) {
                EXPECT_EQ(run.exitCode, c.name[0] == 's' ? 3 : 1) << run.out << run.err;
                EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
                EXPECT_EQ(readFile(target), kEarlier);
            } else {
                EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
                EXPECT_NE(readFile(target), kEarlier);
            }
            unlink(link.c_str());
            unlink(target.c_str());
        }
    }
}

// A FIFO named as the output gets every byte whether its reader is there first or comes a second
// later: the open waits for it.
TEST_F(OutputPlace, AFifosReaderMayComeLate)
{
    const std::string fifo = box.file("fifo");
    const std::string file = box.file("file");
    const struct {
        const char *name;
        Launch toFifo;
        Launch toFile;
    } cases[] = {
        {"sormat", template_(fifo), template_(file)},
        {"trelvik", trelvik({"-p", "-i", box.file("in.trc"), "-f", fifo}),
         trelvik({"-p", "-i", box.file("in.trc"), "-f", file})},
    };
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    makeTlvList();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome good = launch(c.toFile);
        ASSERT_EQ(good.exitCode, 0) << good.out;
        const std::string expected = readFile(file);
        ASSERT_GT(expected.size(), 1024u);
        for (bool late : {false, true}) {
            SCOPED_TRACE(late ? "a reader a second later" : "a reader already there");
            fflush(nullptr);
            pid_t reader = fork();
            if (reader == 0) {
                alarm(30);  // a writer that never comes fails the test instead of hanging it
                if (late) {
                    sleep(1);
                }
                int in = open(fifo.c_str(), O_RDONLY);
                int out = open(box.file("got").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                char buf[4096];
                for (ssize_t n; in >= 0 && (n = read(in, buf, sizeof(buf))) > 0;) {
                    if (write(out, buf, size_t(n)) != n) {
                        _exit(2);
                    }
                }
                _exit(in >= 0 && out >= 0 ? 0 : 1);
            }
            ASSERT_GT(reader, 0);
            Outcome run = launch(c.toFifo);
            int status = 0;
            ASSERT_EQ(waitpid(reader, &status, 0), reader);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 0) << run.out;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_TRUE(readFile(box.file("got")) == expected);
            unlink(box.file("got").c_str());
        }
        unlink(file.c_str());
    }
}

// Under a file size limit of 1024 bytes a large output fails as any write does: one error line
// and the program's failure exit code, not death by SIGXFSZ. The earlier file lost its content
// when the writing began and holds what the limit let through.
TEST_F(OutputPlace, AFileSizeLimitIsAFailedWrite)
{
    const std::string target = box.file("target");
    const std::string file = box.file("file");
    const struct {
        const char *name;
        Launch limited;
        Launch whole;
        int exitCode;
        std::string line;
    } cases[] = {
        {"sormat", template_(target), template_(file), 3, "-E- Write failed: File too large."},
        {"trelvik", trelvik({"-p", "-i", box.file("in.trc"), "-f", target}),
         trelvik({"-p", "-i", box.file("in.trc"), "-f", file}), 1,
         "-E-\tError while parsing events: Failed to write the parsed events to " + target +
             ", Reason: File too large\n"},
    };
    makeTlvList();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome good = launch(c.whole);
        ASSERT_EQ(good.exitCode, 0) << good.out;
        const std::string whole = readFile(file);
        ASSERT_GT(whole.size(), 2048u);
        writeFile(target, kEarlier);
        Launch limited = c.limited;
        limited.sizeLimit = 1024;
        Outcome run = launch(limited);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        // Told once: the close that follows worked.
        EXPECT_EQ(run.out.find("File too large"), run.out.rfind("File too large")) << run.out;
        EXPECT_EQ(readFile(target), whole.substr(0, 1024));
        unlink(target.c_str());
        unlink(file.c_str());
    }
}

// An output named through a descriptor the program was given for reading and writing (1<>, 3<>)
// is written through that descriptor, after what it already held; one given only for reading
// (3<) names its file, written in place.
TEST_F(OutputPlace, AReadWriteDescriptorIsWrittenWhereItStands)
{
    const std::string log = box.file("log");
    const struct {
        const char *name;
        Launch launch;
        // The shell's redirection of the program; the descriptor is moved past what the log held.
        const char *redirection;
        bool through;
    } cases[] = {
        {"sormat /dev/stdout 1<>", sormat({"gen_tlvs_file", "/dev/stdout"}), "1<>", true},
        {"sormat /dev/fd/3 3<>", sormat({"gen_tlvs_file", "/dev/fd/3"}), "3<>", true},
        {"sormat /dev/fd/3 3<", sormat({"gen_tlvs_file", "/dev/fd/3"}), "3<", false},
        {"trelvik -o /dev/stdout 1<>", trelvik({"-d", "qd0_pciconf0", "--snapshot", "-o", "/dev/stdout"}),
         "1<>", true},
        {"trelvik -f /dev/fd/3 3<>", trelvik({"-p", "-i", box.file("in.trc"), "-f", "/dev/fd/3"}), "3<>",
         true},
        {"trelvik -f /dev/fd/3 3<", trelvik({"-p", "-i", box.file("in.trc"), "-f", "/dev/fd/3"}), "3<",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(log, kEarlier);
        const FileFacts before = factsOf(log);
        const char fd = c.redirection[0];
        // Reading the log through the descriptor leaves it at the log's end.
        std::string command = "cd '" + box.dir + "' && exec " + c.redirection + "'" + log + "' && cat <&" +
                              fd + " >/dev/null && " + shellWords(c.launch) + (fd == '1' ? "" : ">/dev/null");
        int status = system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        const std::string now = readFile(log);
        EXPECT_EQ(factsOf(log), before);
        EXPECT_EQ(c.through, now.compare(0, strlen(kEarlier), kEarlier) == 0) << now.substr(0, 200);
        EXPECT_GT(now.size(), strlen(kEarlier) + 100);
    }
}

// A run killed while it writes its output leaves nothing beside it: no temporary file, the
// output holding what it had written. The parse's standard output is a FIFO of one page, filled
// but for the room of what the run says up to its marker (as a run beside it says): the run lists
// its events and then waits to say the rest, so the kill falls with its listing open however fast
// the parse is. A collection runs until it is stopped.
TEST_F(OutputPlace, AKilledRunLeavesNothingBesideItsOutput)
{
    trc_test::DumpSpec spec;
    spec.events = trc_test::steady_events(400000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x13, short_ts, i);
    });
    trc_test::write_dump(box.file("big.trc"), spec);
    const std::string listing = box.out + "/listing.txt";
    const std::string dump = box.out + "/t.trc";
    const std::string said = box.file("said");
    const std::string saidFifo = box.file("said.fifo");
    const int kPage = 4096;
    const struct {
        const char *name;
        Launch launch;
        std::string output;
        const char *marker; /* the run writes its output once its standard output shows this */
        bool held;          /* the run waits for room to say what follows its marker */
    } cases[] = {
        {"a parse", trelvik({"-p", "-i", box.file("big.trc"), "-f", listing}), listing, "Starting parsing",
         true},
        {"a collection", trelvik(collect(dump), box.out), dump, "Start reading", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::Spawn spawn;
        spawn.argv = c.launch.argv;
        spawn.cwd = c.launch.cwd;
        spawn.env = c.launch.env;
        spawn.out_path = said;
        int reader = -1;
        std::string before;
        if (c.held) {
            test_support::Ran beside = test_support::run_program(spawn);
            ASSERT_EQ(beside.exit_code, 0) << beside.out;
            size_t end = beside.out.find('\n', beside.out.find(c.marker));
            ASSERT_NE(end, std::string::npos) << beside.out;
            ASSERT_LT(end + 1, size_t(kPage)) << beside.out;
            before = std::string(kPage - (end + 1), '.');
            ASSERT_EQ(0, mkfifo(saidFifo.c_str(), 0600));
            reader = open(saidFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(kPage, fcntl(reader, F_SETPIPE_SZ, kPage));
            int filler = open(saidFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(ssize_t(before.size()), write(filler, before.data(), before.size()));
            close(filler);
            before += beside.out.substr(0, end + 1);
            spawn.out_path = saidFifo;
        }
        writeFile(c.output, kEarlier);
        pid_t pid = test_support::spawn(spawn);
        ASSERT_GT(pid, 0);
        auto reached = [&] {
            int queued = 0;
            return c.held ? ioctl(reader, FIONREAD, &queued) == 0 && queued == kPage
                          : readFile(said).find(c.marker) != std::string::npos;
        };
        for (int i = 0; i < 1500 && !reached(); i++) {
            usleep(10000);
        }
        usleep(20000);
        kill(pid, SIGKILL);
        EXPECT_EQ(test_support::wait_exit(pid), -1);
        if (c.held) {
            // All it said is the marker's line and what came before it.
            std::string got(kPage + 1, '\0');
            got.resize(size_t(std::max<ssize_t>(0, read(reader, &got[0], got.size()))));
            EXPECT_EQ(got, before);
            close(reader);
            unlink(saidFifo.c_str());
        } else {
            EXPECT_NE(readFile(said).find(c.marker), std::string::npos) << readFile(said);
        }
        std::set<std::string> left = namesIn(box.out);
        left.erase(c.output.substr(c.output.rfind('/') + 1));
        // The program's own by-products: the raw FIFO dump, the run log a kill keeps.
        left.erase("fifodump");
        left.erase("trc_run.log");
        EXPECT_TRUE(left.empty()) << *left.begin();
        unlink(c.output.c_str());
        unlink((box.out + "/fifodump").c_str());
        unlink((box.out + "/trc_run.log").c_str());
    }
}

// The run log that logged nothing is removed at the end only while its name names the regular
// file the run opened: a FIFO there (its reader came) and a link (its target emptied as the run
// log is) stay. A regular file the run made, or found and emptied, goes; one that logged stays.
TEST_F(OutputPlace, TheRunLogRemovesOnlyItsOwnFile)
{
    trc_test::DumpSpec unknown;
    unknown.events = trc_test::steady_events(16, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x30, short_ts, i);
    });
    trc_test::write_dump(box.file("unknown.trc"), unknown);
    const std::string runLog = box.file("trc_run.log");
    const std::string target = box.file("target");
    enum Kind { NEW, EARLIER, FIFO, LINK };
    const struct {
        const char *name;
        Kind kind;
        const char *dump;
        bool kept;
    } cases[] = {
        {"a FIFO", FIFO, "in.trc", true},
        {"a link", LINK, "in.trc", true},
        {"a new file, nothing logged", NEW, "in.trc", false},
        {"an earlier file, nothing logged", EARLIER, "in.trc", false},
        {"a new file that logged", NEW, "unknown.trc", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, kEarlier);
        int reader = -1;
        if (c.kind == FIFO) {
            ASSERT_EQ(mkfifo(runLog.c_str(), 0600), 0);
            reader = open(runLog.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (c.kind == LINK) {
            ASSERT_EQ(symlink(target.c_str(), runLog.c_str()), 0);
        } else if (c.kind == EARLIER) {
            writeFile(runLog, kEarlier);
        }
        Outcome run = launch(trelvik({"-p", "-i", box.file(c.dump)}));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        struct stat st = {};
        EXPECT_EQ(c.kept, lstat(runLog.c_str(), &st) == 0);
        if (c.kind == FIFO) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            close(reader);
        } else if (c.kind == LINK) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(readFile(target), "");
        } else if (c.kept) {
            EXPECT_EQ(readFile(runLog).rfind("-E- [0   ]", 0), 0u) << readFile(runLog);
        }
        unlink(runLog.c_str());
    }
    unlink(target.c_str());
}

}  // namespace

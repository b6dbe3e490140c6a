// Both programs' outputs named by a descriptor they were started with: written through that
// descriptor, where it stands and as it was opened (a socket, a descriptor that appends), never
// by a second open of its path; a descriptor open only for reading names its file, opened by path.
// A name of a descriptor they were not started with fails as the shell's redirection does, also
// where a file of their own took that number, and a closed standard descriptor is none of theirs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "output_faults.h"
#include "small_dump.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/start_program.h"

using namespace output_faults;

namespace
{

class DescriptorNames : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        output_tests::writeSmallDump(box.file("in.trc"));
        db = sormat_test::hostDatabase(databases);
    }

    // The command's output alone, written to a file of its own by name.
    std::string wholeOutput(const std::string &command)
    {
        EXPECT_EQ(0, shell(command + " " + box.file("whole"))) << readFile(box.file("run.out"));
        std::string whole = readFile(box.file("whole"));
        EXPECT_FALSE(whole.empty());
        return whole;
    }

    int shell(const std::string &command)
    {
        test_support::Spawn s;
        s.argv = {"/bin/bash", "-c", command};
        s.cwd = box.dir;
        s.out_path = box.file("run.out");
        s.env = {{"NKVT_SIM_STATE_DIR", box.file("state")}};
        return test_support::run_program(s).exit_code;
    }

    std::string sormat()
    {
        return std::string(QTK_BINARY_DIR) + "/config_tool/sormat -b " + db + " gen_tlvs_file";
    }
    std::string trelvik()
    {
        return std::string(QTK_BINARY_DIR) + "/tracer/trelvik -p -i " + box.file("in.trc") + " -f";
    }
    std::string collect()
    {
        return std::string(QTK_BINARY_DIR) + "/tracer/trelvik -d qd0_pciconf0 -m FIFO -c " + QTK_SOURCE_DIR +
               "/tracer/examples/sim_adapter.cfg -o";
    }
    // sormat's conversion of a small configuration file into a raw TLV file.
    std::string xml2raw()
    {
        writeFile(
            box.file("conf.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n"
            "<nv_global_conf>\n<sriov_en>True</sriov_en>\n<num_of_vfs>2</num_of_vfs>\n"
            "<link_mode>ETH</link_mode>\n<max_vfs>8</max_vfs>\n</nv_global_conf>\n</config>\n");
        return std::string(QTK_BINARY_DIR) + "/config_tool/sormat -b " + db + " xml2raw " +
               box.file("conf.xml");
    }

    // An input of a run named by descriptor 3: the run given the file by its name is the reference.
    struct GivenInput {
        const char *name;
        std::string command;  // {IN} stands for the input's name
        std::string file;     // the input, named in place of {IN} by the reference run
        std::string output;   // what the run writes, compared with the reference run's
        int exitCode;         // when the input is refused
        std::string failure;

        std::string named(const std::string &input) const
        {
            std::string text = command;
            return text.replace(text.find("{IN}"), 4, input);
        }
    };

    // What the run writes given the input by its name (nothing for a run that writes no output).
    std::string reference(const GivenInput &in)
    {
        if (in.output.empty()) {
            return "";
        }
        EXPECT_EQ(0, shell(in.named(in.file))) << readFile(box.file("run.out"));
        std::string written = readFile(box.file(in.output));
        EXPECT_FALSE(written.empty());
        unlink(box.file(in.output).c_str());
        return written;
    }

    // The run with the input named /dev/fd/3, given as `redirections` say, is refused at once
    // with its line and exit code (a bound ends a run left hanging), and saves no dump.
    void expectRefused(const GivenInput &in, const std::string &before, const std::string &after)
    {
        EXPECT_EQ(in.exitCode, shell("set -o pipefail; " + before + kBound + in.named("/dev/fd/3") + after +
                                     " 2>&1 | cat"));
        const std::string out = readFile(box.file("run.out"));
        EXPECT_NE(std::string::npos, out.find(in.failure)) << out;
        EXPECT_EQ(std::string::npos, out.find("saved successfully")) << out;
    }

    static constexpr const char *kBound = "timeout -s KILL 60 ";
    Sandbox box;
    TestDatabases databases;
    std::string db;
};

// As `exec 4<>f 5>>f; command /dev/fd/5`: the output goes after the file's content through 5,
// not over its start through 4; a descriptor open only for reading names the file, written in
// place from its start; a name that is no descriptor's (a leading zero) is refused as the kernel
// refuses it.
TEST_F(DescriptorNames, AnAppendingDescriptorAppends)
{
    for (const std::string &command : {sormat(), trelvik()}) {
        SCOPED_TRACE(command);
        const std::string whole = wholeOutput(command);
        const std::string f = box.file("f");
        const struct {
            const char *name;
            const char *redirections;
            const char *output;
            int exitCode;
            bool kept;  // the earlier content stays in front
        } cases[] = {
            {"appending", "exec 4<>f 5>>f; ", "/dev/fd/5", 0, true},
            {"appending, by /proc/self/fd", "exec 4<>f 5>>f; ", "/proc/self/fd/5", 0, true},
            {"reading only", "exec 5<f; ", "/dev/fd/5", 0, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            writeFile(f, "earlier\n");
            EXPECT_EQ(c.exitCode, shell(std::string(c.redirections) + command + " " + c.output))
                << readFile(box.file("run.out"));
            EXPECT_EQ(c.kept ? "earlier\n" + whole : whole, readFile(f));
        }
        writeFile(f, "earlier\n");
        EXPECT_NE(0, shell("exec 5>>f; " + command + " /dev/fd/05"));
        EXPECT_EQ("earlier\n", readFile(f));
    }
}

// Standard output a socket, as under a service manager: /dev/stdout is written through it.
TEST_F(DescriptorNames, AStandardOutputSocketIsWritten)
{
    for (const std::string &command : {sormat(), trelvik()}) {
        SCOPED_TRACE(command);
        const std::string whole = wholeOutput(command);
        int ends[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
        std::string got;
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) {
                got.append(buffer, size_t(n));
            }
        });
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            if (chdir(box.dir.c_str()) != 0) {
                _exit(127);
            }
            execl("/bin/bash", "bash", "-c", (command + " /dev/stdout").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int rc = test_support::wait_exit(pid);
        reader.join();
        close(ends[0]);
        EXPECT_EQ(0, rc) << got;
        EXPECT_NE(std::string::npos, got.find(whole)) << got.substr(0, 200);
    }
}

// A descriptor name the caller gave nothing for (3 closed, standard output closed) fails as the
// shell's redirection does, with the program's failed-open line and exit code, and nothing lands
// in a file of the program's (the run log, which took that number before): no file is left. The
// opposites: 3 given, and the plain standard output, are written; /dev/stderr is standard error.
TEST_F(DescriptorNames, ANameOfADescriptorNotGivenFails)
{
    const std::string collect = std::string(QTK_BINARY_DIR) + "/tracer/trelvik -d qd0_pciconf0 -m FIFO -c " +
                                QTK_SOURCE_DIR + "/tracer/examples/sim_adapter.cfg -o";
    const std::string missing = "Reason: No such file or directory";
    const struct {
        const char *name;
        std::string command;
        int exitCode;  // when the name gives no descriptor
        std::string failure;
    } programs[] = {
        {"sormat", sormat(), 3, "-E- Failed to open file: /dev/fd/3"},
        {"trelvik -p", trelvik(), 1, "-E-\tFailed to open output file: /dev/fd/3 for writing, " + missing},
        {"trelvik collection", collect, 1,
         "-E-\tFailed to open the dump file for writing: /dev/fd/3, " + missing},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        const bool dump = p.command == collect;
        std::set<std::string> before = namesIn(box.dir);
        before.insert("run.out");
        before.erase("state");

        EXPECT_EQ(p.exitCode, shell("exec 3>&-; " + p.command + " /dev/fd/3"));
        std::string out = readFile(box.file("run.out"));
        EXPECT_NE(std::string::npos, out.find(p.failure)) << out;
        EXPECT_EQ(std::string::npos, out.find("saved successfully")) << out;
        // With standard output closed the failure is told nowhere: the exit code says it.
        EXPECT_EQ(p.exitCode, shell("exec 1>&-; " + p.command + " /dev/stdout"));
        std::set<std::string> after = namesIn(box.dir);
        after.erase("state");
        EXPECT_EQ(before, after);

        EXPECT_EQ(0, shell("exec 3>f; " + p.command + " /dev/fd/3")) << readFile(box.file("run.out"));
        const std::string through = readFile(box.file("f"));
        if (dump) {
            EXPECT_EQ(0, through.compare(0, 4, std::string("Qvr\0", 4))) << through.substr(0, 16);
            EXPECT_GT(through.size(), 16448u);
        } else {
            EXPECT_EQ(wholeOutput(p.command), through);
        }
        if (!dump) {
            const std::string whole = wholeOutput(p.command);
            EXPECT_EQ(0, shell(p.command + " /dev/stdout"));
            EXPECT_NE(std::string::npos, readFile(box.file("run.out")).find(whole));
            EXPECT_EQ(0, shell("exec 2>e; " + p.command + " /dev/stderr"));
            EXPECT_EQ(whole, readFile(box.file("e")));
            EXPECT_EQ(std::string::npos, readFile(box.file("run.out")).find(whole));
        }
        for (const char *made : {"f", "e", "whole", "run.out"}) {
            unlink(box.file(made).c_str());
        }
    }
}

// A closed standard output is no place for a file of the program's: the run log (kept, as it holds
// the errors of events the dump's database does not know) holds its own lines only, none of the
// status lines, and the listing is whole in its file.
TEST_F(DescriptorNames, AClosedStandardOutputIsNoneOfTheProgramsFiles)
{
    trc_test::DumpSpec unknown;
    unknown.events = trc_test::steady_events(16, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x30, short_ts, i);
    });
    trc_test::write_dump(box.file("unknown.trc"), unknown);
    const std::string command =
        std::string(QTK_BINARY_DIR) + "/tracer/trelvik -p -i " + box.file("unknown.trc") + " -f listing";
    ASSERT_EQ(0, shell(command));
    const std::string listing = readFile(box.file("listing"));
    const std::string runLog = readFile(box.file("trc_run.log"));
    ASSERT_EQ(0u, runLog.find("-E- [0   ]")) << runLog;
    for (const char *closing : {"exec 1>&-; ", "exec 0<&- 1>&- 2>&-; "}) {
        SCOPED_TRACE(closing);
        unlink(box.file("listing").c_str());
        unlink(box.file("trc_run.log").c_str());
        EXPECT_EQ(0, shell(closing + command));
        EXPECT_EQ(listing, readFile(box.file("listing")));
        EXPECT_EQ(runLog, readFile(box.file("trc_run.log")));
    }
}

// Every other spelling of a descriptor's name, as the kernel resolves it, fails as /dev/fd/3 does
// when the caller gave no such descriptor (3, or standard input for /dev/stdin, closed at the
// start): the program's failed-open line and exit code, no success, nothing left in the folder.
// The opposite: the descriptor given, the output goes through it.
TEST_F(DescriptorNames, EverySpellingOfADescriptorNotGivenFails)
{
    ASSERT_EQ(0, symlink("/dev/fd/3", box.file("to3").c_str()));
    const std::string missing = "Reason: No such file or directory";
    const struct {
        const char *name;
        std::string command;
        int exitCode;
        std::string failure;  // the failed-open line up to the name
        bool dump;
    } programs[] = {
        {"sormat gen_tlvs_file", sormat(), 3, "-E- Failed to open file: ", false},
        {"sormat xml2raw", xml2raw(), 3, "-E- Failed to open file: ", false},
        {"trelvik -p -f", trelvik(), 1, "-E-\tFailed to open output file: ", false},
        {"trelvik -o", collect(), 1, "-E-\tFailed to open the dump file for writing: ", true},
    };
    const struct {
        const char *name;  // as the shell expands it ($$ is the program's pid after exec)
        int fd;
    } spellings[] = {
        {"/dev/fd//3", 3},
        {"//dev/fd/3", 3},
        {"/dev/./fd/3", 3},
        {"/proc/thread-self/fd/3", 3},
        {"/proc/self/fd//3", 3},
        {"/proc/$$/fd/3", 3},
        {"/proc/$$/task/$$/fd/3", 3},
        {"to3", 3},
        {"/dev/stdin", 0},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        const std::string whole = p.dump ? "" : wholeOutput(p.command);
        unlink(box.file("whole").c_str());
        std::set<std::string> before = namesIn(box.dir);
        before.insert("run.out");
        before.erase("state");
        for (const auto &n : spellings) {
            SCOPED_TRACE(n.name);
            const std::string closing = n.fd == 0 ? "exec 0<&-; " : "exec 3>&-; ";
            EXPECT_EQ(p.exitCode, shell(closing + "exec " + p.command + " " + n.name));
            const std::string out = readFile(box.file("run.out"));
            EXPECT_NE(std::string::npos, out.find(p.failure)) << out;
            if (p.exitCode == 1) {
                EXPECT_NE(std::string::npos, out.find(missing)) << out;
            }
            EXPECT_EQ(std::string::npos, out.find("saved successfully")) << out;
            EXPECT_EQ(std::string::npos, out.find("Done!")) << out;
            std::set<std::string> after = namesIn(box.dir);
            after.erase("state");
            EXPECT_EQ(before, after);

            const std::string giving = n.fd == 0 ? "exec 0>f; " : "exec 3>f; ";
            EXPECT_EQ(0, shell(giving + "exec " + p.command + " " + n.name)) << readFile(box.file("run.out"));
            const std::string through = readFile(box.file("f"));
            if (p.dump) {
                EXPECT_EQ(0, through.compare(0, 4, std::string("Qvr\0", 4))) << through.substr(0, 16);
            } else {
                EXPECT_EQ(whole, through);
            }
            // A collection of the simulated adapter leaves its raw FIFO dump too.
            for (const char *made : {"f", "fifodump"}) {
                unlink(box.file(made).c_str());
            }
        }
    }
}

// The run log is a file of the program's own: an output named as it (its name, a hard link, a
// symlink) is refused with the failed-open line and the reason, and nothing of the output is in
// it. The opposite: another name in the same folder is written.
TEST_F(DescriptorNames, TheRunLogIsNoOutput)
{
    const std::string held = "Reason: The file is one the program holds open itself";
    const struct {
        const char *name;
        std::string command;
        std::string failure;
        bool dump;
    } programs[] = {
        {"trelvik -p -f", trelvik(), "-E-\tFailed to open output file: %s for writing, " + held, false},
        {"trelvik -o", collect(), "-E-\tFailed to open the dump file for writing: %s, " + held, true},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        for (const char *name : {"trc_run.log", "hard", "soft"}) {
            SCOPED_TRACE(name);
            writeFile(box.file("trc_run.log"), "earlier\n");
            unlink(box.file("hard").c_str());
            unlink(box.file("soft").c_str());
            ASSERT_EQ(0, link(box.file("trc_run.log").c_str(), box.file("hard").c_str()));
            ASSERT_EQ(0, symlink("trc_run.log", box.file("soft").c_str()));
            EXPECT_EQ(1, shell(p.command + " " + name));
            const std::string out = readFile(box.file("run.out"));
            std::string failure = p.failure;
            failure.replace(failure.find("%s"), 2, name);
            EXPECT_NE(std::string::npos, out.find(failure)) << out;
            EXPECT_EQ(std::string::npos, out.find("saved successfully")) << out;
            // The run log, emptied at the start and given no line, is as it leaves a run: removed.
            struct stat st;
            EXPECT_NE(0, lstat(box.file("trc_run.log").c_str(), &st));
            EXPECT_EQ("", readFile(box.file("hard")));
        }
        unlink(box.file("hard").c_str());
        unlink(box.file("soft").c_str());
        EXPECT_EQ(0, shell(p.command + " other.log")) << readFile(box.file("run.out"));
        const std::string other = readFile(box.file("other.log"));
        if (p.dump) {
            EXPECT_EQ(0, other.compare(0, 4, std::string("Qvr\0", 4)));
        } else {
            EXPECT_EQ(wholeOutput(p.command), other);
        }
        unlink(box.file("other.log").c_str());
        unlink(box.file("whole").c_str());
    }
}

// The run log's name a link to a descriptor's name: a descriptor given is written through, where
// it stands, and never emptied; a run that logs nothing leaves it as it was, and the link stays.
// The opposite: with the descriptor closed the run log is not kept and the listing is whole.
TEST_F(DescriptorNames, ARunLogNamedByADescriptorIsThatDescriptor)
{
    const std::string whole = wholeOutput(trelvik());
    ASSERT_EQ(0, symlink("/dev/fd/3", box.file("trc_run.log").c_str()));
    writeFile(box.file("given"), "earlier\n");
    EXPECT_EQ(0, shell("exec 3>>given; " + trelvik() + " listing")) << readFile(box.file("run.out"));
    EXPECT_EQ("earlier\n", readFile(box.file("given")));
    EXPECT_EQ(whole, readFile(box.file("listing")));
    EXPECT_EQ(0, shell("exec 3>&-; " + trelvik() + " listing")) << readFile(box.file("run.out"));
    EXPECT_EQ(whole, readFile(box.file("listing")));
    struct stat st;
    EXPECT_EQ(0, lstat(box.file("trc_run.log").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    for (const char *name : {"trc_run.log", "given", "listing", "whole"}) {
        unlink(box.file(name).c_str());
    }
}

// The ttrace log and the run log under one name: the log opened first keeps its lines, and the run
// log, a file the program already holds, is not kept, which the run tells with the reason: nothing
// cuts the ttrace log or removes it at the end. The opposite: under another name the ttrace log is
// written, nothing is told, and the run log that took no line is removed as ever.
TEST_F(DescriptorNames, ATtraceLogAtTheRunLogsNameKeepsItsLines)
{
    const std::string whole = wholeOutput(trelvik());
    const std::string entering = "TRACER.TRC_INFO1: Entering Function: ";
    for (const char *name : {"trc_run.log", "ttrace.log"}) {
        SCOPED_TRACE(name);
        writeFile(box.file("ttrace.ini"),
                  std::string("LOG_FILE = ") + name + "\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n");
        EXPECT_EQ(0, shell("TTRACE_CFG=ttrace.ini " + trelvik() + " listing"))
            << readFile(box.file("run.out"));
        const std::string out = readFile(box.file("run.out"));
        EXPECT_EQ(std::string(name) == "trc_run.log",
                  out.find("Failed to open log file: trc_run.log, Reason: The file is one the program holds "
                           "open itself") != std::string::npos)
            << out;
        EXPECT_EQ(std::string(name) == "trc_run.log",
                  out.find("Failed to open log file") != std::string::npos)
            << out;
        EXPECT_EQ(whole, readFile(box.file("listing")));
        EXPECT_NE(std::string::npos, readFile(box.file(name)).find(entering)) << name;
        struct stat st;
        EXPECT_EQ(std::string(name) == "trc_run.log", lstat(box.file("trc_run.log").c_str(), &st) == 0);
        for (const char *left : {"trc_run.log", "ttrace.log", "ttrace.ini", "listing"}) {
            unlink(box.file(left).c_str());
        }
    }
    unlink(box.file("whole").c_str());
}

// A standard descriptor closed at the start is /dev/null, open the other way round, for the whole
// run: standard input for writing, standard output and error for reading, so that using one fails
// as using the closed one does and no file of the program's takes its number. Seen while the run
// waits for the reader of its FIFO output; and a printout to a closed standard output fails.
TEST_F(DescriptorNames, AClosedStandardDescriptorIsDevNullTheOtherWayRound)
{
    const std::string fifo = box.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string db_ = db;
    const std::vector<std::vector<std::string>> programs = {
        {std::string(QTK_BINARY_DIR) + "/config_tool/sormat", "-b", db_, "gen_tlvs_file", fifo},
        {std::string(QTK_BINARY_DIR) + "/tracer/trelvik", "-p", "-i", box.file("in.trc"), "-f", fifo},
    };
    for (const auto &argv : programs) {
        SCOPED_TRACE(argv[0]);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(box.dir.c_str()) != 0) {
                _exit(127);
            }
            std::vector<char *> args;
            for (const std::string &a : argv) {
                args.push_back(const_cast<char *>(a.c_str()));
            }
            args.push_back(nullptr);
            setenv("NKVT_SIM_STATE_DIR", box.file("state").c_str(), 1);
            for (int fd = 0; fd < 3; ++fd) {
                close(fd);
            }
            execv(args[0], args.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        const std::string proc = "/proc/" + std::to_string(pid);
        // Waiting for the FIFO's reader: asleep between tries, the output not yet open.
        bool waits = false;
        for (int i = 0; i < 60000 && !waits; ++i) {
            std::string call = readFile(proc + "/syscall");
            waits = call.rfind("230 ", 0) == 0 || call.rfind("35 ", 0) == 0;
            if (!waits) {
                usleep(1000);
            }
        }
        EXPECT_TRUE(waits);
        const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
        for (int fd = 0; fd < 3; ++fd) {
            SCOPED_TRACE(fd);
            char target[64] = {};
            const std::string entry = proc + "/fd/" + std::to_string(fd);
            EXPECT_GT(readlink(entry.c_str(), target, sizeof(target) - 1), 0);
            EXPECT_STREQ("/dev/null", target);
            const std::string info = readFile(proc + "/fdinfo/" + std::to_string(fd));
            size_t at = info.find("flags:");
            ASSERT_NE(std::string::npos, at) << info;
            EXPECT_EQ(modes[fd], int(strtol(info.c_str() + at + 6, nullptr, 8) & O_ACCMODE)) << info;
        }
        int reader = open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        while (reader >= 0 && read(reader, buffer, sizeof(buffer)) > 0) {
        }
        close(reader);
        test_support::wait_exit(pid);
    }
    // With standard output closed a printout fails, never a success without a word.
    EXPECT_EQ(3, shell("exec 1>&-; " + std::string(QTK_BINARY_DIR) + "/config_tool/sormat -v"));
    EXPECT_NE(std::string::npos,
              readFile(box.file("run.out")).find("-E- Failed to write the standard output"));
    EXPECT_EQ(0, shell(std::string(QTK_BINARY_DIR) + "/config_tool/sormat -v"));
}

// An input named by descriptor 3 that the caller closed (with standard output a pipe, whose
// non-blocking copy of the program's own took that number) fails at once as a missing file does,
// with the program's own line and exit code; a run is ended by a bound rather than left hanging.
// The opposite: 3 given on the file (for a listing, standard input a pipe too) is read through it,
// and the run gives what naming the file gives.
TEST_F(DescriptorNames, AnInputNamedByADescriptorNotGivenFails)
{
    const std::string cfg = std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
    const std::string trelvikPath = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    const std::string sormatPath = std::string(QTK_BINARY_DIR) + "/config_tool/sormat";
    xml2raw();  // writes conf.xml
    // A device command holds the device's files and its lock when it reads its input.
    sormat_test::SimSetup sim(sormat_test::kSeededTlvs);
    const std::string onDevice = "env NKVT_SIM_CONFIG=" + sim.configPath +
                                 " SORMAT_TEST_LOCK_DIR=" + sim.dir.path() + " " +
                                 sormat_test::testBuildPath() + " -d qd0_pciconf0 -b " + db;
    ASSERT_EQ(0, shell(onDevice + " -y set LINK_MODE=IB")) << readFile(box.file("run.out"));
    ASSERT_EQ(0, shell(onDevice + " -f " + box.file("backup.raw") + " backup"))
        << readFile(box.file("run.out"));
    ASSERT_FALSE(readFile(box.file("backup.raw")).empty()) << readFile(box.file("run.out"));
    const std::string missing = "No such file or directory";
    const GivenInput inputs[] = {
        {"trelvik -c", trelvikPath + " -d qd0_pciconf0 -m FIFO -c {IN} -o o.trc", cfg, "", 1,
         "-E-\tFailed to configure the tracer, Reason: Failed to open the configuration file for reading: "
         "/dev/fd/3, Reason: " +
             missing},
        {"trelvik -i", trelvikPath + " -p -i {IN} -f listing", box.file("in.trc"), "listing", 1,
         "-E-\tThe TRC file does not exist: /dev/fd/3"},
        {"sormat xml2raw", sormatPath + " -b " + db + " xml2raw {IN} out.raw", box.file("conf.xml"),
         "out.raw", 3, "-E- Failed to open file: /dev/fd/3"},
        {"sormat set_raw", onDevice + " -y -f {IN} set_raw", box.file("backup.raw"), "", 3,
         "-E- Failed to open file: /dev/fd/3"},
        {"sormat -b", sormatPath + " -b {IN} xml2raw " + box.file("conf.xml") + " out.raw", db, "out.raw", 3,
         "-E- Database file /dev/fd/3 does not exist"},
    };
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.name);
        const std::string written = reference(in);
        expectRefused(in, "exec 3>&-; ", "");

        EXPECT_EQ(0, shell("set -o pipefail; exec 3<" + in.file + "; " + kBound + in.named("/dev/fd/3") +
                           " 2>&1 | cat"))
            << readFile(box.file("run.out"));
        if (in.output.empty()) {
            const bool dump = in.command.find(trelvikPath) == 0;
            EXPECT_NE(std::string::npos,
                      readFile(box.file("run.out")).find(dump ? "saved successfully" : "Done!"))
                << readFile(box.file("run.out"));
        } else {
            EXPECT_EQ(written, readFile(box.file(in.output)));
        }
        for (const char *made : {"o.trc", "fifodump", "listing", "out.raw"}) {
            unlink(box.file(made).c_str());
        }
    }
    unlink(box.file("backup.raw").c_str());
    // A dump given on a pipe is read as it comes.
    ASSERT_EQ(0, shell(inputs[1].named(box.file("in.trc"))));
    const std::string listing = readFile(box.file("listing"));
    EXPECT_EQ(0,
              shell(std::string("set -o pipefail; cat in.trc | ") + kBound + inputs[1].named("/dev/stdin")))
        << readFile(box.file("run.out"));
    EXPECT_EQ(listing, readFile(box.file("listing")));
    unlink(box.file("listing").c_str());
}

// An input named by descriptor 3 that the caller gave only for writing to a pipe or a FIFO (its
// reader the caller's `cat`) is refused at once with the input's failed-open line, "Bad file
// descriptor": the kernel's open of its name would give the program the read end, where nothing
// could come but its own writes. The opposite: 3 given only for writing to a regular file holding
// the input is opened by its name and read as the file is.
TEST_F(DescriptorNames, AnInputGivenOnlyForWritingToAPipeIsRefusedAtOnce)
{
    const std::string trelvikPath = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    const std::string sormatPath = std::string(QTK_BINARY_DIR) + "/config_tool/sormat";
    xml2raw();  // writes conf.xml
    writeFile(box.file("ttrace.ini"), "LOG_FILE = ttrace.log\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n");
    const std::string refused = "/dev/fd/3, Reason: Bad file descriptor";
    ASSERT_EQ(0, mkfifo(box.file("fifo").c_str(), 0600));
    // How 3 is given for writing only: before the command, and after it.
    const struct {
        const char *name;
        std::string before;
        std::string after;
    } writeOnly[] = {
        {"a pipe", "", " 3> >(cat >/dev/null)"},
        {"a FIFO", "cat fifo >/dev/null & ", " 3>fifo"},
    };
    const GivenInput inputs[] = {
        {"trelvik -c", trelvikPath + " -d qd0_pciconf0 -m FIFO -c {IN} -o o.trc",
         std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg", "", 1,
         "-E-\tFailed to configure the tracer, Reason: Failed to open the configuration file for reading: " +
             refused},
        {"trelvik -i", trelvikPath + " -p -i {IN} -f listing", box.file("in.trc"), "listing", 1,
         "-E-\tFailed to load TRC dump file, Reason: Failed to open the dump file for reading: " + refused},
        // The run goes on without its ttrace log.
        {"the ttrace configuration", "env TTRACE_CFG={IN} " + trelvikPath + " -p -i in.trc -f listing",
         box.file("ttrace.ini"), "listing", 0,
         "viradodud: Failed to load ini file /dev/fd/3: Bad file descriptor"},
        {"sormat xml2raw", sormatPath + " -b " + db + " xml2raw {IN} out.raw", box.file("conf.xml"),
         "out.raw", 3, "-E- Failed to open file: /dev/fd/3"},
    };
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.name);
        const std::string written = reference(in);
        for (const auto &way : writeOnly) {
            SCOPED_TRACE(way.name);
            expectRefused(in, way.before, way.after);
            if (in.exitCode == 0) {
                EXPECT_EQ(written, readFile(box.file(in.output)));
            }
            for (const std::string &made : {std::string("ttrace.log"), in.output}) {
                unlink(box.file(made).c_str());
            }
        }

        writeFile(box.file("copy"), readFile(in.file));
        EXPECT_EQ(0, shell(std::string("set -o pipefail; exec 3>>copy; ") + kBound + in.named("/dev/fd/3") +
                           " 2>&1 | cat"))
            << readFile(box.file("run.out"));
        if (in.output.empty()) {
            EXPECT_NE(std::string::npos, readFile(box.file("run.out")).find("saved successfully"))
                << readFile(box.file("run.out"));
        } else {
            EXPECT_EQ(written, readFile(box.file(in.output)));
        }
        EXPECT_EQ(in.exitCode != 0, readFile(box.file("ttrace.log")).empty());
        EXPECT_EQ(readFile(in.file), readFile(box.file("copy")));
        for (const char *made : {"o.trc", "fifodump", "listing", "out.raw", "copy", "ttrace.log"}) {
            unlink(box.file(made).c_str());
        }
    }
}

// A dump on descriptor 3 given open with O_NONBLOCK (a regular file, and a pipe that the test
// writes) is read whole, and its description keeps that flag: the caller's flags are not the
// program's to change.
TEST_F(DescriptorNames, AGivenInputKeepsItsFlags)
{
    const std::string whole = wholeOutput(trelvik());
    const std::string dump = readFile(box.file("in.trc"));
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a regular file");
        int ends[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(0, pipe2(ends, O_CLOEXEC | O_NONBLOCK));
        } else {
            ends[0] = open(box.file("in.trc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_GE(ends[0], 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(box.file("run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(box.dir.c_str()) != 0 ||
                (ends[0] == 3 ? fcntl(3, F_SETFD, 0) : dup2(ends[0], 3)) < 0) {
                _exit(127);
            }
            const std::string program = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
            execl(program.c_str(), "trelvik", "-p", "-i", "/dev/fd/3", "-f", "listing",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        if (pipe) {
            // The writer waits for room as the program reads: its own end is blocking.
            ASSERT_EQ(0, fcntl(ends[1], F_SETFL, 0));
            for (size_t done = 0; done < dump.size();) {
                ssize_t n = write(ends[1], dump.data() + done, dump.size() - done);
                ASSERT_GT(n, 0);
                done += size_t(n);
            }
            close(ends[1]);
        }
        EXPECT_EQ(0, test_support::wait_exit(pid)) << readFile(box.file("run.out"));
        EXPECT_EQ(whole, readFile(box.file("listing")));
        EXPECT_NE(0, fcntl(ends[0], F_GETFL) & O_NONBLOCK);
        close(ends[0]);
        unlink(box.file("listing").c_str());
    }
}

// A dump on standard input that is a socket (as under a service manager) is read through it whole.
TEST_F(DescriptorNames, ADumpOnAStandardInputSocketIsRead)
{
    const std::string whole = wholeOutput(trelvik());
    const std::string dump = readFile(box.file("in.trc"));
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    std::thread writer([&] {
        for (size_t done = 0; done < dump.size();) {
            ssize_t n = write(ends[0], dump.data() + done, dump.size() - done);
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        shutdown(ends[0], SHUT_WR);
    });
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(box.file("run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || dup2(ends[1], 0) < 0 ||
            chdir(box.dir.c_str()) != 0) {
            _exit(127);
        }
        const std::string program = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
        execl(program.c_str(), "trelvik", "-p", "-i", "/dev/stdin", "-f", "listing",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int rc = pid > 0 ? test_support::wait_exit(pid) : -1;
    writer.join();
    close(ends[0]);
    EXPECT_EQ(0, rc) << readFile(box.file("run.out"));
    EXPECT_EQ(whole, readFile(box.file("listing")));
}

// The run log and the ttrace log are never a file the run reads: linked to the dump (-i), the user
// configuration (-c) or the ttrace configuration, by a symlink, a hard link or a descriptor given for
// appending, each log is refused before anything is cut, with the reason, and the input keeps every
// byte. A run log at an input refuses the run (exit 1, nothing done); a ttrace log there leaves the
// run to go on without it. The opposite: logs of their own are written as ever (the run log's lines
// of a dump the database does not know, the ttrace log's).
TEST_F(DescriptorNames, ALogNeverCutsAnInputOfTheRun)
{
    trc_test::DumpSpec unknown;
    unknown.events = trc_test::steady_events(16, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x30, short_ts, i);
    });
    trc_test::write_dump(box.file("unknown.trc"), unknown);
    const std::string trelvikPath = std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
    writeFile(box.file("adapter.cfg"),
              readFile(std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg"));
    const std::string tracing = "[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n";
    const std::string entering = "TRACER.TRC_INFO1: Entering Function: ";
    const std::string parse = trelvikPath + " -p -i unknown.trc -f listing";
    const std::string collect = trelvikPath + " -d qd0_pciconf0 -m FIFO -c adapter.cfg -o o.trc";
    const struct {
        const char *name;
        std::string input;
        std::string command;
        std::string success;
    } inputs[] = {
        {"the dump", "unknown.trc", parse, "Parsed all events"},
        {"the configuration", "adapter.cfg", collect, "saved successfully"},
        {"the ttrace configuration", "ttrace.ini", parse, "Parsed all events"},
    };
    const std::string runLogRefused =
        "Failed to open log file: trc_run.log, Reason: The file is an input the program reads";
    const struct {
        const char *name;
        bool runLog;          // else the ttrace log
        std::string placing;  // LINK stands for the input's name: how the log's name reaches it
        std::string logName;  // the ttrace log's LOG_FILE
        std::string redirection;
    } logs[] = {
        {"the run log, a symlink", true, "ln -s LINK trc_run.log", "ttrace.log", ""},
        {"the run log, a hard link", true, "ln LINK trc_run.log", "ttrace.log", ""},
        {"the run log, a descriptor", true, "ln -s /dev/fd/4 trc_run.log", "ttrace.log", "4>>LINK "},
        {"the ttrace log, its name", false, "true", "LINK", ""},
        {"the ttrace log, a symlink", false, "ln -s LINK soft", "soft", ""},
        {"the ttrace log, a descriptor", false, "true", "/dev/fd/4", "4>>LINK "},
    };
    auto linked = [](std::string text, const std::string &input) {
        for (size_t at; (at = text.find("LINK")) != std::string::npos;) {
            text.replace(at, 4, input);
        }
        return text;
    };
    for (const auto &in : inputs) {
        for (const auto &log : logs) {
            SCOPED_TRACE(std::string(in.name) + ", " + log.name);
            writeFile(box.file("ttrace.ini"), "LOG_FILE = " + linked(log.logName, in.input) + "\n" + tracing);
            const std::string before = readFile(box.file(in.input));
            ASSERT_FALSE(before.empty());
            ASSERT_EQ(0, shell(linked(log.placing, in.input)));
            EXPECT_EQ(log.runLog ? 1 : 0,
                      shell("TTRACE_CFG=ttrace.ini " + linked(log.redirection, in.input) + in.command))
                << readFile(box.file("run.out"));
            const std::string out = readFile(box.file("run.out"));
            EXPECT_EQ(before, readFile(box.file(in.input)));
            EXPECT_EQ(!log.runLog, out.find(in.success) != std::string::npos) << out;
            const std::string refusal = log.runLog ? runLogRefused
                                                   : "viradodud: Failed to open log file " +
                                                         linked(log.logName, in.input) +
                                                         ": The file is an input the program reads";
            EXPECT_NE(std::string::npos, out.find(refusal)) << out;
            for (const char *made :
                 {"trc_run.log", "soft", "ttrace.log", "listing", "o.trc", "fifodump", "run.out"}) {
                unlink(box.file(made).c_str());
            }
        }
    }
    // Logs of their own: the run log's lines and the ttrace log's.
    writeFile(box.file("ttrace.ini"), "LOG_FILE = ttrace.log\n" + tracing);
    writeFile(box.file("trc_run.log"), "earlier\n");
    EXPECT_EQ(0, shell("TTRACE_CFG=ttrace.ini " + parse)) << readFile(box.file("run.out"));
    EXPECT_EQ(0u, readFile(box.file("trc_run.log")).find("-E- [0   ]"));
    EXPECT_NE(std::string::npos, readFile(box.file("ttrace.log")).find(entering));
    EXPECT_EQ(std::string::npos, readFile(box.file("run.out")).find("Failed to open log file"));
}

// sormat's inputs (the database, a command's input file, the key) named by descriptor 3 given only
// for writing to a pipe say why they are refused: "Bad file descriptor" after their failed-open
// line, which alone would read as a missing file. The opposites: 3 closed keeps the bare line, as a
// missing file does, and 3 given for reading, or only for writing to a regular file (opened by its
// name), is read.
TEST_F(DescriptorNames, SormatsInputsGivenOnlyForWritingSayWhy)
{
    const std::string sormatPath = std::string(QTK_BINARY_DIR) + "/config_tool/sormat";
    // With the signing tables, for create_conf and apply.
    const std::string signing = databases.build(
        "sormat_signing.db", {"schema.sql", "../../config_tool/data/host.sql", "signing.sql"});
    xml2raw();  // writes conf.xml
    std::string conf = readFile(box.file("conf.xml"));
    conf.insert(conf.rfind("</config>"),
                "<file_applicable_to><psid>QRV0000000017</psid><psid_branch>3</psid_branch></"
                "file_applicable_to>\n<qrvn_id><qrvn_id>0102030405060708</qrvn_id></qrvn_id>\n");
    writeFile(box.file("signed.xml"), conf);
    ASSERT_EQ(0, shell("openssl genrsa -out key.pem 2048")) << readFile(box.file("run.out"));
    ASSERT_EQ(0, shell(sormatPath + " -b " + signing + " create_conf signed.xml conf.bin"))
        << readFile(box.file("run.out"));
    sormat_test::SimSetup sim(std::string(sormat_test::kSeededTlvs) +
                              "fw_update adapter0 init_polls=2\nfw_component adapter0 5\n");
    const std::string onDevice = "env NKVT_SIM_CONFIG=" + sim.configPath +
                                 " SORMAT_TEST_LOCK_DIR=" + sim.dir.path() + " " +
                                 sormat_test::testBuildPath() + " -d qd0_pciconf0 -b " + signing;
    ASSERT_EQ(0, shell(onDevice + " -y set LINK_MODE=IB")) << readFile(box.file("run.out"));
    ASSERT_EQ(0, shell(onDevice + " -f backup.raw backup")) << readFile(box.file("run.out"));
    const std::string reason = ": Bad file descriptor";
    const struct {
        const char *name;
        std::string command;  // {IN} stands for the input's name
        std::string file;
        std::string failure;  // the line of an input that cannot be opened, before any reason
    } inputs[] = {
        {"-b", sormatPath + " -b {IN} xml2raw conf.xml out.raw", db,
         "-E- Database file /dev/fd/3 does not exist"},
        {"xml2raw", sormatPath + " -b " + db + " xml2raw {IN} out.raw", box.file("conf.xml"),
         "-E- Failed to open file: /dev/fd/3"},
        {"create_conf", sormatPath + " -b " + signing + " create_conf {IN} out.bin", box.file("signed.xml"),
         "-E- Failed to open file: /dev/fd/3"},
        {"set_raw -f", onDevice + " -y -f {IN} set_raw", box.file("backup.raw"),
         "-E- Failed to open file: /dev/fd/3"},
        {"apply", onDevice + " apply {IN}", box.file("conf.bin"), "-E- Failed to open file: /dev/fd/3"},
        {"-p", sormatPath + " -b " + signing + " -p {IN} -u 0e7c3f64 create_conf signed.xml out.bin",
         box.file("key.pem"), "-E- Failed to set private key (rc = 0x102)"},
    };
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.name);
        std::string named = in.command;
        named.replace(named.find("{IN}"), 4, "/dev/fd/3");
        const struct {
            std::string given;
            int exitCode;
            std::string line;  // a whole line of the run's output, or its end for a run that works
        } ways[] = {
            {"3> >(cat >/dev/null) ", 3, in.failure + reason + "\n"},
            {"3>&- ", 3, in.failure + "\n"},
            {"3<" + in.file + " ", 0, "Done!\n"},
            {"3>>copy ", 0, "Done!\n"},
        };
        for (const auto &way : ways) {
            SCOPED_TRACE(way.given);
            writeFile(box.file("copy"), readFile(in.file));
            EXPECT_EQ(way.exitCode, shell("set -o pipefail; " + way.given + kBound + named + " 2>&1 | cat"));
            const std::string out = readFile(box.file("run.out"));
            EXPECT_NE(std::string::npos, ("\n" + out).find((way.exitCode != 0 ? "\n" : "") + way.line))
                << out;
            EXPECT_EQ(readFile(in.file), readFile(box.file("copy")));
            for (const char *made : {"out.raw", "out.bin", "copy"}) {
                unlink(box.file(made).c_str());
            }
        }
    }
}

}  // namespace

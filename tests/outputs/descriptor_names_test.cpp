// Both programs' outputs named by a descriptor they were started with: written through that
// descriptor, where it stands and as it was opened (a socket, a descriptor that appends), never
// by a second open of its path; a descriptor open only for reading names its file, opened by path.
// A name of a descriptor they were not started with fails as the shell's redirection does, also
// where a file of their own took that number, and a closed standard descriptor is none of theirs.
#include <gtest/gtest.h>
#include <sys/socket.h>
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

}  // namespace

// Both programs' outputs named by a descriptor they were started with: written through that
// descriptor, where it stands and as it was opened (a socket, a descriptor that appends), never
// by a second open of its path; a descriptor open only for reading names its file, opened by path.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

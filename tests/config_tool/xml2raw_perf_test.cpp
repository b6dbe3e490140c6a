// xml2raw's benchmark on broken documents, outside the default run: the program run on about a
// megabyte of "< " and of "& " inside an element and on a comment of 100,000 "a--", beside a
// well-formed document of 10 MB, each with its seconds and what it wrote to standard error. A broken
// document fails at its first error, so it costs less than the well-formed one is read in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/program_sim.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace
{

std::string document(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n" + body +
           "</config>\n";
}

struct Ran {
    int exitCode = -1;
    double seconds = 0;
    off_t errBytes = 0;
};

// `sormat xml2raw` of the file, run in `dir` with its output and standard error kept there.
Ran xml2raw(const std::string &dir, const std::string &input)
{
    const std::string bin = QTK_BINARY_DIR;
    std::vector<std::string> words = {bin + "/config_tool/sormat",
                                      "-b",
                                      bin + "/config_tool/sormat_host.db",
                                      "xml2raw",
                                      input,
                                      dir + "/out.raw"};
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const std::string err = dir + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Ran run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    struct stat about = {};
    run.errBytes = stat(err.c_str(), &about) == 0 ? about.st_size : -1;
    unlink(err.c_str());
    unlink((dir + "/out.raw").c_str());
    return run;
}

}  // namespace

TEST(Xml2rawPerf, BrokenDocumentsBesideAWellFormedOne)
{
    test_support::TempDir dir("/tmp/qtk-xml2raw-perf-XXXXXX");
    ASSERT_FALSE(dir.path().empty());
    test_support::ProgramSim devices;
    devices.use_builtin(dir.file("state"));
    const std::string tlv = "<nv_split><split_port index='0..3'>1</split_port></nv_split>\n";
    const struct {
        const char *name;
        std::string xml;
        int exitCode;
    } cases[] = {
        {"\"< \" in an element",
         document("<nv_split>" + test_support::repeated("< ", 500000) + "</nv_split>\n"), 3},
        {"\"& \" in an element",
         document("<nv_split>" + test_support::repeated("& ", 500000) + "</nv_split>\n"), 3},
        {"comment of \"a--\"", document("<!--" + test_support::repeated("a--", 100000) + "-->\n" + tlv), 3},
        {"well-formed TLVs", document(test_support::repeated(tlv, 10000000 / tlv.size())), 0},
    };
    std::vector<double> seconds;
    for (const auto &c : cases) {
        const std::string input = dir.file("in.xml");
        test_support::write_file(input, c.xml);
        Ran run = xml2raw(dir.path(), input);
        unlink(input.c_str());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        seconds.push_back(run.seconds);
        printf("[perf] xml2raw %-20s %5.1f MB %8.3f s, %lld bytes on standard error\n", c.name,
               double(c.xml.size()) / 1e6, run.seconds, static_cast<long long>(run.errBytes));
        RecordProperty(std::string("seconds ") + c.name, std::to_string(run.seconds));
    }
    for (size_t i = 0; i + 1 < seconds.size(); i++) {
        EXPECT_LT(seconds[i], seconds.back()) << cases[i].name;
    }
}

// xml2raw's benchmark, outside the default run: the program run as users run it on well-formed
// documents of TLV elements of 1 MB and 10 MB, each beside `xmllint --noout` of the same file, and on
// broken documents (about a megabyte of "< " and of "& " inside an element, a comment of 100,000
// "a--"), each with its seconds and what it wrote to standard error. The 1 MB document may cost at
// most 40 times what xmllint takes to read it; a broken document fails at its first error, within a
// fraction of a second. What a document's lookups prepare and how they read the database are
// counted, not timed, by XmlConfigTest.ADocumentsLookupsKeepTheirStatementsInOneRead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

const double kTimesXmllint = 40;
const double kBrokenSeconds = 0.5;
// The fastest of some runs, so that a moment of a loaded machine does not count as the program's.
const int kRuns = 3;

const std::string kTlv = "<nv_split><split_port index='0..3'>1</split_port></nv_split>\n";
const char kTlvLine[] = "0x03000004 0x00000090 0x00000000 0x01010101 ";
const char kRawHeader[] = "QRVN_RAW_TLV_FILE";

std::string document(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<config xmlns=\"urn:quorvane:sormat:nvconfig\">\n" + body +
           "</config>\n";
}

struct Ran {
    int exitCode = -1;
    double seconds = 0;
    off_t errBytes = 0;
    off_t outBytes = 0;
};

off_t sizeOf(const std::string &path)
{
    struct stat about = {};
    return stat(path.c_str(), &about) == 0 ? about.st_size : -1;
}

// The program of `words`, run in `dir` with standard output to /dev/null and standard error kept
// there, and the size of what it wrote to `dir`/out.
Ran runIn(const std::string &dir, std::vector<std::string> words)
{
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const std::string err = dir + "/err.txt";
    const std::string out = dir + "/out";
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
    run.errBytes = sizeOf(err);
    run.outBytes = sizeOf(out);
    unlink(err.c_str());
    unlink(out.c_str());
    return run;
}

Ran xml2raw(const std::string &dir, const std::string &input)
{
    const std::string bin = QTK_BINARY_DIR;
    return runIn(dir, {bin + "/config_tool/sormat", "-b", bin + "/config_tool/sormat_host.db", "xml2raw",
                       input, dir + "/out"});
}

Ran xmllint(const std::string &dir, const std::string &input)
{
    return runIn(dir, {QTK_XMLLINT, "--noout", input});
}

// The fastest of kRuns runs.
template <typename Run>
Ran fastest(Run run)
{
    Ran best = run();
    for (int i = 1; i < kRuns; i++) {
        Ran again = run();
        best = again.seconds < best.seconds ? again : best;
    }
    return best;
}

}  // namespace

TEST(Xml2rawPerf, WellFormedBesideXmllintAndBrokenDocuments)
{
    test_support::TempDir dir("/tmp/qtk-xml2raw-perf-XXXXXX");
    ASSERT_FALSE(dir.path().empty());
    test_support::ProgramSim devices;
    devices.use_builtin(dir.file("state"));
    const std::string input = dir.file("in.xml");

    for (size_t megabytes : {1, 10}) {
        const size_t count = megabytes * 1000000 / kTlv.size();
        const std::string xml = document(test_support::repeated(kTlv, count));
        test_support::write_file(input, xml);
        Ran lint = fastest([&] { return xmllint(dir.path(), input); });
        Ran run =
            megabytes == 1 ? fastest([&] { return xml2raw(dir.path(), input); }) : xml2raw(dir.path(), input);
        unlink(input.c_str());
        EXPECT_EQ(lint.exitCode, 0) << megabytes << " MB";
        EXPECT_EQ(run.exitCode, 0) << megabytes << " MB";
        // Every TLV converted: the header, then each TLV's line with an empty line between.
        EXPECT_EQ(run.outBytes, off_t(sizeof(kRawHeader) - 1 + count * (sizeof(kTlvLine) - 1 + 2)))
            << megabytes << " MB";
        EXPECT_EQ(run.errBytes, 0) << megabytes << " MB";
        double times = run.seconds / std::max(lint.seconds, 1e-6);
        printf("[perf] xml2raw %-24s %5.1f MB %8.3f s; xmllint --noout %7.3f s, %5.1f times as long\n",
               "well-formed TLVs", double(xml.size()) / 1e6, run.seconds, lint.seconds, times);
        const std::string name = std::to_string(megabytes) + " MB";
        RecordProperty("seconds well-formed " + name, std::to_string(run.seconds));
        RecordProperty("seconds xmllint " + name, std::to_string(lint.seconds));
        if (megabytes == 1) {
            EXPECT_LE(times, kTimesXmllint) << run.seconds << " s beside xmllint's " << lint.seconds << " s";
        }
    }

    const struct {
        const char *name;
        std::string xml;
    } broken[] = {
        {"\"< \" in an element",
         document("<nv_split>" + test_support::repeated("< ", 500000) + "</nv_split>\n")},
        {"\"& \" in an element",
         document("<nv_split>" + test_support::repeated("& ", 500000) + "</nv_split>\n")},
        {"comment of \"a--\"", document("<!--" + test_support::repeated("a--", 100000) + "-->\n" + kTlv)},
    };
    for (const auto &c : broken) {
        test_support::write_file(input, c.xml);
        Ran run = xml2raw(dir.path(), input);
        unlink(input.c_str());
        EXPECT_EQ(run.exitCode, 3) << c.name;
        EXPECT_EQ(run.outBytes, -1) << c.name;
        printf("[perf] xml2raw %-24s %5.1f MB %8.3f s, %lld bytes on standard error\n", c.name,
               double(c.xml.size()) / 1e6, run.seconds, static_cast<long long>(run.errBytes));
        RecordProperty(std::string("seconds ") + c.name, std::to_string(run.seconds));
        EXPECT_LT(run.seconds, kBrokenSeconds) << c.name;
    }
}

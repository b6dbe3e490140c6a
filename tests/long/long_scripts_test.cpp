// The options of the scripts that run the long forms apart (tools/fault-sweep.sh,
// tools/long-runs.sh), and which cases the sweep runs for a filter, on a stand-in build: a cmake
// on PATH that notes its call and builds nothing, and a stand-in sweep of two cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::names_in;
using test_support::read_file;
using test_support::write_file;

namespace
{

// Lists its cases as GoogleTest does (after the line gtest_main prints), or runs the one its
// filter names: Fake.Passes ends well with a sweep line, Fake.Fails finds a problem.
const char *kStandInSweep = R"(#!/bin/bash
filter='*' list=
for a; do
  case $a in
    --gtest_filter=*) filter=${a#--gtest_filter=} ;;
    --gtest_list_tests) list=1 ;;
  esac
done
echo "Running main() from a stand-in"
if [ -n "$list" ]; then
  names=
  for c in Passes Fails; do
    [[ Fake.$c == $filter ]] && names+="  $c"$'\n'
  done
  [ -z "$names" ] || printf 'Fake.\n%s' "$names"
  exit 0
fi
case $filter in
  Fake.Passes)
    [ -z "${QTK_FAULT_SWEEP_STRIDE:-}" ] || echo "[ sweep ] stride $QTK_FAULT_SWEEP_STRIDE"
    echo "[ sweep ] 3 accesses, 3 N tried" ;;
  *) echo "stand_in.cpp:1: Failure"; exit 1 ;;
esac
)";

void write_program(const std::string &path, const std::string &text)
{
    write_file(path, text);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0) << path;
}

class LongScripts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_EQ(mkdir(dir_.file("bin").c_str(), 0700), 0);
        // Any other build than the stand-in one is refused, so that a script that goes on where
        // it should stop never builds or sweeps the tree's own build.
        write_program(dir_.file("bin/cmake"), "#!/bin/sh\necho \"$*\" >>'" + dir_.file("cmake.calls") +
                                                  "'\ncase \"$*\" in *'" + build() +
                                                  "'*) exit 0 ;; esac\nexit 1\n");
        // The logs' folder in this test's own folder, not in /tmp.
        write_program(dir_.file("bin/mktemp"),
                      "#!/bin/sh\nexec /usr/bin/mktemp -d '" + dir_.file("logs-XXXXXX") + "'\n");
        const std::string sweeps = build() + "/tests/sweep";
        for (const std::string &folder : {build(), build() + "/tests", sweeps})
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        write_file(sweeps + "/sweeps.txt", "trelvik_fake_sweep_test\n");
        write_program(sweeps + "/trelvik_fake_sweep_test", kStandInSweep);
    }

    std::string build() const { return dir_.file("build"); }

    test_support::Ran run(const std::string &script, const std::vector<std::string> &args)
    {
        test_support::Spawn s;
        s.argv = {"/bin/bash", std::string(QTK_SOURCE_DIR) + "/tools/" + script};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.cwd = dir_.path();
        s.out_path = dir_.file("out.txt");
        s.err_path = dir_.file("err.txt");
        s.in_path = "/dev/null";
        const char *path = getenv("PATH");
        s.env = {{"PATH", dir_.file("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
        return test_support::run_program(s);
    }

    // The logs' folders the sweep left.
    std::vector<std::string> logs_left() const
    {
        std::vector<std::string> left;
        for (const std::string &name : names_in(dir_.path()))
            if (name.rfind("logs-", 0) == 0)
                left.push_back(name);
        return left;
    }

    bool configured() const { return file_exists(dir_.file("cmake.calls")); }

    static std::string usage(const std::string &script)
    {
        return "usage: " + std::string(QTK_SOURCE_DIR) + "/tools/" + script +
               (script == "long-runs.sh" ? " [--build DIR] [SECTION...]\n"
                                         : " [--build-dir DIR] [--jobs N] [--only sormat|trelvik] "
                                           "[--filter GTEST_PATTERN] [--stride K]\n");
    }

    test_support::TempDir dir_{"/tmp/qtk-long-scripts-XXXXXX"};
};

struct Refused {
    std::string script;
    std::vector<std::string> args;
    std::string reason;
};

// An option without its value, a count that is none or an unknown option stops the script before
// it configures anything, with the reason and the usage line.
TEST_F(LongScripts, AWrongOptionGivesTheReasonAndTheUsageLine)
{
    const std::vector<Refused> cases = {
        {"fault-sweep.sh", {"--build-dir"}, "--build-dir needs a value"},
        {"fault-sweep.sh", {"--jobs"}, "--jobs needs a value"},
        {"fault-sweep.sh", {"--only"}, "--only needs a value"},
        {"fault-sweep.sh", {"--filter"}, "--filter needs a value"},
        {"fault-sweep.sh", {"--stride"}, "--stride needs a value"},
        {"fault-sweep.sh", {"--jobs", "2", "--stride"}, "--stride needs a value"},
        {"fault-sweep.sh", {"--jobs", "x"}, "--jobs needs a whole number above 0, not 'x'"},
        {"fault-sweep.sh", {"--jobs", "0"}, "--jobs needs a whole number above 0, not '0'"},
        {"fault-sweep.sh", {"--jobs", "00"}, "--jobs needs a whole number above 0, not '00'"},
        {"fault-sweep.sh", {"--stride", "08x"}, "--stride needs a whole number above 0, not '08x'"},
        {"fault-sweep.sh", {"--stride", ""}, "--stride needs a whole number above 0, not ''"},
        {"fault-sweep.sh", {"--stride", "-5"}, "--stride needs a whole number above 0, not '-5'"},
        {"fault-sweep.sh", {"--only", "parse"}, "--only takes sormat or trelvik, not 'parse'"},
        {"fault-sweep.sh", {"--bogus"}, "Unknown option: --bogus"},
        {"long-runs.sh", {"--build"}, "--build needs a value"},
        {"long-runs.sh", {"parse", "--build"}, "--build needs a value"},
        {"long-runs.sh", {"nosuch"}, "Unknown section: nosuch"},
        {"long-runs.sh", {""}, "Unknown section: "},
        {"long-runs.sh", {"parse", "nosuch", "--build", build()}, "Unknown section: nosuch"},
        {"long-runs.sh", {"--build", build(), "nosuch"}, "Unknown section: nosuch"},
        {"long-runs.sh", {"parse", "--bogus"}, "Unknown option: --bogus"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.script + " " + ::testing::PrintToString(c.args));
        test_support::Ran ran = run(c.script, c.args);
        EXPECT_EQ(ran.exit_code, 2);
        EXPECT_EQ(ran.err, "-E- " + c.reason + "\n" + usage(c.script));
        EXPECT_EQ(ran.out, "");
        EXPECT_FALSE(configured());
    }
}

// -h and --help give the usage line on standard output and stop before anything is configured.
TEST_F(LongScripts, LongRunsHelpGivesTheUsageLine)
{
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"parse", "-h"}, {"--build", build(), "--help", "parse"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        test_support::Ran ran = run("long-runs.sh", args);
        EXPECT_EQ(ran.exit_code, 0);
        EXPECT_EQ(ran.out, usage("long-runs.sh"));
        EXPECT_EQ(ran.err, "");
        EXPECT_FALSE(configured());
    }
}

// --build takes its value wherever it stands, before or after the sections: the sections run from
// that build (a stand-in parser benchmark that names its events), and the last --build wins.
TEST_F(LongScripts, LongRunsTakesTheBuildFolderWhereverItStands)
{
    const std::string tracer = build() + "/tests/tracer";
    ASSERT_EQ(mkdir(tracer.c_str(), 0700), 0);
    write_program(tracer + "/trelvik_perf_test", "#!/bin/sh\necho \"stand-in $QTK_PERF_EVENTS\"\n");
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--build", build(), "parse"},
                                               {"parse", "--build", build()},
                                               {"--build", "elsewhere", "parse", "--build", build()}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        unlink(dir_.file("cmake.calls").c_str());
        test_support::Ran ran = run("long-runs.sh", args);
        EXPECT_EQ(ran.exit_code, 0) << ran.err;
        EXPECT_EQ(ran.out, "== trelvik -p of 1000000 and 100000000 events\nstand-in 1000000,100000000\n");
        const std::string calls = read_file(dir_.file("cmake.calls"));
        EXPECT_NE(calls.find("-B " + build() + " "), std::string::npos) << calls;
        EXPECT_NE(calls.find("--build " + build() + " "), std::string::npos) << calls;
        EXPECT_EQ(calls.find("elsewhere"), std::string::npos) << calls;
    }
    EXPECT_TRUE(logs_left().empty());
}

// A count with leading zeros is that number in decimal (08 is 8 and 010 is 10, not octal), for
// --jobs and for --stride alike.
TEST_F(LongScripts, TheSweepTakesACountWithLeadingZerosAsThatNumber)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--jobs", "08"}, "== 1 cases, 8 at once"},
        {{"--jobs", "010"}, "== 1 cases, 10 at once"},
        {{"--jobs", "1", "--stride", "08"}, "\n   stride 8\n"},
        {{"--jobs", "1", "--stride", "010"}, "\n   stride 10\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.first));
        std::vector<std::string> args = {"--build-dir", build(), "--filter", "Fake.Passes"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        test_support::Ran ran = run("fault-sweep.sh", args);
        EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
        EXPECT_NE(ran.out.find(c.second), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("Fake.Passes: ok, "), std::string::npos) << ran.out;
    }
    EXPECT_TRUE(logs_left().empty());
}

// A filter that matches no case says so, with no case's line and no logs' folder; one that
// matches runs its cases, and a case's problem still gets its FAILED line and keeps the logs.
TEST_F(LongScripts, TheSweepRunsTheCasesItsFilterMatches)
{
    test_support::Ran none = run("fault-sweep.sh", {"--build-dir", build(), "--filter", "NoSuchCase*"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.err, "-E- No case of the sweeps matches the filter: NoSuchCase*\n");
    EXPECT_EQ(none.out.find("FAILED"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("cases"), std::string::npos) << none.out;
    EXPECT_TRUE(logs_left().empty());
    EXPECT_TRUE(configured());

    test_support::Ran none_of_one =
        run("fault-sweep.sh", {"--build-dir", build(), "--only", "trelvik", "--filter", "Sormat*"});
    EXPECT_EQ(none_of_one.exit_code, 2);
    EXPECT_EQ(none_of_one.err, "-E- No case of the trelvik sweeps matches the filter: Sormat*\n");
    EXPECT_TRUE(logs_left().empty());

    test_support::Ran one = run("fault-sweep.sh", {"--build-dir", build(), "--jobs", "1", "--stride", "1",
                                                   "--only", "trelvik", "--filter", "Fake.Passes"});
    EXPECT_EQ(one.exit_code, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("== 1 cases, 1 at once; each case's log in " + dir_.file("logs-")),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("== trelvik_fake_sweep_test Fake.Passes: ok, "), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("\n   3 accesses, 3 N tried\n1 cases in "), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("FAILED"), std::string::npos) << one.out;
    EXPECT_TRUE(logs_left().empty());

    test_support::Ran both =
        run("fault-sweep.sh", {"--build-dir", build(), "--jobs", "1", "--filter", "Fake.*"});
    EXPECT_EQ(both.exit_code, 1) << both.out << both.err;
    EXPECT_NE(both.out.find("== 2 cases, 1 at once"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("== trelvik_fake_sweep_test Fake.Passes: ok, "), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("== trelvik_fake_sweep_test Fake.Fails: FAILED, "), std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("2 cases in "), std::string::npos) << both.out;
    EXPECT_NE(both.out.find(", 1 with problems\n"), std::string::npos) << both.out;
    ASSERT_EQ(logs_left().size(), 1U);
    const std::string log = dir_.file(logs_left()[0] + "/Fake.Fails.log");
    EXPECT_NE(both.out.find("   log: " + log + "\n"), std::string::npos) << both.out;
    EXPECT_EQ(read_file(log), "Running main() from a stand-in\nstand_in.cpp:1: Failure\n");
}

}  // namespace

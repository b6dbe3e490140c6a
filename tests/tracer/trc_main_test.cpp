/*
 * Checks the program's top-level behaviour: option validation, the statistics block, signal
 * handling, and that gathered run-log lines reach the file when the process ends. Output is
 * captured from stdout and compared whole, so an extra message fails a test too. Status mode, the
 * stop flag and the signal count outlive a single call, so tests put back what they change, and
 * cases that end the process run in a child.
 */
#include "tracer/trc_main.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_status.h"
#include "trc_test_util.h"

namespace
{

// The program name goes in before any pointer is taken, since inserting may move the strings. argv
// points into `words`, which is gone on return, so the parsed arguments must not rely on those
// pointers; the caller releases them with trc_cmdline_free.
trc_cmdline_args args_of(std::vector<std::string> words)
{
    words.insert(words.begin(), "trelvik");
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    trc_cmdline_args args;
    EXPECT_EQ(TRC_CMDLINE_OK, trc_cmdline_parse_args(int(words.size()), argv.data(), &args));
    return args;
}

TEST(TrcMain, OptionChecksInOrder)
{
    trc_status_init(0);
    // Rows with several conflicts pin the order of the checks: with FIFO, both -a and -G are
    // wrong, but only the access method message appears. -v passes even beside an -a that fails in
    // the next row. A device alone is not enough, and neither is -n alone; together they pass.
    const struct {
        std::vector<std::string> args;
        int rc;
        const char *out;
    } cases[] = {
        {{"-v", "-a", "MEM"}, 0, ""},
        {{"-p", "-a", "MEM"},
         1,
         "-E-\tCannot choose MEM Access Method without choosing Tracer Mode == MEM \n"},
        {{"-d", "x", "-m", "FIFO", "-a", "DMEM", "-G", "1"},
         1,
         "-E-\tCannot choose MEM Access Method without choosing Tracer Mode == MEM \n"},
        {{"-d", "x", "-m", "FIFO", "-G", "1"},
         1,
         "-E-\tGvmi should be used while choosing Tracer Mode = MEM\n"},
        {{"-d", "x", "-m", "MEM", "-C"}, 1, "-E-\tCannot configure the tracer with MEM mode \n"},
        {{"-p", "-m", "MEM", "-C"}, 1, "-E-\tCannot configure the tracer with MEM mode \n"},
        {{"-p"}, 0, ""},
        {{"-d", "x", "-n"}, 0, ""},
        {{"-d", "x", "-c", "y"}, 0, ""},
        {{"-d", "x", "-m", "MEM", "-a", "OB_GW", "-G", "3", "-n"}, 0, ""},
        {{"-d", "x"}, 1, "-E-\tMissing kvt device/cfg file\n"},
        {{"-n"}, 1, "-E-\tMissing kvt device/cfg file\n"},
    };
    for (const auto &c : cases) {
        trc_cmdline_args args = args_of(c.args);
        // Capturing starts after parsing, so only the validation's own output is compared.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.rc, trc_validate_options(&args)) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(c.out, testing::internal::GetCapturedStdout()) << c.args[0] << " " << c.args.size();
        trc_cmdline_free(&args);
    }
}

TEST(TrcMain, StatisticsBlock)
{
    trc_status_init(1);
    // Each count differs, so a swapped field would show. The total is 100 events + 2 sync + 5
    // timestamp = 107; lost and unreliable events are not added to it.
    trc_qvr_parser_stats stats = {5, 100, 2, 3, 4};
    testing::internal::CaptureStdout();
    trc_print_events_header();
    trc_print_statistics(&stats);
    EXPECT_EQ(
        "#time stamp, unreliable, lost, missing TS, event name\n\n\n"
        "#-I-\tStatistics:\n#-I-\t======================================\n"
        "#-I-\tLost Events                 : 3\n\n#-I-\tUnreliable Events           : 4\n\n"
        "#-I-\tEvents                      : 100\n\n#-I-\tSync Events                 : 2\n\n"
        "#-I-\tTimestamp Events            : 5\n\n#-I-\tTotal Events                : 107\n\n"
        "#-I-\t======================================\n",
        testing::internal::GetCapturedStdout());
    // The mode set above puts '#' before the status lines, which would break the texts other tests
    // expect.
    trc_status_init(0);
}

// Signals print, ask the collecting tracer (if any) to stop, and the tenth ends the process.
TEST(TrcMain, SignalsStopTheTracerThenForceTheExit)
{
    trc_status_init(0);
    volatile sig_atomic_t stop = 0;
    testing::internal::CaptureStdout();
    trc_signal_handler(SIGINT);
    // No flag is registered yet, so the first signal only prints.
    EXPECT_EQ(0, stop);
    trc_set_current_tracer_stop_flag(&stop);
    trc_signal_handler(SIGTERM);
    EXPECT_EQ(1, stop);
    EXPECT_EQ("\n-I-\tReceived User ^C, Stopping...\n\n-I-\tReceived signal: 15. Stopping...\n\n",
              testing::internal::GetCapturedStdout());
    // The flag is a local variable, so it must be unregistered before this function returns.
    trc_set_current_tracer_stop_flag(nullptr);
    // The stop the two asked is this test's: a later test's output waits for its FIFO's reader.
    trc_output_stop_forget();
    // The child goes on from these two: the tenth signal ends it with the reason on its output.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            for (int i = 0; i < 8; i++) {
                // With the two signals sent above, the eighth one here is the tenth and does not
                // return. If the count were off, the exit(0) below would fail the expected code 1.
                // Output goes to stderr because that is what EXPECT_EXIT matches.
                trc_signal_handler(SIGQUIT);
            }
            exit(0);
        },
        testing::ExitedWithCode(1),
        "Stopping\\.\\.\\.\n\n-E-\tForcing exit after 10 consecutive signals, trace dump was not "
        "generated\\.\\.\\.\n\n$");
}

// Run-log lines are gathered, not written one by one: each way the process ends, or a status
// line, still puts every gathered line in the file.
TEST(TrcMain, GatheredRunLogLinesReachTheFileBeforeTheProgramEnds)
{
    const struct {
        const char *name;
        void (*end)();
    } cases[] = {
        {"forced exit",
         [] {
             // Twenty is more than the ten needed, so the forced exit comes within the loop
             // whatever count the child inherited.
             for (int i = 0; i < 20; i++) {
                 trc_signal_handler(SIGTERM);
             }
         }},
        {"exit", [] { exit(0); }},
        {"status line",
         [] {
             // _exit runs no exit handlers, so the lines can only reach the file through the
             // status line before it.
             trc_status_info("Statistics:");
             _exit(0);
         }},
        {"status line from a signal handler",
         [] {
             trc_signal_handler(SIGINT);
             _exit(0);
         }},
    };
    trc_test::TempDir dir;
    const std::string path = dir.file("trc_run.log");
    for (const auto &c : cases) {
        // Text still buffered at the fork would be copied into the child and could be printed
        // twice.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            trc_status_init(0);
            trc_run_log_init(path.c_str());
            trc_run_log_write(TRC_RUN_LOG_WARNING, "Event[0x%x] Event Name: %s", 0x42, "X");
            trc_run_log_write(TRC_RUN_LOG_ERROR, "Can't find parsing for EventId[0x17]: %s", "gone");
            c.end();
            // Reached only if a case returns; it keeps the child from running on into the parent's
            // loop.
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // The exit code is not compared, as the forced exit ends with 1 and the other cases with
        // 0.
        EXPECT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(
            "-W- [0   ]Event[0x42] Event Name: X\n-E- [1   ]Can't find parsing for EventId[0x17]: gone\n",
            trc_test::read_file(path))
            << c.name;
        // Removed so that lines left by one case cannot satisfy the next.
        unlink(path.c_str());
    }
}

}  // namespace

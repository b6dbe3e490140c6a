// An input whose data does not come (a FIFO without a writer, a pipe whose writer writes nothing):
// one ^C ends trelvik's wait for it about a second later, with that input's failed-read line and
// exit code 1, for the user configuration (-c), the dump (-i) and the ttrace configuration, and so
// does it end the wait for a ttrace log's FIFO reader. A writer that writes half a second after the
// ^C still gives the whole input, and the run goes on. A log at a FIFO input is refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "output_faults.h"
#include "small_dump.h"

using namespace output_faults;

namespace
{

double monotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The system calls a wait sleeps in: ppoll(2) for an input's data; nanosleep(2) and
// clock_nanosleep(2) between the tries of a FIFO log's open.
const std::vector<int> kDataWait = {271};
const std::vector<int> kReaderWait = {35, 230};
// Within the second that a read still waits after the ^C, though well past its start.
constexpr useconds_t kLateWriterMicroseconds = 500 * 1000;

class InputWait : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        output_tests::writeSmallDump(box.file("in.trc"));
        writeFile(box.file("ttrace.ini"), "LOG_FILE = ttrace.log\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n");
        writeFile(box.file("logging.ini"), "LOG_FILE = log.fifo\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n");
        ASSERT_EQ(0, mkfifo(box.file("in.fifo").c_str(), 0600));
        ASSERT_EQ(0, mkfifo(box.file("log.fifo").c_str(), 0600));
        // A writer whose reader is gone (a run that gave up too early) fails its write, not the test.
        signal(SIGPIPE, SIG_IGN);
    }

    // Starts trelvik in the box with the words, the environment entry (when not empty) and
    // descriptor 3 on `three` (when not -1); its output in run.out.
    pid_t start(const std::vector<std::string> &words, const std::string &env, int three)
    {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(box.file("run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(box.dir.c_str()) != 0 ||
                (three >= 0 && (three == 3 ? fcntl(3, F_SETFD, 0) : dup2(three, 3)) < 0)) {
                _exit(127);
            }
            setenv("NKVT_SIM_STATE_DIR", box.file("state").c_str(), 1);
            if (!env.empty()) {
                putenv(const_cast<char *>(env.c_str()));
            }
            signal(SIGINT, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            std::vector<char *> argv = {const_cast<char *>("trelvik")};
            for (const std::string &w : words) {
                argv.push_back(const_cast<char *>(w.c_str()));
            }
            argv.push_back(nullptr);
            execv(trelvik().c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Until the program has printed `shown` (or a long while passed).
    bool awaitShown(const std::string &shown)
    {
        for (int i = 0; i < 60000; ++i) {
            if (readFile(box.file("run.out")).find(shown) != std::string::npos) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }

    // Until the program has its handler in place, has printed `shown` and sleeps in one of the
    // calls (or a long while passed).
    bool awaitWaiting(pid_t pid, const std::string &shown, const std::vector<int> &calls)
    {
        for (int i = 0; i < 60000; ++i) {
            if (catches(pid, SIGINT) && readFile(box.file("run.out")).find(shown) != std::string::npos &&
                sleepsIn(pid, calls)) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }

    Sandbox box;
};

// Gives `text` through the FIFO or the pipe's write end: whole, then its end.
void writeAll(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "the reader left after " << done << " bytes";
            break;
        }
        done += size_t(n);
    }
    close(fd);
}

TEST_F(InputWait, OneSignalEndsTheWaitForAnInputsData)
{
    const std::string listing = box.file("listing");
    const std::string readFailed = "Failed to read trelvik dump file, Reason: Interrupted system call";
    ASSERT_EQ(0, awaitEnd(start({"-p", "-i", box.file("in.trc"), "-f", "whole"}, "", -1), 60).exitCode);
    const std::string wholeListing = readFile(box.file("whole"));
    ASSERT_FALSE(wholeListing.empty());
    const std::vector<std::string> collect = {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "IN", "-o", "o.trc"};
    const std::vector<std::string> parse = {"-p", "-i", "IN", "-f", "listing"};
    const std::vector<std::string> parseFile = {"-p", "-i", box.file("in.trc"), "-f", "listing"};
    const struct {
        const char *name;
        std::vector<std::string> words;  // IN stands for the input's name
        std::string env;                 // likewise
        bool pipe;                       // the input a pipe on descriptor 3, else the FIFO
        std::string content;             // what a writer gives
        std::string failure;             // the failed-read line, IN for the input's name
        std::string shown;               // printed before the input is read
        bool writerAfterTheSignal;       // the opposite: a writer that writes after the ^C
        std::string success;             // what the opposite run prints
    } cases[] = {
        {"-c from a FIFO", collect, "", false, readFile(adapterCfg()),
         "-E-\tFailed to configure the tracer, Reason: Failed to read the configuration file: IN, Reason: "
         "Interrupted system call",
         "Configuring Tracer...", true, "saved successfully"},
        {"-c from a pipe", collect, "", true, readFile(adapterCfg()),
         "-E-\tFailed to configure the tracer, Reason: Failed to read the configuration file: IN, Reason: "
         "Interrupted system call",
         "Configuring Tracer...", true, "saved successfully"},
        {"-i from a FIFO", parse, "", false, readFile(box.file("in.trc")),
         "-E-\tFailed to load TRC dump file, Reason: " + readFailed, "Loading TRC dump file", true,
         "Parsed all events"},
        {"-i from a pipe", parse, "", true, readFile(box.file("in.trc")),
         "-E-\tFailed to load TRC dump file, Reason: " + readFailed, "Loading TRC dump file", true,
         "Parsed all events"},
        // Read before anything is printed.
        {"the ttrace configuration from a FIFO", parseFile, "TTRACE_CFG=IN", false,
         readFile(box.file("ttrace.ini")), "viradodud: Failed to read ini file IN: Interrupted system call",
         "", true, "Parsed all events"},
    };
    auto named = [](std::string text, const std::string &name) {
        size_t at = text.find("IN");
        return at == std::string::npos ? text : text.replace(at, 2, name);
    };
    for (const auto &c : cases) {
        for (bool signalled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (signalled ? ", nothing written" : ", a writer that writes"));
            int ends[2] = {-1, -1};
            if (c.pipe) {
                ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
            }
            const std::string name = c.pipe ? "/dev/fd/3" : box.file("in.fifo");
            std::vector<std::string> words;
            for (const std::string &w : c.words) {
                words.push_back(w == "IN" ? name : w);
            }
            pid_t pid = start(words, named(c.env, name), ends[0]);
            ASSERT_GT(pid, 0);
            if (ends[0] >= 0) {
                close(ends[0]);
            }
            EXPECT_TRUE(awaitWaiting(pid, c.shown, kDataWait)) << readFile(box.file("run.out"));
            // The FIFO has no writer while the ^C ends its wait; one that comes opens at once, as the
            // program holds the FIFO open for reading.
            int writer = c.pipe      ? ends[1]
                         : signalled ? -1
                                     : open(box.file("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_TRUE(signalled || writer >= 0);
            if (signalled || c.writerAfterTheSignal) {
                kill(pid, SIGINT);
            }
            const double signalledAt = monotonicSeconds();
            // Late, once the program took the ^C, yet within its grace.
            if (!signalled && c.writerAfterTheSignal) {
                EXPECT_TRUE(awaitShown("Received User ^C")) << readFile(box.file("run.out"));
                usleep(kLateWriterMicroseconds);
            }
            if (!signalled) {
                writeAll(writer, c.content);
                writer = -1;
            }
            Ending end = awaitEnd(pid, 60);
            const double took = monotonicSeconds() - signalledAt;
            if (writer >= 0) {
                close(writer);
            }
            const std::string out = readFile(box.file("run.out"));
            ASSERT_FALSE(end.timedOut) << out;
            if (signalled) {
                EXPECT_EQ(1, end.exitCode) << out;
                EXPECT_NE(std::string::npos, out.find(named(c.failure, name))) << out;
                EXPECT_EQ(std::string::npos, out.find(c.success)) << out;
                // The grace is a second from the ^C; a loaded machine may take a few more.
                EXPECT_GT(took, 0.95);
                EXPECT_LT(took, 10.0);
            } else {
                EXPECT_EQ(0, end.exitCode) << out;
                EXPECT_NE(std::string::npos, out.find(c.success)) << out;
                EXPECT_EQ(std::string::npos, out.find("Interrupted system call")) << out;
                if (c.words == parse || c.words == parseFile) {
                    EXPECT_EQ(wholeListing, readFile(listing));
                }
            }
            if (c.words == collect) {
                EXPECT_NE(std::string::npos, out.find("Ownership released successfully")) << out;
            }
            if (!c.env.empty() && !signalled) {
                EXPECT_NE(std::string::npos, readFile(box.file("ttrace.log")).find("Entering Function: "));
            }
            for (const char *made : {"o.trc", "fifodump", "listing", "ttrace.log", "run.out"}) {
                unlink(box.file(made).c_str());
            }
        }
    }
}

// A ttrace log on a FIFO without a reader: one ^C ends the wait for one, the log not opened, and the
// run ends (exit 1) before it begins. The opposite: a reader that comes lets the run go on.
TEST_F(InputWait, OneSignalEndsTheWaitForATtraceLogsReader)
{
    const std::vector<std::string> words = {"-p", "-i", box.file("in.trc"), "-f", "listing"};
    const std::string env = "TTRACE_CFG=" + box.file("logging.ini");
    for (bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "a ^C" : "a reader");
        pid_t pid = start(words, env, -1);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(awaitWaiting(pid, "", kReaderWait)) << readFile(box.file("run.out"));
        int reader = -1;
        if (signalled) {
            kill(pid, SIGINT);
        } else {
            reader = open(box.file("log.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        Ending end = awaitEnd(pid, 60);
        if (reader >= 0) {
            close(reader);
        }
        const std::string out = readFile(box.file("run.out"));
        ASSERT_FALSE(end.timedOut) << out;
        EXPECT_EQ(signalled ? 1 : 0, end.exitCode) << out;
        EXPECT_EQ(signalled,
                  out.find("viradodud: Failed to open log file log.fifo: Interrupted system call") !=
                      std::string::npos)
            << out;
        EXPECT_EQ(!signalled, out.find("Parsed all events") != std::string::npos) << out;
        for (const char *made : {"listing", "run.out"}) {
            unlink(box.file(made).c_str());
        }
    }
}

// Ten ^C while the dump is awaited (its writer gives a byte now and then, so the wait goes on past
// the grace of one): the forced exit (exit 1) removes the listing it made and never wrote, and the
// run log that holds nothing; an earlier listing stays as it was.
TEST_F(InputWait, TenSignalsWhileTheDumpIsAwaitedLeaveNoListingMade)
{
    const std::string dump = readFile(box.file("in.trc"));
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier listing" : "no earlier listing");
        if (earlier) {
            writeFile(box.file("listing"), "earlier\n");
        }
        pid_t pid = start({"-p", "-i", box.file("in.fifo"), "-f", "listing"}, "", -1);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(awaitWaiting(pid, "Loading TRC dump file", kDataWait)) << readFile(box.file("run.out"));
        std::atomic<bool> ended{false};
        std::thread writer([&] {
            int fd = open(box.file("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
            for (size_t at = 0; fd >= 0 && !ended && at < dump.size() && write(fd, &dump[at], 1) == 1; ++at) {
                usleep(100000);
            }
            if (fd >= 0) {
                close(fd);
            }
        });
        Ending end = interruptedUntilItEnds(pid, 30);
        ended = true;
        writer.join();
        const std::string out = readFile(box.file("run.out"));
        ASSERT_FALSE(end.timedOut) << out;
        EXPECT_EQ(1, end.exitCode) << out;
        EXPECT_NE(std::string::npos, out.find("Forcing exit after 10 consecutive signals")) << out;
        struct stat st;
        if (earlier) {
            EXPECT_EQ("earlier\n", readFile(box.file("listing")));
        } else {
            EXPECT_NE(0, lstat(box.file("listing").c_str(), &st)) << "the listing made was left";
        }
        EXPECT_NE(0, lstat(box.file("trc_run.log").c_str(), &st)) << "the empty run log was left";
        for (const char *made : {"listing", "trc_run.log", "run.out"}) {
            unlink(box.file(made).c_str());
        }
    }
}

// A log whose name reaches the FIFO given as -c is refused at once, before an open that would wait
// for a reader (the run itself, which reads the FIFO only later): the run log, a symlink to it, ends
// the run with its line; the ttrace log there only goes unwritten, and the run reads its
// configuration from the FIFO's writer. The opposite: a run log that is a FIFO of its own, with a
// reader, is opened and the run goes on.
TEST_F(InputWait, ALogAtAFifoInputIsRefusedAtOnce)
{
    const std::string fifo = box.file("in.fifo");
    const std::string cfgText = readFile(adapterCfg());
    const std::string refusal = "The file is an input the program reads";
    const struct {
        const char *name;
        bool runLogLinked;  // trc_run.log a symlink to the FIFO
        bool runLogFifo;    // trc_run.log a FIFO of its own, with a reader of the test's
        std::string env;
        std::string cfg;  // -c
        int exitCode;
        std::string line;  // on standard output or error
        bool saved;
    } cases[] = {
        {"the run log, a symlink to -c", true, false, "", fifo, 1,
         "Failed to open log file: trc_run.log, Reason: " + refusal, false},
        {"the ttrace log at -c", false, false, "TTRACE_CFG=" + box.file("logging.ini"), fifo, 0,
         "viradodud: Failed to open log file " + fifo + ": " + refusal, true},
        {"a run log of its own on a FIFO with a reader", false, true, "", adapterCfg(), 0,
         "saved successfully", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(box.file("logging.ini"), "LOG_FILE = " + fifo + "\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\n");
        const std::string runLog = box.file("trc_run.log");
        ASSERT_TRUE(!c.runLogLinked || symlink("in.fifo", runLog.c_str()) == 0);
        ASSERT_TRUE(!c.runLogFifo || mkfifo(runLog.c_str(), 0600) == 0);
        int reader = c.runLogFifo ? open(runLog.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(c.runLogFifo, reader >= 0);
        // The FIFO's writer, who gives the configuration once the run reads it.
        pid_t writer = c.cfg == fifo ? fork() : 0;
        if (writer == 0 && c.cfg == fifo) {
            int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            _exit(fd >= 0 && write(fd, cfgText.data(), cfgText.size()) == ssize_t(cfgText.size()) ? 0 : 1);
        }
        std::vector<std::string> words = {"-d", "qd0_pciconf0", "-m", "FIFO", "-o", "o.trc", "-c", c.cfg};
        pid_t pid = start(words, c.env, -1);
        ASSERT_GT(pid, 0);
        Ending end = awaitEnd(pid, 30);
        if (writer > 0) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
        if (reader >= 0) {
            close(reader);
        }
        const std::string out = readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(c.exitCode, end.exitCode) << out;
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_EQ(c.saved, out.find("saved successfully") != std::string::npos) << out;
        for (const char *made : {"trc_run.log", "o.trc", "fifodump", "run.out"}) {
            unlink(box.file(made).c_str());
        }
    }
}

}  // namespace

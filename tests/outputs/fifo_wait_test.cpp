// An output that is a FIFO without a reader: trelvik waits for one until a single ^C, SIGTERM or
// SIGQUIT stops the run as it stops a collection (nothing opened after it, the tracer given back,
// nothing left), the run log's wait as well; a reader that comes gets the output, and an open that
// fails otherwise fails the run. sormat ends on ^C during the wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output_faults.h"
#include "raw_terminal.h"
#include "small_dump.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/support/other_user.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/start_program.h"

using namespace output_faults;

namespace
{

// The line each ^C gives on standard output, and the forced exit's (its own line end, then the
// status line's).
const std::string kReceived = "\n-I-\tReceived User ^C, Stopping...\n";
const std::string kForcing =
    "-E-\tForcing exit after 10 consecutive signals, trace dump was not generated...\n\n";

// Reads the FIFO to its end in a thread of its own, as a reader that comes late does.
class LateReader
{
  public:
    explicit LateReader(const std::string &fifo)
        : path(fifo), thread([this, fifo] {
              int fd = open(fifo.c_str(), O_RDONLY);
              char buffer[4096];
              for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof(buffer))) > 0;) {
                  got.append(buffer, size_t(n));
              }
              if (fd >= 0) {
                  close(fd);
              }
              done = true;
          })
    {
    }
    ~LateReader() { join(); }
    // Once the writer ended: a reader still waiting for it is let go, also one whose open began
    // only now.
    void join()
    {
        while (thread.joinable() && !done) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
            usleep(10000);
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

    std::string got;

  private:
    std::string path;
    std::atomic<bool> done{false};
    std::thread thread;
};

// A dump whose listing is many times a pipe of one page.
void writeBigDump(const std::string &path)
{
    trc_test::DumpSpec spec;
    spec.events = trc_test::steady_events(2000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x13, short_ts, i);
    });
    trc_test::write_dump(path, spec);
}

class FifoWait : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        output_tests::writeSmallDump(box.file("in.trc"));
        ASSERT_EQ(0, mkfifo(box.file("fifo").c_str(), 0600));
    }

    // Standard output into `out` (standard error then into run.err), else both into run.out.
    pid_t start(const std::vector<std::string> &argv, const std::string &simConfig = "",
                const std::string &out = "")
    {
        test_support::Spawn s;
        s.argv = argv;
        s.cwd = box.dir;
        s.out_path = out.empty() ? box.file("run.out") : out;
        s.err_path = out.empty() ? "" : box.file("run.err");
        s.env = {{"NKVT_SIM_STATE_DIR", box.file("state")}};
        if (!simConfig.empty()) {
            s.env.push_back({"NKVT_SIM_CONFIG", simConfig});
        }
        return test_support::spawn(s);
    }

    // Started with standard output on `fd`, its open file description as it is (its flags too),
    // standard error into run.err.
    pid_t startOn(const std::vector<std::string> &argv, int fd,
                  const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        const std::string err = box.file("run.err");
        const std::string state = box.file("state");
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (errFd < 0 || dup2(fd, 1) < 0 || dup2(errFd, 2) < 0 || chdir(box.dir.c_str()) != 0) {
                _exit(127);
            }
            setenv("NKVT_SIM_STATE_DIR", state.c_str(), 1);
            for (const auto &e : env) {
                setenv(e.first.c_str(), e.second.c_str(), 1);
            }
            signal(SIGINT, SIG_DFL);
            test_support::exec_words(argv);
        }
        return pid;
    }

    // Started, the handler in place, then the signal; how the run ended and what it printed. The
    // end is waited for long enough for a loaded machine: a run that does not end is still seen.
    Ending signalled(pid_t pid, int sig, const std::string &program)
    {
        for (int i = 0; i < 2000 && !catches(pid, sig); ++i) {
            usleep(5000);
        }
        EXPECT_TRUE(catches(pid, sig)) << program << " never caught the signal";
        kill(pid, sig);
        return awaitEnd(pid, 60);
    }

    // The built-in adapter failing one cr-space access while a memory-mode stream polls: the failed
    // reading saves the host buffer in ./memdump.
    std::string failingAdapter()
    {
        std::string conf = box.file("failing.conf");
        writeFile(conf, test_support::sim_config(
                            box.file("state"),
                            "device adapter0 model=Halvor5 pci=0000:03:00\nnode qd0_pciconf0 device=adapter0 "
                            "fn=0\ntrace_owner adapter0\ntracer adapter0 clock=manual\naccess_fault adapter0 "
                            "at=20000 kind=cr then=fail\n"));
        return conf;
    }

    // big.trc, a dump whose listing is many times a pipe of one page, and that listing as a print
    // file gets it; with `printed`, also all that a run without a print file prints.
    std::string bigListing(std::string *printed = nullptr)
    {
        writeBigDump(box.file("big.trc"));
        test_support::Spawn plain;
        plain.argv = {trelvik(), "-p", "-i", box.file("big.trc"), "-f", box.file("listing")};
        plain.cwd = box.dir;
        plain.out_path = box.file("run.out");
        EXPECT_EQ(0, test_support::run_program(plain).exit_code);
        const std::string listing = readFile(box.file("listing"));
        if (printed != nullptr) {
            plain.argv.resize(4);
            EXPECT_EQ(0, test_support::run_program(plain).exit_code);
            *printed = readFile(box.file("run.out"));
        }
        return listing;
    }

    Sandbox box;
};

// The output holds `first`, then each of `said` in this order, and ends with `last`.
void expectSaid(const std::string &out, const std::string &first, const std::vector<std::string> &said,
                const std::string &last)
{
    size_t at = out.find(first);
    EXPECT_NE(std::string::npos, at) << first << "\n" << out;
    for (const std::string &line : said) {
        size_t next = out.find(line, at);
        EXPECT_NE(std::string::npos, next) << line << "\n" << out;
        at = next;
    }
    ASSERT_GE(out.size(), last.size()) << out;
    EXPECT_EQ(last, out.substr(out.size() - last.size())) << out;
}

// What a reader of standard output got, taken apart: the signals' lines (each as `line`), each of
// which must come at the end of a line of the run's, and the run's own bytes around them.
struct SignalLines {
    size_t count = 0;
    std::string own;   // the run's bytes, the signals' lines taken out
    std::string rest;  // after the last of them
};

SignalLines takeApart(const std::string &got, const std::string &line, size_t from = 0)
{
    SignalLines lines;
    lines.own = got.substr(0, from);
    size_t at = from;
    for (size_t next = got.find(line, at); next != std::string::npos; next = got.find(line, at)) {
        EXPECT_TRUE(next == 0 || got[next - 1] == '\n')
            << "a signal's line inside a line of the run's: "
            << got.substr(next < 60 ? 0 : next - 60, 60 + line.size() + 60);
        lines.own += got.substr(at, next - at);
        at = next + line.size();
        ++lines.count;
    }
    lines.rest = got.substr(at);
    lines.own += lines.rest;
    return lines;
}

// The listing a forced exit left: the start of what a regular file gets, in whole lines.
void expectWholeLinesOf(const std::string &printed, const std::string &listing)
{
    EXPECT_TRUE(printed.compare(0, listing.size(), listing) == 0)
        << "not the lines a regular file gets: " << listing.size() << " bytes";
    EXPECT_TRUE(listing.empty() || listing.back() == '\n')
        << "the last line cut: " << listing.substr(listing.size() < 80 ? 0 : listing.size() - 80);
}

// The tracer's owner the simulated device records, 0 once it was given back.
long tracerOwner(const std::string &stateDir)
{
    long owner = 0;
    std::string blob = readFile(stateDir + "/adapter0/tracer-owner.blob");
    return sscanf(blob.c_str(), "owner=%ld", &owner) == 1 ? owner : 0;
}

// The signal ends the wait at once. A listing of a dump fails as an interrupted open, as its input
// does; a collection ends as one stopped before its first event (exit 0): the device untouched
// where it was not yet opened, else the unit stopped and the tracer given back; nothing is left.
// The run log's wait, before anything else, ends the same way: a collection does not begin, the
// version line and a listing go on without the run log.
TEST_F(FifoWait, OneSignalEndsTheWaitForAReader)
{
    const std::string fifo = box.file("fifo");
    const std::string cfg = adapterCfg();
    const std::string nothing = "-I-\tNo events were recorded, Exiting without saving dump file...\n";
    const std::string released = "-I-     Ownership released successfully!\n";
    test_support::Spawn versionRun;
    versionRun.argv = {trelvik(), "--version"};
    versionRun.cwd = box.dir;
    versionRun.out_path = box.file("run.out");
    ASSERT_EQ(0, test_support::run_program(versionRun).exit_code);
    const std::string version = readFile(box.file("run.out"));
    unlink(box.file("run.out").c_str());
    ASSERT_EQ(0u, version.find("-I-\ttrelvik, qtk ")) << version;
    const struct {
        const char *name;
        std::vector<std::string> argv;
        int sig;
        std::string received;
        int exitCode;
        std::vector<std::string> said;  // in this order, after the signal's line
        std::string last;
        bool device;  // the device was opened before the wait
        bool runLog;  // the run log is a FIFO too, waited for first
    } cases[] = {
        {"listing, ^C",
         {trelvik(), "-p", "-i", box.file("in.trc"), "-f", fifo},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         1,
         {"-E-\tFailed to open output file: " + fifo + " for writing, Reason: Interrupted system call"},
         "-E-\tFailed to parse events\n",
         false,
         false},
        {"listing, SIGTERM",
         {trelvik(), "-p", "-i", box.file("in.trc"), "-f", fifo},
         SIGTERM,
         "-I-\tReceived signal: 15. Stopping...",
         1,
         {"-E-\tFailed to open output file: " + fifo + " for writing, Reason: Interrupted system call"},
         "-E-\tFailed to parse events\n",
         false,
         false},
        {"dump, SIGQUIT",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", fifo},
         SIGQUIT,
         "-I-\tReceived signal: 3. Stopping...",
         0,
         {},
         nothing,
         false,
         false},
        {"snapshot dump opened after the device, ^C",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-n", "-C", "-o", fifo},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         0,
         {nothing},
         released,
         true,
         false},
        {"streamed listing, ^C",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream", "-f", fifo},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         0,
         {"-I-\tStreaming - DONE\n", "-I-\tTotal Events                : 0\n"},
         released,
         true,
         false},
        {"dump, the run log waiting, ^C",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", box.file("t.trc")},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         0,
         {"-I-\tTracer Configuration:\n"},
         nothing,
         false,
         true},
        {"stream, the run log waiting, ^C",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream"},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         0,
         {"-I-\tTracer Configuration:\n", "-I-\tStreaming - DONE\n", "-I-\tEvents                      : 0\n",
          "-I-\tTotal Events                : 0\n"},
         "-I-\t======================================\n",
         false,
         true},
        {"refused buffer size, the run log waiting, ^C",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--buf_size", "0", "-o",
          box.file("t.trc")},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         1,
         {},
         "-E-\tIllegal buffer size: 0\n\n",
         false,
         true},
        {"version, the run log waiting, ^C",
         {trelvik(), "--version"},
         SIGINT,
         "-I-\tReceived User ^C, Stopping...",
         0,
         {},
         version,
         false,
         true},
        {"listing to standard output, the run log waiting, SIGTERM",
         {trelvik(), "-p", "-i", box.file("in.trc")},
         SIGTERM,
         "-I-\tReceived signal: 15. Stopping...",
         0,
         {"-I-\tSuccessfully loaded the TRC dump file\n", "-I-\tParsed all events\n",
          "-I-\tTotal Events                : 64\n"},
         "-I-\t======================================\n",
         false,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string runLog = box.file("trc_run.log");
        ASSERT_TRUE(!c.runLog || mkfifo(runLog.c_str(), 0600) == 0);
        std::set<std::string> before = namesIn(box.dir);
        before.erase("state");
        // Each request for the tracer is counted there: a run that never asked leaves it as it was.
        const std::string owner = readFile(box.file("state") + "/adapter0/tracer-owner.blob");
        // The signal comes while the open waits for its reader, which it looks for now and then.
        pid_t pid = start(c.argv);
        for (int i = 0; i < 12000 && !sleepsIn(pid, {SYS_clock_nanosleep, SYS_nanosleep}); ++i) {
            usleep(5000);
        }
        Ending end = signalled(pid, c.sig, "trelvik");
        const std::string out = readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(c.exitCode, end.exitCode) << out;
        expectSaid(out, c.received, c.said, c.last);
        // A stop is no failure: its lines are the only ones after the signal's.
        EXPECT_EQ(c.exitCode != 0, out.find("-E-") != std::string::npos) << out;
        EXPECT_EQ(std::string::npos, out.find("Starting event streaming")) << out;
        EXPECT_EQ(c.device, out.find("Device is:") != std::string::npos) << out;
        EXPECT_EQ(c.device, out.find("Got ownership") != std::string::npos) << out;
        if (c.device) {
            EXPECT_EQ(0, tracerOwner(box.file("state"))) << out;
        } else {
            EXPECT_EQ(owner, readFile(box.file("state") + "/adapter0/tracer-owner.blob")) << out;
        }
        unlink(box.file("run.out").c_str());
        std::set<std::string> after = namesIn(box.dir);
        after.erase("state");
        EXPECT_EQ(before, after);
        unlink(runLog.c_str());
    }
}

// An output that cannot be opened for another reason still fails the collection, the tracer given
// back where it was taken.
TEST_F(FifoWait, AnOpenThatFailsOtherwiseStillFails)
{
    const std::string missing = box.file("no/such/dir/out");
    const std::string dumpFailure =
        "-E-\tFailed to open the dump file for writing: " + missing + ", Reason: No such file or directory\n";
    const struct {
        const char *name;
        std::vector<std::string> argv;
        std::string failure;
        bool device;
    } cases[] = {
        {"dump",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-o", missing},
         dumpFailure,
         false},
        {"snapshot dump",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-n", "-C", "-o", missing},
         dumpFailure,
         true},
        {"streamed listing",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "--stream", "-f", missing},
         "-E-\tFailed to open output file: " + missing + " for writing, Reason: No such file or directory",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Ending end = awaitEnd(start(c.argv), 30);
        const std::string out = readFile(box.file("run.out"));
        EXPECT_EQ(1, end.exitCode) << out;
        size_t failure = out.find(c.failure);
        EXPECT_NE(std::string::npos, failure) << out;
        EXPECT_LT(failure, out.find("-E-\tFailed to collect events\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("No events were recorded")) << out;
        EXPECT_EQ(std::string::npos, out.find("Streaming - DONE")) << out;
        EXPECT_EQ(c.device, out.find("Device is:") != std::string::npos) << out;
        if (c.device) {
            EXPECT_EQ(0, tracerOwner(box.file("state"))) << out;
        }
    }
}

// The raw dumps of a collection on a FIFO: the signal ends their wait and the collection ends as a
// stopped one does, the dump saved (the FIFO's) or the failed reading told (the host buffer's),
// the tracer given back either way.
TEST_F(FifoWait, ARawDumpOnAFifoWaitsOnlyUntilTheStop)
{
    const struct {
        const char *name;
        const char *fifo;
        bool failing;
        std::vector<std::string> argv;
        int exitCode;
        const char *said;
    } cases[] = {
        {"./fifodump",
         "fifodump",
         false,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-o", box.file("t.trc")},
         0,
         "Dump file: "},
        {"./memdump",
         "memdump",
         true,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "MEM", "-c", adapterCfg(), "--stream", "-f",
          box.file("s.txt")},
         1,
         "Failed to collect events"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, mkfifo(box.file(c.fifo).c_str(), 0600));
        pid_t pid = start(c.argv, c.failing ? failingAdapter() : "");
        // The wait begins while the events are read: the signal comes when the reading has.
        for (int i = 0;
             i < 2000 && readFile(box.file("run.out")).find("Configuring Tracer") == std::string::npos; ++i) {
            usleep(5000);
        }
        if (c.failing) {
            // The failed access comes after a while of polling; the dump is opened then.
            for (int i = 0;
                 i < 4000 && readFile(box.file("run.out")).find("dumping kernel buffer") == std::string::npos;
                 ++i) {
                usleep(5000);
            }
        }
        Ending end = signalled(pid, SIGINT, "trelvik");
        const std::string out = readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(c.exitCode, end.exitCode) << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        EXPECT_NE(std::string::npos, out.find("Ownership released successfully!")) << out;
        struct stat st;
        EXPECT_TRUE(stat(box.file(c.fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        unlink(box.file(c.fifo).c_str());
    }
}

// A reader that comes gets the whole output, as a regular file there gets it from the same run:
// the listing, and the run log's lines (of events the dump's database does not know).
TEST_F(FifoWait, AReaderThatComesGetsTheOutput)
{
    trc_test::DumpSpec unknown;
    unknown.events = trc_test::steady_events(16, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x30, short_ts, i);
    });
    trc_test::write_dump(box.file("unknown.trc"), unknown);
    const struct {
        const char *name;
        std::string path;
        std::vector<std::string> argv;
    } cases[] = {
        {"listing",
         box.file("listing.txt"),
         {trelvik(), "-p", "-i", box.file("in.trc"), "-f", box.file("listing.txt")}},
        {"run log", box.file("trc_run.log"), {trelvik(), "-p", "-i", box.file("unknown.trc")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::Spawn s;
        s.argv = c.argv;
        s.cwd = box.dir;
        s.out_path = box.file("run.out");
        ASSERT_EQ(0, test_support::run_program(s).exit_code);
        const std::string whole = readFile(c.path);
        ASSERT_FALSE(whole.empty());
        unlink(c.path.c_str());
        ASSERT_EQ(0, mkfifo(c.path.c_str(), 0600));
        pid_t pid = start(c.argv);
        usleep(200000);  // the reader comes after the wait began
        LateReader reader(c.path);
        Ending end = awaitEnd(pid, 30);
        reader.join();
        EXPECT_EQ(0, end.exitCode) << readFile(box.file("run.out"));
        EXPECT_EQ(whole, reader.got);
        unlink(c.path.c_str());
    }
}

// sormat ends on ^C as anywhere else, a reader that comes gets the output.
TEST_F(FifoWait, SormatEndsOnSigintOrWritesToTheReader)
{
    TestDatabases databases;
    const std::string db = sormat_test::hostDatabase(databases);
    const std::string fifo = box.file("fifo");
    const std::string sormat = std::string(QTK_BINARY_DIR) + "/config_tool/sormat";
    pid_t waiting = start({sormat, "-b", db, "gen_tlvs_file", fifo});
    // Its standard output is a file, so its lines wait in a buffer: the wait is seen as its sleep.
    const std::string sleeping = std::to_string(SYS_clock_nanosleep) + " ";
    for (int i = 0;
         i < 2000 && readFile("/proc/" + std::to_string(waiting) + "/syscall").rfind(sleeping, 0) != 0; ++i) {
        usleep(5000);
    }
    Ending end = signalled(waiting, SIGINT, "sormat");
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(SIGINT, end.signal) << readFile(box.file("run.out"));

    pid_t pid = start({sormat, "-b", db, "gen_tlvs_file", fifo});
    LateReader reader(fifo);
    end = awaitEnd(pid, 30);
    reader.join();
    EXPECT_EQ(0, end.exitCode) << readFile(box.file("run.out"));
    EXPECT_EQ(0u, reader.got.find("nv_global_conf ")) << reader.got.substr(0, 100);
}

// A reader of the FIFO that the test holds open before the program starts, in a pipe of one page
// (or of `size` bytes), with a writer end of the test's own so that it sees the end only once the
// test lets go of it.
class HeldReader
{
  public:
    explicit HeldReader(const std::string &fifo, int size = 4096)
        : fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          keep(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        int flags = fcntl(fd, F_GETFL);
        ready = fd >= 0 && keep >= 0 && fcntl(fd, F_SETPIPE_SZ, size) == size &&
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    // A write of the test's own into the pipe, taken as far as it has room.
    void put(const std::string &bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(keep, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                return;
            }
            at += size_t(n);
        }
    }
    ~HeldReader()
    {
        letGo();
        if (reading.joinable()) {
            reading.join();
        }
        close(fd);
    }
    // Reads to the end in a thread of its own, a small piece at a time (with a pause after each,
    // as a reader slower than the program).
    void read(useconds_t pause = 0)
    {
        reading = std::thread([this, pause] {
            char piece[512];
            for (ssize_t n; (n = ::read(fd, piece, sizeof(piece))) > 0;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    got.append(piece, size_t(n));
                }
                usleep(pause);
            }
        });
    }
    size_t queued() const
    {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? size_t(n) : 0;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    // What the reader got, and what was left in the pipe, once the program ended.
    std::string all()
    {
        letGo();
        if (reading.joinable()) {
            reading.join();
        } else {
            char piece[4096];
            for (ssize_t n; (n = ::read(fd, piece, sizeof(piece))) > 0;) {
                got.append(piece, size_t(n));
            }
        }
        return got;
    }

    bool ready = false;

  private:
    void letGo()
    {
        if (keep >= 0) {
            close(keep);
            keep = -1;
        }
    }

    int fd;
    int keep;
    std::mutex mutex;
    std::string got;
    std::thread reading;
};

// What the pipe holds once the program's write waits for room (in ppoll(2), where only that waits):
// the pipe takes no more.
size_t heldWhileWaiting(const HeldReader &reader, pid_t pid)
{
    const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string waiting = std::to_string(SYS_ppoll) + " ";
    for (int i = 0; i < 2000 && readFile(syscall).rfind(waiting, 0) != 0; ++i) {
        usleep(5000);
    }
    EXPECT_EQ(0u, readFile(syscall).rfind(waiting, 0)) << "the write never waited";
    size_t queued = reader.queued();
    EXPECT_GT(queued, 0u);
    return queued;
}

// A dump file's bytes, as long as its header says.
bool wholeDump(const std::string &got)
{
    if (got.size() < 64 || got.compare(0, 4, std::string("Qvr\0", 4)) != 0) {
        return false;
    }
    auto be32 = [&](size_t at32) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(got.data()) + at32;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    size_t words = be32(44) != 0 ? 4096 * 4 : 0;
    return 16448 + words + size_t(be32(32)) * 8 == got.size() && be32(32) > 0;
}

// A number a statistics line of the output shows.
long statistic(const std::string &out, const std::string &name)
{
    size_t at = out.find("-I-\t" + name);
    size_t colon = at == std::string::npos ? at : out.find(": ", at);
    return colon == std::string::npos ? -1 : std::stol(out.substr(colon + 2));
}

// A reader that opens the output and never reads: the write waits for room until one ^C ends it as
// it ends the wait for the reader's open. A listing fails as an interrupted write, told once; a
// collection's save fails, the tracer given back; a stream ends as a stopped one. Nothing follows
// the failed write. A reader that reads gets the whole output, also a stream's that ^C stopped.
TEST_F(FifoWait, OneSignalEndsAWriteThatWaitsForRoom)
{
    const std::string fifo = box.file("fifo");
    const std::string cfg = adapterCfg();
    const std::string released = "-I-     Ownership released successfully!\n";
    const std::string interrupted = "Reason: Interrupted system call";
    const std::string listing = bigListing();
    ASSERT_GT(listing.size(), 4096u * 8);
    enum Output { LISTING, DUMP, STREAM };
    const struct {
        const char *name;
        Output output;
        std::vector<std::string> argv;
        bool reads;
        int exitCode;
        std::vector<std::string> said;  // in this order, after the signal's line
        std::string last;
    } cases[] = {
        {"listing",
         LISTING,
         {trelvik(), "-p", "-i", box.file("big.trc"), "-f", fifo},
         false,
         1,
         {"-E-\tError while parsing events: Failed to write the parsed events to " + fifo + ", " +
          interrupted + "\n"},
         "-E-\tFailed to parse events\n"},
        {"dump",
         DUMP,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", fifo},
         false,
         1,
         {"-E-\tFailed to save dump TRC file: " + fifo + ", Reason; Failed to write dump header, " +
              interrupted + "\n",
          released},
         "-E-\tFailed to collect events\n"},
        {"streamed listing",
         STREAM,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream", "-f", fifo},
         false,
         0,
         {"-I-\tStreaming - DONE\n", "-I-\tTotal Events"},
         released},
        {"listing, a reader that reads",
         LISTING,
         {trelvik(), "-p", "-i", box.file("big.trc"), "-f", fifo},
         true,
         0,
         {},
         "-I-\t======================================\n"},
        {"dump, a reader that reads",
         DUMP,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", fifo},
         true,
         0,
         {},
         released},
        {"streamed listing, a reader that reads, ^C",
         STREAM,
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream", "-f", fifo},
         true,
         0,
         {"-I-\tStreaming - DONE\n"},
         released},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        pid_t pid = start(c.argv);
        Ending end;
        size_t held = 0;
        if (c.reads) {
            reader.read();
            if (c.output == STREAM) {
                for (int i = 0; i < 2000 && reader.size() < 16384; ++i) {
                    usleep(5000);
                }
                end = signalled(pid, SIGINT, "trelvik");
            } else {
                end = awaitEnd(pid, 30);
            }
        } else {
            held = heldWhileWaiting(reader, pid);
            end = signalled(pid, SIGINT, "trelvik");
        }
        const std::string got = reader.all();
        const std::string out = readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(c.exitCode, end.exitCode) << out;
        expectSaid(out, c.reads && c.output != STREAM ? "" : "-I-\tReceived User ^C, Stopping...", c.said,
                   c.last);
        // Told once, and nothing else failed.
        EXPECT_EQ(out.find(interrupted), out.rfind(interrupted)) << out;
        EXPECT_EQ(c.exitCode != 0, out.find("-E-") != std::string::npos) << out;
        if (c.output != LISTING) {
            EXPECT_EQ(0, tracerOwner(box.file("state"))) << out;
        }
        if (!c.reads) {
            // The pipe holds what the write took before it waited, and nothing came after.
            EXPECT_EQ(held, got.size());
            EXPECT_TRUE(c.output != LISTING || got == listing.substr(0, got.size()));
        } else if (c.output == LISTING) {
            EXPECT_TRUE(got == listing) << got.size() << " bytes of " << listing.size();
        } else if (c.output == DUMP) {
            EXPECT_TRUE(wholeDump(got)) << got.size() << " bytes";
        } else {
            // Every event the stream counted is a line the reader got, the last one whole.
            EXPECT_GT(got.size(), 16384u);
            EXPECT_EQ(statistic(out, "Events      "), long(std::count(got.begin(), got.end(), '\n'))) << out;
            EXPECT_EQ('\n', got.empty() ? 0 : got.back());
        }
        unlink(box.file("run.out").c_str());
    }
}

// Standard output itself is such an output: a reader that opens it and never reads holds a listing
// or a stream until one ^C ends the write as it ends a print file's. The listing fails (exit 1), the
// stream ends as a stopped one (exit 0, the tracer given back); nothing follows the failed write,
// neither their closing lines nor the signal's. A reader that reads gets all the run printed, the
// listing the same bytes as a print file gets.
TEST_F(FifoWait, OneSignalEndsAWriteToStandardOutputThatWaitsForRoom)
{
    const std::string fifo = box.file("fifo");
    const std::string cfg = adapterCfg();
    const std::string closing =
        "-I-\t======================================\n-I-     Ownership released successfully!\n";
    std::string printed;
    const std::string listing = bigListing(&printed);
    ASSERT_GT(listing.size(), 4096u * 8);
    ASSERT_NE(std::string::npos, printed.find("event name\n" + listing + "-I-\tParsed all events\n"))
        << printed.substr(0, 600) << "\n-----\n"
        << printed.substr(printed.size() - 600) << "\n-----\n"
        << listing.substr(0, 300);
    unlink(box.file("run.out").c_str());
    const struct {
        const char *name;
        bool stream;
        bool reads;
        int exitCode;
    } cases[] = {
        {"listing", false, false, 1},
        {"stream", true, false, 0},
        {"listing, a reader that reads", false, true, 0},
        {"stream, a reader that reads, ^C", true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A pipe of the usual size: one of a page has no room once it holds a byte, so the first status
        // line would fill it, and the signal's line would find none while a reader reads.
        HeldReader reader(fifo, 65536);
        ASSERT_TRUE(reader.ready);
        std::vector<std::string> argv = {trelvik(), "-p", "-i", box.file("big.trc")};
        if (c.stream) {
            argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream"};
        }
        pid_t pid = start(argv, "", fifo);
        Ending end;
        size_t held = 0;
        if (!c.reads) {
            held = heldWhileWaiting(reader, pid);
            end = signalled(pid, SIGINT, "trelvik");
        } else if (c.stream) {
            reader.read();
            for (int i = 0; i < 2000 && reader.size() < 16384; ++i) {
                usleep(5000);
            }
            end = signalled(pid, SIGINT, "trelvik");
        } else {
            reader.read();
            end = awaitEnd(pid, 30);
        }
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut) << got.substr(got.size() < 300 ? 0 : got.size() - 300);
        EXPECT_EQ(c.exitCode, end.exitCode);
        EXPECT_EQ("", readFile(box.file("run.err")));
        if (c.stream) {
            EXPECT_EQ(0, tracerOwner(box.file("state")));
        }
        if (!c.reads) {
            // What the write took before it waited, and nothing after it.
            EXPECT_EQ(held, got.size());
            EXPECT_TRUE(c.stream || got == printed.substr(0, got.size()));
            EXPECT_EQ(std::string::npos, got.find("Received User ^C")) << got.substr(0, 200);
        } else if (!c.stream) {
            EXPECT_TRUE(got == printed) << got.size() << " bytes of " << printed.size();
        } else {
            // Every event the stream counted is a line between its header and its end, among the
            // status lines (the signal's too).
            size_t first = got.find("event name\n");
            size_t last = got.find("-I-\tStreaming - DONE\n\n\n-I-\tStatistics:\n");
            ASSERT_NE(std::string::npos, first) << got.substr(0, 300);
            ASSERT_NE(std::string::npos, last) << got.substr(got.size() < 300 ? 0 : got.size() - 300);
            EXPECT_NE(std::string::npos, got.find(kReceived, first));
            long events = 0;
            for (size_t at = first + 11; at < last; at = got.find('\n', at) + 1) {
                events += got.compare(at, 1, "\n") != 0 && got.compare(at, 3, "-I-") != 0;
            }
            EXPECT_EQ(statistic(got, "Events      "), events);
            ASSERT_GE(got.size(), closing.size());
            EXPECT_EQ(closing, got.substr(got.size() - closing.size()));
        }
        unlink(box.file("run.err").c_str());
    }
}

// The signal handler's line never waits: with standard output full while a stream writes its print
// file, one ^C still stops the stream (exit 0, the tracer given back). Its line is kept to go out
// first, and as the reader takes nothing for a second it is lost with all after it, standard output
// then taking no more. Full before the first status line, the ^C ends that line's wait and the
// collection before it opens the device, as a stopped one.
TEST_F(FifoWait, TheSignalsLineDoesNotWaitForAFullStandardOutput)
{
    const std::string fifo = box.file("fifo");
    const std::string printFile = box.file("streamed");
    for (bool streaming : {true, false}) {
        SCOPED_TRACE(streaming ? "while it streams" : "before the collection");
        // Room for the lines before the stream, which a pipe of one page would not give.
        HeldReader reader(fifo, 65536);
        ASSERT_TRUE(reader.ready);
        if (!streaming) {
            reader.put(std::string(65536, 'x'));
        }
        const std::string owner = readFile(box.file("state") + "/adapter0/tracer-owner.blob");
        pid_t pid = start(
            {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "--stream", "-f", printFile},
            "", fifo);
        size_t full = 0;
        if (streaming) {
            struct stat st = {};
            for (int i = 0; i < 2000 && (stat(printFile.c_str(), &st) != 0 || st.st_size == 0); ++i) {
                usleep(5000);
            }
            EXPECT_GT(st.st_size, 0);  // the signal below still ends the run
            // Then the pipe filled to the brim by the test's own writer.
            reader.put(std::string(65536, 'x'));
            full = reader.queued();
        } else {
            full = heldWhileWaiting(reader, pid);
        }
        Ending end = signalled(pid, SIGINT, "trelvik");
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(0, end.exitCode);
        EXPECT_EQ(full, got.size());
        EXPECT_EQ(std::string::npos, got.find("Received User ^C"));
        EXPECT_EQ("", readFile(box.file("run.err")));
        if (streaming) {
            EXPECT_EQ(0, tracerOwner(box.file("state")));
            const std::string streamed = readFile(printFile);
            EXPECT_EQ('\n', streamed.empty() ? 0 : streamed.back());
        } else {
            EXPECT_EQ(owner, readFile(box.file("state") + "/adapter0/tracer-owner.blob"));
            EXPECT_NE(0, access(printFile.c_str(), F_OK));
        }
        unlink(printFile.c_str());
        unlink(box.file("run.err").c_str());
    }
}

// Reads a descriptor to its end (or its error: a terminal's master side once the program is gone)
// in a thread of its own, slowly: a pause after each small read.
class SlowReader
{
  public:
    SlowReader(int fd, useconds_t pause)
        : thread([this, fd, pause] {
              char piece[1024];
              for (ssize_t n; (n = read(fd, piece, sizeof(piece))) > 0;) {
                  got.append(piece, size_t(n));
                  usleep(pause);
              }
          })
    {
    }
    std::string all()
    {
        thread.join();
        return got;
    }

  private:
    std::string got;
    std::thread thread;
};

// Where the program's write waits: in ppoll(2), the only place a write of it waits.
bool waitsInPpoll(pid_t pid)
{
    const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string waiting = std::to_string(SYS_ppoll) + " ";
    for (int i = 0; i < 4000 && readFile(syscall).rfind(waiting, 0) != 0; ++i) {
        usleep(5000);
    }
    return readFile(syscall).rfind(waiting, 0) == 0;
}

// The environment that preloads the system-call counter into a program: its counts into `path`,
// with the sizes of its writes to descriptor `sized` where that is given.
std::vector<std::pair<std::string, std::string>> counted(const std::string &path, int sized = -1)
{
    const char *asan = getenv("ASAN_OPTIONS");
    // The counter comes before the sanitizers' runtime in a sanitized program.
    std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", QTK_SYSCALL_COUNT_LIB}, {"QTK_SYSCALL_COUNT", path}, {"ASAN_OPTIONS", options}};
    if (sized >= 0) {
        env.push_back({"QTK_SYSCALL_SIZES_FD", std::to_string(sized)});
    }
    return env;
}

// The sizes of the writes a counted run noted.
std::vector<size_t> writeSizes(const std::string &path)
{
    std::vector<size_t> sizes;
    std::string counts = readFile(path);
    for (size_t at = counts.find("size "); at != std::string::npos; at = counts.find("size ", at + 1)) {
        sizes.push_back(std::stoul(counts.substr(at + 5)));
    }
    return sizes;
}

// What a pipe of `pipeSize` bytes nobody reads holds of `bytes` written plainly (blocking write(2)s
// of the given sizes), once the writer waits.
size_t heldByPlainWrites(const std::string &bytes, const std::vector<size_t> &sizes, int pipeSize)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETPIPE_SZ, pipeSize) != pipeSize) {
        return 0;
    }
    std::atomic<pid_t> tid{0};
    std::thread writer([&] {
        tid = pid_t(syscall(SYS_gettid));
        size_t at = 0;
        for (size_t piece : sizes) {
            for (size_t done = 0; done < piece && at < bytes.size();) {
                ssize_t n = write(fds[1], bytes.data() + at, std::min(piece - done, bytes.size() - at));
                if (n <= 0) {
                    break;
                }
                done += size_t(n);
                at += size_t(n);
            }
        }
        close(fds[1]);
    });
    while (tid == 0) {
        usleep(1000);
    }
    // Waiting in its write, the pipe unchanged since the last look.
    int queued = -1;
    for (int i = 0, last = -2; i < 4000; ++i, last = queued) {
        usleep(5000);
        std::string stat = readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
        size_t close = stat.rfind(')');
        bool waits = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
        if (ioctl(fds[0], FIONREAD, &queued) != 0 || (waits && queued == last && queued > 0)) {
            break;
        }
    }
    char piece[4096];
    while (read(fds[0], piece, sizeof(piece)) > 0) {
    }
    writer.join();
    close(fds[0]);
    return size_t(queued);
}

// A write takes what the kernel takes, as a plain write(2) does: a pipe of 8192 bytes left unread
// holds as much of a listing as plain writes of the same lines put there, and a Unix stream socket
// takes a whole listing that fits its buffer, the run ending at once (exit 0). Where the output is
// fuller than that, one ^C still ends the run a second later.
TEST_F(FifoWait, AWriteTakesWhatTheKernelTakes)
{
    std::string printed;
    bigListing(&printed);
    const std::string fifo = box.file("fifo");
    {
        SCOPED_TRACE("a pipe of 8192 bytes");
        // The pieces the run writes, as it writes them to a regular file.
        test_support::Spawn plain;
        plain.argv = {trelvik(), "-p", "-i", box.file("big.trc")};
        plain.cwd = box.dir;
        plain.out_path = box.file("run.out");
        plain.env = counted(box.file("counts"), STDOUT_FILENO);
        ASSERT_EQ(0, test_support::run_program(plain).exit_code);
        ASSERT_EQ(printed, readFile(box.file("run.out")));
        const size_t plainHeld = heldByPlainWrites(printed, writeSizes(box.file("counts")), 8192);
        ASSERT_GT(plainHeld, 0u);
        unlink(box.file("counts").c_str());
        unlink(box.file("run.out").c_str());
        HeldReader reader(fifo, 8192);
        ASSERT_TRUE(reader.ready);
        pid_t pid = start({trelvik(), "-p", "-i", box.file("big.trc")}, "", fifo);
        size_t held = heldWhileWaiting(reader, pid);
        Ending end = signalled(pid, SIGINT, "trelvik");
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(1, end.exitCode);
        EXPECT_EQ(plainHeld, held);
        EXPECT_TRUE(got == printed.substr(0, got.size())) << got.size();
        unlink(box.file("run.err").c_str());
    }
    for (int sendBuffer : {0, 16384}) {
        SCOPED_TRACE(sendBuffer == 0 ? "a Unix stream socket"
                                     : "a Unix stream socket, fuller than its buffer");
        int sockets[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets));
        // The default buffer of a Unix socket, or a small one.
        ASSERT_TRUE(sendBuffer == 0 ||
                    setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)) == 0);
        pid_t pid = startOn({trelvik(), "-p", "-i", box.file("big.trc")}, sockets[0]);
        close(sockets[0]);
        Ending end;
        if (sendBuffer == 0) {
            end = awaitEnd(pid, 60);
        } else {
            EXPECT_TRUE(waitsInPpoll(pid));
            end = signalled(pid, SIGINT, "trelvik");
        }
        std::string got;
        char piece[4096];
        for (ssize_t n; (n = read(sockets[1], piece, sizeof(piece))) > 0;) {
            got.append(piece, size_t(n));
        }
        close(sockets[1]);
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(sendBuffer == 0 ? 0 : 1, end.exitCode) << readFile(box.file("run.err"));
        if (sendBuffer == 0) {
            EXPECT_TRUE(got == printed) << got.size() << " bytes of " << printed.size();
        } else {
            EXPECT_LT(got.size(), printed.size());
            EXPECT_TRUE(got == printed.substr(0, got.size())) << got.size();
        }
        unlink(box.file("run.err").c_str());
    }
}

// A reader of standard output slower than the run, and one ^C while it reads: it gets every byte a
// regular file there gets (the signal's line among them), the listing whole (exit 0) and a
// stream's ending ("Streaming - DONE", the statistics, the tracer given back).
TEST_F(FifoWait, AReaderSlowerThanTheRunGetsEverythingAfterOneSignal)
{
    const std::string fifo = box.file("fifo");
    const std::string closing =
        "-I-\t======================================\n-I-     Ownership released successfully!\n";
    std::string printed;
    bigListing(&printed);
    unlink(box.file("run.out").c_str());
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "listing");
        HeldReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        std::vector<std::string> argv = {trelvik(), "-p", "-i", box.file("big.trc")};
        if (stream) {
            argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "--stream"};
        }
        pid_t pid = start(argv, "", fifo);
        reader.read(2000);
        for (int i = 0; i < 4000 && reader.size() < 16384; ++i) {
            usleep(5000);
        }
        Ending end = signalled(pid, SIGINT, "trelvik");
        std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(0, end.exitCode);
        EXPECT_EQ("", readFile(box.file("run.err")));
        size_t line = got.find(kReceived);
        ASSERT_NE(std::string::npos, line) << got.substr(got.size() < 300 ? 0 : got.size() - 300);
        EXPECT_EQ(1u, takeApart(got, kReceived).count);
        if (!stream) {
            got.erase(line, kReceived.size());
            EXPECT_TRUE(got == printed) << got.size() << " bytes of " << printed.size();
        } else {
            EXPECT_NE(std::string::npos, got.find("-I-\tStreaming - DONE\n\n\n-I-\tStatistics:\n", line));
            ASSERT_GE(got.size(), closing.size());
            EXPECT_EQ(closing, got.substr(got.size() - closing.size()));
            EXPECT_EQ(0, tracerOwner(box.file("state")));
        }
        unlink(box.file("run.err").c_str());
    }
}

// Standard output left non-blocking by another program (a pipe, a terminal) takes everything: a
// write it refuses waits for room, as on a blocking one, and is no failure. The terminal is skipped,
// with the reason, where none can be made.
TEST_F(FifoWait, ANonBlockingStandardOutputGetsEverything)
{
    std::string printed;
    const std::string listing = bigListing(&printed);
    unlink(box.file("run.out").c_str());
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
        int readEnd = -1;
        int writeEnd = -1;
        if (terminal) {
            const std::string why = output_tests::openRawTerminal(readEnd, writeEnd);
            if (!why.empty()) {
                GTEST_SKIP() << "no terminal can be made: " << why;
            }
        } else {
            int fds[2];
            ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
            ASSERT_EQ(4096, fcntl(fds[1], F_SETPIPE_SZ, 4096));
            readEnd = fds[0];
            writeEnd = fds[1];
        }
        ASSERT_EQ(0, fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK));
        pid_t pid = startOn({trelvik(), "-p", "-i", box.file("big.trc")}, writeEnd);
        close(writeEnd);
        SlowReader reader(readEnd, 500);
        Ending end = awaitEnd(pid, 120);
        const std::string got = reader.all();
        close(readEnd);
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(0, end.exitCode) << readFile(box.file("run.err"));
        if (terminal) {
            EXPECT_NE(std::string::npos, got.find("event name\n" + listing)) << got.size() << " bytes";
        } else {
            EXPECT_TRUE(got == printed) << got.size() << " bytes of " << printed.size();
        }
        unlink(box.file("run.err").c_str());
    }
}

// The ttrace log on standard output is written as standard output is: blocked by a reader that
// does not read, one ^C ends its write a second later, and the run ends; a reader that reads gets
// the log.
TEST_F(FifoWait, OneSignalEndsABlockedTtraceLogOnStandardOutput)
{
    const std::string fifo = box.file("fifo");
    const std::string ini = box.file("ttrace.ini");
    writeFile(ini,
              "LOG_FILE = stdout\n[VERBOSITY.TRACER]\nTRC_INFO1 = YES\nTRC_DEBUG = YES\nTRC_MEM = YES\n"
              "TRC_MEM1 = YES\n");
    writeBigDump(box.file("big.trc"));
    for (bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "a reader that reads" : "a reader that never reads");
        HeldReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        int out = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out, 0);
        pid_t pid = startOn({trelvik(), "-p", "-i", box.file("big.trc"), "-f", box.file("listed")}, out,
                            {{"TTRACE_CFG", ini}});
        close(out);
        Ending end;
        if (reads) {
            reader.read();
            end = awaitEnd(pid, 60);
        } else {
            EXPECT_TRUE(waitsInPpoll(pid));
            end = signalled(pid, SIGINT, "trelvik");
        }
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(0, end.exitCode) << readFile(box.file("run.err"));
        EXPECT_NE(std::string::npos, got.find("TRACER.TRC_INFO1: Entering Function: ")) << got.substr(0, 300);
        if (reads) {
            EXPECT_NE(std::string::npos, got.find("-I-\tParsed all events\n")) << got.size();
        }
        unlink(box.file("listed").c_str());
        unlink(box.file("run.err").c_str());
    }
}

// A ^C that stops a collection does not cut its dump for a reader that pauses a while after it and
// then reads: the dump on a FIFO (a continuous fill, which only the ^C ends), its pause longer than
// the second a stop gives counted from the save's start, or the dump beside a standard output of
// one page, is saved whole (exit 0, the tracer given back).
bool awaitSaid(const std::string &path, const std::string &text);

TEST_F(FifoWait, ADumpIsSavedWholeForAReaderThatPausesAfterTheStop)
{
    const std::string fifo = box.file("fifo");
    const std::string dump = box.file("t.trc");
    for (bool onStandardOutput : {false, true}) {
        SCOPED_TRACE(onStandardOutput ? "standard output a pipe of one page" : "the dump on a FIFO");
        HeldReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        pid_t pid =
            onStandardOutput
                ? start({trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-o", dump}, "",
                        fifo)
                : start(
                      {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-g", "-o", fifo});
        if (onStandardOutput) {
            heldWhileWaiting(reader, pid);
        } else {
            for (int i = 0;
                 i < 4000 && readFile(box.file("run.out")).find("Start reading") == std::string::npos; ++i) {
                usleep(5000);
            }
        }
        for (int i = 0; i < 2000 && !catches(pid, SIGINT); ++i) {
            usleep(5000);
        }
        kill(pid, SIGINT);
        // The save's wait begins after the reading's end; standard output, full, tells it not.
        EXPECT_TRUE(onStandardOutput || awaitSaid(box.file("run.out"), "Saving the dump file"));
        usleep(1500000);
        reader.read();
        Ending end = awaitEnd(pid, 60);
        const std::string got = reader.all();
        const std::string out = onStandardOutput ? got : readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(0, end.exitCode) << out;
        EXPECT_TRUE(wholeDump(onStandardOutput ? readFile(dump) : got)) << out;
        EXPECT_EQ(0, tracerOwner(box.file("state"))) << out;
        unlink(dump.c_str());
        unlink(box.file("run.out").c_str());
        unlink(box.file("run.err").c_str());
    }
}

// Until the run's output holds the text (or a long while on a loaded machine has passed).
bool awaitSaid(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 10000; ++i) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(2000);
    }
    return false;
}

// A ^C that comes after the reading stopped and before the save's wait (while the device's
// frequency is read) counts for that wait, as one in it does: a reader that never reads is let go
// a second into the save (exit 1, the tracer given back), while one that reads gets the dump whole.
TEST_F(FifoWait, ASignalBeforeTheSavesWaitCountsForIt)
{
    const std::string fifo = box.file("fifo");
    const std::string out = box.file("run.out");
    for (bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "a reader that reads" : "a reader that never reads");
        // On a loaded machine the save may begin before the second ^C is sent: tried again then.
        bool between = false;
        for (int attempt = 0; attempt < 5 && !between; ++attempt) {
            HeldReader reader(fifo);
            ASSERT_TRUE(reader.ready);
            if (reads) {
                reader.read();
            }
            // A continuous fill: only the first ^C ends its reading.
            pid_t pid =
                start({trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-g", "-o", fifo});
            EXPECT_TRUE(awaitSaid(out, "-I-\tReading old events...\n"));
            for (int i = 0; i < 2000 && !catches(pid, SIGINT); ++i) {
                usleep(5000);
            }
            kill(pid, SIGINT);
            EXPECT_TRUE(awaitSaid(out, "-I-\tFinished reading events\n"));
            between = readFile(out).find("Saving the dump file") == std::string::npos;
            kill(pid, SIGINT);
            Ending end = awaitEnd(pid, 60);
            const std::string got = reader.all();
            const std::string said = readFile(out);
            unlink(out.c_str());
            if (!between) {
                continue;
            }
            EXPECT_FALSE(end.timedOut) << said;
            EXPECT_EQ(reads ? 0 : 1, end.exitCode) << said;
            EXPECT_EQ(0, tracerOwner(box.file("state"))) << said;
            if (reads) {
                EXPECT_TRUE(wholeDump(got)) << got.size() << " bytes";
            } else {
                EXPECT_NE(
                    std::string::npos,
                    said.find("-E-\tFailed to save dump TRC file: " + fifo +
                              ", Reason; Failed to write dump header, Reason: Interrupted system call\n"))
                    << said;
            }
        }
        EXPECT_TRUE(between) << "the save always began before the second ^C";
    }
}

// Ten ^C, 50 ms apart, while a listing waits for room on standard output: the forced exit writes
// the lines a regular file gets, the ten signals' lines after what the output took, in order, each
// at the end of a line, and the "Forcing exit" line last (exit 1), to a reader that reads only
// after half a second and then slowly; a reader that never reads is waited for only the second a
// stop gives.
TEST_F(FifoWait, AForcedExitWritesEveryLineToAReaderThatReads)
{
    const std::string fifo = box.file("fifo");
    std::string printed;
    bigListing(&printed);
    unlink(box.file("run.out").c_str());
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a slow reader" : "a reader that never reads");
        HeldReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        pid_t pid = start({trelvik(), "-p", "-i", box.file("big.trc")}, "", fifo);
        const size_t held = heldWhileWaiting(reader, pid);
        // Full to the brim: a kernel that refuses a big write may still take short lines.
        for (int i = 0; i < 4096 / 64; ++i) {
            reader.put(std::string(64, 'x'));
        }
        for (int i = 0; i < 2000 && !catches(pid, SIGINT); ++i) {
            usleep(5000);
        }
        for (int i = 0; i < 10; ++i) {
            kill(pid, SIGINT);
            usleep(50000);
        }
        if (reads) {
            reader.read(2500);
        }
        Ending end = awaitEnd(pid, 60);
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(1, end.exitCode);
        EXPECT_EQ("", readFile(box.file("run.err")));
        if (!reads) {
            EXPECT_EQ(std::string::npos, got.find(kReceived, held));
            continue;
        }
        // The test's own bytes that filled the pipe to the brim follow what the run wrote first.
        const size_t after = std::min(got.find_first_not_of('x', held), got.size());
        const SignalLines lines = takeApart(got.substr(0, held) + got.substr(after), kReceived, held);
        EXPECT_EQ(10u, lines.count) << got.substr(held);
        EXPECT_EQ(kForcing, lines.rest) << got.substr(held);
        expectWholeLinesOf(printed, lines.own.substr(0, lines.own.size() - lines.rest.size()));
        unlink(box.file("run.err").c_str());
    }
}

// The run's signals, `count` of them 50 ms apart, once it catches SIGINT.
void sendSignals(pid_t pid, int count)
{
    for (int i = 0; i < 2000 && !catches(pid, SIGINT); ++i) {
        usleep(5000);
    }
    for (int i = 0; i < count; ++i) {
        kill(pid, SIGINT);
        usleep(50000);
    }
}

// A run of a listing whose standard output is the FIFO, read slower than the run writes.
struct SlowReaderRun {
    std::function<pid_t()> start;
    std::string fifo;
    std::string err;                   // the run's standard error, which must stay empty
    std::string printed;               // what a regular file gets
    useconds_t pause = 0;              // the reader's stop after each piece it reads
    bool lineBeforeTheMiddle = false;  // one ^C's line must come before the listing's middle
};

// With one and with ten ^C, a reader slower than the run gets every line whole and in order, each
// signal's line at the end of one: after one ^C all that a regular file gets (exit 0), after ten
// the lines until the forced exit, the last of them finished, and "Forcing exit" last (exit 1).
void expectWholeLinesForASlowReader(const SlowReaderRun &run)
{
    for (int signals : {1, 10}) {
        SCOPED_TRACE(std::to_string(signals) + " ^C");
        HeldReader reader(run.fifo);
        ASSERT_TRUE(reader.ready);
        pid_t pid = run.start();
        reader.read(run.pause);
        for (int i = 0; i < 4000 && reader.size() < 8192; ++i) {
            usleep(5000);
        }
        sendSignals(pid, signals);
        Ending end = awaitEnd(pid, 120);
        const std::string got = reader.all();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(signals == 1 ? 0 : 1, end.exitCode);
        EXPECT_EQ("", readFile(run.err));
        const SignalLines lines = takeApart(got, kReceived);
        EXPECT_EQ(size_t(signals), lines.count);
        if (signals == 1) {
            EXPECT_TRUE(lines.own == run.printed) << lines.own.size() << " bytes of " << run.printed.size();
            if (run.lineBeforeTheMiddle) {
                EXPECT_LT(got.find(kReceived), run.printed.size() / 2)
                    << "the line waited for the listing's end";
            }
        } else {
            EXPECT_EQ(kForcing, lines.rest);
            expectWholeLinesOf(run.printed, lines.own.substr(0, lines.own.size() - lines.rest.size()));
        }
        unlink(run.err.c_str());
    }
}

// A reader of standard output slower than the run gets every line of a listing whole and in
// order, and each signal's line at the end of one of them, never inside: after one ^C the whole
// listing (exit 0), after ten the lines written until the forced exit, the last of them finished,
// and "Forcing exit" last (exit 1). What the listing holds is what a regular file gets.
TEST_F(FifoWait, ASlowReaderGetsEveryListingLineWholeBesideTheSignalsLines)
{
    const std::string fifo = box.file("fifo");
    SlowReaderRun run;
    bigListing(&run.printed);
    unlink(box.file("run.out").c_str());
    run.start = [&] { return start({trelvik(), "-p", "-i", box.file("big.trc")}, "", fifo); };
    run.fifo = fifo;
    run.err = box.file("run.err");
    run.pause = 10000;
    expectWholeLinesForASlowReader(run);
}

// How a run is kept from giving its standard output a description of its own: run as another
// user, who may not open the test's pipe again, or without its descriptor folders in /proc.
enum class NoSecondOpen { OTHER_USER, NO_PROC };

// Starts the program with standard output on the FIFO and standard error into `err`, kept from a
// second open of its standard output where `how` says how; a run that cannot be kept from it here
// ends at once with 126.
pid_t startKeptFromSecondOpen(const std::vector<std::string> &argv, const std::string &dir,
                              const std::string &fifo, const std::string &err,
                              std::optional<NoSecondOpen> how)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0 || errFd < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        const std::string self = "/proc/" + std::to_string(getpid());
        bool ready = how != NoSecondOpen::OTHER_USER || test_support::become_user(test_support::kOtherUser);
        ready = ready && (how != NoSecondOpen::NO_PROC ||
                          (unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("tmpfs", (self + "/fd").c_str(), "tmpfs", 0, nullptr) == 0 &&
                           mount("tmpfs", (self + "/task/" + std::to_string(getpid()) + "/fd").c_str(),
                                 "tmpfs", 0, nullptr) == 0));
        if (!ready) {
            _exit(126);
        }
        signal(SIGINT, SIG_DFL);
        test_support::exec_words(argv);
    }
    return pid;
}

// Ten ^C where the second open of standard output (a pipe) is refused, the reader stalled until
// the middle of them and then reading: each is counted, none merged with another while kept lines
// wait to go out, and the forced exit comes (exit 1), every signal's line at a line's end and
// "Forcing exit" last. One ^C with a reader that stalls past the second a stop gives ends the run
// then (exit 1), as a failed listing, with no forced exit.
TEST_F(FifoWait, TenSignalsForceTheExitWhereTheSecondOpenIsRefused)
{
    const std::string fifo = box.file("fifo");
    std::string printed;
    bigListing(&printed);
    unlink(box.file("run.out").c_str());
    // The other user runs a copy of trelvik of its own (it may not enter the checkout), reads the
    // dump and writes the run log in the test's folder; where it cannot, that case is skipped.
    ASSERT_EQ(0, chmod(box.dir.c_str(), 0777));
    ASSERT_EQ(0, chmod(box.file("big.trc").c_str(), 0644));
    const test_support::ProgramForUser copy(trelvik());
    const std::string cannot =
        copy.why() + test_support::why_user_cannot(test_support::kOtherUser, box.file("big.trc"), R_OK) +
        test_support::why_user_cannot(test_support::kOtherUser, box.dir, W_OK | X_OK);
    const std::string err = box.file("run.err");
    for (NoSecondOpen how : {NoSecondOpen::OTHER_USER, NoSecondOpen::NO_PROC}) {
        if (how == NoSecondOpen::OTHER_USER && !cannot.empty()) {
            continue;
        }
        const std::vector<std::string> argv = {how == NoSecondOpen::OTHER_USER ? copy.path() : trelvik(),
                                               "-p", "-i", box.file("big.trc")};
        for (int signals : {10, 1}) {
            SCOPED_TRACE(std::string(how == NoSecondOpen::OTHER_USER ? "another user" : "no /proc") + ", " +
                         std::to_string(signals) + " ^C");
            HeldReader reader(fifo);
            ASSERT_TRUE(reader.ready);
            pid_t pid = startKeptFromSecondOpen(argv, box.dir, fifo, err, how);
            ASSERT_GT(pid, 0);
            // The run waits in its write (a blocking one), the pipe full.
            const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
            const std::string writing = std::to_string(SYS_write) + " ";
            int status = 0;
            for (int i = 0; i < 4000 && readFile(syscall).rfind(writing, 0) != 0; ++i) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126)
                        << (WIFEXITED(status) ? "exit " : "signal ")
                        << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) << " "
                        << readFile(err);
                    GTEST_SKIP() << "the run cannot be kept from opening its output again here";
                }
                usleep(5000);
            }
            EXPECT_EQ(0u, readFile(syscall).rfind(writing, 0)) << "the run never waited in its write";
            // The reader stalls until the middle of the ten ^C (while the kept lines wait to go out),
            // or past the grace of one; then it reads 512 bytes every 10 ms.
            std::thread signalling([&] { sendSignals(pid, signals); });
            usleep(signals == 10 ? 250000 : 2500000);
            reader.read(10000);
            signalling.join();
            Ending end = awaitEnd(pid, 60);
            const std::string got = reader.all();
            EXPECT_FALSE(end.timedOut);
            EXPECT_EQ(1, end.exitCode) << readFile(err);
            const SignalLines lines = takeApart(got, kReceived);
            if (signals == 10) {
                EXPECT_EQ(10u, lines.count) << got.substr(got.size() < 1000 ? 0 : got.size() - 1000);
                EXPECT_EQ(kForcing, lines.rest);
                expectWholeLinesOf(printed, lines.own.substr(0, lines.own.size() - lines.rest.size()));
            } else {
                EXPECT_EQ(std::string::npos, got.find(kForcing));
                EXPECT_LT(got.size(), printed.size());
                EXPECT_TRUE(printed.compare(0, lines.own.size(), lines.own) == 0);
            }
            unlink(err.c_str());
        }
    }
    if (!cannot.empty()) {
        GTEST_SKIP() << "the run as another user is left out: " << cannot;
    }
}

// A print file named by standard output (/dev/stdout, /dev/fd/1) is standard output: a reader
// slower than the run gets every line whole, one ^C's line at the end of a listing line while the
// listing goes on, not after it, the rest what a regular file there gets (exit 0); after ten, the
// lines until the forced exit, the last of them finished, and "Forcing exit" last (exit 1).
TEST_F(FifoWait, APrintFileNamedByStandardOutputGetsTheSignalsLinesAtLineEnds)
{
    const std::string fifo = box.file("fifo");
    writeBigDump(box.file("big.trc"));
    for (const char *name : {"/dev/stdout", "/dev/fd/1"}) {
        const std::vector<std::string> argv = {trelvik(), "-p", "-i", box.file("big.trc"), "-f", name};
        // What a regular file there gets.
        test_support::Spawn plain;
        plain.argv = argv;
        plain.cwd = box.dir;
        plain.out_path = box.file("run.out");
        ASSERT_EQ(0, test_support::run_program(plain).exit_code);
        SCOPED_TRACE(name);
        SlowReaderRun run;
        run.printed = readFile(box.file("run.out"));
        unlink(box.file("run.out").c_str());
        run.start = [&] { return start(argv, "", fifo); };
        run.fifo = fifo;
        run.err = box.file("run.err");
        run.pause = 2000;
        run.lineBeforeTheMiddle = true;
        expectWholeLinesForASlowReader(run);
    }
}

// Ten ^C while a listing waits for a reader that never reads: the forced exit removes a run log
// that holds nothing, as a run's end does, with /proc or without it; a run log with lines (of
// events the dump's database does not know) is kept with them.
TEST_F(FifoWait, AForcedExitRemovesAnEmptyRunLog)
{
    writeBigDump(box.file("big.trc"));
    // Events the database does not know first, logged, then a listing that fills the pipe.
    trc_test::DumpSpec unknown;
    unknown.events = trc_test::steady_events(2400, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, i < 400 ? 0x30 : 0x13, short_ts, i);
    });
    trc_test::write_dump(box.file("unknown.trc"), unknown);
    const std::string log = box.file("trc_run.log");
    const std::string err = box.file("run.err");
    for (bool withoutProc : {true, false}) {
        for (bool lines : {false, true}) {
            SCOPED_TRACE(std::string(withoutProc ? "without /proc" : "with /proc") +
                         (lines ? ", lines logged" : ", nothing logged"));
            HeldReader reader(box.file("fifo"));
            ASSERT_TRUE(reader.ready);
            pid_t pid = startKeptFromSecondOpen(
                {trelvik(), "-p", "-i", box.file(lines ? "unknown.trc" : "big.trc")}, box.dir,
                box.file("fifo"), err, withoutProc ? std::optional(NoSecondOpen::NO_PROC) : std::nullopt);
            ASSERT_GT(pid, 0);
            // The run waits in its write (blocking without /proc), the pipe full.
            const std::vector<int> waits = {SYS_write, SYS_ppoll};
            for (int i = 0; i < 4000 && (reader.queued() == 0 || !sleepsIn(pid, waits)); ++i) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << readFile(err);
                    GTEST_SKIP() << "the run cannot be kept from /proc here";
                }
                usleep(5000);
            }
            ASSERT_TRUE(sleepsIn(pid, waits)) << "the run never waited in its write";
            sendSignals(pid, 10);
            Ending end = awaitEnd(pid, 60);
            EXPECT_FALSE(end.timedOut);
            EXPECT_EQ(1, end.exitCode) << readFile(err);
            struct stat st;
            if (lines) {
                EXPECT_NE(std::string::npos, readFile(log).find("-E- [0   ]")) << "the logged lines are gone";
            } else {
                EXPECT_NE(0, lstat(log.c_str(), &st))
                    << "an empty run log was left: " << readFile(log).size();
            }
            unlink(log.c_str());
            unlink(err.c_str());
        }
    }
}

// A terminal held exclusively, which the run cannot open again, is written blocking, and no stop
// ends a write to a terminal: a tick ends it now and then all the same, so ten ^C force the exit
// (exit 1) where nobody reads it. One ^C leaves the run waiting for its reader, who then gets the
// whole listing (exit 0).
TEST_F(FifoWait, TenSignalsEndAWriteToATerminalHeldExclusively)
{
    const std::string listing = bigListing();
    for (int signals : {10, 1}) {
        SCOPED_TRACE(std::to_string(signals) + " ^C");
        int master = -1;
        int slave = -1;
        const std::string why = output_tests::openRawTerminal(master, slave);
        if (!why.empty()) {
            GTEST_SKIP() << "no terminal can be made: " << why;
        }
        ASSERT_EQ(0, ioctl(slave, TIOCEXCL));
        pid_t pid = startOn({trelvik(), "-p", "-i", box.file("big.trc")}, slave);
        close(slave);
        const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
        const std::string writing = std::to_string(SYS_write) + " ";
        for (int i = 0; i < 4000 && readFile(syscall).rfind(writing, 0) != 0; ++i) {
            usleep(5000);
        }
        EXPECT_EQ(0u, readFile(syscall).rfind(writing, 0)) << "the run never waited in its write";
        if (signals == 10) {
            Ending end = interruptedUntilItEnds(pid, 30);
            EXPECT_FALSE(end.timedOut) << "ten ^C never ended the write";
            EXPECT_EQ(1, end.exitCode);
        } else {
            sendSignals(pid, 1);
            // Past the second a stop gives a reader of a pipe, the run still waits for this one.
            usleep(1500000);
            int status = 0;
            EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the run ended without its reader";
            SlowReader reader(master, 0);
            Ending end = awaitEnd(pid, 120);
            const std::string got = reader.all();
            EXPECT_FALSE(end.timedOut);
            EXPECT_EQ(0, end.exitCode);
            EXPECT_NE(std::string::npos, got.find(listing.substr(listing.size() / 2)))
                << got.size() << " bytes";
        }
        close(master);
        unlink(box.file("run.err").c_str());
    }
}

// A Unix socket at an output's name opens as no file does (ENXIO), as a FIFO without its reader
// does: it is not waited for. The output fails at once, and the run log there is not kept.
TEST_F(FifoWait, ASocketIsNoFifoToWaitFor)
{
    const std::string sock = box.file("sock");
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, sock.c_str(), sock.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 1));
    TestDatabases databases;
    const std::string db = sormat_test::hostDatabase(databases);
    const std::string sormat = std::string(QTK_BINARY_DIR) + "/config_tool/sormat";
    const std::string refused = "Reason: No such device or address";
    const struct {
        const char *name;
        std::vector<std::string> argv;
        int exitCode;
        std::string said;
    } cases[] = {
        {"listing",
         {trelvik(), "-p", "-i", box.file("in.trc"), "-f", sock},
         1,
         "-E-\tFailed to open output file: " + sock + " for writing, " + refused + "\n"},
        {"dump",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "-o", sock},
         1,
         "-E-\tFailed to open the dump file for writing: " + sock + ", " + refused + "\n"},
        {"streamed listing",
         {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", adapterCfg(), "--stream", "-f", sock},
         1,
         "-E-\tFailed to open output file: " + sock + " for writing, " + refused + "\n"},
        {"sormat", {sormat, "-b", db, "gen_tlvs_file", sock}, 3, "-E- Failed to open file: " + sock},
        {"the run log", {trelvik(), "-p", "-i", box.file("in.trc")}, 0, "-I-\tParsed all events\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool runLog = strcmp(c.name, "the run log") == 0;
        ASSERT_TRUE(!runLog || rename(sock.c_str(), box.file("trc_run.log").c_str()) == 0);
        Ending end = awaitEnd(start(c.argv), 20);
        const std::string out = readFile(box.file("run.out"));
        EXPECT_FALSE(end.timedOut) << out;
        EXPECT_EQ(c.exitCode, end.exitCode) << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        struct stat st;
        EXPECT_TRUE(stat(box.file(runLog ? "trc_run.log" : "sock").c_str(), &st) == 0 &&
                    S_ISSOCK(st.st_mode));
    }
    close(listener);
    unlink(box.file("trc_run.log").c_str());
}

}  // namespace

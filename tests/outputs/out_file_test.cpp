// The opener of both programs' outputs: every byte through short writes and interruptions, nothing
// after a failed write, a descriptor's name written through that descriptor, and the removal of a
// file it made and never wrote only while the path still names that file.
#include "device_access/out_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "config_tool/output_file.h"
#include "output_faults.h"
#include "raw_terminal.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"

using namespace output_faults;

namespace
{

volatile sig_atomic_t g_interruptions;

void count_interruption(int)
{
    g_interruptions = g_interruptions + 1;
}

volatile sig_atomic_t g_stop_asked;

void ask_stop(int)
{
    g_stop_asked = 1;
}

int stop_asked()
{
    return g_stop_asked;
}

// SIGINT asks the stop, as the programs' handler does, while the object lives.
class StopOnSigint
{
  public:
    StopOnSigint()
    {
        struct sigaction action = {};
        action.sa_handler = ask_stop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        EXPECT_EQ(0, sigaction(SIGINT, &action, &before_));
    }
    ~StopOnSigint() { sigaction(SIGINT, &before_, nullptr); }
    StopOnSigint(const StopOnSigint &) = delete;
    StopOnSigint &operator=(const StopOnSigint &) = delete;

  private:
    struct sigaction before_ = {};
};

// The thread's state letter in /proc: 'S' while it waits in a system call.
char stateOf(pid_t tid)
{
    std::string stat = readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Waits until the writer waits in its write with the pipe full.
void awaitBlockedWriter(pid_t tid, int readEnd, int pipeSize)
{
    for (int i = 0; i < 4000; ++i) {
        int queued = 0;
        if (ioctl(readEnd, FIONREAD, &queued) == 0 && queued == pipeSize && stateOf(tid) == 'S') {
            return;
        }
        usleep(1000);
    }
    ADD_FAILURE() << "the writer never waited";
}

// A signal whose handler does not restart the call comes twice while the writer waits on a full
// pipe: once after the call put some bytes in (a short write), once before it put any (EINTR).
// Then a reader takes the rest a few bytes a read. Every byte arrives once, in order.
TEST(OutFile, ShortAndInterruptedWritesAreCarriedOn)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const int pipeSize = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipeSize, 0);
    struct sigaction action = {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    struct sigaction before;
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &before));
    g_interruptions = 0;

    std::string data;
    for (int i = 0; data.size() < size_t(pipeSize) * 8; ++i) {
        data += std::to_string(i) + ",";
    }
    // The pipe is given as a caller gives a program a descriptor at its start.
    out_file_note_start();
    out_file out;
    ASSERT_EQ(0, out_file_open(&out, ("/dev/fd/" + std::to_string(fds[1])).c_str(), nullptr));
    std::atomic<pid_t> tid{0};
    int result = -2;
    std::thread writer([&] {
        tid = gettid();
        size_t done = 0;
        result = out_file_write(&out, data.data(), data.size(), &done);
        out_file_close(&out, false);
        close(fds[1]);
    });
    while (tid == 0) {
        usleep(1000);
    }
    pthread_t handle = writer.native_handle();
    for (int round = 1; round <= 2; ++round) {
        awaitBlockedWriter(tid, fds[0], pipeSize);
        pthread_kill(handle, SIGUSR1);
        for (int i = 0; i < 4000 && g_interruptions < round; ++i) {
            usleep(1000);
        }
    }
    std::string got;
    char piece[7];
    for (ssize_t n; (n = read(fds[0], piece, sizeof(piece))) > 0;) {
        got.append(piece, size_t(n));
    }
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(2, g_interruptions);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
}

// A file size limit of the test's, SIGXFSZ ignored meanwhile so that a write past it fails with
// EFBIG; both are as they were afterwards.
class SizeLimit
{
  public:
    SizeLimit() : handler(signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &before); }
    ~SizeLimit()
    {
        lift();
        signal(SIGXFSZ, handler);
    }
    SizeLimit(const SizeLimit &) = delete;
    SizeLimit &operator=(const SizeLimit &) = delete;

    bool set(rlim_t bytes)
    {
        struct rlimit small = {bytes, before.rlim_max};
        return setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &before); }

  private:
    void (*handler)(int);
    struct rlimit before = {};
};

// A write that fails (past the file size limit) ends the output: a later one, after the limit is
// lifted, takes nothing and fails as the first did, and so does the close; the file holds what came
// before the failure. Through the opener and through the tracer's stream over it; without the
// failure every line.
TEST(OutFile, AfterAFailedWriteNothingMoreIsTaken)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    SizeLimit limit;
    for (bool stream : {false, true}) {
        for (bool fails : {true, false}) {
            SCOPED_TRACE(std::string(stream ? "stream" : "opener") + (fails ? ", failing" : ", whole"));
            const std::string path = box.file("out.txt");
            unlink(path.c_str());
            trc_out_file file;
            out_file out;
            ASSERT_EQ(0, stream ? trc_out_file_open(&file, path.c_str(), 0)
                                : out_file_open(&out, path.c_str(), nullptr));
            if (stream) {
                setvbuf(file.file, nullptr, _IONBF, 0);
            }
            auto put = [&](const char *line) {
                size_t done = 0;
                return stream ? fputs(line, file.file) >= 0
                              : out_file_write(&out, line, strlen(line), &done) == 0;
            };
            EXPECT_TRUE(put("one\n"));
            if (fails) {
                ASSERT_TRUE(limit.set(4));
            }
            EXPECT_EQ(!fails, put("two\n"));
            limit.lift();
            errno = 0;
            EXPECT_EQ(!fails, put("three\n"));
            if (fails) {
                EXPECT_EQ(EFBIG, stream ? file.out.error : errno);
            }
            errno = 0;
            EXPECT_EQ(fails ? -1 : 0, stream ? trc_out_file_commit(&file) : out_file_close(&out, false));
            EXPECT_EQ(fails ? EFBIG : 0, errno);
            EXPECT_EQ(fails ? "one\n" : "one\ntwo\nthree\n", readFile(path));
        }
    }
}

// A name of a descriptor the program was started with open for writing is written through a
// close-on-exec copy of it, where it stands and as it was opened (appending, a socket); the tracer's
// stream on it is unbuffered. A name of one open only for reading, and a name that is no
// descriptor's, are opened by path. A descriptor the program opened itself, also one that took the
// number of a given one since, and one not open, fail as the kernel fails a closed one's name.
TEST(OutFile, ADescriptorsNameIsWrittenThroughIt)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    const std::string path = box.file("f");
    writeFile(path, "head\n");
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // As `exec 4<>f 5>>f`: one descriptor at the start, one appending.
    int both = open(path.c_str(), O_RDWR);
    int appending = open(path.c_str(), O_WRONLY | O_APPEND);
    int reading = open(path.c_str(), O_RDONLY);
    int sockets[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
    int closed = dup(reading);
    close(closed);
    int replaced = open(box.file("other").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(replaced, 0);
    out_file_note_start();
    // Opened by the program after its start: the number of a given one now stands for another file.
    int later = open(path.c_str(), O_WRONLY | O_APPEND);
    int appendingAgain = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(replaced, dup2(appendingAgain, replaced));
    close(appendingAgain);
    const struct {
        std::string name;
        int error;         // of the open, 0 when it opens
        const char *file;  // f after "new\n" was written
        bool socket;       // the line went to the socket
    } cases[] = {
        {"/dev/fd/" + std::to_string(appending), 0, "head\nnew\n", false},
        {"/proc/self/fd/" + std::to_string(appending), 0, "head\nnew\n", false},
        {"/dev/fd/" + std::to_string(sockets[0]), 0, "head\n", true},
        {"/dev/fd/" + std::to_string(reading), 0, "new\n", false},
        {"/dev/fd/" + std::to_string(closed), ENOENT, "head\n", false},
        {"/dev/fd/" + std::to_string(later), ENOENT, "head\n", false},
        {"/proc/self/fd/" + std::to_string(replaced), ENOENT, "head\n", false},
        {"/dev/fd/0" + std::to_string(appending), ENOENT, "head\n", false},
        {path, 0, "new\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, "head\n");
        lseek(both, 0, SEEK_SET);
        trc_out_file out;
        int opened = trc_out_file_open(&out, c.name.c_str(), 0);
        EXPECT_EQ(c.error, opened == 0 ? 0 : errno);
        if (opened != 0) {
            EXPECT_EQ(c.file, readFile(path));
            continue;
        }
        // A program that starts another hands it nothing of its outputs.
        EXPECT_EQ(FD_CLOEXEC, fcntl(out.out.fd, F_GETFD));
        fputs("new\n", out.file);
        // Through a descriptor the line is there at once, as on standard output.
        if (!c.socket && out.out.given) {
            EXPECT_EQ(c.file, readFile(path));
        }
        EXPECT_EQ(0, trc_out_file_commit(&out));
        EXPECT_EQ(c.file, readFile(path));
        if (c.socket) {
            char got[8] = {};
            EXPECT_EQ(4, recv(sockets[1], got, sizeof(got), MSG_DONTWAIT));
            EXPECT_STREQ("new\n", got);
        }
        struct stat now;
        ASSERT_EQ(0, stat(path.c_str(), &now));
        EXPECT_EQ(st.st_ino, now.st_ino);
    }
    // The copy the ttrace log is written through, too.
    int copy = -1;
    ASSERT_EQ(0, out_file_given_descriptor(("/dev/fd/" + std::to_string(appending)).c_str(), &copy));
    EXPECT_EQ(FD_CLOEXEC, fcntl(copy, F_GETFD));
    close(copy);
    EXPECT_EQ(-1, out_file_given_descriptor(("/dev/fd/" + std::to_string(later)).c_str(), &copy));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0, fcntl(appending, F_GETFD)) << "the program's own descriptor stays open";
    for (int fd : {both, appending, reading, sockets[0], sockets[1], later, replaced}) {
        close(fd);
    }
}

// A file the open made and nothing was written to is removed by a failure and by the forced
// exit's clean-up, known to it from the open; not once a byte is in it, and not when its path
// names another file now.
TEST(OutFile, AnUnwrittenNewFileIsRemovedWhileItsPathNamesIt)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    const std::string path = box.file("new.txt");
    const struct {
        const char *name;
        bool writes;
        bool swapped;
        bool forced;  // removed by the forced exit's clean-up, not by dropping the output
        bool left;
    } cases[] = {
        {"dropped unwritten", false, false, false, false},
        {"forced exit, unwritten", false, false, true, false},
        {"dropped after a write", true, false, false, true},
        {"forced exit after a write", true, false, true, true},
        {"dropped, the path swapped", false, true, false, true},
        {"forced exit, the path swapped", false, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        unlink(box.file("moved").c_str());
        trc_out_file out;
        ASSERT_EQ(0, trc_out_file_open(&out, path.c_str(), 0));
        if (c.writes) {
            fputs("x", out.file);
            fflush(out.file);
        }
        if (c.swapped) {
            ASSERT_EQ(0, rename(path.c_str(), box.file("moved").c_str()));
            writeFile(path, "another\n");
        }
        // The forced exit ends the process with the output open: what it left is seen before the
        // output is dropped.
        if (c.forced) {
            trc_out_file_remove_pending();
        } else {
            trc_out_file_abort(&out);
        }
        struct stat st;
        EXPECT_EQ(c.left, stat(path.c_str(), &st) == 0);
        trc_out_file_abort(&out);
        if (c.swapped) {
            EXPECT_EQ("another\n", readFile(path));
        }
    }
}

// The path swapped for a file of the same inode number on another file system (a tmpfs mounted
// over the output's folder, whose numbers count as the first one's do): not the file the open
// made, so it stays.
TEST(OutFile, ASameNumberedFileOfAnotherDeviceIsNotRemoved)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    if (!box.mountTmpfs({}, -1, false)) {
        GTEST_SKIP() << "no tmpfs can be mounted here, so no file system of the test's own";
    }
    const std::string sub = box.out + "/sub";
    const std::string path = sub + "/new.txt";
    ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
    out_file out;
    ASSERT_EQ(0, out_file_open(&out, path.c_str(), nullptr));
    ASSERT_EQ(0, mount("tmpfs", sub.c_str(), "tmpfs", 0, "size=64k,mode=0700"));
    bool same = false;
    for (int i = 0; i < 64 && !same; ++i) {
        const std::string name = sub + "/f" + std::to_string(i);
        writeFile(name, "another\n");
        struct stat st;
        same = stat(name.c_str(), &st) == 0 && st.st_ino == out.ino;
        if (same) {
            same = rename(name.c_str(), path.c_str()) == 0;
        }
    }
    if (!same) {
        out_file_drop(&out);
        umount2(sub.c_str(), MNT_DETACH);
        GTEST_SKIP() << "this kernel numbers the inodes of a tmpfs apart from another's";
    }
    out_file_drop(&out);
    EXPECT_EQ("another\n", readFile(path));
    umount2(sub.c_str(), MNT_DETACH);
}

// sormat's output: a failed write leaves no file it made and no descriptor open.
TEST(OutFile, AFailedCommandOutputIsDropped)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    SizeLimit limit;
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing" : "whole");
        const std::string path = box.file("out.txt");
        unlink(path.c_str());
        const size_t descriptors = namesIn("/proc/self/fd").size();
        if (fails) {
            ASSERT_TRUE(limit.set(0));
        }
        int error = 0;
        OutputOutcome outcome = writeOutput(path, "text\n", 5, error);
        limit.lift();
        EXPECT_EQ(fails ? OUTPUT_WRITE_FAILED : OUTPUT_WRITTEN, outcome);
        EXPECT_EQ(fails ? EFBIG : 0, error);
        EXPECT_EQ(descriptors, namesIn("/proc/self/fd").size());
        struct stat st;
        EXPECT_EQ(!fails, stat(path.c_str(), &st) == 0);
    }
}

// A write that waits for room (a reader that does not read) ends on a stop, the output taking
// nothing more: a stop asked by a signal while it waits (SIGINT, whose handler asks it), or one
// asked before the write found no room. A stop is no reason to fail a write that finds room, and a
// reader that reads gets every byte, also one that takes its first bytes only a while after the
// stop. The descriptor the program was given keeps its flags.
TEST(OutFile, AStopEndsAWriteThatWaitsForRoom)
{
    StopOnSigint stopOnSigint;
    std::string data;
    for (int i = 0; data.size() < 64 * 1024; ++i) {
        data += std::to_string(i) + ",";
    }
    const struct {
        const char *name;
        bool stopFirst;
        bool signal;
        bool reads;
        size_t size;
        size_t taken;  // what the pipe got
        useconds_t readsAfter;
    } cases[] = {
        {"a stop while the write waits", false, true, false, data.size(), 4096, 0},
        {"a stop before, no room", true, false, false, data.size(), 4096, 0},
        {"a stop before, room for the write", true, false, false, 1000, 1000, 0},
        {"no stop, a reader that reads", false, false, true, data.size(), data.size(), 0},
        {"a stop before, a reader that reads late", true, false, true, data.size(), data.size(), 300000},
    };
    // A pipe of one page, full once the first 4096 bytes are in it; room for one write in another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_stop_asked = c.stopFirst;
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        if (c.size > 1000) {
            ASSERT_EQ(4096, fcntl(fds[1], F_SETPIPE_SZ, 4096));
        }
        const int flags = fcntl(fds[1], F_GETFL);
        out_file_note_start();
        out_file out;
        ASSERT_EQ(0, out_file_open(&out, ("/dev/fd/" + std::to_string(fds[1])).c_str(), stop_asked));
        std::atomic<pid_t> tid{0};
        int result = -2;
        int error = 0;
        size_t done = 0;
        std::thread writer([&] {
            tid = gettid();
            result = out_file_write(&out, data.data(), c.size, &done);
            error = errno;
        });
        std::string got;
        std::thread reader([&] {
            char piece[512];
            usleep(c.readsAfter);
            for (ssize_t n; c.reads && (n = read(fds[0], piece, sizeof(piece))) > 0;) {
                got.append(piece, size_t(n));
            }
        });
        while (tid == 0) {
            usleep(1000);
        }
        if (c.signal) {
            awaitBlockedWriter(tid, fds[0], 4096);
            pthread_kill(writer.native_handle(), SIGINT);
        }
        writer.join();
        EXPECT_EQ(flags, fcntl(fds[1], F_GETFL));
        size_t more = 0;
        const bool whole = c.taken == c.size;
        EXPECT_EQ(whole ? 0 : -1, out_file_write(&out, "more", 4, &more));
        EXPECT_EQ(whole ? 4u : 0u, more);
        EXPECT_EQ(whole ? 0 : -1, out_file_close(&out, false));
        close(fds[1]);
        reader.join();
        char piece[4096];
        for (ssize_t n; !c.reads && (n = read(fds[0], piece, sizeof(piece))) > 0;) {
            got.append(piece, size_t(n));
        }
        close(fds[0]);
        EXPECT_EQ(whole ? 0 : -1, result);
        EXPECT_EQ(whole ? 0 : EINTR, whole ? 0 : error);
        EXPECT_EQ(c.taken, done);
        EXPECT_TRUE(got == data.substr(0, c.taken) + (whole ? "more" : "")) << got.size() << " bytes";
    }
    g_stop_asked = 0;
}

// The end of a forced exit, which in a program ends the process: here it is only counted.
volatile sig_atomic_t g_exits;
void count_exit()
{
    g_exits = g_exits + 1;
}

// A handler's line written from inside a write of the program's (the test hook stands for the
// signal that comes just before the write's system call).
out_file *g_hooked;
bool g_hookedExits;  // the handler's line is the last before a forced exit
void handler_line_in_the_write(int, int stage)
{
    if (stage == 0 && g_hooked != nullptr) {
        out_file *out = g_hooked;
        g_hooked = nullptr;
        out_file_write_now(out, "line\n", 5);
        if (g_hookedExits) {
            out_file_exit(out, count_exit);
        }
    }
}

// Every byte the pipe holds now.
std::string drain(int fd)
{
    std::string got;
    char piece[4096];
    for (int queued = 0; ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;) {
        ssize_t n = read(fd, piece, sizeof(piece));
        if (n <= 0) {
            break;
        }
        got.append(piece, size_t(n));
    }
    return got;
}

// What a slow reader gets of the pipe: a piece of at most 512 bytes at a time, a millisecond
// apart, until `done` is set and nothing is left to read.
std::string readSlowlyUntil(int fd, const std::atomic<bool> &done)
{
    std::string got;
    char piece[512];
    for (int queued = 0; !done || (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0);) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) == 1) {
            got.append(piece, size_t(read(fd, piece, sizeof(piece))));
        }
        usleep(1000);
    }
    return got;
}

// A descriptor of the caller's as an output is written where it stands and stays the caller's: its
// flags as they were (non-blocking here), open after the close. A handler's line goes out at once
// where there is room; one that finds none is kept and ends nothing: it goes out before the next
// bytes, or at the close. A line that comes while a write goes on follows that write's bytes, also
// before a forced exit, which that write carries out once back: the output then takes no more.
TEST(OutFile, AnAttachedDescriptorStaysTheCallers)
{
    g_stop_asked = 0;
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(4096, fcntl(fds[1], F_SETPIPE_SZ, 4096));
    ASSERT_EQ(0, fcntl(fds[1], F_SETFL, O_NONBLOCK));
    const int flags = fcntl(fds[1], F_GETFL);
    const std::string page = std::string(4095, 'p') + "\n";
    for (bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "kept until the close" : "kept until the next write");
        out_file out;
        ASSERT_EQ(0, out_file_attach(&out, fds[1], stop_asked));
        size_t done = 0;
        EXPECT_EQ(0, out_file_write(&out, page.data(), page.size(), &done));
        EXPECT_EQ(page.size(), done);
        // The pipe is full: the line is kept, and the output goes on.
        out_file_write_now(&out, "line\n", 5);
        EXPECT_EQ(0, out.error);
        EXPECT_EQ(page, drain(fds[0]));
        if (closes) {
            EXPECT_EQ(0, out_file_close(&out, false));
            EXPECT_EQ("line\n", drain(fds[0]));
        } else {
            EXPECT_EQ(0, out_file_write(&out, "after\n", 6, &done));
            EXPECT_EQ("line\nafter\n", drain(fds[0]));
            EXPECT_EQ(0, out_file_close(&out, false));
        }
        EXPECT_EQ(flags, fcntl(fds[1], F_GETFL));
        EXPECT_EQ(0, fcntl(fds[1], F_GETFD)) << "the caller's descriptor stays open";
    }
    // Room: the handler's line at once; one that comes during a write after its bytes.
    out_file out;
    ASSERT_EQ(0, out_file_attach(&out, fds[1], stop_asked));
    out_file_write_now(&out, "line\n", 5);
    EXPECT_EQ("line\n", drain(fds[0]));
    out_file_test_hook = handler_line_in_the_write;
    g_exits = 0;
    for (bool exits : {false, true}) {
        SCOPED_TRACE(exits ? "before a forced exit" : "the run goes on");
        g_hooked = &out;
        g_hookedExits = exits;
        size_t done = 0;
        EXPECT_EQ(exits ? -1 : 0, out_file_write(&out, "write\n", 6, &done));
        EXPECT_EQ(6u, done);
        EXPECT_EQ("write\nline\n", drain(fds[0]));
        EXPECT_EQ(exits ? 1 : 0, g_exits);
    }
    out_file_test_hook = nullptr;
    EXPECT_EQ(-1, out_file_close(&out, false)) << "the forced exit ended the output";
    EXPECT_EQ(flags, fcntl(fds[1], F_GETFL));
    close(fds[1]);
    close(fds[0]);
}

// A second writer of the pipe, or a stop signal: what the hook does at the stage it is asked for,
// once.
enum class HookDoes { NOTHING, FILL, SIGNAL };
std::atomic<HookDoes> g_hookDoes{HookDoes::NOTHING};
std::atomic<int> g_hookStage{0};
int g_otherWriter = -1;

// Fills the pipe through the other writer's descriptor until it takes no more.
void fillThrough(int fd)
{
    const std::string bytes(4096, 'o');
    while (write(fd, bytes.data(), bytes.size()) > 0) {
    }
}

void act_in_the_write(int, int stage)
{
    if (stage != g_hookStage) {
        return;
    }
    HookDoes does = g_hookDoes.exchange(HookDoes::NOTHING);
    if (does == HookDoes::FILL) {
        fillThrough(g_otherWriter);
    } else if (does == HookDoes::SIGNAL) {
        pthread_kill(pthread_self(), SIGINT);  // the wait holds it back until ppoll(2)
    }
}

void expectAWaitForRoomEndsOnlyAsItShould(bool refused);

// A write to a pipe that waits for room ends only for the reasons it should, whoever else writes
// the pipe: another writer that fills it just before the program's write, one stop later, ends it
// (as a stop that comes as the wait begins does), and so does the reader's close, at once, with
// EPIPE. Once ended, the output takes nothing, also once room comes back. A write that finds room
// is whole. All of it holds too where the pipe's second open is refused, and the write blocks.
TEST(OutFile, AWaitForRoomEndsOnlyAsItShould)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the second open refused" : "a description of its own");
        out_file_test_refuse_reopen = refused;
        expectAWaitForRoomEndsOnlyAsItShould(refused);
        out_file_test_refuse_reopen = false;
    }
}

void expectAWaitForRoomEndsOnlyAsItShould(bool refused)
{
    StopOnSigint stopOnSigint;
    void (*pipeBefore)(int) = signal(SIGPIPE, SIG_IGN);
    enum Then { STOP, CLOSE, NONE };
    const struct {
        const char *name;
        HookDoes does;
        int stage;
        bool fullBefore;
        Then then;
        int error;  // 0: the write is whole
    } cases[] = {
        {"another writer fills the pipe before the write, a stop", HookDoes::FILL, 0, false, STOP, EINTR},
        {"a stop as the wait begins", HookDoes::SIGNAL, 1, true, NONE, EINTR},
        {"the reader closes during the wait", HookDoes::NOTHING, 0, true, CLOSE, EPIPE},
        {"room for the write", HookDoes::NOTHING, 0, false, NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (refused && c.stage == 1) {
            continue;  // a blocking write has no wait of its own
        }
        g_stop_asked = 0;
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(8192, fcntl(fds[1], F_SETPIPE_SZ, 8192));
        g_otherWriter = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(g_otherWriter, 0);
        if (c.fullBefore) {
            fillThrough(g_otherWriter);
        }
        out_file_note_start();
        out_file out;
        ASSERT_EQ(0, out_file_open(&out, ("/dev/fd/" + std::to_string(fds[1])).c_str(), stop_asked));
        g_hookStage = c.stage;
        g_hookDoes = c.does;
        out_file_test_hook = act_in_the_write;
        const std::string data(1000, 'd');
        std::atomic<pid_t> tid{0};
        std::atomic<bool> finished{false};
        int result = -2;
        int error = 0;
        size_t done = 0;
        std::thread writer([&] {
            tid = gettid();
            result = out_file_write(&out, data.data(), data.size(), &done);
            error = errno;
            finished = true;
        });
        while (tid == 0) {
            usleep(1000);
        }
        if (c.then != NONE) {
            awaitBlockedWriter(tid, fds[0], 8192);
            if (c.then == STOP) {
                pthread_kill(writer.native_handle(), SIGINT);
            } else {
                close(fds[0]);
                fds[0] = -1;
            }
        }
        // Long enough for a loaded machine.
        for (int i = 0; i < 30000 && !finished; ++i) {
            usleep(1000);
        }
        EXPECT_TRUE(finished) << "the write never ended";
        // One that does not is let go: asked to stop, and its pipe read.
        g_stop_asked = g_stop_asked || !finished;
        char piece[4096];
        while (!finished && (fds[0] < 0 || read(fds[0], piece, sizeof(piece)) > 0)) {
            usleep(1000);
        }
        writer.join();
        out_file_test_hook = nullptr;
        EXPECT_EQ(c.error == 0 ? 0 : -1, result);
        EXPECT_EQ(c.error, c.error == 0 ? 0 : error);
        EXPECT_EQ(c.error == 0 ? data.size() : 0u, done);
        // Room again: a failed output takes nothing, neither the program's bytes nor a handler's.
        std::string got;
        for (int queued = 0; fds[0] >= 0 && ioctl(fds[0], FIONREAD, &queued) == 0 && queued > 0;) {
            got.append(piece, size_t(read(fds[0], piece, sizeof(piece))));
        }
        size_t more = 0;
        EXPECT_EQ(c.error == 0 ? 0 : -1, out_file_write(&out, "mor\n", 4, &more));
        out_file_write_now(&out, "line\n", 5);
        int queued = 0;
        EXPECT_TRUE(fds[0] < 0 ||
                    (ioctl(fds[0], FIONREAD, &queued) == 0 && queued == (c.error == 0 ? 9 : 0)));
        EXPECT_EQ(c.error == 0 ? 0 : -1, out_file_close(&out, false));
        // Before the failure: what another writer put there, and of the program's bytes all or none.
        EXPECT_TRUE(c.error == 0 ? got == data : got.find('d') == std::string::npos) << got.size();
        close(g_otherWriter);
        close(fds[1]);
        if (fds[0] >= 0) {
            close(fds[0]);
        }
    }
    g_stop_asked = 0;
    signal(SIGPIPE, pipeBefore);
}

// A pseudo-terminal's two sides, raw so that bytes pass as written; both -1 where none can be made.
struct Terminal {
    Terminal() { output_tests::openRawTerminal(master, slave); }
    ~Terminal()
    {
        for (int fd : {slave, master}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    int master = -1;
    int slave = -1;
};

// Only a pipe, a FIFO or a terminal's slave side gets a description of its own, written without
// waiting while the caller's flags stay as they were; /dev/null, /dev/zero and /dev/full, a
// terminal's master side and a terminal held exclusively are written through the descriptor given,
// never opened again, and so is a pipe whose second open is refused. Opened by its path, a device
// keeps its flags and a FIFO is made non-blocking. Each write is the kernel's.
TEST(OutFile, OnlyAPipeOrATerminalsSlaveSideIsOpenedAgain)
{
    g_stop_asked = 0;
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    Sandbox box;
    const std::string fifo = box.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    Terminal terminal;
    const bool pty = terminal.slave >= 0;
    enum Kind { GIVEN, BY_PATH, EXCLUSIVE, REFUSED };
    const struct {
        const char *name;
        Kind kind;
        std::string path;  // opened by the test (given) or by the output (by path)
        int fd;            // a descriptor of the test's, where no path is given
        bool terminal;
        bool ownDescription;  // written through a non-blocking description of its own
        int error;
    } cases[] = {
        {"a pipe", GIVEN, "", fds[1], false, true, 0},
        {"a pipe whose second open is refused", REFUSED, "", fds[1], false, false, 0},
        {"/dev/null", GIVEN, "/dev/null", -1, false, false, 0},
        {"/dev/zero", GIVEN, "/dev/zero", -1, false, false, 0},
        {"/dev/full", GIVEN, "/dev/full", -1, false, false, ENOSPC},
        {"/dev/zero by its path", BY_PATH, "/dev/zero", -1, false, false, 0},
        {"a FIFO by its path", BY_PATH, fifo, -1, false, true, 0},
        {"a terminal's slave side", GIVEN, "", terminal.slave, true, true, 0},
        {"a terminal's master side", GIVEN, "", terminal.master, true, false, 0},
        {"a terminal held exclusively", EXCLUSIVE, "", terminal.slave, true, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.terminal && !pty) {
            continue;
        }
        int fd = c.fd;
        if (c.kind == GIVEN && !c.path.empty()) {
            fd = open(c.path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
        }
        ASSERT_TRUE(c.kind != EXCLUSIVE || ioctl(fd, TIOCEXCL) == 0);
        out_file_test_refuse_reopen = c.kind == REFUSED;
        out_file out;
        const int flags = c.kind == BY_PATH ? 0 : fcntl(fd, F_GETFL);
        if (c.kind == BY_PATH) {
            ASSERT_EQ(0, out_file_open(&out, c.path.c_str(), stop_asked));
        } else {
            ASSERT_EQ(0, out_file_attach(&out, fd, stop_asked));
        }
        size_t done = 0;
        int result = out_file_write(&out, "bytes\n", 6, &done);
        int error = errno;
        const bool nonBlocking = (fcntl(out.write_fd, F_GETFL) & O_NONBLOCK) != 0;
        EXPECT_EQ(c.ownDescription && c.kind != BY_PATH, out.write_fd != out.fd);
        EXPECT_EQ(c.ownDescription, nonBlocking);
        if (c.kind != BY_PATH) {
            EXPECT_EQ(flags, fcntl(fd, F_GETFL)) << "the caller's flags stay";
        }
        EXPECT_EQ(c.error == 0 ? 0 : -1, result);
        EXPECT_EQ(c.error, c.error == 0 ? 0 : error);
        EXPECT_EQ(c.error == 0 ? 6u : 0u, done);
        EXPECT_EQ(c.error == 0 ? 0 : -1, out_file_close(&out, false));
        out_file_test_refuse_reopen = false;
        ASSERT_TRUE(c.kind != EXCLUSIVE || ioctl(fd, TIOCNXCL) == 0);
        if (c.kind == GIVEN && !c.path.empty()) {
            close(fd);
        }
    }
    close(fds[0]);
    close(fds[1]);
    close(fifoReader);
    if (!pty) {
        GTEST_SKIP() << "no pseudo-terminal can be made here: the terminal cases did not run";
    }
}

// A handler's line that comes during a write that waits for room (the hook stands for the signal
// that comes in the wait).
void handler_line_in_the_wait(int, int stage)
{
    if (stage == 1 && g_hooked != nullptr) {
        out_file *out = g_hooked;
        g_hooked = nullptr;
        out_file_write_now(out, "line\n", 5);
    }
}

// A pipe of one page that the output fills, and its reader.
struct FullPipe {
    FullPipe()
    {
        ready = pipe2(fds, O_CLOEXEC) == 0 && fcntl(fds[1], F_SETPIPE_SZ, 4096) == 4096 &&
                out_file_attach(&out, fds[1], stop_asked) == 0 &&
                out_file_write(&out, page.data(), page.size(), &done) == 0;
    }
    ~FullPipe()
    {
        out_file_close(&out, false);
        close(fds[1]);
        close(fds[0]);
    }
    FullPipe(const FullPipe &) = delete;
    FullPipe &operator=(const FullPipe &) = delete;
    const std::string page = std::string(4095, 'p') + "\n";
    int fds[2] = {-1, -1};
    out_file out;
    size_t done = 0;
    bool ready = false;
};

// A signal handler's lines go out in the order they came: one that comes while earlier ones are
// kept goes behind them, also once there is room again, and all go before the program's next
// bytes. One that comes while a long write of many lines waits for a slow reader goes out between
// the pieces the reader takes, not after the whole write, and at the end of a line: never inside
// one, however the kernel cuts the write.
TEST(OutFile, KeptLinesGoOutInTheOrderTheyCame)
{
    g_stop_asked = 0;
    {
        FullPipe full;
        ASSERT_TRUE(full.ready);
        out_file_write_now(&full.out, "one\n", 4);
        EXPECT_EQ(full.page, drain(full.fds[0]));
        out_file_write_now(&full.out, "two\n", 4);
        EXPECT_EQ("", drain(full.fds[0])) << "a line went ahead of one kept before it";
        size_t done = 0;
        EXPECT_EQ(0, out_file_write(&full.out, "three\n", 6, &done));
        EXPECT_EQ("one\ntwo\nthree\n", drain(full.fds[0]));
    }
    std::string data;
    for (int i = 0; data.size() < 64 * 1024; ++i) {
        data += "line " + std::to_string(i) + std::string(size_t(i % 97), '.') + "\n";
    }
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the second open refused" : "a description of its own");
        out_file_test_refuse_reopen = refused;
        FullPipe full;
        out_file_test_refuse_reopen = false;
        ASSERT_TRUE(full.ready);
        std::string got;
        std::thread reader([&] {
            char piece[500];
            for (ssize_t n; (n = read(full.fds[0], piece, sizeof(piece))) > 0;) {
                got.append(piece, size_t(n));
                usleep(1000);
            }
        });
        g_hooked = &full.out;
        g_hookedExits = false;
        out_file_test_hook = handler_line_in_the_wait;
        size_t done = 0;
        // The write blocks where its second open is refused: the handler's line comes in its first
        // piece, as the signal that ends that write would.
        if (refused) {
            out_file_test_hook = handler_line_in_the_write;
        }
        EXPECT_EQ(0, out_file_write(&full.out, data.data(), data.size(), &done));
        out_file_test_hook = nullptr;
        EXPECT_EQ(0, out_file_close(&full.out, false));
        close(full.fds[1]);
        full.fds[1] = -1;
        reader.join();
        size_t line = got.find("line\n");
        ASSERT_NE(std::string::npos, line);
        EXPECT_LT(line, full.page.size() + data.size() - 4096) << "the line waited for the whole write";
        EXPECT_EQ('\n', got[line - 1]) << "inside a line: " << got.substr(line - 20, 40);
        got.erase(line, 5);
        EXPECT_TRUE(got == full.page + data) << got.size();
    }
}

// A handler's line that finds the output inside a line of the program's waits for the line's end:
// a later write that ends it lets the line out after it, or the close after what was written. A
// regular file, which takes each write whole, gets the line at once, as it always did.
TEST(OutFile, AKeptLineGoesOutAtALinesEnd)
{
    g_stop_asked = 0;
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    const struct {
        const char *name;
        bool regular;
        bool closes;  // no later write: the close
        std::string got;
    } cases[] = {
        {"a pipe, a later write ends the line", false, false, "abcdef\nline\nghi\n"},
        {"a pipe, the close", false, true, "abcline\n"},
        {"a regular file", true, false, "abcline\ndef\nghi\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2] = {-1, -1};
        const std::string path = box.file("listing");
        if (c.regular) {
            fds[1] = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fds[1], 0);
        } else {
            ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        }
        out_file out;
        ASSERT_EQ(0, out_file_attach(&out, fds[1], stop_asked));
        size_t done = 0;
        EXPECT_EQ(0, out_file_write(&out, "abc", 3, &done));
        out_file_write_now(&out, "line\n", 5);
        if (!c.closes) {
            EXPECT_EQ(0, out_file_write(&out, "def\nghi\n", 8, &done));
        }
        EXPECT_EQ(0, out_file_close(&out, false));
        close(fds[1]);
        EXPECT_EQ(c.got, c.regular ? readFile(path) : drain(fds[0]));
        if (fds[0] >= 0) {
            close(fds[0]);
        }
        unlink(path.c_str());
    }
}

// Before a forced exit the kept lines go out after what was written, while the reader takes bytes
// (one that starts late and reads slowly gets them all); a reader that never reads is let go a
// second after; an output whose write failed gets none of them.
TEST(OutFile, AForcedExitWritesTheKeptLinesWhileTheReaderReads)
{
    const struct {
        const char *name;
        bool failed;
        useconds_t readsAfter;  // 0: never reads
        bool getsLines;
    } cases[] = {
        {"a reader that reads late and slowly", false, 500000, true},
        {"a reader that never reads", false, 0, false},
        {"a failed output", true, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_stop_asked = 0;
        FullPipe full;
        ASSERT_TRUE(full.ready);
        out_file_write_now(&full.out, "one\n", 4);
        out_file_write_now(&full.out, "two\n", 4);
        if (c.failed) {
            // Asked to stop, a write that finds no room fails a second later.
            g_stop_asked = 1;
            size_t done = 0;
            EXPECT_EQ(-1, out_file_write(&full.out, "more", 4, &done));
            EXPECT_EQ(EINTR, errno);
            EXPECT_EQ(full.page, drain(full.fds[0]));
        }
        std::string got;
        std::atomic<bool> exited{false};
        std::thread reader([&] {
            if (c.readsAfter == 0) {
                return;
            }
            usleep(c.readsAfter);
            got = readSlowlyUntil(full.fds[0], exited);
        });
        g_exits = 0;
        std::thread handler([&] {
            out_file_exit(&full.out, count_exit);
            exited = true;
        });
        // Long enough for a loaded machine; one that does not end is let go by reading the pipe.
        for (int i = 0; i < 30000 && !exited; ++i) {
            usleep(1000);
        }
        EXPECT_TRUE(exited) << "the forced exit never came";
        while (!exited) {
            drain(full.fds[0]);
            usleep(1000);
        }
        handler.join();
        reader.join();
        got += drain(full.fds[0]);
        EXPECT_EQ((c.failed ? "" : full.page) + (c.getsLines ? "one\ntwo\n" : ""), got);
        EXPECT_EQ(1, g_exits) << "the exit's end never came";
        g_stop_asked = 0;
    }
}

// The writes that reach the kernel (stage 0 of the test hook), counted.
std::atomic<int> g_writes{0};
void count_writes(int, int stage)
{
    if (stage == 0) {
        ++g_writes;
    }
}

// A forced exit on a pipe whose reader is gone ends at once: the first write's EPIPE says no byte
// will go, so the grace is not waited out (one write, not one after another for a second).
TEST(OutFile, AForcedExitEndsAtOnceWhereTheReaderIsGone)
{
    void (*pipeBefore)(int) = signal(SIGPIPE, SIG_IGN);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the second open refused" : "a description of its own");
        out_file_test_refuse_reopen = refused;
        FullPipe full;
        out_file_test_refuse_reopen = false;
        ASSERT_TRUE(full.ready);
        out_file_write_now(&full.out, "line\n", 5);
        close(full.fds[0]);
        full.fds[0] = -1;
        g_exits = 0;
        g_writes = 0;
        out_file_test_hook = count_writes;
        out_file_exit(&full.out, count_exit);
        out_file_test_hook = nullptr;
        EXPECT_EQ(1, g_exits);
        EXPECT_EQ(1, g_writes) << "the exit went on writing to a pipe nobody reads";
    }
    signal(SIGPIPE, pipeBefore);
}

// Runs `call` in a thread of its own and waits for it long enough for a loaded machine; one that
// does not end is let go by reading the pipe. True when it ended of itself.
template <typename Call>
bool endsOfItself(int readEnd, Call call)
{
    std::atomic<bool> finished{false};
    std::thread thread([&] {
        call();
        finished = true;
    });
    for (int i = 0; i < 30000 && !finished; ++i) {
        usleep(1000);
    }
    const bool ended = finished;
    g_stop_asked = 1;
    while (!finished) {
        drain(readEnd);
        usleep(1000);
    }
    thread.join();
    return ended;
}

// Where the second open is refused the output is written blocking, and a tick ends each write
// that waits: the close that writes a kept line into a full pipe after a stop ends a second later;
// a handler's line that finds room, which another writer takes just before the line's write, is
// kept and ends nothing. After a write the timer is still: a sleep that follows is not cut short.
TEST(OutFile, ABlockingWriteIsEndedByItsTick)
{
    StopOnSigint stopOnSigint;
    {
        SCOPED_TRACE("the close of a full pipe after a stop");
        g_stop_asked = 0;
        out_file_test_refuse_reopen = true;
        FullPipe full;
        out_file_test_refuse_reopen = false;
        ASSERT_TRUE(full.ready);
        out_file_write_now(&full.out, "line\n", 5);
        g_stop_asked = 1;
        int result = 0;
        int error = 0;
        EXPECT_TRUE(endsOfItself(full.fds[0], [&] {
            result = out_file_close(&full.out, false);
            error = errno;
        })) << "the close never ended";
        EXPECT_EQ(-1, result);
        EXPECT_EQ(EINTR, error);
        EXPECT_EQ(full.page, drain(full.fds[0]));
    }
    {
        SCOPED_TRACE("a handler's line that another writer leaves no room for");
        g_stop_asked = 0;
        int fds[2];
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        ASSERT_EQ(8192, fcntl(fds[1], F_SETPIPE_SZ, 8192));
        g_otherWriter = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(g_otherWriter, 0);
        out_file out;
        EXPECT_TRUE(endsOfItself(fds[0], [&] {
            out_file_test_refuse_reopen = true;
            ASSERT_EQ(0, out_file_attach(&out, fds[1], stop_asked));
            out_file_test_refuse_reopen = false;
            g_hookStage = 0;
            g_hookDoes = HookDoes::FILL;
            out_file_test_hook = act_in_the_write;
            out_file_write_now(&out, "line\n", 5);
            out_file_test_hook = nullptr;
        })) << "the handler's line blocked";
        const std::string other = drain(fds[0]);
        EXPECT_EQ(std::string::npos, other.find("line")) << "kept, it goes out later";
        g_stop_asked = 0;
        EXPECT_EQ(0, out_file_close(&out, false));
        EXPECT_EQ("line\n", drain(fds[0]));
        close(g_otherWriter);
        close(fds[1]);
        close(fds[0]);
    }
    {
        SCOPED_TRACE("a sleep after a write");
        g_stop_asked = 0;
        int fds[2];
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        out_file_test_refuse_reopen = true;
        out_file out;
        ASSERT_EQ(0, out_file_attach(&out, fds[1], stop_asked));
        out_file_test_refuse_reopen = false;
        size_t done = 0;
        EXPECT_EQ(0, out_file_write(&out, "bytes\n", 6, &done));
        struct timespec pause = {0, 300 * 1000 * 1000};
        EXPECT_EQ(0, clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr)) << "a tick cut the sleep short";
        EXPECT_EQ(0, out_file_close(&out, false));
        EXPECT_EQ("bytes\n", drain(fds[0]));
        close(fds[1]);
        close(fds[0]);
    }
}

// After a stop, a reader that reads gets every byte however slowly it reads: the second the run
// waits for it counts from the last byte it took. A write into a full pipe whose reader starts
// only half a second later, and a long write whose reader takes a page every 0.4 s, are whole,
// written without waiting or blocking.
TEST(OutFile, AfterAStopAReaderThatReadsGetsEveryByte)
{
    StopOnSigint stopOnSigint;
    const struct {
        const char *name;
        size_t size;
        useconds_t readsAfter;
        useconds_t pause;  // after each read of a page
    } cases[] = {
        {"1000 bytes, read from 0.5 s on", 1000, 500000, 0},
        {"40,000 bytes, a page read every 0.4 s", 40000, 0, 400000},
    };
    for (bool refused : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", the second open refused" : ""));
            std::string data;
            for (int i = 0; data.size() < c.size; ++i) {
                data += std::to_string(i) + "\n";
            }
            data.resize(c.size);
            out_file_test_refuse_reopen = refused;
            FullPipe full;
            out_file_test_refuse_reopen = false;
            ASSERT_TRUE(full.ready);
            g_stop_asked = 1;
            std::string got;
            std::thread reader([&] {
                usleep(c.readsAfter);
                char piece[4096];
                for (ssize_t n; (n = read(full.fds[0], piece, sizeof(piece))) > 0;) {
                    got.append(piece, size_t(n));
                    usleep(c.pause);
                }
            });
            size_t done = 0;
            EXPECT_EQ(0, out_file_write(&full.out, data.data(), data.size(), &done));
            EXPECT_EQ(data.size(), done);
            EXPECT_EQ(0, out_file_close(&full.out, false));
            close(full.fds[1]);
            full.fds[1] = -1;
            reader.join();
            EXPECT_TRUE(got == full.page + data)
                << got.size() << " bytes of " << full.page.size() + data.size();
        }
    }
    g_stop_asked = 0;
}

// Standard output given back at the end of a run first writes the lines a handler kept on it.
TEST(OutFile, StandardOutputGivenBackWritesItsKeptLines)
{
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    ASSERT_EQ(4096, fcntl(fds[1], F_SETPIPE_SZ, 4096));
    const std::string page(4096, 'p');
    ASSERT_EQ(ssize_t(page.size()), write(fds[1], page.data(), page.size()));
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(STDOUT_FILENO, dup2(fds[1], STDOUT_FILENO));
    close(fds[1]);
    int taken = trc_out_file_take_stdout();
    // The pipe is full: the line is kept.
    trc_out_file_stdout_write_now("line\n", 5);
    std::string got;
    std::thread reader([&] {
        char piece[4096];
        for (ssize_t n; (n = read(fds[0], piece, sizeof(piece))) > 0;) {
            got.append(piece, size_t(n));
        }
    });
    trc_out_file_give_back_stdout();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(0, taken);
    EXPECT_EQ(page + "line\n", got);
}

// The run log is the run's to remove only while its name names the regular file the run opened:
// not once another file took the name, nor when the name is a FIFO or a link.
TEST(OutFile, TheRunLogIsKnownByTheFileItOpened)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    const std::string path = box.file("trc_run.log");
    const std::string target = box.file("target");
    enum Kind { MADE, EARLIER, SWAPPED, FIFO, LINK };
    const struct {
        const char *name;
        Kind kind;
        bool own;
    } cases[] = {
        {"made by the run", MADE, true},
        {"an earlier file", EARLIER, true},
        {"swapped during the run", SWAPPED, false},
        {"a FIFO", FIFO, false},
        {"a link", LINK, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        writeFile(target, "earlier\n");
        int reader = -1;
        if (c.kind == EARLIER) {
            writeFile(path, "earlier\n");
        } else if (c.kind == FIFO) {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (c.kind == LINK) {
            ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
        }
        ASSERT_EQ(0, trc_run_log_init(path.c_str()));
        ASSERT_NE(nullptr, trc_run_log_path());
        if (c.kind == SWAPPED) {
            ASSERT_EQ(0, rename(target.c_str(), path.c_str()));
        }
        EXPECT_EQ(c.own, trc_run_log_names_its_file());
        trc_run_log_close();
        if (reader >= 0) {
            close(reader);
        }
    }
    unlink(path.c_str());
    unlink(target.c_str());
}

// The handler's work, once: its line, then the forced exit.
void force_exit_from_the_hook()
{
    out_file *out = g_hooked;
    g_hooked = nullptr;
    out_file_write_now(out, "forcing\n", 8);
    out_file_exit(out, count_exit);
}

void exit_in_the_wait(int, int stage)
{
    if (stage == 1 && g_hooked != nullptr) {
        force_exit_from_the_hook();
    }
}

// A forced exit that a handler asks while the kept lines wait for room: that wait ends and the
// exit is carried out at once, the kept lines and the handler's last one written to a reader that
// reads late, nothing of the program's write after them.
TEST(OutFile, AForcedExitInTheKeptLinesWaitWritesThem)
{
    g_stop_asked = 0;
    FullPipe full;
    ASSERT_TRUE(full.ready);
    out_file_write_now(&full.out, "one\n", 4);
    std::string got;
    std::atomic<bool> written{false};
    std::thread reader([&] {
        usleep(300000);
        while (!written) {
            got += drain(full.fds[0]);
            usleep(1000);
        }
        got += drain(full.fds[0]);
    });
    g_exits = 0;
    g_hooked = &full.out;
    out_file_test_hook = exit_in_the_wait;
    size_t done = 0;
    const int result = out_file_write(&full.out, "two\n", 4, &done);
    out_file_test_hook = nullptr;
    g_hooked = nullptr;
    written = true;
    reader.join();
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, g_exits) << "the exit's end never came";
    EXPECT_EQ(full.page + "one\nforcing\n", got);
}

// A forced exit asked inside a long write, with the output inside a line: the rest of that line
// goes out, then the kept line, and nothing more of the write.
void exit_inside_a_line(int, int stage)
{
    if (stage == 1 && g_hooked != nullptr && g_hooked->lines->line_open) {
        force_exit_from_the_hook();
    }
}

TEST(OutFile, AForcedExitInsideALongWriteFinishesOnlyItsLine)
{
    g_stop_asked = 0;
    std::string data;
    for (int i = 0; data.size() < 64 * 1024; ++i) {
        data += "line " + std::to_string(i) + std::string(size_t(i % 97), '.') + "\n";
    }
    FullPipe full;
    ASSERT_TRUE(full.ready);
    std::string got;
    std::atomic<bool> written{false};
    std::thread reader([&] { got = readSlowlyUntil(full.fds[0], written); });
    g_exits = 0;
    g_hooked = &full.out;
    out_file_test_hook = exit_inside_a_line;
    size_t done = 0;
    const int result = out_file_write(&full.out, data.data(), data.size(), &done);
    out_file_test_hook = nullptr;
    const bool asked = g_hooked == nullptr;
    g_hooked = nullptr;
    written = true;
    reader.join();
    ASSERT_TRUE(asked) << "the write never waited inside a line";
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, g_exits);
    const std::string whole = full.page + data;
    const std::string forcing = "forcing\n";
    ASSERT_GE(got.size(), forcing.size());
    EXPECT_EQ(forcing, got.substr(got.size() - forcing.size()));
    const std::string own = got.substr(0, got.size() - forcing.size());
    EXPECT_TRUE(whole.compare(0, own.size(), own) == 0) << "not the write's own bytes";
    EXPECT_EQ('\n', own.back()) << "the open line was not finished";
    EXPECT_LT(own.size(), full.page.size() + data.size() / 2) << "the rest of the write went out";
}

// A print file named by the standard output taken (/dev/stdout) is that output: a handler's line
// that finds it inside a line of the print file's waits for that line's end. A regular file there
// takes each write whole and gets the line at once, as it always did.
TEST(OutFile, ANameOfTheStandardOutputTakenSharesItsLines)
{
    Sandbox box;
    ASSERT_FALSE(box.dir.empty());
    for (bool regular : {false, true}) {
        SCOPED_TRACE(regular ? "a regular file" : "a pipe");
        int fds[2] = {-1, -1};
        const std::string path = box.file("stdout");
        if (regular) {
            fds[1] = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fds[1], 0);
        } else {
            ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        }
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(STDOUT_FILENO, dup2(fds[1], STDOUT_FILENO));
        out_file_note_start();
        const int taken = trc_out_file_take_stdout();
        trc_out_file file;
        const int opened = trc_out_file_open(&file, "/dev/stdout", 0);
        if (opened == 0) {
            fputs("abc", file.file);
            trc_out_file_stdout_write_now("line\n", 5);
            fputs("def\n", file.file);
            EXPECT_EQ(0, trc_out_file_commit(&file));
        }
        trc_out_file_give_back_stdout();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        out_file_note_start();
        close(fds[1]);
        EXPECT_EQ(0, taken);
        EXPECT_EQ(0, opened);
        EXPECT_EQ(regular ? "abcline\ndef\n" : "abcdef\nline\n", regular ? readFile(path) : drain(fds[0]));
        if (fds[0] >= 0) {
            close(fds[0]);
        }
        unlink(path.c_str());
    }
}

}  // namespace

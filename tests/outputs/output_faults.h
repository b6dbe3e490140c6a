// Faults of the files a program writes: a device that takes nothing (a full node of the test's), a
// read-only folder, a parent that is a regular file, a small tmpfs that fills up in the middle of
// the write of an earlier file, one with no room left for a new file, and a file size limit. The
// tmpfs and read-only folders are mounted in a private mount namespace of the test process (each
// test runs in a process of its own); where mounting is not allowed those cases are skipped and the
// size limit (RLIMIT_FSIZE) stands for the full disk. The programs started here get SIGXFSZ at its
// default: they ignore it themselves, so that a write at the limit fails with EFBIG.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/device_node.h"
#include "tests/support/files.h"
#include "tests/support/private_mounts.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace output_faults
{

enum Fault { DEVICE_FULL, READ_ONLY_DIR, PARENT_IS_FILE, FULL_DISK, NO_ROOM, SIZE_LIMIT };

inline const char *faultName(Fault fault)
{
    static const char *const names[] = {"device_full", "read_only_dir", "parent_is_file",
                                        "full_disk",   "no_room",       "size_limit"};
    return names[fault];
}

inline std::string readFile(const std::string &path)
{
    return test_support::read_file(path);
}

inline void writeFile(const std::string &path, const std::string &text)
{
    test_support::write_file(path, text);
}

inline std::set<std::string> namesIn(const std::string &dir)
{
    return test_support::names_in(dir);
}

inline std::string trelvik()
{
    return std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
}

inline std::string adapterCfg()
{
    return std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
}

// Whether the process catches the signal: its handler is in place, so a signal sent now is its
// own to handle, not the default's end.
inline bool catches(pid_t pid, int sig)
{
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:\t");
    return at != std::string::npos &&
           (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (sig - 1) & 1) != 0;
}

// Whether the process sleeps in one of the system calls (by number).
inline bool sleepsIn(pid_t pid, const std::vector<int> &calls)
{
    std::string call = readFile("/proc/" + std::to_string(pid) + "/syscall");
    for (int number : calls) {
        if (call.rfind(std::to_string(number) + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

// How a started program ended: its exit code, or the signal that ended it, and whether it was
// killed past the bound of `seconds`.
struct Ending {
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
};

// The ending that a wait status tells.
inline Ending endingOf(int status)
{
    Ending end;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

inline Ending awaitEnd(pid_t pid, int seconds)
{
    int status = 0;
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return endingOf(status);
        }
        usleep(100000);
    }
    Ending end;
    end.timedOut = true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return end;
}

// ^C every 50 ms until the run ends, at most `most` of them: the tenth counted forces its exit,
// also where the kernel merged two that came together. How it ended.
inline Ending interruptedUntilItEnds(pid_t pid, int most)
{
    for (int i = 0; i < most; ++i) {
        kill(pid, SIGINT);
        usleep(50000);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return endingOf(status);
        }
    }
    return awaitEnd(pid, 30);
}

// Earlier content longer than `size` bytes: what stays of it past an output of that size shows a
// file that was written over instead of cut first.
inline std::string earlierLongerThan(size_t size)
{
    std::string text;
    while (text.size() <= size) {
        text += "earlier content\n";
    }
    return text;
}

struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// How a program is started: its arguments, working folder, environment and a file size limit.
struct Launch {
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;
    long long sizeLimit = 0;
    int timeoutSeconds = 120;
    // Standard output into this file or device instead of the pipe.
    std::string stdoutPath;
    // SIGXFSZ ignored from the start instead of at its default, as a parent may leave it.
    bool sizeSignalIgnored = false;
};

// A private temporary folder with the output folder `out` in it. The folder is removed with
// everything in it, after the tmpfs mounted on `out` (if any).
class Sandbox
{
  public:
    Sandbox()
    {
        dir = test_support::make_temp_dir("/tmp/qtk-outputs-XXXXXX");
        if (dir.empty()) {
            return;
        }
        out = dir + "/out";
        mkdir(out.c_str(), 0755);
        // Once per process: the mounts below stay in this test's own namespace.
        mounts = test_support::enter_private_mounts().empty();
    }
    ~Sandbox()
    {
        unmount();
        test_support::remove_tree(dir);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    std::string file(const std::string &name) const { return dir + "/" + name; }

    // A fresh tmpfs on `out` holding `files`; with `freeBytes` >= 0 a filler takes all room but
    // that, in whole pages (less than a page leaves none), read-only with `readOnly`.
    bool mountTmpfs(const std::vector<std::pair<std::string, std::string>> &files, long long freeBytes,
                    bool readOnly)
    {
        unmount();
        if (!mounts || mount("tmpfs", out.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            return false;
        }
        mounted = true;
        for (const auto &f : files) {
            writeFile(out + "/" + f.first, f.second);
        }
        if (freeBytes >= 0 && !fill(freeBytes)) {
            return false;
        }
        return !readOnly || mount(nullptr, out.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // A node of the test's own that takes no byte (ENOSPC on every write, as the kernel's full
    // device): in `out`, or on a tmpfs there where the folder allows no nodes; empty where neither
    // can be made.
    std::string fullDevice(const std::string &name)
    {
        unmount();
        std::string node = test_support::make_device_node(out + "/" + name, test_support::DeviceNode::full);
        if (node.empty() && mountTmpfs({}, -1, false)) {
            node = test_support::make_device_node(out + "/" + name, test_support::DeviceNode::full);
        }
        return node;
    }

    void unmount()
    {
        if (mounted) {
            umount2(out.c_str(), MNT_DETACH);
            mounted = false;
        }
    }

    std::string dir;
    std::string out;
    bool mounts = false;

  private:
    bool fill(long long freeBytes)
    {
        std::string filler = out + "/.filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            return false;
        }
        static const char block[4096] = {};
        long long size = 0;
        for (ssize_t n; (n = write(fd, block, sizeof(block))) > 0;) {
            size += n;
        }
        long long room = freeBytes / 4096 * 4096;
        bool ok = ftruncate(fd, size > room ? size - room : 0) == 0;
        close(fd);
        return ok;
    }

    bool mounted = false;
};

// What a failed output left at the target: the device node where it was one, the file standing
// where its folder should be, the earlier contents whole where the output could not be opened, or
// else the file written in place, its earlier contents gone once the writing began, holding the
// start of the output (`whole`, when the output is the same at every run) up to the failed write;
// with no earlier file (`earlier` empty), none is left where nothing was written.
inline void expectLeftAfterFailure(Fault fault, const Sandbox &box, const std::string &target,
                                   const std::string &earlier, const std::string &whole = "")
{
    struct stat st = {};
    if (fault == DEVICE_FULL) {
        EXPECT_TRUE(stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << target;
    } else if (fault == PARENT_IS_FILE) {
        EXPECT_EQ(readFile(box.file("plain")), "a file\n");
    } else if (fault == READ_ONLY_DIR) {
        EXPECT_EQ(readFile(target), earlier);
    } else if (earlier.empty() && stat(target.c_str(), &st) != 0) {
        // A file the run made and never wrote to is gone.
    } else {
        const std::string now = readFile(target);
        if (earlier.empty()) {
            EXPECT_FALSE(now.empty()) << "a file the run made and never wrote to is left: " << target;
        } else {
            EXPECT_NE(now.compare(0, earlier.size(), earlier), 0) << now.substr(0, 100);
        }
        if (!whole.empty()) {
            EXPECT_LT(now.size(), whole.size());
            EXPECT_TRUE(whole.compare(0, now.size(), now) == 0) << now.substr(0, 100);
        }
    }
}

// Runs the program with its output read through pipes (a file size limit leaves them alone); a
// run that outlives its timeout is killed.
inline Outcome launch(const Launch &l)
{
    int outPipe[2];
    int errPipe[2];
    Outcome run;
    if (pipe(outPipe) != 0) {
        return run;
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    // A coverage build's counters, written as the program exits, would be cut at the limit and spoil
    // those of every later run: under a limit they go to a folder of the run's own.
    std::optional<test_support::TempDir> counters;
    if (l.sizeLimit > 0) {
        counters.emplace("/tmp/qtk-counters-XXXXXX");
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (counters) {
            setenv("GCOV_PREFIX", counters->path().c_str(), 1);
        }
        int fdIn = open("/dev/null", O_RDONLY);
        if (fdIn < 0 || chdir(l.cwd.c_str()) != 0) {
            _exit(127);
        }
        int fdOut = l.stdoutPath.empty() ? outPipe[1] : open(l.stdoutPath.c_str(), O_WRONLY);
        if (fdOut < 0) {
            _exit(127);
        }
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        for (const auto &e : l.env) {
            setenv(e.first.c_str(), e.second.c_str(), 1);
        }
        signal(SIGXFSZ, l.sizeSignalIgnored ? SIG_IGN : SIG_DFL);
        if (l.sizeLimit > 0) {
            rlimit limit = {rlim_t(l.sizeLimit), rlim_t(l.sizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        test_support::exec_words(l.argv);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    time_t start = time(nullptr);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *texts[2] = {&run.out, &run.err};
    int live = 2;
    while (live > 0 && pid > 0) {
        if (time(nullptr) - start > l.timeoutSeconds && !run.timedOut) {
            run.timedOut = true;
            kill(pid, SIGKILL);
        }
        if (poll(fds, 2, 100) < 0) {
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
                if (n > 0) {
                    texts[i]->append(buffer, size_t(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    live--;
                }
            }
        }
    }
    for (pollfd &f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace output_faults

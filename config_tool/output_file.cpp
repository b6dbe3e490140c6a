#include "config_tool/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "wire/own_descriptor.h"
#include "wire/replaced_file_mode.h"

namespace
{

// As many links as the kernel follows in one path.
const int kMaxLinks = 40;

// Writes every byte of the data to the descriptor, then syncs it when asked; 0 or an errno value.
int writeAll(int fd, const char *data, size_t size, bool sync)
{
    for (size_t done = 0; done < size;) {
        ssize_t count = write(fd, data + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A write that takes nothing leaves no room for the rest.
            return count < 0 ? errno : ENOSPC;
        }
        done += size_t(count);
    }
    return sync && fsync(fd) != 0 ? errno : 0;
}

// A device, a pipe or a FIFO is written as it is: a file renamed over it would take the place of the
// node. The open does not wait, so a FIFO that no process reads is refused at once.
OutputOutcome writeInPlace(const std::string &path, const char *data, size_t size, int &error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0) {
        error = errno;
        bool fifo = error == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        return fifo ? OUTPUT_NO_READER : OUTPUT_OPEN_FAILED;
    }
    // What the path names may have changed since it was looked at; a regular file now is not
    // written in place.
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
        close(fd);
        return OUTPUT_OPEN_FAILED;
    }
    int flags = fcntl(fd, F_GETFL);
    error =
        flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : writeAll(fd, data, size, false);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 ? OUTPUT_WRITTEN : OUTPUT_WRITE_FAILED;
}

// A descriptor the program was started with (its standard output through /dev/stdout) is written
// where it stands, as the shell opened it: replacing the file it reaches would drop what it held
// before (an appending redirection) and what the program itself writes there.
OutputOutcome writeDescriptor(int fd, const char *data, size_t size, int &error)
{
    fflush(nullptr);
    error = writeAll(fd, data, size, false);
    return error == 0 ? OUTPUT_WRITTEN : OUTPUT_WRITE_FAILED;
}

// The path at the end of the symbolic links that start at path (the path itself when it is no link);
// it need not exist yet. False with the errno value when a link cannot be read or they loop. A link
// that is one of this process's descriptors ends the walk with it in descriptor (else -1).
bool followLinks(const std::string &path, std::string &target, int &descriptor, int &error)
{
    target = path;
    for (int links = 0;; links++) {
        descriptor = own_written_descriptor(target.c_str());
        if (descriptor >= 0) {
            return true;
        }
        struct stat st;
        if (lstat(target.c_str(), &st) != 0) {
            error = errno;
            return error == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        char link[PATH_MAX];
        ssize_t length = links < kMaxLinks ? readlink(target.c_str(), link, sizeof(link)) : -1;
        if (length < 0 || size_t(length) == sizeof(link)) {
            error = links >= kMaxLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(link, size_t(length));
        size_t slash = target.rfind('/');
        // A relative link is read from the folder that holds it.
        target = next[0] == '/' || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
}

// Holds back the signals that end sormat for as long as it lives: the handler ends the program by
// the signal, which in the middle of a file would leave its temporary file behind.
class HeldSignals
{
  public:
    HeldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_BLOCK, &set, &saved);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

  private:
    sigset_t saved;
};

// The whole content goes into a new file beside the target that then takes its name: a failed or
// interrupted run leaves the earlier file, if any, as it was and never a part of the new one.
OutputOutcome writeWholeFile(const std::string &target, const char *data, size_t size, int &error)
{
    struct stat st;
    bool exists = lstat(target.c_str(), &st) == 0;
    HeldSignals held;
    std::string temp = target + ".tmp." + std::to_string(getpid());
    // O_EXCL: a file or link of that name already there is not written through.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return OUTPUT_OPEN_FAILED;
    }
    error =
        fchmod(fd, replaced_file_mode(exists ? &st : nullptr)) != 0 ? errno : writeAll(fd, data, size, true);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    OutputOutcome outcome = error == 0 ? OUTPUT_WRITTEN : OUTPUT_WRITE_FAILED;
    if (outcome == OUTPUT_WRITTEN && rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        outcome = OUTPUT_OPEN_FAILED;
    }
    if (outcome != OUTPUT_WRITTEN) {
        unlink(temp.c_str());
    }
    return outcome;
}

}  // namespace

OutputOutcome writeOutput(const std::string &path, const char *data, size_t size, int &error)
{
    std::string target;
    int descriptor = -1;
    if (!followLinks(path, target, descriptor, error)) {
        return OUTPUT_OPEN_FAILED;
    }
    if (descriptor >= 0) {
        return writeDescriptor(descriptor, data, size, error);
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = EISDIR;
        return S_ISDIR(st.st_mode) ? OUTPUT_OPEN_FAILED : writeInPlace(target, data, size, error);
    }
    return writeWholeFile(target, data, size, error);
}

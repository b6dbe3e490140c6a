/*
 * Injects one configured fault at a chosen access of a simulated device. The parsing half turns a
 * directive's words into a setup; pass is then asked about each access and says whether it may go
 * on. The count lives in a file in the state directory, so processes that share the directory and
 * label advance one count, under a file lock. When it reaches the chosen number, a record is left
 * there and the access fails, the device stops answering, or a signal is raised.
 */
#include "sim/sim_access_fault.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "sim/sim_config.h"

namespace sim
{

namespace
{

struct KindName {
    const char *name;
    bool any;
    AccessKind kind;
};

// The kind in the "any" row is only a filler: kind_name compares kinds only when the any flag is
// off.
const KindName kKinds[] = {
    {"any", true, AccessKind::CR},         {"cr", false, AccessKind::CR},
    {"icmd", false, AccessKind::ICMD},     {"mem", false, AccessKind::MEM},
    {"driver", false, AccessKind::DRIVER}, {"state", false, AccessKind::STATE},
};

const char *kind_name(const AccessFaultSetup &s)
{
    for (const KindName &k : kKinds)
        if (k.any == s.any && (k.any || k.kind == s.kind))
            return k.name;
    return "any";
}

bool parse_setting(const std::string &key, const std::string &value, AccessFaultSetup &s)
{
    uint64_t v;
    if (key == "at")
        return parse_number(value, UINT64_MAX, s.at) && s.at > 0;
    if (key == "kind") {
        for (const KindName &k : kKinds)
            if (value == k.name) {
                s.any = k.any;
                s.kind = k.kind;
                return true;
            }
        return false;
    }
    if (key != "then")
        return false;
    if (value == "fail" || value == "stop") {
        s.then = value == "fail" ? AccessFaultSetup::FAIL : AccessFaultSetup::STOP;
        return true;
    }
    // Signal 0 is refused because raising it would do nothing.
    if (value.compare(0, 7, "signal=") != 0 || !parse_number(value.substr(7), 64, v) || v == 0)
        return false;
    s.then = AccessFaultSetup::SIGNAL;
    s.signal = int(v);
    return true;
}

}  // namespace

bool is_access_fault_directive(const std::string &keyword)
{
    return keyword == "access_fault";
}

bool parse_access_fault(const std::vector<std::string> &words, AccessFaultSetup &setup, std::string &err)
{
    // Settings gather in a local copy, so a bad line leaves the caller's setup as it was.
    AccessFaultSetup s;
    s.active = true;
    for (size_t i = 2; i < words.size(); i++) {
        const std::string &w = words[i];
        size_t eq = w.find('=');
        if (eq == std::string::npos || !parse_setting(w.substr(0, eq), w.substr(eq + 1), s)) {
            err = "bad access_fault setting " + w;
            return false;
        }
    }
    // An explicit at=0 has already failed in parse_setting, so this catches a line without any at.
    if (s.at == 0) {
        err = "access_fault needs at=N, counted from 1";
        return false;
    }
    setup = s;
    return true;
}

AccessFault::AccessFault(const AccessFaultSetup &setup, std::string state_dir, std::string label)
    : setup_(setup), state_dir_(std::move(state_dir)), label_(std::move(label))
{
}

AccessFault::~AccessFault()
{
    if (fd_ >= 0)
        close(fd_);
}

bool AccessFault::open_count()
{
    if (fd_ >= 0)
        return true;
    if (!make_private_dir(state_dir_))
        return false;
    std::string path = state_dir_ + "/access_fault." + label_ + ".count";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
}

// Returns the count, after adding one if bump is set, or 0 when it could not be opened, locked or
// stored. The lock spans the read and the write, so two processes cannot both take the same
// number.
uint64_t AccessFault::step(bool bump)
{
    if (!open_count())
        return 0;
    int rc;
    while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return 0;
    uint64_t count = 0;
    ssize_t n = pread(fd_, &count, sizeof count, 0);
    // A new file is empty and gives a short read, so counting starts at 0 and the first bump
    // returns 1.
    if (n != ssize_t(sizeof count))
        count = 0;
    if (bump) {
        count++;
        if (pwrite(fd_, &count, sizeof count, 0) != ssize_t(sizeof count))
            count = 0;
    }
    flock(fd_, LOCK_UN);
    return count;
}

void AccessFault::record(uint64_t count)
{
    static const char *const kThen[] = {"fail", "stop", "signal"};
    char text[160];
    int len = snprintf(text, sizeof text, "at=%llu kind=%s device=%s then=%s\n",
                       static_cast<unsigned long long>(count), kind_name(setup_), label_.c_str(),
                       kThen[setup_.then]);
    std::string path = state_dir_ + "/" + ACCESS_FAULT_FIRED;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // snprintf returns the length the full text would have had, so a cut text is written only up
    // to its terminator.
    if (len > 0 && write(fd, text, size_t(len) < sizeof text ? size_t(len) : sizeof text - 1) < 0) {
        // The sweep then sees an empty file, which still says the fault fired.
    }
    close(fd);
}

// With at=3, FAIL refuses the third counted access and lets the fourth through, while STOP refuses
// the third and every later one. Uncounted kinds never advance the count.
bool AccessFault::pass(AccessKind kind)
{
    if (!setup_.active)
        return true;
    bool stop = setup_.then == AccessFaultSetup::STOP;
    if (kind == AccessKind::STATE && !counts(kind))
        return true;  // a device that stopped answering still keeps its state
    if (!counts(kind)) {
        // A device that stopped answering answers no access of any kind.
        if (stop && !stopped_ && step(false) >= setup_.at)
            stopped_ = true;
        return !stopped_;
    }
    uint64_t count = step(true);
    // A count of 0 means that counting failed; the access then passes unless this object already
    // knows that the device stopped.
    if (count == 0 || count < setup_.at)
        return !stopped_;
    if (stop) {
        // Later accesses are refused as well, but only the one that hit the number writes the
        // record.
        if (count == setup_.at)
            record(count);
        stopped_ = true;
        return false;
    }
    if (count != setup_.at)
        return true;
    // Recorded before the signal is raised, since the process may not survive it.
    record(count);
    if (setup_.then == AccessFaultSetup::FAIL)
        return false;
    // The access goes on when the process survives the signal, as it would for a user's
    // interrupt that arrives while the access is on its way.
    raise(setup_.signal);
    return true;
}

}  // namespace sim

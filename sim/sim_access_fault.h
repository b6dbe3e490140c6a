// A device access fault for sweeps: the device counts the accesses of one kind it serves, in a
// file of the state directory so that every front end and every process sees one count, and at
// the N-th access fails it once, stops answering, or makes the serving process raise a signal.
//
//   access_fault <device> at=N [kind=any|cr|icmd|mem|driver|state] [then=fail|stop|signal=S]
//
// See sim_config.h for what each kind counts. When the fault fires the device writes
// <state_dir>/access_fault.fired ("at=N kind=K device=D then=T"); a sweep that finds no such
// file after a run knows the run made fewer than N accesses.
#ifndef SIM_SIM_ACCESS_FAULT_H
#define SIM_SIM_ACCESS_FAULT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace sim
{

enum class AccessKind { CR, ICMD, MEM, DRIVER, STATE };

struct AccessFaultSetup {
    bool active = false;
    uint64_t at = 0;
    bool any = true;  // every kind counts
    AccessKind kind = AccessKind::CR;
    enum Then { FAIL, STOP, SIGNAL } then = FAIL;
    int signal = 0;
};

bool is_access_fault_directive(const std::string &keyword);
// Parses the words after the device label into the set-up.
bool parse_access_fault(const std::vector<std::string> &words, AccessFaultSetup &setup, std::string &err);

// Name of the file the fault leaves when it fires, relative to the state directory.
constexpr const char ACCESS_FAULT_FIRED[] = "access_fault.fired";

class AccessFault
{
  public:
    AccessFault(const AccessFaultSetup &setup, std::string state_dir, std::string label);
    ~AccessFault();
    AccessFault(const AccessFault &) = delete;
    AccessFault &operator=(const AccessFault &) = delete;

    // Called before the device serves an access of the kind; false: the access fails. May not
    // return at all (then=signal with a fatal signal).
    bool pass(AccessKind kind);

  private:
    // Writes of the device's kept state are no access of a front end: only their own kind counts them.
    bool counts(AccessKind kind) const
    {
        return setup_.any ? kind != AccessKind::STATE : kind == setup_.kind;
    }
    bool open_count();
    // Adds one to the shared count (when bump) and returns it; 0 when the count is unreadable.
    uint64_t step(bool bump);
    void record(uint64_t count);

    AccessFaultSetup setup_;
    std::string state_dir_, label_;
    int fd_ = -1;
    bool stopped_ = false;  // seen in this process; the count file tells the others
};

}  // namespace sim

#endif

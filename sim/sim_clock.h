// The time that paces a device's tracer event source: the real clock by default, or a manual
// clock (clock=manual on the device's tracer line, sim_tracer.h) that stands still until a test
// advances it. The manual time is one word of <state_dir>/<device>/clock, mapped shared, so the
// test and every process that opens the device read the same clock; a test moves it with
// advance_clock instead of sleeping. The core clock counter (sim_core_clock.h) keeps real time:
// the tools measure its frequency against their own sleeps. A device's state is kept for the
// clock it was made under: a state folder is not shared between a real and a manual set-up.
#ifndef SIM_SIM_CLOCK_H
#define SIM_SIM_CLOCK_H

#include <stdint.h>

#include <string>

namespace sim
{

// A manual clock reads this plus what tests advanced it by: far enough from 0 that a start a
// whole FIFO before it (4096 events at one a second) stays positive.
constexpr uint64_t kManualClockStartNs = 1ull << 50;

class Clock
{
  public:
    // device_dir: the device's state folder (Device::dir()), used by a manual clock only.
    Clock(bool manual, std::string device_dir);
    ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Nanoseconds: the real time, or the manual clock's (its start while its file cannot be
    // reached).
    uint64_t now_ns();

  private:
    bool manual_;
    std::string dir_;
    int fd_ = -1;
    uint64_t *word_ = nullptr;  // the manual clock's advance, mapped from its file
};

// Moves the manual clock of device `label` under state_dir on by ns (the folders and the file
// are made when missing); false with errno set when it cannot.
bool advance_clock(const std::string &state_dir, const std::string &label, uint64_t ns);

}  // namespace sim

#endif

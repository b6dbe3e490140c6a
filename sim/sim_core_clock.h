// The free-running core clock counter: 64 bits read as a high and a low cr-space word, counting
// core cycles at the model's frequency as real time passes.
//
// Configuration line (see sim_config.h), naming the label of an earlier device line:
//   core_clock <device> fail      every read of the counter words is a bus error
#ifndef SIM_SIM_CORE_CLOCK_H
#define SIM_SIM_CORE_CLOCK_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace sim
{

struct DeviceSpec;

struct CoreClockSetup {
    bool fail = false;  // the counter words answer bus errors
};

bool is_core_clock_directive(const std::string &keyword);
bool parse_core_clock_directive(const std::vector<std::string> &words, CoreClockSetup &setup,
                                std::string &err);

// The core clock of every simulated device runs at this rate unless a test sets another.
constexpr double kCoreClockDefaultMhz = 250.0;

struct CoreClockState {
    uint32_t high_addr = 0, low_addr = 0;
    double frequency_mhz = kCoreClockDefaultMhz;  // cycles per microsecond
    uint64_t start = 0;                           // the count at the model's first read of the clock
    // Word values a test makes the next reads return instead of the count.
    std::deque<uint32_t> high_script, low_script;
    bool fail = false;  // reads are bus errors
    // The count now.
    uint64_t count() const;
    // Starts counting again from `value`.
    void restart(uint64_t value);

    int64_t epoch_us = -1;  // steady-clock time of `start`
};

// Null when the device has no core clock counter.
CoreClockState *core_clock_of(Device &dev);
// Attaches the counter at the model's words; from attach_standard_units.
void attach_core_clock(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

// The firmware's tracer ownership, as MTRC_CAP gives it: one host process owns the tracer at a
// time. A set with trace_owner 1 asks for it and is granted when nobody holds it; a get reads
// trace_owner 1 only for the owner; a set with trace_owner 0 from the owner gives it back. MCAM
// announces MTRC_CAP. The owner is kept with the device (blob "tracer-owner"), so a process sees
// the tracer another one holds; the ownership of a process that has ended lapses.
//
// Configuration line (see sim_config.h), naming the label of an earlier device line:
//
//   trace_owner <device> [busy=N|busy=always] [status=N] [release_status=N]
//       The device serves the ownership. busy: another host holds the tracer for the first N
//       requests (counted with the device, across processes) and then gives it up, or never
//       (always). status: every request is answered with that register status instead;
//       release_status: the give-back is answered with it, the ownership kept.
#ifndef SIM_SIM_TRACER_OWNER_H
#define SIM_SIM_TRACER_OWNER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace sim
{

constexpr uint16_t REG_ID_MTRC_CAP = 0x9040;

struct TraceOwnerSetup {
    bool present = false;
    bool busy_always = false;
    uint32_t busy = 0;           // requests the other host refuses before it gives the tracer up
    uint8_t status = 0;          // answered to every request instead of serving it
    uint8_t release_status = 0;  // answered to the give-back
};

// The owner a device records: none, this process, another live process or the other host of a
// busy line.
enum class TraceOwner { NONE, THIS_PROCESS, OTHER };

bool is_trace_owner_directive(const std::string &keyword);
bool parse_trace_owner_directive(const std::vector<std::string> &words, TraceOwnerSetup &setup,
                                 std::string &err);

TraceOwner trace_owner(Device &dev);
// The requests (sets with trace_owner 1) the device has answered so far.
uint32_t trace_owner_requests(Device &dev);

// Serves MTRC_CAP and adds it to MCAM on a device with a firmware register engine.
void attach_trace_owner(Device &dev, const TraceOwnerSetup &setup);

}  // namespace sim

#endif

// Control of the platform stand-in from tests and tools: which simulated set-up serves, and
// which faults the platform or the drivers inject.
//
// The set-up comes from the file named by NKVT_SIM_CONFIG (read on the first platform call),
// else the built-in default set. Besides sim's own lines the file may hold:
//   refuse_sig <signature> [rc=N]                                  refuse vmk_MgmtUserInit
//   fault <signature> <callback id> rc=N|status=N [skip=N] [count=N]
// where <signature> is NKVTManagementInterface, nqvr4_en_mgmtIF or nqvr5_en_mgmtIF; rc= makes
// the platform call itself fail, status= makes the driver answer that status (1 to 10); the
// fault lets `skip` calls pass and then hits `count` calls (0: every later call).
//   stop_at <N> signal=<S>
// makes the process raise signal S (9 kills it) at its N-th driver callback, counted from 1 over
// every signature, before the callback is served: a kill at a chosen device access.
// The simulated device's access_fault line (sim_config.h) with kind=driver or any counts these
// callbacks too, in the state directory; a failed one is answered with the I/O error status.
#ifndef PLATFORM_PLAT_SIM_H
#define PLATFORM_PLAT_SIM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace plat_sim
{

// Replaces the set-up and clears every fault; a null path loads the built-in set.
bool load_config(const char *path, std::string *err = nullptr);
sim::Setup &setup();

void refuse_signature(const std::string &sig, int rc);
void fault_rc(const std::string &sig, uint64_t callback, int rc, unsigned skip = 0, unsigned count = 1);
void fault_status(const std::string &sig, uint64_t callback, uint32_t status, unsigned skip = 0,
                  unsigned count = 1);
void clear_faults();

// Handles created and not destroyed, per signature record name.
unsigned live_handles(const std::string &sig);

// A record of each callback invocation that reached the platform: the caller's inputs.
struct Call {
    std::string sig;
    uint64_t id = 0;
    std::vector<std::vector<uint8_t>> params;
};
void trace(bool on);
std::vector<Call> calls();
void clear_calls();

}  // namespace plat_sim

#endif

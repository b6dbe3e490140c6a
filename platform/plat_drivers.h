// Inside the platform stand-in: the simulated drivers behind the signatures, and the state
// they share with the platform (the set-up and the injected faults).
#ifndef PLATFORM_PLAT_DRIVERS_H
#define PLATFORM_PLAT_DRIVERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/plat_mgmt.h"
#include "sim/sim_config.h"

namespace plat
{

struct CallbackDecl {
    uint64_t id;
    uint32_t count;
    uint32_t sizes[PLAT_MGMT_MAX_PARAMS];
    uint32_t dirs[PLAT_MGMT_MAX_PARAMS];
};

struct Driver {
    const char *sig_name;
    uint32_t version;
    const CallbackDecl *decls;  // what the signature must declare, in order
    size_t decl_count;
    const CallbackDecl *extra;  // ids the driver serves although the signature does not declare them
    size_t extra_count;
    // Serves one callback on platform-owned copies of the parameters; returns a PLAT_RC_* code.
    int (*serve)(uint64_t id, void **params);
};

extern const Driver nkvt_driver;
extern const Driver nic_driver_4;
extern const Driver nic_driver_5;

// Driver status codes of the simulated drivers.
enum drv_status : uint32_t {
    DRV_OK = 0,
    DRV_NO_ENTRY = 1,
    DRV_BAD_FD = 2,
    DRV_IO = 3,
    DRV_NOT_SUPPORTED = 4,
};

sim::Setup &setup();
// An injected driver status for this call, consumed like the platform's faults.
bool take_status_fault(const char *sig, uint64_t id, uint32_t &status);
// Forgets the drivers' open descriptors (when the set-up is replaced).
void nkvt_reset();

}  // namespace plat

#endif

// The fabric behind the tests' MAD library: every destination is one simulated device's in-band
// port. The in-band tests install it in their own process; the library serves it itself to a
// program run under a simulated set-up.
#ifndef TESTS_DEVICE_ACCESS_INBAND_FABRIC_H
#define TESTS_DEVICE_ACCESS_INBAND_FABRIC_H

#include <stdlib.h>

#include <string>

#include "fake_ibmad.h"
#include "sim/sim_inband.h"

namespace inband_fabric
{

struct Fabric {
    explicit Fabric(sim::Device &dev) : port(dev) {}
    sim::InbandPort port;
    std::string resolved;
    int dest_type = -1;
    bool resolve_fails = false;
    // Cr-space MADs still answered before one goes unanswered (-1: every one is answered).
    int cr_mads_before_loss = -1;
};

inline bool cr_mad_lost(Fabric *f)
{
    return f->cr_mads_before_loss >= 0 && f->cr_mads_before_loss-- == 0;
}

inline int resolve(void *ctx, const char *text, int dest_type, ib_portid_t *out)
{
    Fabric *f = static_cast<Fabric *>(ctx);
    f->resolved = text;
    f->dest_type = dest_type;
    out->lid = atoi(text);
    return f->resolve_fails ? -1 : 0;
}

inline uint8_t *smp(void *ctx, int set, uint8_t *data, unsigned attr, unsigned mod, int *status)
{
    Fabric *f = static_cast<Fabric *>(ctx);
    if (attr == 0xff50 && cr_mad_lost(f))
        return nullptr;
    return f->port.smp(set != 0, data, attr, mod, status);
}

inline uint8_t *vendor(void *ctx, uint8_t *data, const ib_vendor_call_t *call)
{
    Fabric *f = static_cast<Fabric *>(ctx);
    if (call->mgmt_class == 0x09 && call->attrid == 0x50 && cr_mad_lost(f))
        return nullptr;
    return f->port.vendor(data, call->method, call->mgmt_class, call->attrid, call->mod);
}

// The library's view of the fabric.
inline fake_ibmad_fabric operations(Fabric &f)
{
    return fake_ibmad_fabric{&f, resolve, smp, vendor};
}

}  // namespace inband_fabric

#endif

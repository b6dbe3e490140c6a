// The tests' MAD library (see fake_ibmad.h). Built as libibmad.so.5, with and without the
// optional status entry points.
#include "fake_ibmad.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "inband_fabric.h"
#include "sim/sim_config.h"

namespace
{

const fake_ibmad_fabric *fabric;
fake_ibmad_port_record record;
// The port handle is opaque to callers; any address of ours serves.
int the_port;

// A program run under a simulated set-up (NKVT_SIM_CONFIG) with no fabric installed reaches the
// set-up's first device in band. Made once and never destroyed: a program's exit hooks may still
// use its handles after static destructors ran. The library then stays loaded when the in-band
// close lets it go, so that the next open finds the same device and nothing is lost.
struct Simulated {
    explicit Simulated(sim::Config cfg) : setup(std::move(cfg)) {}
    sim::Setup setup;
    std::unique_ptr<inband_fabric::Fabric> port;
    fake_ibmad_fabric ops{};
};
Simulated *simulated;

const fake_ibmad_fabric *simulated_fabric()
{
    const char *path = getenv("NKVT_SIM_CONFIG");
    sim::Config cfg;
    std::string err;
    if (simulated || !path || !sim::load_config(path, cfg, err) || cfg.devices.empty())
        return simulated ? &simulated->ops : nullptr;
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&simulated_fabric), &self) == 0 || !self.dli_fname ||
        !dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        return nullptr;
    simulated = new Simulated(std::move(cfg));
    if (sim::Device *dev = simulated->setup.device(0)) {
        simulated->port = std::make_unique<inband_fabric::Fabric>(*dev);
        simulated->ops = inband_fabric::operations(*simulated->port);
        return &simulated->ops;
    }
    delete simulated;
    simulated = nullptr;
    return nullptr;
}

}  // namespace

extern "C" {

int ibdebug;

void fake_ibmad_set_fabric(const fake_ibmad_fabric *f)
{
    fabric = f;
}

fake_ibmad_port_record *fake_ibmad_port(void)
{
    return &record;
}

struct ibmad_port *mad_rpc_open_port(char *dev_name, int dev_port, int *mgmt_classes, int num_classes)
{
    if (!fabric)
        fabric = simulated_fabric();
    if (!fabric)
        return nullptr;
    record.has_ca = dev_name != nullptr;
    snprintf(record.ca, sizeof record.ca, "%s", dev_name ? dev_name : "");
    record.port = dev_port;
    record.class_count = num_classes;
    for (int i = 0; i < num_classes && i < 8; i++)
        record.classes[i] = mgmt_classes[i];
    record.opened++;
    return reinterpret_cast<struct ibmad_port *>(&the_port);
}

void mad_rpc_close_port(struct ibmad_port *)
{
    record.opened--;
}

void mad_rpc_set_retries(struct ibmad_port *, int retries)
{
    record.retries = retries;
}

void mad_rpc_set_timeout(struct ibmad_port *, int timeout)
{
    record.timeout = timeout;
}

int ib_resolve_portid_str_via(ib_portid_t *portid, char *addr_str, enum MAD_DEST dest, ib_portid_t *,
                              const struct ibmad_port *)
{
    return fabric->resolve(fabric->ctx, addr_str, int(dest), portid);
}

uint8_t *ib_vendor_call_via(void *data, ib_portid_t *, ib_vendor_call_t *call, struct ibmad_port *)
{
    return fabric->vendor(fabric->ctx, static_cast<uint8_t *>(data), call);
}

uint8_t *smp_query_via(void *buf, ib_portid_t *, unsigned attrid, unsigned mod, unsigned,
                       const struct ibmad_port *)
{
    int status = 0;
    return fabric->smp(fabric->ctx, 0, static_cast<uint8_t *>(buf), attrid, mod, &status);
}

uint8_t *smp_set_via(void *buf, ib_portid_t *, unsigned attrid, unsigned mod, unsigned,
                     const struct ibmad_port *)
{
    int status = 0;
    return fabric->smp(fabric->ctx, 1, static_cast<uint8_t *>(buf), attrid, mod, &status);
}

#ifndef FAKE_IBMAD_NO_STATUS
uint8_t *smp_query_status_via(void *buf, ib_portid_t *, unsigned attrid, unsigned mod, unsigned, int *rstatus,
                              const struct ibmad_port *)
{
    return fabric->smp(fabric->ctx, 0, static_cast<uint8_t *>(buf), attrid, mod, rstatus);
}

uint8_t *smp_set_status_via(void *buf, ib_portid_t *, unsigned attrid, unsigned mod, unsigned, int *rstatus,
                            const struct ibmad_port *)
{
    return fabric->smp(fabric->ctx, 1, static_cast<uint8_t *>(buf), attrid, mod, rstatus);
}
#endif

// Only the NodeInfo device id is asked for: 16 bits at byte 32.
uint32_t mad_get_field(void *buf, int base_offs, enum MAD_FIELDS field)
{
    const uint8_t *p = static_cast<const uint8_t *>(buf) + base_offs;
    return field == IB_NODE_DEVID_F ? uint32_t(p[32] << 8 | p[33]) : 0;
}

char *portid2str(ib_portid_t *portid)
{
    static char text[64];
    snprintf(text, sizeof text, "Lid %d", portid->lid);
    return text;
}
}

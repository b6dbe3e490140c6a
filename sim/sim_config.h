// What a simulated set-up holds: devices, the driver nodes that reach them, and a state
// directory. Read from a small text file; front ends keep their own directives in it too.
//
//   # comment
//   state_dir /path/to/state
//   device adapter0 model=Halvor5 pci=0000:03:00 [rev=N] [pci_id=N] [vendor=N] [subsys=N]
//          [subsys_vendor=N] [vsec=0|1] [wa_index=N] [wa_busy_polls=N] [mac=N]
//          (mac: the manufacturing base MAC that MGIR answers, the id the device keeps; 0 by
//          default, which a device that keeps none answers too)
//   node qd0_pciconf0 device=adapter0 [fn=N] [uplinks=vmnic0,vmnic1]
//   nv_tlv adapter0 ... and the other lines of the NV store (sim_nv_store.h)
//   fg_cap old0 ... and the other lines of a fourth-generation adapter (sim_fourth_gen.h)
//   fw_update adapter0 ... and the other lines of the component update unit (sim_fw_update.h)
//   i2c_secondary adapter0 0x50 [addr_bytes=N] [nack]   (a memory on its I2C bus, sim_i2c_bus.h)
//   trace_owner adapter0 [busy=N|busy=always] [status=N] [release_status=N]   (the tracer
//          ownership of MTRC_CAP, sim_tracer_owner.h)
//   core_clock adapter0 fail   (reads of the core clock counter fail, sim_core_clock.h)
//   tracer adapter0 [rate=N] [events_per_row=1|2|4] [clock=real|manual]   (its tracer unit: the
//          source's events per second, default 2000, the FIFO row width, default the model's, and
//          the clock that paces the source: real time by default, or a manual clock that stands
//          still until a test advances it, kept in <state_dir>/adapter0/clock; sim_tracer.h,
//          sim_clock.h)
//   access_fault adapter0 at=N [kind=any|cr|icmd|mem|driver|state] [then=fail|stop|signal=S]
//          (sim_access_fault.h) the N-th access of the kind, counted from 1 in the state
//          directory across every process: fail fails that one access once; stop makes the
//          device answer no access of any kind from then on; signal=S makes the process that
//          serves the access raise S there (2 SIGINT, 9 SIGKILL) and then serves it. The kinds:
//          cr every word or block access a front end makes (driver node, configuration cycles,
//          in-band, the remote server's); icmd every ICMD or tools HCR command the firmware
//          starts (answered with a failure status) and every in-band MAD but the cr-space ones
//          (left unanswered); mem every host-memory gateway operation (a bus error on the word
//          that starts it); driver every callback of the driver stand-in
//          (answered with an I/O error status, counted for every device with a fault); any all
//          of them; state, which any does not count, every write of a state the device keeps
//          (a blob: the NV area, a verified component; failed, that write fails). On firing the
//          device writes <state_dir>/access_fault.fired with "at=N kind=K device=D then=T"; no
//          such file after a run: the run made fewer accesses.
//   <any other keyword> ...       (kept for the front end that reads the file)
#ifndef SIM_SIM_CONFIG_H
#define SIM_SIM_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_access_fault.h"
#include "sim/sim_core_clock.h"
#include "sim/sim_device.h"
#include "sim/sim_directives.h"
#include "sim/sim_fourth_gen.h"
#include "sim/sim_fw_update.h"
#include "sim/sim_i2c_bus.h"
#include "sim/sim_models.h"
#include "sim/sim_nv_store.h"
#include "sim/sim_tracer.h"
#include "sim/sim_tracer_owner.h"

namespace sim
{

struct DeviceSpec {
    std::string label;
    const Model *model = nullptr;
    Identity id;
    uint16_t domain = 0;
    uint8_t bus = 0, dev = 0;
    uint16_t vendor_id = 0, pci_id = 0, subsys_id = 0, subsys_vendor_id = 0;
    bool vsec = false;
    uint32_t wa_index = 0;        // the number the driver reports for the write workaround word
    uint32_t wa_busy_polls = 0;   // polls the workaround word stays busy after each flush
    uint64_t base_mac = 0;        // the manufacturing base MAC of MGIR's hardware part
    NvSetup nv;                   // the firmware side of the NV store, from the nv_* lines
    FourthGenSetup fg;            // a fourth-generation adapter's configuration side, from the fg_* lines
    FwUpdateSetup fw_update;      // the component update unit, from the fw_* lines
    I2cBusSetup i2c;              // the I2C bus's secondaries, from the i2c_secondary lines
    CoreClockSetup core_clock;    // the core clock counter's faults, from the core_clock line
    TraceOwnerSetup trace_owner;  // the tracer ownership the firmware serves, from the trace_owner line
    TracerSetup tracer;           // the tracer unit's pace and row width, from the tracer line
    AccessFaultSetup fault;       // from the access_fault line
};

struct NodeSpec {
    std::string name;
    size_t device = 0;  // index into Config::devices
    uint8_t function = 0;
    std::vector<std::string> uplinks;
};

struct Directive {
    int line = 0;
    std::vector<std::string> words;  // keyword first
};

struct Config {
    std::string state_dir;
    std::vector<DeviceSpec> devices;
    std::vector<NodeSpec> nodes;
    std::vector<Directive> directives;
};

// Parses the text of a configuration; false with a message naming the line on error.
bool parse_config(const std::string &text, Config &cfg, std::string &err);
bool load_config(const std::string &path, Config &cfg, std::string &err);
// The built-in set: a fifth-generation adapter (configuration and cr nodes) and a switch.
Config default_config();

// Longest node name the driver's tables carry (32 bytes with the NUL).
constexpr size_t NODE_NAME_MAX = 31;

// A configuration brought to life: devices are opened on first use, with their units attached.
class Setup
{
  public:
    explicit Setup(Config cfg);
    const Config &config() const { return cfg_; }
    // Null when the device's state cannot be opened.
    Device *device(size_t index);
    // The node of exactly this name; which paths name a node is the driver's to say.
    const NodeSpec *find_node(const std::string &name) const;
    // Counts a driver callback against every device's access fault; false: fail the callback.
    bool note_driver_access();

  private:
    AccessFault *fault(size_t index);

    Config cfg_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::unique_ptr<AccessFault>> faults_;
};

}  // namespace sim

#endif

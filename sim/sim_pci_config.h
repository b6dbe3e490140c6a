// The PCI configuration space of a simulated function, as a configuration-space file (the
// sysfs config file, a procfs PCI file) carries it: the standard header, a capability chain,
// the vendor-specific capability with its semaphore, address-space selector and address/data
// pair, and the legacy two-register gateway at 0x58/0x5c. Both gateways reach the device's own
// spaces (cr-space is space 2).
//
// A function gets a configuration space from a line of the set-up:
//   pci_config <device label> [fn=N] [caps=ID@OFF,...] [cap_ptr=N] [last_next=N] [spaces=N]
//              [gateway=addr_first|data_first] [sem_held=N] [flag_stuck=0|1] [stuck_addr=N]
// caps lists the chain in order (default: power management at 0x40, PCI Express at 0x60 and,
// for models with the capability, the vendor-specific one at 0xc0); cap_ptr overrides the
// header's capabilities pointer and last_next the last capability's next pointer (a loop);
// spaces is a mask of accepted address spaces (bit N: space N; default 1, 2, 3 and 10);
// sem_held leaves the semaphore held by a ticket nobody owns; flag_stuck never completes a
// request, stuck_addr only those for that one offset.
#ifndef SIM_SIM_PCI_CONFIG_H
#define SIM_SIM_PCI_CONFIG_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_device.h"

namespace sim
{

// Register offsets of the device (PCI configuration space).
constexpr uint32_t PCICFG_CAP_PTR = 0x34;
constexpr uint32_t PCICFG_GW_ADDR = 0x58;
constexpr uint32_t PCICFG_GW_DATA = 0x5c;
constexpr uint32_t PCICFG_SIZE = 256;
constexpr uint32_t VSEC_CAP_ID = 9;
// The marker a data-first legacy gateway shows in its address register.
constexpr uint32_t PCICFG_GW_DATA_FIRST_MARK = 0xbadacce5;

struct PciConfigSpec {
    size_t device = 0;  // index into Config::devices
    uint8_t function = 0;
    std::vector<std::pair<uint8_t, uint8_t>> caps;  // (id, offset) in chain order
    int cap_ptr = -1;                               // -1: the first capability's offset
    uint8_t last_next = 0;
    uint32_t spaces = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 10);
    bool data_first = false;
    uint32_t sem_held = 0;
    bool flag_stuck = false;
    int64_t stuck_addr = -1;
};

// The pci_config lines of a set-up; false with a message naming the line on error.
bool parse_pci_configs(const Config &cfg, std::vector<PciConfigSpec> &out, std::string &err);

class PciConfigSpace
{
  public:
    PciConfigSpace(Device &dev, const DeviceSpec &dspec, const PciConfigSpec &spec);
    // Bytes at a configuration offset as a positioned file read or write moves them: the count
    // moved (short at the end of the space), or -1 with errno for a device that cannot be reached.
    ssize_t read(uint32_t offset, void *buf, size_t bytes);
    ssize_t write(uint32_t offset, const void *buf, size_t bytes);
    // The offset of the vendor-specific capability, 0 without one.
    uint32_t vsec_offset() const { return vsec_; }

  private:
    uint32_t space() const { return 0x110u + spec_.function; }
    bool load(uint32_t off, uint32_t &v);
    bool store(uint32_t off, uint32_t v);
    bool seed();
    bool read_word(uint32_t off, uint32_t &v);
    bool write_word(uint32_t off, uint32_t v);

    Device &dev_;
    const DeviceSpec &dspec_;
    PciConfigSpec spec_;
    uint32_t vsec_ = 0;
};

}  // namespace sim

#endif

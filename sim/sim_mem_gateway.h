// Memory gateways in cr-space through which tools reach host memory: the one gateway of old
// adapters and switches (a 512-byte data window, a control word with its semaphore and busy
// bits, a command word and the addresses), and the request (PXT) and data (TPT) gateways of
// new adapters. They move bytes of a host memory the model owns; on adapters with ICMD it is
// the memory the ICMD host-memory commands reach, so both routes see the same bytes.
#ifndef SIM_SIM_MEM_GATEWAY_H
#define SIM_SIM_MEM_GATEWAY_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_device.h"
#include "sim/sim_icmd_commands.h"

namespace sim
{

enum class MemGatewayKind { NONE, OLD_ADAPTER, SWITCH, NEW_ADAPTER };

// Where the gateways sit.
constexpr uint32_t MEM_GW_OLD_ADAPTER_BASE = 0x41c00;
constexpr uint32_t MEM_GW_WINDOW = 512;
constexpr uint32_t MEM_GW_CTRL = 512;  // offsets from the base
constexpr uint32_t MEM_GW_CMD = 516;
constexpr uint32_t MEM_GW_CHUNK = 520;
constexpr uint32_t MEM_GW_PHYS_HIGH = 536;
constexpr uint32_t MEM_GW_PHYS_LOW = 540;
constexpr uint32_t MEM_GW_VIRT_HIGH = 548;
constexpr uint32_t MEM_GW_VIRT_LOW = 552;
constexpr uint32_t MEM_GW_SIZE = 556;

constexpr uint32_t PXT_CTRL = 0xa1d00;
constexpr uint32_t PXT_STATUS = 0xa1d04;
constexpr uint32_t PXT_WORDS = 0xa1d18;
constexpr uint32_t PXT_WORD_COUNT = 26;
constexpr uint32_t TPT_CTRL = 0xc2600;
constexpr uint32_t TPT_STATUS = 0xc2604;
constexpr uint32_t TPT_WORDS = 0xc26ec;
constexpr uint32_t TPT_WORD_COUNT = 5 + 64;

// One operation the gateways ran, for the tests' checks.
struct MemGatewayOp {
    char op;  // 'r' read, 'w' write, 't' translate
    uint64_t address;
    uint32_t size;
};

// One per device that has gateways, found again with mem_gateway_of.
struct MemGatewayState {
    MemGatewayKind kind = MemGatewayKind::NONE;
    uint32_t base = 0;      // of the old adapters' and switches' gateway
    HostMemory own_memory;  // used when the device has no ICMD host memory
    HostMemory *memory = &own_memory;
    std::vector<MemGatewayOp> log;  // oldest first, the latest kUnitLogLimit at most (sim_log.h)
    // Knobs a test sets.
    uint64_t virtual_offset = 0x100000000ull;  // a virtual address maps to this much higher
    uint32_t foreign_hold_reads = 0;           // semaphore reads that still show another holder
    uint32_t busy_polls = 0;                   // status reads that show busy after each start
    bool stuck = false;                        // the busy bit never clears
    uint32_t syndrome = 0;                     // reported in the status after each operation
    uint32_t size_skew = 0;                    // added to the size a PXT translation answers with
    // How often a semaphore read took a gateway (tests count the holds of one access).
    uint32_t takes = 0;
};

// Null when the device has no memory gateway.
MemGatewayState *mem_gateway_of(Device &dev);
// Attaches the gateways the model carries; from attach_standard_units.
void attach_mem_gateways(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

// The configuration side of a fourth-generation adapter's firmware: MNVA (read or write one TLV,
// keyed by its 16-bit type and the port of the header's type modifier), MNVI (one TLV back to its
// default), MNVIA (every TLV back to its default), and the tools commands that answer configuration
// questions: 3 (the device capability words, read from the mailbox at the offset the caller asks for) and 115
// (the default parameters, global with opcode modifier 0, per port with modifier 1 or 2). The tools semaphore
// at 0xf03bc is the tools HCR's own (sim_firmware.h).
//
// Stored TLVs persist as the device blob "fg-nv-store", so a set in one process is seen by a query
// in the next; a TLV never written answers status 8 ("Resource unavailable").
//
// Without configuration lines the adapter has every capability and default a fourth-generation
// adapter shows (see FourthGenSetup); lines change them:
//
//   fg_cap <device> <offset> <word0> [<word1>]
//       The two capability words at that mailbox offset (a multiple of 8 below 288).
//   fg_default <device> global|port1|port2 <field>=N ...
//       A field of the command 115 answer, by its name in the answer's table.
//   fg_tlv <device> <type> [port=N] data=HEX
//       A TLV stored before anything runs (replaced by what the state directory holds).
//   fg_fault <device> mnva|mnvi|mnvia|cmd3|cmd115 status=N [method=get|set] [type=N] [skip=N] [count=N]
//       The access answers that status instead (a register status for the registers, the tools
//       command status byte for cmd3 and cmd115), after `skip` matching accesses, `count` times
//       (1 when not given; 0: every later one). type= names the TLV type of an MNVA or MNVI access.
#ifndef SIM_SIM_FOURTH_GEN_H
#define SIM_SIM_FOURTH_GEN_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_fault_line.h"

namespace sim
{

constexpr uint16_t REG_ID_MNVA = 0x9024;
constexpr uint16_t REG_ID_MNVI = 0x9025;
constexpr uint16_t REG_ID_MNVIA = 0x9029;
constexpr uint16_t HCR_OPCODE_QUERY_DEV_CAP = 3;
constexpr uint16_t HCR_OPCODE_QUERY_DEF_PARAMS = 115;
constexpr size_t FG_TLV_DATA_MAX = 128;
constexpr size_t FG_GLOBAL_DEFAULTS_SIZE = 20;
constexpr size_t FG_PORT_DEFAULTS_SIZE = 28;

struct FourthGenFault : FaultRule {
    std::string target;  // mnva, mnvi, mnvia, cmd3 or cmd115
};

struct FourthGenSetup {
    // Capability words by mailbox offset.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> caps;
    // Field values of the command 115 answers by field name: [0] global, [1] port 1, [2] port 2.
    std::map<std::string, uint32_t> defaults[3];
    // (type, port) -> data
    std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> seeded;
    std::vector<FourthGenFault> faults;
    FourthGenSetup();
};

class FourthGenConfig
{
  public:
    explicit FourthGenConfig(FourthGenSetup setup) : setup_(std::move(setup)) {}
    FourthGenSetup &setup() { return setup_; }

    // The stored TLVs; each call takes the device lock.
    std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> stored(Device &dev);
    bool store(Device &dev, uint16_t type, uint8_t port, const std::vector<uint8_t> &data);

    uint8_t serve_register(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t len);
    // The tools commands: the mailbox as big-endian bytes, answered in place.
    uint8_t serve_command(Device &dev, uint16_t opcode, uint8_t modifier, std::vector<uint8_t> &mailbox);

  private:
    bool save(Device &dev, const std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> &entries);
    uint8_t fault(const std::string &target, uint8_t method, std::optional<uint32_t> type);

    FourthGenSetup setup_;
};

// Null when the device is no fourth-generation adapter.
FourthGenConfig *fourth_gen_of(Device &dev);
// Attaches the unit to a device whose firmware carries the tools HCR; from attach_standard_units.
void attach_fourth_gen(Device &dev, const FourthGenSetup &setup);

bool is_fourth_gen_directive(const std::string &keyword);
bool parse_fourth_gen_directive(const std::vector<std::string> &words, FourthGenSetup &setup,
                                std::string &err);

}  // namespace sim

#endif

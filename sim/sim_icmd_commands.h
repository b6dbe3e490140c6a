// The answers of the firmware's ICMD commands besides register access: every command keeps an
// image it answers with (written over the start of the mailbox) and the last request it got;
// host memory access, the heart beat, the boot stage and the thermal protection probe behave.
#ifndef SIM_SIM_ICMD_COMMANDS_H
#define SIM_SIM_ICMD_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

namespace sim
{

class Firmware;

constexpr uint16_t ICMD_OPCODE_ACCESS_HOST_MEM = 0x8002;
constexpr uint16_t ICMD_OPCODE_GET_IRISC_HEART_BEAT = 0x8004;
constexpr uint16_t ICMD_OPCODE_GET_BOOT_STAGE = 0x8005;
constexpr uint16_t ICMD_OPCODE_ACCESS_HOST_MEM_FULL = 0x801e;
constexpr uint16_t ICMD_OPCODE_THERMAL_PROT_EN = 0xa099;

// What the thermal protection probe answers when the firmware reports temperatures itself.
constexpr uint32_t THERMAL_PROBE_FW_REPORTS = 0x12345678;

// Memory of the host as the device reaches it: one sparse byte space per address type and
// key (the key only counts for address types other than physical, 0). Unwritten bytes read 0.
// A space keeps what was written as flat runs of bytes, one per stretch written without a gap,
// so a chunk moves with one copy; addresses wrap at 2^64.
class HostMemory
{
  public:
    void write(uint8_t addr_type, uint64_t key, uint64_t addr, const uint8_t *data, size_t len);
    void read(uint8_t addr_type, uint64_t key, uint64_t addr, uint8_t *data, size_t len) const;
    void clear() { spaces_.clear(); }

  private:
    using Space = std::pair<uint8_t, uint64_t>;
    // Runs keyed by their first address; no two overlap or touch.
    using Runs = std::map<uint64_t, std::vector<uint8_t>>;
    static Space space_of(uint8_t addr_type, uint64_t key) { return {addr_type, addr_type == 0 ? 0 : key}; }
    static void write_run(Runs &runs, uint64_t addr, const uint8_t *data, size_t len);
    static void read_runs(const Runs &runs, uint64_t addr, uint8_t *data, size_t len);
    std::map<Space, Runs> spaces_;
};

// The command state one firmware keeps.
struct IcmdCommandState {
    std::map<uint16_t, std::vector<uint8_t>> images;
    std::map<uint16_t, std::vector<uint8_t>> requests;
    HostMemory host_memory;
    uint8_t heart_beat = 0;           // what the next heart beat read shows
    uint8_t alive_processors = 0xff;  // the embedded processors that still blink their bit
    uint8_t boot_stage = 0;
    uint32_t thermal_probe = THERMAL_PROBE_FW_REPORTS;
};

// The opcodes answered from their image (and those that behave) on `fw`.
void install_icmd_commands(Firmware &fw, IcmdCommandState &state);

}  // namespace sim

#endif

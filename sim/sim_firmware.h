// The firmware of a simulated device as its command units share it: the ICMD command table
// keyed by opcode, the tools HCR commands, the register engine, and what tests make commands do
// (slow, stuck, busy or failing). One per device, found again with firmware_of.
//
// Devices with ICMD carry its mailbox in cr-space (a command pointer word, the mailbox, its
// control word at mailbox + 0x3fc, a semaphore taken by reading it, a not-ready bit) and, with
// VSEC, a second one in address space 3 (control word at 0, size word at 0x1000, mailbox at
// 0x100000) with its semaphore in space 10. The older adapters carry the tools HCR instead.
#ifndef SIM_SIM_FIRMWARE_H
#define SIM_SIM_FIRMWARE_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_device.h"
#include "sim/sim_icmd_commands.h"
#include "sim/sim_reg_engine.h"

namespace sim
{

constexpr uint32_t SPACE_ICMD = 3;
constexpr uint32_t SPACE_SEMAPHORE = 10;

// Where the firmware's interfaces sit (filled by attach_firmware_units from the model).
struct FirmwareLayout {
    bool icmd = false;       // the cr-space mailbox
    bool icmd_vsec = false;  // the space 3 mailbox and space 10 semaphore
    bool tools_hcr = false;
    uint32_t icmd_sem_addr = 0;
    uint32_t icmd_ptr_addr = 0;
    uint32_t not_ready_addr = 0;
    uint32_t not_ready_bit = 0;
};

constexpr uint32_t ICMD_MAILBOX_CR = 0x3f000;  // where the command pointer word points
constexpr uint32_t ICMD_MAILBOX_CR_SIZE = 0x300;
constexpr uint32_t ICMD_CTRL_CR = ICMD_MAILBOX_CR + 0x3fc;
constexpr uint32_t ICMD_CTRL_VSEC = 0x0;
constexpr uint32_t ICMD_SIZE_VSEC = 0x1000;
constexpr uint32_t ICMD_MAILBOX_VSEC = 0x100000;
constexpr uint32_t ICMD_SEM_VSEC = 0x0;

constexpr uint32_t HCR_BASE = 0x80780;
constexpr uint32_t HCR_CTRL = HCR_BASE + 0x18;
constexpr uint32_t HCR_SEMAPHORE = 0xf03bc;
constexpr uint32_t HCR_MAILBOX = 0xe0000;
constexpr uint32_t HCR_MAILBOX_SIZE = 288;

constexpr uint16_t ICMD_OPCODE_REG_ACCESS = 0x9001;
constexpr uint16_t HCR_OPCODE_MAILBOX_WRITE8 = 0x70;
constexpr uint16_t HCR_OPCODE_MAILBOX_READ8 = 0x71;
constexpr uint16_t HCR_OPCODE_REG_ACCESS = 0x3b;

// What a command does instead of running normally.
struct CommandFault {
    uint8_t status = 0;       // answered without running the command (0: run it)
    uint32_t busy_polls = 0;  // reads of the control word that still show the go bit (slow)
    bool stuck = false;       // the go bit never clears
};

enum class SemaphoreKind { ICMD, ICMD_VSEC, TOOLS_HCR };

class Firmware
{
  public:
    // The mailbox as big-endian bytes, answered in place; the result is the command's status.
    using IcmdHandler = std::function<uint8_t(Device &, std::vector<uint8_t> &mailbox)>;
    struct HcrCall {
        uint32_t in_h = 0, in_l = 0, modifier = 0;
        uint16_t opcode = 0;
        uint8_t opcode_modifier = 0;
        uint32_t out_h = 0, out_l = 0;
    };
    using HcrHandler = std::function<uint8_t(Device &, HcrCall &)>;
    static constexpr uint32_t ANY_OPCODE = 0x10000;

    explicit Firmware(const FirmwareLayout &layout);
    Firmware(const Firmware &) = delete;
    Firmware &operator=(const Firmware &) = delete;

    const FirmwareLayout &layout() const { return layout_; }
    RegisterEngine &registers() { return registers_; }
    // The images, last requests, host memory and knobs of the other ICMD commands.
    IcmdCommandState &commands() { return commands_; }

    void set_icmd_command(uint16_t opcode, IcmdHandler handler)
    {
        icmd_commands_[opcode] = std::move(handler);
    }
    void set_hcr_command(uint16_t opcode, HcrHandler handler) { hcr_commands_[opcode] = std::move(handler); }
    // A fault for one opcode, or for every opcode without its own (ANY_OPCODE).
    void set_icmd_fault(uint32_t opcode, CommandFault fault) { icmd_faults_[opcode] = fault; }
    void set_hcr_fault(uint32_t opcode, CommandFault fault) { hcr_faults_[opcode] = fault; }
    void clear_faults();

    // Run by the command units when the go bit rises.
    uint8_t run_icmd(Device &dev, uint16_t opcode, std::vector<uint8_t> &mailbox, CommandFault &fault);
    uint8_t run_hcr(Device &dev, HcrCall &call, CommandFault &fault);

    // Commands run so far, oldest first: the latest kUnitLogLimit at most (sim_log.h).
    const std::vector<uint16_t> &icmd_log() const { return icmd_log_; }
    const std::vector<HcrCall> &hcr_log() const { return hcr_log_; }
    void clear_logs();

    // Device state as the hardware holds it.
    bool hold_semaphore(Device &dev, SemaphoreKind kind, uint32_t holder);  // 0 frees it
    uint32_t semaphore(Device &dev, SemaphoreKind kind);
    bool set_not_ready(Device &dev, bool not_ready);
    bool raise_go_bit(Device &dev);  // on every ICMD control word, as a command left running

    // Knobs read by the units.
    uint32_t icmd_version = 1;           // of the command pointer word
    uint32_t vsec_mailbox_size = 0x400;  // what the space 3 size word reads
    bool hcr_direct_mailbox = true;      // the tools mailbox answers direct reads and writes
    uint32_t semaphore_read_faults = 0;  // semaphore reads that fail with a bus error next

  private:
    CommandFault fault_of(const std::map<uint32_t, CommandFault> &faults, uint16_t opcode) const;
    uint8_t run_hcr_builtin(Device &dev, HcrCall &call, bool &known);

    FirmwareLayout layout_;
    RegisterEngine registers_;
    IcmdCommandState commands_;
    std::map<uint16_t, IcmdHandler> icmd_commands_;
    std::map<uint16_t, HcrHandler> hcr_commands_;
    std::map<uint32_t, CommandFault> icmd_faults_;
    std::map<uint32_t, CommandFault> hcr_faults_;
    std::vector<uint16_t> icmd_log_;
    std::vector<HcrCall> hcr_log_;
};

// Null when the device has no firmware units.
Firmware *firmware_of(Device &dev);
// Attaches the command units the model carries; from attach_standard_units.
void attach_firmware_units(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

/*
 * Runs a firmware command from the words at HCR_BASE when its control word is written, and serves
 * the mailbox area according to the firmware's direct-mailbox setting.
 */
#include "sim/sim_tools_hcr.h"

#include "sim/sim_access_fault.h"

namespace sim
{

uint32_t ToolsHcrControl::start(Device &dev, uint32_t space, uint32_t written, CommandFault &fault)
{
    // A swept fault answers an internal error without running the command.
    if (!dev.note_access(AccessKind::ICMD))
        return (written & 0x00ffffffu) | 1u << 24;
    Firmware::HcrCall call;
    dev.raw_read(space, HCR_BASE, call.in_h);
    dev.raw_read(space, HCR_BASE + 4, call.in_l);
    dev.raw_read(space, HCR_BASE + 8, call.modifier);
    // A written word ending in 0x1003 gives opcode 3 with modifier 1.
    call.opcode = uint16_t(written & 0xfff);
    call.opcode_modifier = uint8_t((written >> 12) & 0xf);
    uint8_t status = fw_->run_hcr(dev, call, fault);
    dev.raw_write(space, HCR_BASE + 12, call.out_h);
    dev.raw_write(space, HCR_BASE + 16, call.out_l);
    // The status replaces the top byte; the opcode bits stay as written.
    return (written & 0x00ffffffu) | uint32_t(status) << 24;
}

bool ToolsHcrMailbox::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (fw_->hcr_direct_mailbox)
        return dev.raw_read(space, addr, value);
    // Without a direct mailbox, reads give 0 and writes are dropped, yet both succeed.
    value = 0;
    return true;
}

bool ToolsHcrMailbox::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    return !fw_->hcr_direct_mailbox || dev.raw_write(space, addr, value);
}

}  // namespace sim

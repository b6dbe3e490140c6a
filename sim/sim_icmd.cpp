#include "sim/sim_icmd.h"

#include "sim/sim_access_fault.h"

namespace sim
{

namespace
{

// Far beyond any real mailbox; keeps a test's odd size knob from asking for gigabytes.
constexpr uint32_t kMailboxLimit = 0x10000;
constexpr uint32_t kOperationalError = 3;

}  // namespace

uint32_t IcmdControl::start(Device &dev, uint32_t space, uint32_t written, CommandFault &fault)
{
    uint32_t addr = vsec_ ? ICMD_MAILBOX_VSEC : ICMD_MAILBOX_CR;
    uint32_t size = vsec_ ? fw_->vsec_mailbox_size : ICMD_MAILBOX_CR_SIZE;
    if (size > kMailboxLimit)
        size = kMailboxLimit;
    // A swept fault answers an operational error, as firmware that cannot run the command would.
    if (!dev.note_access(AccessKind::ICMD))
        return (written & ~0xff00u) | kOperationalError << 8;
    std::vector<uint8_t> mailbox = read_mailbox(dev, space, addr, size);
    uint8_t status = fw_->run_icmd(dev, uint16_t(written >> 16), mailbox, fault);
    write_mailbox(dev, space, addr, mailbox);
    return (written & ~0xff00u) | uint32_t(status) << 8;
}

}  // namespace sim

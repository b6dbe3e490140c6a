// The tools HCR of the older adapters: seven words at 0x80780 (input parameter, input
// modifier, output parameter, token, and word 6 with opcode, opcode modifier, go bit 23 and
// status bits 31..24), and the 288-byte tools mailbox at 0xe0000.
#ifndef SIM_SIM_TOOLS_HCR_H
#define SIM_SIM_TOOLS_HCR_H

#include <memory>

#include "sim/sim_command_word.h"

namespace sim
{

class ToolsHcrControl : public CommandWord
{
  public:
    explicit ToolsHcrControl(std::shared_ptr<Firmware> fw) : CommandWord(0x800000), fw_(std::move(fw)) {}
    const char *name() const override { return "tools_hcr"; }

  protected:
    uint32_t start(Device &dev, uint32_t space, uint32_t written, CommandFault &fault) override;

  private:
    std::shared_ptr<Firmware> fw_;
};

// The mailbox as a front end reaches it: the words themselves when the firmware lets it be
// accessed directly, else reads of 0 and writes that go nowhere (the mailbox commands 0x70 and
// 0x71 still reach it).
class ToolsHcrMailbox : public Unit
{
  public:
    explicit ToolsHcrMailbox(std::shared_ptr<Firmware> fw) : fw_(std::move(fw)) {}
    const char *name() const override { return "tools_hcr_mailbox"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

  private:
    std::shared_ptr<Firmware> fw_;
};

}  // namespace sim

#endif

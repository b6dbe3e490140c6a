// The ICMD control word: bits 31..16 opcode, 15..8 status of the last command, bit 0 go. Raising
// the go bit runs the opcode's command on the mailbox.
#ifndef SIM_SIM_ICMD_H
#define SIM_SIM_ICMD_H

#include <memory>

#include "sim/sim_command_word.h"

namespace sim
{

class IcmdControl : public CommandWord
{
  public:
    // vsec: the space 3 mailbox, whose size the firmware's knob sets; else the cr-space one.
    IcmdControl(std::shared_ptr<Firmware> fw, bool vsec) : CommandWord(1), fw_(std::move(fw)), vsec_(vsec) {}
    const char *name() const override { return vsec_ ? "icmd_vsec" : "icmd"; }

  protected:
    uint32_t start(Device &dev, uint32_t space, uint32_t written, CommandFault &fault) override;

  private:
    std::shared_ptr<Firmware> fw_;
    bool vsec_;
};

}  // namespace sim

#endif

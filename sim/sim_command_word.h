// The control word of a firmware command interface: raising its go bit starts a command, and
// the firmware clears the bit when the command is done, at once or after a number of reads
// that still show it (a slow command), or never (a stuck one).
#ifndef SIM_SIM_COMMAND_WORD_H
#define SIM_SIM_COMMAND_WORD_H

#include <functional>

#include "sim/sim_firmware.h"

namespace sim
{

class CommandWord : public Unit
{
  public:
    explicit CommandWord(uint32_t go_bit) : go_bit_(go_bit) {}
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

  protected:
    // Runs the command the written word starts; returns the word the firmware leaves (without
    // the go bit) and sets the fault that shapes its completion.
    virtual uint32_t start(Device &dev, uint32_t space, uint32_t written, CommandFault &fault) = 0;

  private:
    uint32_t go_bit_;
    bool running_ = false;  // the go bit is this firmware's until the command ends
    bool stuck_ = false;
    uint32_t busy_left_ = 0;
};

// A word that reads as the function says and ignores writes.
class ReadOnlyWord : public Unit
{
  public:
    explicit ReadOnlyWord(std::function<uint32_t()> value) : value_(std::move(value)) {}
    const char *name() const override { return "read_only_word"; }
    bool read(Device &, uint32_t, uint32_t, uint32_t &value) override
    {
        value = value_();
        return true;
    }
    bool write(Device &, uint32_t, uint32_t, uint32_t) override { return true; }

  private:
    std::function<uint32_t()> value_;
};

// Mailbox words (host-order values as the library writes them, i.e. big-endian word values)
// to and from big-endian bytes.
std::vector<uint8_t> read_mailbox(Device &dev, uint32_t space, uint32_t addr, size_t bytes);
void write_mailbox(Device &dev, uint32_t space, uint32_t addr, const std::vector<uint8_t> &data);

}  // namespace sim

#endif

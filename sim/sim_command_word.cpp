/*
 * Plays the firmware's side of a command word whose go bit starts a command. A write that raises
 * the bit runs the subclass's start, and its CommandFault decides whether the bit drops at once,
 * after some reads, or never. The mailbox functions carry a command's data as bytes.
 */
#include "sim/sim_command_word.h"

#include <string.h>

#include <algorithm>

namespace sim
{

bool CommandWord::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    // With busy_polls 2 the first two reads still show the go bit, and the third clears it before
    // the value is read.
    if (running_ && !stuck_) {
        if (busy_left_ > 0) {
            busy_left_--;
        } else {
            running_ = false;
            uint32_t word;
            if (!dev.raw_read(space, addr, word) || !dev.raw_write(space, addr, word & ~go_bit_))
                return false;
        }
    }
    return dev.raw_read(space, addr, value);
}

bool CommandWord::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    uint32_t old;
    if (!dev.raw_read(space, addr, old))
        return false;
    // Nothing starts here. While a command runs, the go bit is put back, so the writer cannot end
    // the command by clearing it.
    if ((old & go_bit_) || !(value & go_bit_))
        return dev.raw_write(space, addr, running_ ? value | go_bit_ : value);
    CommandFault fault;
    uint32_t done = start(dev, space, value, fault) & ~go_bit_;
    running_ = fault.stuck || fault.busy_polls > 0;
    stuck_ = fault.stuck;
    busy_left_ = fault.busy_polls;
    return dev.raw_write(space, addr, running_ ? done | go_bit_ : done);
}

std::vector<uint8_t> read_mailbox(Device &dev, uint32_t space, uint32_t addr, size_t bytes)
{
    std::vector<uint8_t> data(bytes / 4 * 4);
    if (!dev.raw_read_block(space, addr, data.data(), data.size()))
        std::fill(data.begin(), data.end(), 0);
    // Host-order words to the mailbox's bytes, most significant first.
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        uint32_t w;
        memcpy(&w, &data[i], 4);
        w = __builtin_bswap32(w);
        memcpy(&data[i], &w, 4);
    }
    // For 10 bytes two words are read and the last two bytes are 0.
    data.resize(bytes, 0);
    return data;
}

void write_mailbox(Device &dev, uint32_t space, uint32_t addr, const std::vector<uint8_t> &data)
{
    std::vector<uint32_t> words(data.size() / 4);
    memcpy(words.data(), data.data(), words.size() * 4);
    for (uint32_t &w : words)
        w = __builtin_bswap32(w);
    dev.raw_write_block(space, addr, words.data(), words.size() * 4);
}

}  // namespace sim

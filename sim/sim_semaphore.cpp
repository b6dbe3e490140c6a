/*
 * Gives two kinds of semaphore word their effects on read and write, with the raw stored word as
 * the only record of the holder.
 */
#include "sim/sim_semaphore.h"

namespace sim
{

namespace
{

// A test can make the next semaphore reads fail as a bus error would.
bool read_fault(Firmware &fw)
{
    if (fw.semaphore_read_faults == 0)
        return false;
    fw.semaphore_read_faults--;
    return true;
}

}  // namespace

bool ReadTakeSemaphore::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (read_fault(*fw_) || !dev.raw_read(space, addr, value))
        return false;
    // The caller gets the 0 that was read while 1 is stored for the next reader; if that store
    // fails, so does the read.
    return value != 0 || dev.raw_write(space, addr, 1);
}

bool ReadTakeSemaphore::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    return dev.raw_write(space, addr, value);
}

bool TicketSemaphore::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    return !read_fault(*fw_) && dev.raw_read(space, addr, value);
}

bool TicketSemaphore::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    uint32_t holder;
    if (!dev.raw_read(space, addr, holder))
        return false;
    // A losing claim still reports success, so the claimant must read back the holder.
    if (value != 0 && holder != 0)
        return true;
    return dev.raw_write(space, addr, value);
}

}  // namespace sim

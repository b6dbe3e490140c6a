#include "sim/sim_wa_flush.h"

namespace sim
{

bool WaFlushUnit::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (busy_left_ > 0) {
        busy_left_--;
        value = 1;
        return true;
    }
    return dev.raw_read(space, addr, value);
}

bool WaFlushUnit::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    busy_left_ = busy_polls_;
    return dev.raw_write(space, addr, value);
}

}  // namespace sim

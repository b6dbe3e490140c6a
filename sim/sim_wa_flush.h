// The write-flush word of the old adapters: after a write it reads non-zero for a number of
// polls, then reads what was written, as the adapter does while posted writes drain.
#ifndef SIM_SIM_WA_FLUSH_H
#define SIM_SIM_WA_FLUSH_H

#include "sim/sim_device.h"

namespace sim
{

class WaFlushUnit : public Unit
{
  public:
    explicit WaFlushUnit(uint32_t busy_polls) : busy_polls_(busy_polls) {}
    // The word's cr-space address for the number the driver reports.
    static uint32_t address(uint32_t index) { return 0xf0384 + 4 * index; }

    const char *name() const override { return "wa_flush"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

  private:
    uint32_t busy_polls_;
    uint32_t busy_left_ = 0;
};

}  // namespace sim

#endif

// Hardware semaphore words of the firmware command interfaces.
#ifndef SIM_SIM_SEMAPHORE_H
#define SIM_SIM_SEMAPHORE_H

#include <memory>

#include "sim/sim_firmware.h"

namespace sim
{

// Taken by reading it: a read of 0 obtains it (it reads non-zero from then on); writing 0
// releases it.
class ReadTakeSemaphore : public Unit
{
  public:
    explicit ReadTakeSemaphore(std::shared_ptr<Firmware> fw) : fw_(std::move(fw)) {}
    const char *name() const override { return "read_take_semaphore"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

  private:
    std::shared_ptr<Firmware> fw_;
};

// Claimed with a ticket: writing a ticket while it is free makes that ticket the holder, a
// write while it is held changes nothing, writing 0 releases it; a read returns the holder.
class TicketSemaphore : public Unit
{
  public:
    explicit TicketSemaphore(std::shared_ptr<Firmware> fw) : fw_(std::move(fw)) {}
    const char *name() const override { return "ticket_semaphore"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override;
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override;

  private:
    std::shared_ptr<Firmware> fw_;
};

}  // namespace sim

#endif

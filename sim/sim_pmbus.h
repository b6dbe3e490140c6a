// Pellam's cr-space I2C master with the two PMBus power controllers on its bus. A transaction is
// a control-word write that starts it (bit 30 write, bit 29 read; low bits the I2C address;
// bits 22 and up the byte count less one), the data word carrying the bytes big end first.
#ifndef SIM_SIM_PMBUS_H
#define SIM_SIM_PMBUS_H

#include <stdint.h>

#include <map>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_device.h"

namespace sim
{

constexpr uint32_t I2C_MASTER_CTRL = 0xf0850;
constexpr uint32_t I2C_MASTER_DATA = 0xf0854;

struct PmbusController {
    uint8_t page = 0;
    std::map<uint8_t, uint16_t> vout, iout;  // raw READ_VOUT and READ_IOUT words per page
};

struct PmbusState {
    std::map<uint8_t, PmbusController> controllers;  // by I2C address
    uint32_t busy_polls = 0;                         // control-word reads that show busy after each start
    bool stuck = false;
    uint32_t ctrl_reads = 0;                   // for the tests
    std::vector<std::vector<uint8_t>> writes;  // bytes of each write transaction, in order
};

// Null when the device has no I2C master.
PmbusState *pmbus_of(Device &dev);
void attach_pmbus(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

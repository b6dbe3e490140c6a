// The device's I2C bus and its controllers in cr-space: the classic byte-wise master, the
// SMBus master and the cr-space gateway. Secondaries on the bus are byte memories addressed by 0, 1, 2 or 4
// big-endian address bytes; one set to nack acknowledges nothing.
#ifndef SIM_SIM_I2C_BUS_H
#define SIM_SIM_I2C_BUS_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace sim
{

struct I2cSecondarySpec {
    uint8_t addr = 0;
    int addr_bytes = 1;
    bool nack = false;
};

struct I2cBusSetup {
    std::vector<I2cSecondarySpec> secondaries;  // from the i2c_secondary lines
};

bool is_i2c_directive(const std::string &word);
// "i2c_secondary LABEL ADDR [addr_bytes=0|1|2|4] [nack]", the label already matched.
bool parse_i2c_directive(const std::vector<std::string> &w, I2cBusSetup &setup, std::string &err);

// The bus as the controllers drive it: a start with an address, bytes each way, a stop.
class I2cBus
{
  public:
    explicit I2cBus(const I2cBusSetup &setup);
    bool start(uint8_t addr);  // true when a secondary acknowledged
    bool write_byte(uint8_t b);
    uint8_t read_byte();
    void stop();
    // The memory of a secondary, for tests.
    std::map<uint32_t, uint8_t> &memory(uint8_t addr) { return mem_[addr]; }

  private:
    const I2cSecondarySpec *find(uint8_t addr) const;
    std::vector<I2cSecondarySpec> secs_;
    std::map<uint8_t, std::map<uint32_t, uint8_t>> mem_;
    const I2cSecondarySpec *cur_ = nullptr;
    int addr_left_ = 0;
    uint32_t ptr_ = 0;
};

// The classic master's base for a hardware id (its first gateway), and the SMBus master's.
uint32_t i2c_classic_base(uint16_t hw_id);
constexpr uint32_t I2C_SMBUS_BASE = 0xf4200;

void attach_i2c_bus(Device &dev, const I2cBusSetup &setup);
// The bus of a device that has one, as the driver's combined transfers reach it; else null.
I2cBus *i2c_bus_of(Device &dev);

}  // namespace sim

#endif

// The firmware's temperature sensors as the MTMP register reports them: a sensor the model does
// not have answers a bad-parameter status.
#ifndef SIM_SIM_THERMAL_H
#define SIM_SIM_THERMAL_H

#include <stdint.h>

#include <map>
#include <string>

#include "sim/sim_config.h"
#include "sim/sim_device.h"

namespace sim
{

constexpr uint16_t REG_ID_MTMP = 0x900a;

struct ThermalSensor {
    int16_t temperature = 0;  // in 1/8 degree Celsius
    int16_t maximum = 0;
    uint16_t threshold_hi = 0, threshold_lo = 0;
    std::string name;  // up to 8 characters
};

struct ThermalState {
    std::map<uint16_t, ThermalSensor> sensors;
};

// Null when the device's firmware does not answer MTMP.
ThermalState *thermal_of(Device &dev);
void attach_thermal(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

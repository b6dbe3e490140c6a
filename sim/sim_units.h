// The units every simulated device of a model carries. A new unit is added here, in
// attach_standard_units, so every front end's device gets it.
#ifndef SIM_SIM_UNITS_H
#define SIM_SIM_UNITS_H

#include "sim/sim_config.h"
#include "sim/sim_device.h"

namespace sim
{

void attach_standard_units(Device &dev, const DeviceSpec &spec);

}  // namespace sim

#endif

// The device models the simulator can play, by the names of the device-type table.
#ifndef SIM_SIM_MODELS_H
#define SIM_SIM_MODELS_H

#include <stdint.h>

#include <string>

namespace sim
{

struct Model {
    const char *name;
    uint16_t hw_id;
    uint8_t revision;  // revision a new device of this model reports
    uint16_t pci_id;   // PCI device id in normal operation
    bool vsec;         // has the vendor-specific capability (address-space window)
    bool write_wa;     // old adapter that needs the write workaround flush word
};

// Null when the name is not a model.
const Model *find_model(const std::string &name);

}  // namespace sim

#endif

// One register access to a simulated device's firmware, as a frame carries it: an operation TLV
// of 4 words, then a register TLV with the data.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_firmware.h"

namespace sim_test
{

// The register status of the access; data holds the register's answer.
inline uint8_t register_access(sim::Device &dev, uint16_t reg_id, uint8_t method, std::vector<uint8_t> &data)
{
    std::vector<uint8_t> frame(20 + data.size());
    frame[0] = 1 << 3;  // OperationTlv of 4 words
    frame[1] = 4;
    frame[4] = uint8_t(reg_id >> 8);
    frame[5] = uint8_t(reg_id);
    frame[6] = method;
    frame[7] = 1;
    size_t words = 1 + (data.size() + 3) / 4;
    frame[16] = uint8_t(3 << 3 | words >> 8);
    frame[17] = uint8_t(words);
    std::copy(data.begin(), data.end(), frame.begin() + 20);
    sim::firmware_of(dev)->registers().serve(dev, frame.data(), frame.size());
    std::copy(frame.begin() + 20, frame.end(), data.begin());
    return frame[2] & 0x7f;
}

}  // namespace sim_test

// The FPGA behind an adapter, as the adapter's FPGA access register (0x4024) reaches it: a
// sparse byte memory addressed by 64-bit FPGA addresses. Each access is one record: size
// (bytes 6-7), address high and low (bytes 8-15), data from byte 16, big-endian.
#ifndef SIM_SIM_FPGA_H
#define SIM_SIM_FPGA_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "sim/sim_firmware.h"
#include "wire/reg_access_defs.h"

namespace sim
{

class FpgaModel
{
  public:
    static constexpr uint16_t kRegId = 0x4024;
    static constexpr size_t kHeader = 16;

    struct Record {
        uint8_t method;
        uint16_t size;
        uint64_t address;
        std::vector<uint8_t> data;  // as the request carried it
    };

    // Answers the register on this firmware from now on; the firmware keeps the model alive.
    static std::shared_ptr<FpgaModel> attach(Firmware &fw)
    {
        auto model = std::make_shared<FpgaModel>();
        fw.registers().set_handler(kRegId, [model](Device &, uint8_t method, uint8_t *data, size_t len) {
            return model->serve(method, data, len);
        });
        return model;
    }

    uint8_t serve(uint8_t method, uint8_t *data, size_t len)
    {
        if (len < kHeader)
            return REG_STATUS_BAD_PARAMETER;
        Record r;
        r.method = method;
        r.size = uint16_t(data[6] << 8 | data[7]);
        for (int i = 8; i < 16; i++)
            r.address = r.address << 8 | data[i];
        if (r.size > len - kHeader)
            return REG_STATUS_BAD_PARAMETER;
        r.data.assign(data + kHeader, data + kHeader + r.size);
        records.push_back(r);
        for (uint16_t i = 0; i < r.size; i++) {
            if (method == REG_ACCESS_METHOD_SET)
                memory[r.address + i] = data[kHeader + i];
            else
                data[kHeader + i] = memory.count(r.address + i) ? memory[r.address + i] : 0;
        }
        return REG_STATUS_OK;
    }

    std::map<uint64_t, uint8_t> memory;
    std::vector<Record> records;
};

}  // namespace sim

#endif

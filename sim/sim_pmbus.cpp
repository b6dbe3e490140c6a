/*
 * Models an I2C master behind a control and a data register. Writing the control word runs a
 * transaction at once, and later control reads show busy for a set number of polls. A write
 * transaction leaves its first byte as the command, which a following read transaction answers
 * from the controller's current page. One unit is attached at both the registers and a private
 * anchor, where pmbus_of finds its state.
 */
#include "sim/sim_pmbus.h"

#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

constexpr uint32_t SPACE_PMBUS = 0x1fa;  // where the state's anchor sits
constexpr uint8_t CMD_PAGE = 0x00, CMD_READ_VOUT = 0x8b, CMD_READ_IOUT = 0x8c;

class I2cMaster : public Unit
{
  public:
    const char *name() const override { return "i2c_master_pmbus"; }
    PmbusState state;

    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        if (addr == I2C_MASTER_DATA) {
            value = data_;
            return true;
        }
        if (addr != I2C_MASTER_CTRL)
            return Unit::read(dev, space, addr, value);
        state.ctrl_reads++;
        value = ctrl_ & ~(7u << 16);
        // With busy_polls at 2, two reads show bit 16 and the third shows it clear; stuck keeps it
        // set.
        if (state.stuck || busy_ > 0) {
            if (busy_ > 0)
                busy_--;
            value |= 1u << 16;
        }
        return true;
    }

    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        if (addr == I2C_MASTER_DATA) {
            data_ = value;
            return true;
        }
        if (addr != I2C_MASTER_CTRL)
            return Unit::write(dev, space, addr, value);
        ctrl_ = value;
        // A transaction starts only when exactly one of bits 29 and 30 is set.
        if (value == 0x60000000u || (value & 0x60000000u) == 0)
            return true;
        busy_ = state.busy_polls;
        uint8_t i2c = uint8_t(value & 0x7f);
        // 0x40400041 is a two-byte write to address 0x41. The count is at least 1, so out[0] below
        // exists.
        uint32_t bytes = ((value >> 22) & 0x7f) + 1;
        auto it = state.controllers.find(i2c);
        if (value & 0x40000000u) {
            std::vector<uint8_t> out;
            for (uint32_t i = 0; i < bytes && i < 4; i++)
                out.push_back(uint8_t(data_ >> (24 - 8 * i)));
            state.writes.push_back(out);
            command_ = out[0];
            if (it != state.controllers.end() && command_ == CMD_PAGE && out.size() > 1)
                it->second.page = out[1];
            return true;
        }
        // A read answers the last command, first byte in the top byte of the data word.
        uint16_t word = 0;
        if (it != state.controllers.end()) {
            PmbusController &c = it->second;
            // A page with no entry is created holding 0.
            if (command_ == CMD_READ_VOUT)
                word = c.vout[c.page];
            else if (command_ == CMD_READ_IOUT)
                word = c.iout[c.page];
        }
        // The low byte goes first: 0x1234 becomes 0x34120000.
        data_ = uint32_t(word & 0xff) << 24 | uint32_t(word >> 8) << 16;
        return true;
    }

  private:
    uint32_t ctrl_ = 0, data_ = 0, busy_ = 0;
    uint8_t command_ = 0;
};

}  // namespace

PmbusState *pmbus_of(Device &dev)
{
    auto *m = dynamic_cast<I2cMaster *>(dev.unit_at(SPACE_PMBUS, 0));
    return m ? &m->state : nullptr;
}

void attach_pmbus(Device &dev, const DeviceSpec &spec)
{
    if (!spec.model || spec.model->hw_id != HW_ID_PELLAM)
        return;
    auto master = std::make_shared<I2cMaster>();
    // Indexing the map is what creates the controller.
    master->state.controllers[0x41];
    master->state.controllers[0x27];
    dev.attach(SPACE_PMBUS, 0, 4, master);
    dev.attach(SPACE_CR, I2C_MASTER_CTRL, 8, master);
}

}  // namespace sim

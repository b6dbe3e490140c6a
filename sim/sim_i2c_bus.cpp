#include "sim/sim_i2c_bus.h"

#include <stdlib.h>

#include "sim/sim_config.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

bool is_i2c_directive(const std::string &word)
{
    return word == "i2c_secondary";
}

bool parse_i2c_directive(const std::vector<std::string> &w, I2cBusSetup &setup, std::string &err)
{
    uint64_t addr;
    if (w.size() < 3 || !parse_number(w[2], 0x7f, addr)) {
        err = "i2c_secondary needs a device label and a 7-bit address";
        return false;
    }
    I2cSecondarySpec s;
    s.addr = uint8_t(addr);
    for (size_t i = 3; i < w.size(); i++) {
        uint64_t v;
        if (w[i] == "nack") {
            s.nack = true;
        } else if (w[i].compare(0, 11, "addr_bytes=") == 0 && parse_number(w[i].substr(11), 4, v) && v != 3) {
            s.addr_bytes = int(v);
        } else {
            err = "bad i2c_secondary setting " + w[i] + " (addr_bytes=0|1|2|4, nack)";
            return false;
        }
    }
    setup.secondaries.push_back(s);
    return true;
}

I2cBus::I2cBus(const I2cBusSetup &setup) : secs_(setup.secondaries) {}

const I2cSecondarySpec *I2cBus::find(uint8_t addr) const
{
    for (const I2cSecondarySpec &s : secs_)
        if (s.addr == addr && !s.nack)
            return &s;
    return nullptr;
}

// A repeated start to the same secondary keeps its address pointer, as a memory does.
bool I2cBus::start(uint8_t addr)
{
    const I2cSecondarySpec *s = find(addr);
    if (s != cur_)
        ptr_ = 0;
    cur_ = s;
    addr_left_ = s ? s->addr_bytes : 0;
    return s != nullptr;
}

bool I2cBus::write_byte(uint8_t b)
{
    if (!cur_)
        return false;
    if (addr_left_ > 0) {
        if (addr_left_ == cur_->addr_bytes)
            ptr_ = 0;
        ptr_ = ptr_ << 8 | b;
        addr_left_--;
        return true;
    }
    mem_[cur_->addr][ptr_++] = b;
    return true;
}

uint8_t I2cBus::read_byte()
{
    if (!cur_)
        return 0xff;
    addr_left_ = 0;
    auto &m = mem_[cur_->addr];
    auto it = m.find(ptr_++);
    return it == m.end() ? 0 : it->second;
}

void I2cBus::stop()
{
    addr_left_ = 0;
}

namespace
{

constexpr uint32_t DONE = 7, NACKED = 3;

// The classic master: command and status at 0, data at 4, master enable at 0xc.
class I2cClassicUnit : public Unit
{
  public:
    I2cClassicUnit(uint32_t base, std::shared_ptr<I2cBus> bus) : base_(base), bus_(std::move(bus)) {}
    const char *name() const override { return "i2c_classic"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        if (addr == base_) {
            value = status_ << 16;
            return true;
        }
        if (addr == base_ + 4) {
            value = data_;
            return true;
        }
        return Unit::read(dev, space, addr, value);
    }
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        if (addr == base_ + 4) {
            data_ = value;
            return true;
        }
        if (addr != base_)
            return Unit::write(dev, space, addr, value);
        uint8_t sec = uint8_t(value & 0x7f);
        int n = int((value >> 22) & 3) + 1;
        switch (value >> 29) {
            case 2:  // write phase
                if (!open_ && !(open_ = bus_->start(sec))) {
                    status_ = NACKED;
                    break;
                }
                for (int i = 0; i < n; i++)
                    bus_->write_byte(uint8_t(data_ >> (24 - 8 * i)));
                status_ = DONE;
                break;
            case 1:  // read phase, after a repeated start
                if (!bus_->start(sec)) {
                    status_ = NACKED;
                    break;
                }
                open_ = true;
                data_ = 0;
                for (int i = 0; i < n; i++)
                    data_ |= uint32_t(bus_->read_byte()) << (24 - 8 * i);
                status_ = DONE;
                break;
            case 3:  // stop
                bus_->stop();
                open_ = false;
                status_ = DONE;
                break;
            default:
                break;
        }
        return true;
    }

  private:
    uint32_t base_;
    std::shared_ptr<I2cBus> bus_;
    uint32_t status_ = DONE, data_ = 0;
    bool open_ = false;
};

// The SMBus master: one whole transaction per command word.
class SmbusUnit : public Unit
{
  public:
    explicit SmbusUnit(std::shared_ptr<I2cBus> bus) : bus_(std::move(bus)) {}
    const char *name() const override { return "i2c_smbus"; }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        uint32_t off = addr - I2C_SMBUS_BASE;
        if (off == 0x4) {
            value = 0;  // never busy
            return true;
        }
        if (off >= 0x80 && off <= 0x88) {
            value = d_[(off - 0x80) / 4];
            return true;
        }
        if (off == 0x108) {
            value = nack_;
            return true;
        }
        return Unit::read(dev, space, addr, value);
    }
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        uint32_t off = addr - I2C_SMBUS_BASE;
        if (off >= 0x80 && off <= 0x88) {
            d_[(off - 0x80) / 4] = value;
            return true;
        }
        if (off == 0x108) {
            nack_ = value;
            return true;
        }
        if (off != 0 || (value & 0xf) != 8)
            return Unit::write(dev, space, addr, value);
        transaction(value);
        return true;
    }

  private:
    // The bytes after the address byte in D0: bits 16-23, 8-15, 0-7, then D1 and D2 from the top.
    uint8_t written(int i) const
    {
        if (i < 3)
            return uint8_t(d_[0] >> (16 - 8 * i));
        if (i < 7)
            return uint8_t(d_[1] >> (24 - 8 * (i - 3)));
        return uint8_t(d_[2] >> 24);
    }
    void transaction(uint32_t w)
    {
        uint8_t sec = uint8_t((w >> 12) & 0x7f);
        bool writes = w & 0x10000000, reads = w & 0x80000;
        int n = int((w >> 21) & 0xf), s = int((w >> 4) & 3) + 1;
        bool ack = bus_->start(sec);
        if (ack && writes)
            for (int i = 0; i < n && i < 8; i++)
                bus_->write_byte(written(i));
        if (ack && reads && (ack = bus_->start(sec))) {
            d_[0] = 0;
            for (int i = 0; i < s; i++)
                d_[0] |= uint32_t(bus_->read_byte()) << (24 - 8 * i);
        }
        bus_->stop();
        if (!ack)
            nack_ |= 2;
    }
    std::shared_ptr<I2cBus> bus_;
    uint32_t d_[3] = {};
    uint32_t nack_ = 0;
};

// The cr-space gateway: the device's own I2C transfers byte by byte, for a host that reaches
// a device behind it. Never busy and always ready; a byte is sent or received per command.
class CrGatewayUnit : public Unit
{
  public:
    static constexpr uint32_t BASE = 0xf01ac, SIZE = 0xbc;
    explicit CrGatewayUnit(std::shared_ptr<I2cBus> bus) : bus_(std::move(bus)) {}
    const char *name() const override { return "i2c_cr_gateway"; }
    I2cBus *bus() const { return bus_.get(); }
    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        switch (addr) {
            case 0xf01f0:
                value = cmd_ & ~1u;
                return true;
            case 0xf01ec:
                if (!Unit::read(dev, space, addr, value))
                    return false;
                value |= 0xe00000;
                return true;
            case 0xf01f4:
                value = data_;
                return true;
            case 0xf0260:
                value = 1u << 24 | (ack_ ? 1u << 22 : 0);
                return true;
            case 0xf0264:
                value = 0;
                return true;
            default:
                return Unit::read(dev, space, addr, value);
        }
    }
    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        if (addr == 0xf01f4) {
            data_ = value;
            return true;
        }
        if (addr != 0xf01f0)
            return Unit::write(dev, space, addr, value);
        cmd_ = value;
        switch (value) {
            case 0x60500000:  // the address byte, with a start
                ack_ = bus_->start(uint8_t((data_ >> 1) & 0x7f));
                break;
            case 0x60400000:
            case 0x60480000:
                ack_ = bus_->write_byte(uint8_t(data_));
                break;
            case 0x50400000:
            case 0x50480000:
                data_ = bus_->read_byte();
                break;
            case 0x44400000:
            case 0x42400000:
            case 0x40800000:
            case 0:
                break;
            default:
                if (value & 0x80000)
                    bus_->stop();
                break;
        }
        return true;
    }

  private:
    std::shared_ptr<I2cBus> bus_;
    uint32_t cmd_ = 0, data_ = 0;
    bool ack_ = false;
};

struct ClassicRow {
    uint16_t hw_id;
    uint32_t base;
};
const ClassicRow classic_rows[] = {
    {HW_ID_ORVIK, 0xf0800},       {HW_ID_PELLAM, 0xf0820},  {HW_ID_HALVOR3, 0xf0180},
    {HW_ID_HALVOR3PLUS, 0xf0180}, {HW_ID_CALVEX4, 0xf0180}, {HW_ID_HALVOR4, 0xf0800},
    {HW_ID_HALVOR4LE, 0xf0800},   {HW_ID_GORLAND, 0xf0800}, {HW_ID_MARLOW, 0xf0800},
    {HW_ID_GORLAND2, 0xf0800},
};

}  // namespace

uint32_t i2c_classic_base(uint16_t hw_id)
{
    for (const ClassicRow &r : classic_rows)
        if (r.hw_id == hw_id)
            return r.base;
    return 0xf0180;
}

void attach_i2c_bus(Device &dev, const I2cBusSetup &setup)
{
    if (setup.secondaries.empty())
        return;
    auto bus = std::make_shared<I2cBus>(setup);
    dev.attach(SPACE_CR, i2c_classic_base(dev.identity().hw_id), 8,
               std::make_shared<I2cClassicUnit>(i2c_classic_base(dev.identity().hw_id), bus));
    dev.attach(SPACE_CR, I2C_SMBUS_BASE, 0x10c, std::make_shared<SmbusUnit>(bus));
    dev.attach(SPACE_CR, CrGatewayUnit::BASE, CrGatewayUnit::SIZE, std::make_shared<CrGatewayUnit>(bus));
}

I2cBus *i2c_bus_of(Device &dev)
{
    auto *gw = dynamic_cast<CrGatewayUnit *>(dev.unit_at(SPACE_CR, CrGatewayUnit::BASE));
    return gw ? gw->bus() : nullptr;
}

}  // namespace sim

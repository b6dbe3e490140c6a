#include "device_services/pmbus.h"

#include <math.h>

#include "wire/cr_space_words.h"

namespace
{

constexpr uint32_t kCtrl = CR_I2C_MASTER_PMBUS, kData = kCtrl + 4, kConfig0 = kCtrl + 8,
                   kConfig1 = kCtrl + 12;
constexpr uint32_t kEnd = 0x60000000u;
constexpr int kMaxPolls = 10;

bool wr(mfile *mf, uint32_t addr, uint32_t v)
{
    return mwrite4(mf, addr, v) == 4;
}

uint32_t reversed(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

// The two received bytes, the first as the low byte.
uint32_t received(uint32_t w)
{
    return ((w >> 8) & 0xff00) | (w >> 24);
}

}  // namespace

int i2c_wait_done(mfile *device, int attempt)
{
    for (; attempt <= kMaxPolls; attempt++) {
        uint32_t v = 0;
        if (mread4(device, kCtrl, &v) != 4) {
            return -1;
        }
        uint32_t status = (v >> 16) & 7;
        if (status == 0 || status == 7) {
            return 0;
        }
    }
    return 11;
}

int i2c_release(mfile *device)
{
    return wr(device, kCtrl, kEnd) ? 0 : -1;
}

int i2c_write(mfile *device, uint32_t address, uint32_t data, uint32_t length, int no_stop)
{
    uint32_t control = address + (no_stop ? 0 : (length + 1) << 22);
    if (!wr(device, kData, reversed(data)) || !wr(device, kCtrl, control) ||
        !wr(device, kCtrl, control | 0x40000000u) || i2c_wait_done(device, 1) != 0) {
        return -1;
    }
    return no_stop ? 0 : i2c_release(device);
}

int i2c_read(mfile *device, uint32_t address, uint32_t command, uint32_t length, uint32_t *word)
{
    uint32_t control = (length << 22) | address;
    if (i2c_write(device, address, command, length, 1) != 0 || i2c_wait_done(device, 1) != 0 ||
        !wr(device, kCtrl, control) || !wr(device, kCtrl, control | (1u << 29)) ||
        mread4(device, kData, word) != 4) {
        return -1;
    }
    return i2c_release(device);
}

int i2c_init(mfile *device)
{
    uint32_t v = 0;
    if (mread4(device, kConfig0, &v) != 4 || !wr(device, kConfig0, (v & 0xffff0000u) | 0x9000) ||
        mread4(device, kConfig1, &v) != 4 || !wr(device, kConfig1, v | (1u << 22))) {
        return -1;
    }
    return 0;
}

float pmbus_linear16_to_float(uint32_t value)
{
    return float(ldexp(double(value & 0xffff), -12));
}

float pmbus_linear11_to_float(uint32_t value)
{
    int32_t y = int32_t(value & 0x7ff);
    if (y & 0x400) {
        y -= 0x800;
    }
    int32_t n = int32_t((value >> 11) & 0x1f);
    if (n & 0x10) {
        n -= 0x20;
    }
    return float(ldexp(double(y), n));
}

int pmbus_read_power(mfile *device, uint32_t address, uint32_t page, float out[3])
{
    uint32_t vout = 0, iout = 0;
    if (i2c_init(device) != 0 || i2c_write(device, address, ((page - 1) << 8) & 0xffff, 0, 0) != 0 ||
        i2c_write(device, address, 0xff04, 0, 0) != 0 || i2c_read(device, address, 0x8b, 1, &vout) != 0 ||
        i2c_read(device, address, 0x8c, 1, &iout) != 0) {
        return -1;
    }
    out[1] = pmbus_linear16_to_float(received(vout));
    out[0] = pmbus_linear11_to_float(received(iout));
    out[2] = out[0] * out[1];
    return 0;
}

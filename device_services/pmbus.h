// Power readings of PMBus controllers on the I2C master in a switch's cr-space.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"

int i2c_init(mfile *device);
int i2c_write(mfile *device, uint32_t address, uint32_t data, uint32_t length, int no_stop);
int i2c_read(mfile *device, uint32_t address, uint32_t command, uint32_t length, uint32_t *word);
// 0 when the master is done, 11 after ten busy polls, -1 on a failed read.
int i2c_wait_done(mfile *device, int attempt);
int i2c_release(mfile *device);

// out[0] current in amperes, out[1] voltage in volts, out[2] power in watts; 0 on success.
int pmbus_read_power(mfile *device, uint32_t address, uint32_t page, float out[3]);
float pmbus_linear16_to_float(uint32_t value);
float pmbus_linear11_to_float(uint32_t value);

// The library's environment settings that its access paths consult, read once per process at
// their first use instead of at every access, command or event.
#ifndef DEVICE_ACCESS_MDEV_ENV_H
#define DEVICE_ACCESS_MDEV_ENV_H

#include <stdint.h>

struct mdev_env_settings {
    int debug;                 // QTK_DEBUG set: the library's debug lines
    int cmd_sleep_ms;          // QTK_CMD_SLEEP, -1 when unset or not entirely a decimal number
    int force_i2c;             // FORCE_I2C set: restricted devices take I2C anyway
    int force_smbus;           // FORCE_SMBUS set: byte-wise devices are driven as SMBus
    int smbus_single_trans;    // VDRA_SMBUS_READ_IN_SINGLE_TRANS set
    uint64_t dongle_sleep_ms;  // VDRA_QDUSB_SLEEP, 5 when unset
};

const mdev_env_settings &mdev_env();
// Reads the settings again; for a test that changes one in its own process.
void mdev_env_reload();

#endif

// The environment settings of the access paths, read once.
#include "device_access/mdev_env.h"

#include <ctype.h>
#include <stdlib.h>

namespace
{

// QTK_CMD_SLEEP in milliseconds; -1 when unset or not entirely a decimal number.
int cmd_sleep_setting(const char *text)
{
    if (!text || !(isdigit((unsigned char)text[0]) || (text[0] == '-' && isdigit((unsigned char)text[1]))))
        return -1;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end != '\0' || v > 0x7fffffff || v < -0x7fffffff)
        return -1;
    return int(v);
}

mdev_env_settings read_settings()
{
    const char *dongle_sleep = getenv("VDRA_QDUSB_SLEEP");
    return mdev_env_settings{
        .debug = getenv("QTK_DEBUG") != nullptr,
        .cmd_sleep_ms = cmd_sleep_setting(getenv("QTK_CMD_SLEEP")),
        .force_i2c = getenv("FORCE_I2C") != nullptr,
        .force_smbus = getenv("FORCE_SMBUS") != nullptr,
        .smbus_single_trans = getenv("VDRA_SMBUS_READ_IN_SINGLE_TRANS") != nullptr,
        .dongle_sleep_ms = dongle_sleep ? strtoull(dongle_sleep, nullptr, 10) : 5,
    };
}

mdev_env_settings settings;
bool loaded = false;

}  // namespace

const mdev_env_settings &mdev_env()
{
    if (!loaded)
        mdev_env_reload();
    return settings;
}

void mdev_env_reload()
{
    settings = read_settings();
    loaded = true;
}

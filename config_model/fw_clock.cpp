#include "config_model/fw_clock.h"

#include <time.h>

namespace
{

FwSleeper g_sleeper = nullptr;

}  // namespace

void fwSleepMs(unsigned milliseconds)
{
    if (g_sleeper != nullptr) {
        g_sleeper(milliseconds);
        return;
    }
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

void fwSetSleeper(FwSleeper sleeper)
{
    g_sleeper = sleeper;
}

// The test build's pause before a TLV: with SORMAT_TEST_STOP_BEFORE_TLV=TYPE (a TLV type word) the
// run stops itself (SIGSTOP) before its first NVDA transaction of that type, between two device
// accesses, and goes on when the test continues it (SIGCONT). Only the test build of sormat links it.
#include <signal.h>

#include <cstdint>
#include <cstdlib>

#include "config_base/nv_access.h"

namespace
{

uint32_t g_type;
bool g_stopped;

void stopBefore(uint32_t tlvType, int)
{
    if (tlvType == g_type && !g_stopped) {
        g_stopped = true;
        raise(SIGSTOP);
    }
}

// Set before main, so before any device is reached.
const bool kStopChosen = [] {
    const char *type = getenv("SORMAT_TEST_STOP_BEFORE_TLV");
    if (type != nullptr) {
        g_type = uint32_t(strtoul(type, nullptr, 0));
        nvAccessHooks.beforeAccess = stopBefore;
    }
    return type != nullptr;
}();

}  // namespace

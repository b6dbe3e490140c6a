#include "device_services/icmd_status.h"

#include <stdint.h>
#include <stdlib.h>

namespace
{

const char *const kTexts[] = {
    "OK",
    "Invalid opcode",
    "Invalid cmd",
    "Operational error",
    "command interface bad param",
    "cr-space access failure",
    "unsupported opcode was used",
    "timed out while trying to take semaphore",
    "timed out while waiting for command to execute",
    "command-interface is busy executing another command",
    "bad parameter",
    "General error",
    "command interface not ready",
    "Unsupported icmd version",
    "ICM not available",
    nullptr,
    nullptr,
    "Size exceeds limit",
    "icmd not supported",
    "icmd initialization failed",
    "icmd busy",
    "Unknown ICMD Status.",
};

// Indexed by library status - 512 (ME_ICMD_STATUS_CR_FAIL up to ME_ICMD_SIZE_EXCEEDS_LIMIT).
const uint8_t kFromMe[] = {5, 1, 2, 3, 4, 20, 19, 18, 7, 8, 9, 12, 13, 21, 14, 15, 17};
constexpr int kFirstMe = 512;

icmd_alloc_fn alloc_hook = nullptr;

}  // namespace

const char *icmd_cmd_status_text(int status)
{
    const int count = int(sizeof(kTexts) / sizeof(kTexts[0]));
    if (status < 0 || status >= count || kTexts[status] == nullptr) {
        return "Unknown error";
    }
    return kTexts[status];
}

const char *icmd_deprecated_status_text()
{
    return "Deprecated: General Error";
}

icmd_cmd_status icmd_cmd_status_from_me(int me_status)
{
    if (me_status == 0) {
        return ICMD_STATUS_OK;
    }
    const int count = int(sizeof(kFromMe));
    if (me_status < kFirstMe || me_status >= kFirstMe + count) {
        return ICMD_STATUS_GENERAL_ERROR;
    }
    return icmd_cmd_status(kFromMe[me_status - kFirstMe]);
}

void icmd_set_alloc_hook(icmd_alloc_fn hook)
{
    alloc_hook = hook;
}

void *icmd_zalloc(size_t size)
{
    return alloc_hook != nullptr ? alloc_hook(1, size) : calloc(1, size);
}

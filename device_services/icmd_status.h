// ICMD wrapper results: the status codes every ICMD command wrapper returns, their texts, and
// the mapping from the device access library's statuses.
#pragma once

#include <stddef.h>

enum icmd_cmd_status {
    ICMD_STATUS_OK = 0,
    ICMD_STATUS_INVALID_OPCODE = 1,
    ICMD_STATUS_INVALID_CMD = 2,
    ICMD_STATUS_OPERATIONAL_ERROR = 3,
    ICMD_STATUS_IFC_BAD_PARAM = 4,
    ICMD_STATUS_CR_FAIL = 5,
    ICMD_STATUS_UNSUPPORTED_OPCODE = 6,
    ICMD_STATUS_SEMAPHORE_TO = 7,
    ICMD_STATUS_EXECUTE_TO = 8,
    ICMD_STATUS_IFC_BUSY = 9,
    ICMD_STATUS_BAD_PARAM = 10,
    ICMD_STATUS_GENERAL_ERROR = 11,
    ICMD_STATUS_NOT_READY = 12,
    ICMD_STATUS_UNSUPPORTED_VERSION = 13,
    ICMD_STATUS_ICM_NOT_AVAIL = 14,
    ICMD_STATUS_WRITE_PROTECT = 15,
    ICMD_STATUS_NO_MEMORY = 16,
    ICMD_STATUS_SIZE_EXCEEDS_LIMIT = 17,
    ICMD_STATUS_NOT_SUPPORTED = 18,
    ICMD_STATUS_INIT_FAILED = 19,
    ICMD_STATUS_BUSY = 20,
    ICMD_STATUS_UNKNOWN_STATUS = 21,
};

const char *icmd_cmd_status_text(int status);
const char *icmd_deprecated_status_text();
// A device access library status (0 or 512..528) as the wrappers report it; anything else is 11.
icmd_cmd_status icmd_cmd_status_from_me(int me_status);

// Where the wrappers get their zeroed mailboxes and records; null restores calloc. Lets a test
// show what a wrapper does when memory runs out.
using icmd_alloc_fn = void *(*)(size_t count, size_t size);
void icmd_set_alloc_hook(icmd_alloc_fn hook);
void *icmd_zalloc(size_t size);

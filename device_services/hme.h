// The host-memory engine: reads, writes and fills memory that a device writes into (a trace
// buffer), whatever the route to it: a memory gateway in the device's cr-space or the ICMD
// host-memory commands, the host's physical memory device (mapped, or positioned reads and
// writes), the platform's memory-range device, or a file image of the memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_access/vdra.h"

enum hme_status {
    HME_OK = 0,
    HME_BAD_PARAMS = 1,
    HME_CR_ERROR = 2,
    HME_INVAL = 3,
    HME_NOT_IMPLEMENTED = 4,
    HME_TIMEOUT = 5,
    HME_BAD_ALIGN = 6,
    HME_GW_LOCKED = 7,
    HME_MEMACCESS = 8,
    HME_ILLEGAL_DEV_ID = 9,
    HME_DEVICE_ERROR = 10,
    HME_FILE_ERROR = 11,
    HME_MEM_ALLOC_FAILURE = 12,
    HME_HW_SYNDROM = 13,
    HME_ILLEGAL_ACCESS_METHOD = 14,
};

enum hme_access_method {
    HME_METHOD_GATEWAY = 0,
    HME_METHOD_DEV_MEM_MAPPED = 1,
    HME_METHOD_FILE_IMAGE = 2,
    HME_METHOD_DEV_MEM_RW = 3,
    HME_METHOD_EMMAP_RW = 4,
};

enum hme_attr_id {
    HME_ATTR_GW_LOCK_HELD = 0,
    HME_ATTR_LOCK_TRIES = 1,
    HME_ATTR_ADDR_OFFSET = 2,
    HME_ATTR_CMD_BIT10 = 3,
    HME_ATTR_VIRTUAL = 4,
    HME_ATTR_OB_PARAM5 = 5,
    HME_ATTR_OB_PARAM6 = 6,
    HME_ATTR_OB_PARAM7 = 7,
    HME_ATTR_OB_PARAM8 = 8,
    HME_ATTR_IMAGE_OFFSET = 9,
    HME_ATTR_FREE_CTX = 10,
    HME_ATTR_CLOSE_DEVICE = 12,
    HME_ATTR_CMD_BIT6 = 13,
    HME_ATTR_GW_BASE = 14,
    HME_ATTR_KEY = 15,
    HME_ATTR_PTR = 16,
    HME_ATTR_USE_KEY = 17,
    HME_ATTR_GVMI = 18,
    HME_ATTR_FORCE_GW = 19,
    HME_ATTR_PASID = 20,
};
constexpr uint32_t HME_ATTR_COUNT = 22;

struct hme_ctx;

hme_status hme_init(hme_ctx **out, mfile *mf, int method);
// Opens the device (methods 0, 1, 3, 4; destroy closes it) or loads the file image (method 2).
hme_status hme_open(hme_ctx **out, const char *name, int method);
hme_status hme_destroy(hme_ctx *ctx);

int hme_set_attr(hme_ctx *ctx, uint32_t index, uint64_t value);
int hme_get_attr(hme_ctx *ctx, uint32_t index, uint64_t *value);

// Where methods 1, 3 and 4 find physical memory instead of /dev/mem or /dev/emmap_range (any
// file, so that the page routes can run on a regular one); null restores the platform's node.
// Takes effect at the next hme_map_pages.
hme_status hme_set_memory_file(hme_ctx *ctx, const char *path);

hme_status hme_map_pages(hme_ctx *ctx, uint64_t start, uint64_t size);
hme_status hme_map_switch_pages(hme_ctx *ctx, uint64_t start, uint64_t size);

hme_status hme_read(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf);
hme_status hme_write(hme_ctx *ctx, uint64_t address, uint32_t size, const void *buf);
hme_status hme_fill(hme_ctx *ctx, uint64_t address, uint32_t size, uint8_t byte);

// Null for a code outside 0..14.
const char *hme_status_name(int status);
int hme_get_gw_status(hme_ctx *ctx, uint32_t *word);
int hme_gw_release(hme_ctx *ctx);
hme_status hme_status_from_icmd(int icmd_status);

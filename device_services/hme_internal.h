// The host-memory engine's context and the gateway routes, shared by hme.cpp and hme_gw.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_services/devtype.h"
#include "device_services/hme.h"

constexpr size_t HME_PATH_MAX = 256;

struct hme_ctx {
    mfile *mf;
    uint8_t *image;  // method 2
    uint64_t image_size;
    int method;
    uint64_t attr[HME_ATTR_COUNT];
    // The page list: page i starts at base + i x page_size.
    uint64_t base;
    uint64_t page_count;
    uint64_t page_size;
    uint64_t *pages;
    void **mapped;     // method 1
    bool pages_ready;  // the whole list was built and checked; no access uses a partial one
    int fd;            // methods 1, 3, 4; -1 when closed
    char memory_file[HME_PATH_MAX];
    uint32_t gw_status;
    device_type_id type;
};

// Operations of the engine.
enum hme_op : uint32_t {
    HME_OP_READ = 1,
    HME_OP_WRITE = 4,
    HME_OP_TRANSLATE = 8,
    HME_OP_FILL = 16,
};

int hme_is_old_adapter(device_type_id type);
int hme_is_new_adapter(device_type_id type);
int hme_is_translating_adapter(device_type_id type);
int hme_is_switch(device_type_id type);

// The cr-space gateway of old adapters and switches; `out` gets a translation's result.
hme_status hme_cr_gateway(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                          uint64_t *out);
// The new adapters' PXT/TPT gateways or ICMD route (read, write or translate).
hme_status hme_new_adapter_route(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                                 uint64_t *out);

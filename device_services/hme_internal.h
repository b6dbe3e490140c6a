// The host-memory engine's context and the gateway routes, shared by hme.cpp and hme_gw.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_services/devtype.h"
#include "device_services/hme.h"

constexpr size_t HME_PATH_MAX = 256;

// How the engine reaches a model's memory.
enum hme_family : uint8_t {
    HME_FAMILY_NONE = 0,     // no gateway and no page list: any range but an empty one is refused
    HME_FAMILY_OLD_ADAPTER,  // the cr-space gateway, which also translates pages
    HME_FAMILY_NEW_ADAPTER,  // the PXT and TPT gateways or the ICMD commands, which translate pages
    HME_FAMILY_SWITCH,       // the cr-space gateway; pages are physical, or listed in device memory
};

// One row per model the engine reaches; a type without a row is of no family.
struct hme_model {
    device_type_id type = DeviceEndOfTable;
    hme_family family = HME_FAMILY_NONE;
    uint32_t gw_base = 0;           // the cr-space gateway's base (old adapters and switches); 0: none
    bool force_gw_setting = false;  // HMA_FORCE_GW moves the new-adapter route onto the gateways
};
// The row of a type, or the row of no family.
const hme_model *hme_model_of(device_type_id type);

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
    const hme_model *model;  // the type's row
};

// Operations of the engine.
enum hme_op : uint32_t {
    HME_OP_READ = 1,
    HME_OP_WRITE = 4,
    HME_OP_TRANSLATE = 8,
    HME_OP_FILL = 16,
};

// The families of a context's model.
bool hme_is_old_adapter(const hme_ctx *ctx);
bool hme_is_new_adapter(const hme_ctx *ctx);
// Old and new adapters translate each page's address through the device.
bool hme_translates_pages(const hme_ctx *ctx);
bool hme_is_switch(const hme_ctx *ctx);

// The cr-space gateway of old adapters and switches; `out` gets a translation's result.
hme_status hme_cr_gateway(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                          uint64_t *out);
// The new adapters' PXT/TPT gateways or ICMD route (read, write or translate).
hme_status hme_new_adapter_route(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                                 uint64_t *out);

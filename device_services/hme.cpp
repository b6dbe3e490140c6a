// The host-memory engine: its context and each model's row, the routes of an access (file image,
// page list, gateways) and the page list's map.
#include "device_services/hme.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "device_services/hme_internal.h"
#include "device_services/hme_page_list.h"

namespace
{

const char *const kStatusNames[] = {
    "HME_OK",
    "HME_BAD_PARAMS",
    "HME_CR_ERROR",
    "HME_INVAL",
    "HME_NOT_IMPLEMENTED",
    "HME_TIMEOUT",
    "HME_BAD_ALIGN",
    "HME_GW_LOCKED",
    "HME_MEMACCESS",
    "HME_ILLEGAL_DEV_ID",
    "HME_DEVICE_ERROR",
    "HME_FILE_ERROR",
    "HME_MEM_ALLOC_FAILURE",
    "HME_HW_SYNDROM",
    "HME_ILLEGAL_ACCESS_METHOD",
};

const hme_model kNoFamily = {};

constexpr uint32_t kOldAdapterGw = 0x41c00;
constexpr uint32_t kGorlandGw = 0xa1000;
constexpr uint32_t kDravonGw = 0xa3c00;

const hme_model kModels[] = {
    {.type = DeviceHalvor2, .family = HME_FAMILY_OLD_ADAPTER, .gw_base = kOldAdapterGw},
    {.type = DeviceHalvor3, .family = HME_FAMILY_OLD_ADAPTER, .gw_base = kOldAdapterGw},
    {.type = DeviceHalvor3Plus, .family = HME_FAMILY_OLD_ADAPTER, .gw_base = kOldAdapterGw},
    {.type = DeviceOrvik, .family = HME_FAMILY_NEW_ADAPTER, .force_gw_setting = true},
    {.type = DeviceHalvor4, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor4LE, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor5, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor6, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceSevrin, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceSevrin2, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor6VE, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor6LE, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DeviceHalvor7, .family = HME_FAMILY_NEW_ADAPTER},
    {.type = DevicePellam, .family = HME_FAMILY_SWITCH, .gw_base = 0x40800},
    {.type = DeviceGorland, .family = HME_FAMILY_SWITCH, .gw_base = kGorlandGw},
    {.type = DeviceMarlow, .family = HME_FAMILY_SWITCH, .gw_base = kGorlandGw},
    {.type = DeviceGorland2, .family = HME_FAMILY_SWITCH, .gw_base = kGorlandGw},
    {.type = DeviceDravon, .family = HME_FAMILY_SWITCH, .gw_base = kDravonGw},
    {.type = DeviceMarlow2, .family = HME_FAMILY_SWITCH, .gw_base = kDravonGw},
    {.type = DeviceMarlow3, .family = HME_FAMILY_SWITCH, .gw_base = kDravonGw},
};

// HMA_OB_GW names one of the old adapters' gateways.
struct GatewayBase {
    const char *name;
    uint32_t base;
};
const GatewayBase kOldAdapterBases[] = {
    {"LDB", 0x36000}, {"TCU", kOldAdapterGw}, {"TPT", 0x81c00}, {"SXD", 0x1e800}};

void choose_gateway(hme_ctx *ctx)
{
    ctx->attr[HME_ATTR_GW_BASE] = ctx->model->gw_base;
    if (ctx->model->force_gw_setting && getenv("HMA_FORCE_GW") != nullptr) {
        ctx->attr[HME_ATTR_FORCE_GW] = 1;
    }
    const char *name = "HMA_OB_GW";
    const char *value = getenv(name);
    if (value == nullptr || !hme_is_old_adapter(ctx)) {
        return;
    }
    for (const GatewayBase &gw : kOldAdapterBases) {
        if (strcmp(value, gw.name) == 0) {
            ctx->attr[HME_ATTR_GW_BASE] = gw.base;
            return;
        }
    }
    fprintf(stderr, "-W- Bad value in env var %s (%s) expecting LDB|TCU|TPT|SXD. Ignoring.\n", name, value);
}

hme_ctx *new_ctx()
{
    auto *ctx = static_cast<hme_ctx *>(calloc(1, sizeof(hme_ctx)));
    if (ctx != nullptr) {
        ctx->fd = -1;
        ctx->type = DeviceEndOfTable;
        ctx->model = &kNoFamily;
    }
    return ctx;
}

// Releases what the page list holds; the context stays usable for another map.
void free_pages(hme_ctx *ctx)
{
    if (ctx->mapped != nullptr) {
        for (uint64_t i = 0; i < ctx->page_count; i++) {
            if (ctx->mapped[i] != nullptr) {
                munmap(ctx->mapped[i], ctx->page_size);
            }
        }
        free(ctx->mapped);
        ctx->mapped = nullptr;
    }
    free(ctx->pages);
    ctx->pages = nullptr;
    ctx->page_count = 0;
    ctx->pages_ready = false;
    if (ctx->fd >= 0) {
        close(ctx->fd);
        ctx->fd = -1;
    }
}

hme_status load_image(const char *path, uint8_t **image, uint64_t *size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return HME_FILE_ERROR;
    }
    hme_status rc = HME_OK;
    struct stat st {
    };
    uint8_t *data = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1) {
        rc = HME_FILE_ERROR;
    } else if ((data = static_cast<uint8_t *>(calloc(1, size_t(st.st_size)))) == nullptr) {
        rc = HME_MEM_ALLOC_FAILURE;
    } else {
        size_t done = 0;
        while (done < size_t(st.st_size)) {
            ssize_t n = read(fd, data + done, size_t(st.st_size) - done);
            if (n <= 0) {
                rc = HME_FILE_ERROR;
                break;
            }
            done += size_t(n);
        }
    }
    close(fd);
    if (rc != HME_OK) {
        free(data);
        return rc;
    }
    *image = data;
    *size = uint64_t(st.st_size);
    return HME_OK;
}

// The image bounds every access: [address + offset, + size) must lie inside it.
hme_status image_access(hme_ctx *ctx, uint64_t address, uint32_t size, uint8_t *buf, bool write,
                        const uint8_t *fill)
{
    uint64_t at = address + ctx->attr[HME_ATTR_IMAGE_OFFSET];
    if (at < address || at > ctx->image_size || ctx->image_size - at < size) {
        return HME_INVAL;
    }
    if (fill != nullptr) {
        memset(ctx->image + at, *fill, size);
    } else if (write) {
        memcpy(ctx->image + at, buf, size);
    } else {
        memcpy(buf, ctx->image + at, size);
    }
    return HME_OK;
}

// Methods 1, 3 and 4: the page list bounds every access.
hme_status page_access(hme_ctx *ctx, uint64_t address, uint32_t size, uint8_t *buf, bool write,
                       const uint8_t *fill)
{
    if (size == 0) {
        return HME_OK;
    }
    uint64_t span = ctx->page_count * ctx->page_size;
    if (!ctx->pages_ready || address < ctx->base || address - ctx->base > span ||
        span - (address - ctx->base) < size) {
        return HME_INVAL;
    }
    uint64_t offset = address - ctx->base;
    uint64_t page = offset / ctx->page_size;
    uint64_t pos = (offset % ctx->page_size) & ~uint64_t(3);
    uint32_t done = 0;
    while (done < size) {
        if (page >= ctx->page_count) {
            return HME_INVAL;  // a position rounded down can leave the last bytes past the list
        }
        uint32_t step = uint32_t(std::min<uint64_t>(ctx->page_size - pos, size - done));
        uint8_t *p = buf != nullptr ? buf + done : nullptr;
        if (ctx->method == HME_METHOD_DEV_MEM_MAPPED) {
            uint8_t *mem = static_cast<uint8_t *>(ctx->mapped[page]) + pos;
            if (fill != nullptr) {
                memset(mem, *fill, step);
            } else if (write) {
                memcpy(mem, p, step);
            } else {
                memcpy(p, mem, step);
            }
        } else if (!write) {
            if (pread(ctx->fd, p, step, off_t(ctx->pages[page] + pos)) != ssize_t(step)) {
                return HME_MEMACCESS;
            }
        } else {
            for (uint32_t w = 0; w < step; w += 4) {
                uint8_t word[4];
                uint32_t n = std::min<uint32_t>(4, step - w);
                if (fill != nullptr) {
                    memset(word, *fill, sizeof(word));
                } else {
                    memcpy(word, p + w, n);
                }
                if (pwrite(ctx->fd, word, n, off_t(ctx->pages[page] + pos + w)) != ssize_t(n)) {
                    return HME_MEMACCESS;
                }
            }
        }
        done += step;
        page++;
        pos = 0;
    }
    return HME_OK;
}

hme_status gateway_access(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op)
{
    if (hme_is_new_adapter(ctx)) {
        return hme_new_adapter_route(ctx, address, size, buf, op, nullptr);
    }
    return hme_cr_gateway(ctx, address, size, buf, op, nullptr);
}

hme_status access(hme_ctx *ctx, uint64_t address, uint32_t size, uint8_t *buf, bool write,
                  const uint8_t *fill)
{
    switch (ctx->method) {
        case HME_METHOD_FILE_IMAGE:
            return image_access(ctx, address, size, buf, write, fill);
        case HME_METHOD_DEV_MEM_MAPPED:
        case HME_METHOD_DEV_MEM_RW:
        case HME_METHOD_EMMAP_RW:
            return page_access(ctx, address, size, buf, write, fill);
        case HME_METHOD_GATEWAY:
            return gateway_access(ctx, address, size, buf, write ? HME_OP_WRITE : HME_OP_READ);
    }
    return HME_ILLEGAL_ACCESS_METHOD;
}

// The memory behind the page routes; a regular file also bounds the pages by its size.
hme_status open_memory(hme_ctx *ctx, uint64_t *limit)
{
    const char *node = ctx->method == HME_METHOD_EMMAP_RW ? "/dev/emmap_range" : "/dev/mem";
    const char *path = ctx->memory_file[0] != '\0' ? ctx->memory_file : node;
    ctx->fd = open(path, O_RDWR | O_CLOEXEC);
    if (ctx->fd < 0) {
        printf("can not access %s\n", ctx->method == HME_METHOD_EMMAP_RW ? "/dev/emmap_rang" : "/dev/mem");
        return HME_MEMACCESS;
    }
    struct stat st {
    };
    *limit = fstat(ctx->fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    // An empty regular file holds no page at all; 0 would otherwise mean "unbounded".
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        *limit = 1;
    }
    return HME_OK;
}

// A switch's page list lies in device memory: read it physically, then decode it checked.
hme_status read_switch_page_list(hme_ctx *ctx, uint64_t start, const hme_page_bounds *bounds)
{
    size_t bytes = size_t(ctx->page_count) * 8;
    if (bytes > UINT32_MAX) {
        return HME_BAD_PARAMS;
    }
    auto *raw = static_cast<uint8_t *>(malloc(bytes == 0 ? 1 : bytes));
    if (raw == nullptr) {
        return HME_MEM_ALLOC_FAILURE;
    }
    uint64_t saved = ctx->attr[HME_ATTR_VIRTUAL];
    ctx->attr[HME_ATTR_VIRTUAL] = 0;
    hme_status rc = hme_cr_gateway(ctx, start, uint32_t(bytes), raw, HME_OP_READ, nullptr);
    ctx->attr[HME_ATTR_VIRTUAL] = saved;
    if (rc == HME_OK) {
        rc = hme_decode_page_list(raw, bytes, size_t(ctx->page_count), bounds, ctx->pages);
    }
    free(raw);
    return rc;
}

hme_status translate_page(hme_ctx *ctx, uint64_t address, const hme_page_bounds *bounds, uint64_t *out)
{
    uint64_t physical = 0;
    hme_status rc = hme_is_new_adapter(ctx) ? hme_new_adapter_route(ctx, address, uint32_t(ctx->page_size),
                                                                    nullptr, HME_OP_TRANSLATE, &physical)
                                            : hme_cr_gateway(ctx, address, uint32_t(ctx->page_size), nullptr,
                                                             HME_OP_TRANSLATE, &physical);
    if (rc != HME_OK) {
        return rc;
    }
    return hme_decode_translation(uint32_t(physical >> 32), uint32_t(physical), bounds, out);
}

// The first page and the page count of a range: adapters cover it with whole pages; other types
// start at the range (at 0 for a switch's virtual list). False when the range wraps.
bool page_range(const hme_ctx *ctx, uint64_t start, uint64_t size, uint64_t page, uint64_t *base,
                uint64_t *count)
{
    if (hme_translates_pages(ctx)) {
        *base = start - start % page;
        uint64_t end = start + size;
        if (end < start) {
            return false;
        }
        *count = (end - *base + page - 1) / page;
    } else {
        *base = ctx->attr[HME_ATTR_VIRTUAL] == 1 ? 0 : start;
        *count = size / page + (size % page != 0);
    }
    return true;
}

// Replaces the page list with an empty one of count pages and opens the memory the page routes
// reach; a regular file also bounds the pages by its size.
hme_status new_page_list(hme_ctx *ctx, uint64_t page, uint64_t base, uint64_t count, hme_page_bounds *bounds)
{
    free_pages(ctx);
    ctx->page_size = page;
    ctx->base = base;
    ctx->pages = static_cast<uint64_t *>(calloc(count == 0 ? 1 : count, sizeof(uint64_t)));
    if (ctx->pages == nullptr) {
        return HME_MEM_ALLOC_FAILURE;
    }
    ctx->page_count = count;
    if (ctx->method == HME_METHOD_GATEWAY) {
        return HME_OK;
    }
    if (ctx->method == HME_METHOD_DEV_MEM_MAPPED &&
        (ctx->mapped = static_cast<void **>(calloc(count == 0 ? 1 : count, sizeof(void *)))) == nullptr) {
        return HME_MEM_ALLOC_FAILURE;
    }
    return open_memory(ctx, &bounds->limit);
}

// Page i's physical address: translated by an adapter, the address itself on a switch, or, in a
// switch's virtual mode, the entry its list already holds.
hme_status find_page(hme_ctx *ctx, uint64_t i, const hme_page_bounds *bounds)
{
    uint64_t address = ctx->base + i * ctx->page_size;
    if (hme_translates_pages(ctx)) {
        return translate_page(ctx, address, bounds, &ctx->pages[i]);
    }
    if (ctx->attr[HME_ATTR_VIRTUAL] == 1) {
        return HME_OK;
    }
    ctx->pages[i] = address;
    return hme_check_page(address, bounds);
}

hme_status map_page(hme_ctx *ctx, uint64_t i)
{
    void *p =
        mmap(nullptr, ctx->page_size, PROT_READ | PROT_WRITE, MAP_SHARED, ctx->fd, off_t(ctx->pages[i]));
    if (p == MAP_FAILED) {
        return HME_MEMACCESS;
    }
    ctx->mapped[i] = p;
    return HME_OK;
}

}  // namespace

const hme_model *hme_model_of(device_type_id type)
{
    const hme_model *model = devtype_row_of(kModels, type);
    return model != nullptr ? model : &kNoFamily;
}

bool hme_is_old_adapter(const hme_ctx *ctx)
{
    return ctx->model->family == HME_FAMILY_OLD_ADAPTER;
}

bool hme_is_new_adapter(const hme_ctx *ctx)
{
    return ctx->model->family == HME_FAMILY_NEW_ADAPTER;
}

bool hme_translates_pages(const hme_ctx *ctx)
{
    return hme_is_old_adapter(ctx) || hme_is_new_adapter(ctx);
}

bool hme_is_switch(const hme_ctx *ctx)
{
    return ctx->model->family == HME_FAMILY_SWITCH;
}

hme_status hme_init(hme_ctx **out, mfile *mf, int method)
{
    if (out == nullptr) {
        return HME_BAD_PARAMS;
    }
    hme_ctx *ctx = new_ctx();
    *out = ctx;
    if (ctx == nullptr) {
        return HME_MEM_ALLOC_FAILURE;
    }
    uint32_t hw_id = 0, revision = 0;
    if (devtype_detect(mf, &ctx->type, &hw_id, &revision) != DEVTYPE_OK) {
        return HME_ILLEGAL_DEV_ID;
    }
    ctx->model = hme_model_of(ctx->type);
    ctx->mf = mf;
    ctx->method = method;
    ctx->attr[HME_ATTR_FREE_CTX] = 1;
    ctx->attr[HME_ATTR_LOCK_TRIES] = 1000000;
    choose_gateway(ctx);
    return HME_OK;
}

hme_status hme_open(hme_ctx **out, const char *name, int method)
{
    if (name == nullptr || out == nullptr) {
        return HME_BAD_PARAMS;
    }
    if (method < 0 || method > HME_METHOD_EMMAP_RW) {
        return HME_OK;
    }
    if (method != HME_METHOD_FILE_IMAGE) {
        mfile *mf = mopen(name);
        if (mf == nullptr) {
            return HME_DEVICE_ERROR;
        }
        hme_status rc = hme_init(out, mf, method);
        if (rc != HME_OK) {
            // Nothing else owns the handle the open made.
            mclose(mf);
            free(*out);
            *out = nullptr;
            return rc;
        }
        (*out)->attr[HME_ATTR_CLOSE_DEVICE] = 1;
        return HME_OK;
    }
    uint8_t *image = nullptr;
    uint64_t size = 0;
    hme_status rc = load_image(name, &image, &size);
    if (rc != HME_OK) {
        return rc;
    }
    hme_ctx *ctx = new_ctx();
    if (ctx == nullptr) {
        free(image);
        return HME_MEM_ALLOC_FAILURE;
    }
    ctx->image = image;
    ctx->image_size = size;
    ctx->method = HME_METHOD_FILE_IMAGE;
    ctx->attr[HME_ATTR_FREE_CTX] = 1;
    *out = ctx;
    return HME_OK;
}

hme_status hme_destroy(hme_ctx *ctx)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    if (ctx->method < 0 || ctx->method > HME_METHOD_EMMAP_RW) {
        return HME_OK;
    }
    if (ctx->method == HME_METHOD_FILE_IMAGE) {
        free(ctx->image);
        free(ctx);
        return HME_OK;
    }
    free_pages(ctx);
    if (ctx->attr[HME_ATTR_CLOSE_DEVICE] != 0 && ctx->mf != nullptr) {
        if (mclose(ctx->mf) != 0) {
            return HME_FILE_ERROR;
        }
        ctx->mf = nullptr;
    }
    if (ctx->attr[HME_ATTR_FREE_CTX] == 1) {
        free(ctx);
    }
    return HME_OK;
}

int hme_set_attr(hme_ctx *ctx, uint32_t index, uint64_t value)
{
    if (ctx == nullptr || index >= HME_ATTR_COUNT) {
        return HME_BAD_PARAMS;
    }
    ctx->attr[index] = value;
    return HME_OK;
}

int hme_get_attr(hme_ctx *ctx, uint32_t index, uint64_t *value)
{
    if (ctx == nullptr || value == nullptr || index >= HME_ATTR_COUNT) {
        return HME_BAD_PARAMS;
    }
    *value = ctx->attr[index];
    return HME_OK;
}

hme_status hme_set_memory_file(hme_ctx *ctx, const char *path)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    if (path == nullptr) {
        ctx->memory_file[0] = '\0';
        return HME_OK;
    }
    if (strlen(path) >= sizeof(ctx->memory_file)) {
        return HME_BAD_PARAMS;
    }
    snprintf(ctx->memory_file, sizeof(ctx->memory_file), "%s", path);
    return HME_OK;
}

hme_status hme_map_pages(hme_ctx *ctx, uint64_t start, uint64_t size)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    long platform_page = sysconf(_SC_PAGESIZE);
    uint64_t page = platform_page > 0 ? uint64_t(platform_page) : 4096;
    uint64_t base = 0, count = 0;
    if (!page_range(ctx, start, size, page, &base, &count)) {
        return HME_BAD_PARAMS;
    }
    if (ctx->method == HME_METHOD_FILE_IMAGE) {
        return HME_ILLEGAL_ACCESS_METHOD;
    }
    if (size != 0 && ctx->model->family == HME_FAMILY_NONE) {
        return HME_ILLEGAL_DEV_ID;
    }
    hme_page_bounds bounds{page, 0};
    hme_status rc = new_page_list(ctx, page, base, count, &bounds);
    if (rc == HME_OK && hme_is_switch(ctx) && ctx->attr[HME_ATTR_VIRTUAL] == 1) {
        rc = read_switch_page_list(ctx, start, &bounds);
    }
    for (uint64_t i = 0; i < count && rc == HME_OK; i++) {
        rc = find_page(ctx, i, &bounds);
        if (rc == HME_OK && ctx->method == HME_METHOD_DEV_MEM_MAPPED) {
            rc = map_page(ctx, i);
        }
    }
    ctx->pages_ready = rc == HME_OK;
    return rc;
}

hme_status hme_map_switch_pages(hme_ctx *ctx, uint64_t start, uint64_t size)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    if (!hme_is_switch(ctx)) {
        return HME_ILLEGAL_DEV_ID;
    }
    return hme_map_pages(ctx, start, size);
}

hme_status hme_read(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf)
{
    if (ctx == nullptr || buf == nullptr) {
        return HME_BAD_PARAMS;
    }
    return access(ctx, address, size, static_cast<uint8_t *>(buf), false, nullptr);
}

hme_status hme_write(hme_ctx *ctx, uint64_t address, uint32_t size, const void *buf)
{
    if (ctx == nullptr || buf == nullptr) {
        return HME_BAD_PARAMS;
    }
    // The routes take a writable buffer for symmetry with reads; a write never changes it.
    return access(ctx, address, size, static_cast<uint8_t *>(const_cast<void *>(buf)), true, nullptr);
}

hme_status hme_fill(hme_ctx *ctx, uint64_t address, uint32_t size, uint8_t byte)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    if (ctx->method != HME_METHOD_GATEWAY) {
        return access(ctx, address, size, nullptr, true, &byte);
    }
    constexpr uint32_t kPattern = 512;
    auto *pattern = static_cast<uint8_t *>(malloc(kPattern));
    if (pattern == nullptr) {
        return HME_MEM_ALLOC_FAILURE;
    }
    memset(pattern, byte, kPattern);
    hme_status rc = HME_OK;
    if (hme_is_new_adapter(ctx)) {
        // Each chunk is written from the pattern's start, so none reads beyond it.
        for (uint32_t done = 0; done < size && rc == HME_OK; done += kPattern) {
            rc = hme_new_adapter_route(ctx, address + done, std::min(kPattern, size - done), pattern,
                                       HME_OP_WRITE, nullptr);
        }
    } else {
        rc = hme_cr_gateway(ctx, address, size, pattern, HME_OP_FILL, nullptr);
    }
    free(pattern);
    return rc;
}

const char *hme_status_name(int status)
{
    if (status < 0 || status >= int(sizeof(kStatusNames) / sizeof(kStatusNames[0]))) {
        return nullptr;
    }
    return kStatusNames[status];
}

int hme_get_gw_status(hme_ctx *ctx, uint32_t *word)
{
    if (ctx == nullptr || word == nullptr) {
        return HME_BAD_PARAMS;
    }
    *word = ctx->gw_status;
    return HME_OK;
}

int hme_gw_release(hme_ctx *ctx)
{
    if (ctx == nullptr) {
        return HME_BAD_PARAMS;
    }
    uint32_t control = uint32_t(ctx->attr[HME_ATTR_GW_BASE]) + 512;
    return mwrite4(ctx->mf, control, 0) == 4 ? HME_OK : HME_CR_ERROR;
}

hme_status hme_status_from_icmd(int icmd_status)
{
    static const hme_status kMap[] = {
        HME_OK,         HME_NOT_IMPLEMENTED, HME_NOT_IMPLEMENTED, HME_INVAL,
        HME_BAD_PARAMS, HME_CR_ERROR,        HME_NOT_IMPLEMENTED, HME_GW_LOCKED};
    if (icmd_status < 0) {
        return HME_MEMACCESS;
    }
    return icmd_status < 8 ? kMap[icmd_status] : HME_MEMACCESS;
}

// Memory mode of the tracer unit: the host buffer behind the host-memory engine, the device's
// chunk pointer and write limit, and reading, invalidating and dumping the buffer.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_access/out_file_names.h"
#include "device_services/hme.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_abstract_hw_family.h"
#include "tracer/trc_abstract_hw_field.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"

namespace
{

hme_ctx *engine(const trc_abstract_hw *hw)
{
    return static_cast<hme_ctx *>(hw->hme_handle);
}

// The unit-enabler mask saved while memory writes are closed on a device without a write limit.
uint32_t g_saved_unit_enablers = 0;

// The buffer's pages mapped for the engine from `start`.
int map_pages(trc_abstract_hw *hw, uint64_t start, uint64_t bytes)
{
    if (hme_map_pages(engine(hw), start, bytes) != HME_OK) {
        trc_set_last_error("Failed to initialize the memory access TABLE");
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

// Neither the virtual-memory nor the user-driver route to the host buffer is offered here.
int trc_abstract_hw_init_virtual_mem(trc_abstract_hw *)
{
    TRC_FUNC_SCOPE();
    trc_set_last_error("VMEM mode isn't supported\n");
    return TRC_RET_DEV_ERR;
}

int trc_abstract_hw_init_udriver_mem(trc_abstract_hw *)
{
    TRC_FUNC_SCOPE();
    trc_set_last_error("VMEM mode isn't supported\n");
    return TRC_RET_DEV_ERR;
}

// Closes memory writes and unsets the tracer key; both steps go on after a failure.
void close_mapped_buffer(trc_abstract_hw *hw)
{
    if (trc_abstract_hw_set_mem_write(hw, 0) != TRC_RET_OK) {
        trc_set_last_error("Failed to close write to MEM, Reason: %s", trc_get_last_error());
    }
    if (trc_abstract_hw_has(hw, TRC_HW_TRACER_KEY) &&
        trc_abstract_hw_write(hw, TRC_HW_TRACER_KEY, 0xFFFFFFFFu) != TRC_RET_OK) {
        trc_set_last_error("Failed to unset tracer key, Reason: %s", trc_get_last_error());
    }
}

void trc_abstract_hw_destroy_virtual_mem(trc_abstract_hw *hw)
{
    close_mapped_buffer(hw);
    TRC_LOG(TRC_INFO1, "Exiting from function: %s\n", __func__);
}

void trc_abstract_hw_destroy_udriver_mem(trc_abstract_hw *hw)
{
    close_mapped_buffer(hw);
    TRC_LOG(TRC_INFO1, "Exiting from function: %s\n", __func__);
}

// The buffer's size in events, as the unit's shift gives it. Every size whose count
// fits 32 bits is taken (whether memory can give a user buffer of that many events is found when
// it is allocated); a shift that wraps the count is refused, as it would read a buffer of no size.
int size_from_shift(trc_abstract_hw *hw, uint32_t log, uint64_t events, uint64_t wraps_at, uint64_t *bytes)
{
    if (events >= wraps_at) {
        trc_set_last_error("The host buffer the device announces (size log %u) does not fit a 32-bit size",
                           log);
        return TRC_RET_DEV_ERR;
    }
    hw->kernel_buf_size = static_cast<uint32_t>(events);
    *bytes = events * TRC_EVENT_SIZE;
    return TRC_RET_OK;
}

// The old adapters count the buffer in chunks of events, and their 32-bit count is of events.
int read_size_in_chunks(trc_abstract_hw *hw, uint64_t *bytes)
{
    uint32_t log = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_MEM_SIZE_LOG, &log) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    uint64_t events = log < 40 ? static_cast<uint64_t>(hw->chunk_size) << log : UINT64_MAX;
    return size_from_shift(hw, log, events, 1ull << 32, bytes);
}

// The others count it in pages of 4096 bytes, and their 32-bit count is of bytes.
int read_size_in_pages(trc_abstract_hw *hw, uint64_t *bytes)
{
    uint32_t log = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_MEM_SIZE_LOG_4K, &log) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    uint64_t events = log < 40 ? (static_cast<uint64_t>(4096) << log) / TRC_EVENT_SIZE : UINT64_MAX;
    return size_from_shift(hw, log, events, (1ull << 32) / TRC_EVENT_SIZE, bytes);
}

// A 64-bit address of two fields: the upper word, and the lower field shifted to its place.
uint64_t address_of(const trc_abstract_hw *hw, trc_hw_field_id low_field, uint32_t low, uint32_t high)
{
    uint32_t shifted = static_cast<uint32_t>(static_cast<uint64_t>(low) << hw->fields[low_field].offset);
    return (static_cast<uint64_t>(high) << 32) | shifted;
}

// The buffer's base where the firmware wrote its bus address into the unit.
int read_base_from_unit(trc_abstract_hw *hw)
{
    uint32_t lsb = 0;
    uint32_t msb = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_MEM_BASE_LSB, &lsb) != TRC_RET_OK ||
        trc_abstract_hw_read(hw, TRC_HW_MEM_BASE_MSB, &msb) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    hw->kernel_buf_base = address_of(hw, TRC_HW_MEM_BASE_LSB, lsb, msb);
    if (hw->kernel_buf_base == 0) {
        trc_set_last_error("Kernel buffer address wasn't initialized by FW, check FW status");
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

// The memory key the firmware gave the buffer.
int read_key(trc_abstract_hw *hw, uint32_t *key)
{
    if (trc_abstract_hw_read(hw, TRC_HW_TRACER_KEY, key) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    if (*key == 0xFFFFFFFFu) {
        trc_set_last_error("Tracer buffer isn't allocated/configured (invalid mkey = 0x%x)", *key);
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

// The engine method of the access method.
int engine_method_of(const trc_abstract_hw *hw, int *method)
{
    const struct {
        uint32_t access;
        int method;
    } kMethods[] = {
        {TRC_MEM_ACCESS_OBGW_DEV, HME_METHOD_GATEWAY},
        {TRC_MEM_ACCESS_MEM_DEV, HME_METHOD_DEV_MEM_MAPPED},
        {TRC_MEM_ACCESS_DMEM_DEV, HME_METHOD_EMMAP_RW},
        {TRC_MEM_ACCESS_FMEM_DEV, HME_METHOD_DEV_MEM_RW},
    };
    for (const auto &row : kMethods) {
        if (row.access == hw->mem_access) {
            *method = row.method;
            return TRC_RET_OK;
        }
    }
    trc_set_last_error("Unsupported/Unknown memory access method: %s", TRC_MEM_access_str(hw->mem_access));
    return TRC_RET_DEV_ERR;
}

// The host-memory engine of the method.
int open_engine(trc_abstract_hw *hw, int method)
{
    TRC_LOG(TRC_DEBUG, "Initializing the mem access object...\n");
    hme_ctx *ctx = nullptr;
    hme_status st = hme_init(&ctx, hw->dev, method);
    hw->hme_handle = ctx;
    if (st != HME_OK) {
        trc_set_last_error("Failed to initialize the memory access module, Reason: %s", hme_status_name(st));
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Initializing the mem access object - PASSED\n");
    return TRC_RET_OK;
}

// The buffer at the unit's base: through the gateway the engine addresses the
// bus directly; read directly the buffer is mapped from its base.
int map_gateway_at_base(trc_abstract_hw *hw, uint64_t, uint32_t)
{
    hme_set_attr(engine(hw), HME_ATTR_CMD_BIT10, 1);
    return TRC_RET_OK;
}

int map_direct_at_base(trc_abstract_hw *hw, uint64_t bytes)
{
    TRC_LOG(TRC_DEBUG, "Tracer base address: 0x%lX, Size in bytes: %lX\n",
            static_cast<unsigned long>(hw->kernel_buf_base), static_cast<unsigned long>(bytes));
    hme_set_attr(engine(hw), HME_ATTR_CMD_BIT10, 1);
    return map_pages(hw, hw->kernel_buf_base, bytes);
}

// The buffer through the device's page table, whose address the unit holds.
int map_gateway_paged(trc_abstract_hw *hw, uint64_t bytes, uint32_t)
{
    uint32_t lsb = 0;
    uint32_t msb = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_TLB_BASE_MSB, &msb) != TRC_RET_OK ||
        trc_abstract_hw_read(hw, TRC_HW_TLB_BASE_LSB, &lsb) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    TRC_LOG(TRC_DEBUG, "TLB Lsb: 0x%X, TLB Msb: 0x%X\n", lsb, msb);
    uint64_t table = address_of(hw, TRC_HW_TLB_BASE_LSB, lsb, msb);
    TRC_LOG(TRC_DEBUG, "TLB base address: 0x%lX, Buffer size in bytes: 0x%lX\n",
            static_cast<unsigned long>(table), static_cast<unsigned long>(bytes));
    hw->kernel_buf_base = 0;
    hme_set_attr(engine(hw), HME_ATTR_VIRTUAL, 1);
    if (hme_map_switch_pages(engine(hw), table, bytes) != HME_OK) {
        trc_set_last_error("Failed to initialize the memory access TLB");
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

// The buffer through its memory key: the engine's addresses start at the buffer.
int map_gateway_keyed(trc_abstract_hw *hw, uint64_t, uint32_t key)
{
    hme_set_attr(engine(hw), HME_ATTR_VIRTUAL, 1);
    hme_set_attr(engine(hw), HME_ATTR_USE_KEY, 1);
    hme_set_attr(engine(hw), HME_ATTR_KEY, key);
    return TRC_RET_OK;
}

int map_direct_keyed(trc_abstract_hw *hw, uint64_t bytes)
{
    return map_pages(hw, 0, bytes);
}

// One way to the host buffer: the steps that differ between the routes; a step left out reads
// nothing (the base stays 0, there is no key) or, read directly, is refused.
struct buffer_ops {
    trc_hw_buffer_route route;
    int (*read_size)(trc_abstract_hw *hw, uint64_t *bytes);
    int (*read_base)(trc_abstract_hw *hw);
    int (*read_key)(trc_abstract_hw *hw, uint32_t *key);
    int (*map_gateway)(trc_abstract_hw *hw, uint64_t bytes, uint32_t key);
    int (*map_direct)(trc_abstract_hw *hw, uint64_t bytes);
};

const buffer_ops kBufferOps[] = {
    {.route = TRC_HW_BUFFER_AT_BASE,
     .read_size = read_size_in_chunks,
     .read_base = read_base_from_unit,
     .read_key = nullptr,
     .map_gateway = map_gateway_at_base,
     .map_direct = map_direct_at_base},
    {.route = TRC_HW_BUFFER_PAGED,
     .read_size = read_size_in_pages,
     .read_base = nullptr,
     .read_key = nullptr,
     .map_gateway = map_gateway_paged,
     .map_direct = nullptr},
    {.route = TRC_HW_BUFFER_KEYED,
     .read_size = read_size_in_pages,
     .read_base = nullptr,
     .read_key = read_key,
     .map_gateway = map_gateway_keyed,
     .map_direct = map_direct_keyed},
};

const buffer_ops *buffer_ops_of(uint32_t dev_type)
{
    const trc_hw_family *family = trc_abstract_hw_family_of(dev_type);
    for (const buffer_ops &ops : kBufferOps) {
        if (family != nullptr && ops.route == family->buffer) {
            return &ops;
        }
    }
    return nullptr;
}

// The buffer's size, base and key as the unit describes them.
int read_buffer(trc_abstract_hw *hw, const buffer_ops &ops, uint64_t *bytes, uint32_t *key)
{
    hw->kernel_buf_base = 0;
    if (ops.read_size(hw, bytes) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    if (ops.read_base != nullptr && ops.read_base(hw) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    return ops.read_key != nullptr ? ops.read_key(hw, key) : TRC_RET_OK;
}

// The engine set up for the buffer, through the gateway or read directly.
int map_buffer(trc_abstract_hw *hw, const buffer_ops &ops, int method, uint64_t bytes, uint32_t key)
{
    if (method == HME_METHOD_GATEWAY) {
        return ops.map_gateway(hw, bytes, key);
    }
    if (ops.map_direct == nullptr) {
        trc_set_last_error("Direct Host Memory access isn't supported in: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    return ops.map_direct(hw, bytes);
}

// The set-up's steps in order; each leaves its message in the last-error text.
int init_mem_access(trc_abstract_hw *hw)
{
    TRC_LOG(TRC_DEBUG, "Initializing memory access...\n");
    if (hw->mem_access == TRC_MEM_ACCESS_VMEM_DEV) {
        return trc_abstract_hw_init_virtual_mem(hw);
    }
    if (hw->mem_access == TRC_MEM_ACCESS_UDRIVER_MEM_DEV) {
        return trc_abstract_hw_init_udriver_mem(hw);
    }
    const buffer_ops *ops = buffer_ops_of(hw->dev_type);
    if (ops == nullptr) {
        trc_set_last_error("Memory access for device: %s isn't supported", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    uint64_t bytes = 0;
    uint32_t key = 0;
    int method = 0;
    if (read_buffer(hw, *ops, &bytes, &key) != TRC_RET_OK || engine_method_of(hw, &method) != TRC_RET_OK ||
        open_engine(hw, method) != TRC_RET_OK || map_buffer(hw, *ops, method, bytes, key) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Initializing memory access - PASSED\n");
    return TRC_RET_OK;
}

}  // namespace

int trc_abstract_hw_init_mem_access(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    if (init_mem_access(hw) != TRC_RET_OK) {
        trc_set_last_error("Failed to initialize the kernel memory access object, Reason: %s",
                           trc_get_last_error());
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

void trc_abstract_hw_destroy_mem_access(trc_abstract_hw *hw)
{
    // The two methods' tear-down runs whether or not their set-up got anywhere.
    if (hw->mem_access == TRC_MEM_ACCESS_VMEM_DEV) {
        trc_abstract_hw_destroy_virtual_mem(hw);
    } else if (hw->mem_access == TRC_MEM_ACCESS_UDRIVER_MEM_DEV) {
        trc_abstract_hw_destroy_udriver_mem(hw);
    }
    if (hw->hme_handle != nullptr) {
        hme_destroy(engine(hw));
        hw->hme_handle = nullptr;
    }
}

int trc_abstract_hw_get_kernel_buf_size(const trc_abstract_hw *hw, uint32_t *size)
{
    *size = hw->kernel_buf_size;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_chunk_index(trc_abstract_hw *hw, uint32_t *index)
{
    if (trc_abstract_hw_read(hw, TRC_HW_MEM_CHUNK_INDEX, index) != TRC_RET_OK) {
        trc_set_last_error("Failed to get memory chunk index, failed to read from crspace");
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_set_chunk_index(trc_abstract_hw *hw, uint32_t value)
{
    if (value != 0) {
        trc_set_last_error("Only clearing the HW pointer is allowed (given pointer: %u)", value);
        return TRC_RET_DEV_ERR;
    }
    // Where the pointer shares its word with the FIFO event count, the whole word is cleared.
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    int rc = family != nullptr && family->chunk_index_shares_count
                 ? trc_crspace_write4(hw->dev, hw->fields[TRC_HW_FIFO_EVENT_COUNT].address, 0)
                 : trc_abstract_hw_write(hw, TRC_HW_MEM_CHUNK_INDEX, 0);
    return rc == TRC_RET_OK ? TRC_RET_OK : TRC_RET_KVT_ERR;
}

int trc_abstract_hw_limit_mem_write(trc_abstract_hw *hw, int enable, uint32_t chunk_index)
{
    TRC_FUNC_SCOPE();
    if (enable == 0) {
        return trc_abstract_hw_write(hw, TRC_HW_MEM_LIMIT_EN, 0) == TRC_RET_OK ? TRC_RET_OK : TRC_RET_KVT_ERR;
    }
    uint32_t limit = chunk_index;
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family != nullptr && family->limit_in_pages) {
        limit = chunk_index / (4096u / (TRC_EVENT_SIZE * hw->chunk_size)) - 1u;
    }
    const trc_hw_field &f = hw->fields[TRC_HW_MEM_LIMIT];
    if (f.width < 32) {
        limit &= (1u << f.width) - 1u;
    }
    if (trc_abstract_hw_write(hw, TRC_HW_MEM_LIMIT, limit) != TRC_RET_OK ||
        trc_abstract_hw_write(hw, TRC_HW_MEM_LIMIT_EN, 1) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_close_open_mem_write(trc_abstract_hw *hw, int close)
{
    if (trc_dev_type_row_of(hw->dev_type)->write_closed_by_limit) {
        return trc_abstract_hw_limit_mem_write(hw, close, 0);
    }
    if (close) {
        if (trc_abstract_hw_get_unit_enablers(hw, &g_saved_unit_enablers) != TRC_RET_OK ||
            trc_abstract_hw_set_unit_enablers(hw, 0) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
        return TRC_RET_OK;
    }
    return trc_abstract_hw_set_unit_enablers(hw, g_saved_unit_enablers) == TRC_RET_OK ? TRC_RET_OK
                                                                                      : TRC_RET_KVT_ERR;
}

int trc_abstract_hw_is_mem_valid(trc_abstract_hw *, uint32_t *valid)
{
    TRC_FUNC_SCOPE();
    *valid = 0;
    return TRC_RET_OK;
}

int trc_abstract_hw_invalidate_mem(trc_abstract_hw *hw, volatile sig_atomic_t *)
{
    TRC_FUNC_SCOPE();
    // The fill always runs to its end, whatever the stop flag says: a slot it left would hold an
    // event of an earlier run, which the reading cannot tell from a new one.
    const uint64_t total = static_cast<uint64_t>(hw->kernel_buf_size) * TRC_EVENT_SIZE;
    const uint64_t piece = 64 * 1024;
    for (uint64_t done = 0; done < total; done += piece) {
        uint32_t n = static_cast<uint32_t>(total - done < piece ? total - done : piece);
        hme_status st = hme_fill(engine(hw), hw->kernel_buf_base + done, n, 0xFF);
        if (st != HME_OK) {
            trc_set_last_error("Failed to invalidate kernel buffer, error code: %d", static_cast<int>(st));
            return TRC_RET_MEM_ERR;
        }
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_read_mem_event(trc_abstract_hw *hw, uint32_t slot, trc_event *event)
{
    uint64_t offset = static_cast<uint64_t>(slot) * TRC_EVENT_SIZE;
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family != nullptr && family->slots_swapped) {
        offset = static_cast<uint64_t>(slot % 2 == 0 ? slot + 1 : slot - 1) * TRC_EVENT_SIZE;
    }
    uint64_t address = hw->kernel_buf_base + offset;
    uint8_t bytes[TRC_EVENT_SIZE];
    if (hme_read(engine(hw), address, TRC_EVENT_SIZE, bytes) != HME_OK) {
        trc_set_last_error("Failed to read from memory at address: 0x%8x%8x",
                           static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
        return TRC_RET_DEV_ERR;
    }
    trc_event_init_from_buf(event, bytes, hw->dev_type);
    return TRC_RET_OK;
}

int trc_abstract_hw_read_mem_chunk(trc_abstract_hw *hw, uint32_t chunk, trc_event *events)
{
    uint64_t address = hw->kernel_buf_base + static_cast<uint64_t>(chunk) * hw->chunk_size * TRC_EVENT_SIZE;
    if (hme_read(engine(hw), address, hw->chunk_size * TRC_EVENT_SIZE, events) != HME_OK) {
        trc_set_last_error("Failed to read from memory at address: 0x%016lx",
                           static_cast<unsigned long>(address));
        return TRC_RET_DEV_ERR;
    }
    uint8_t first[TRC_EVENT_SIZE];
    memcpy(first, &events[0], sizeof(first));
    trc_event_init_from_buf(&events[0], first, hw->dev_type);
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family != nullptr && family->chunk_pairs_swapped) {
        for (uint32_t i = 0; i + 1 < hw->chunk_size; i += 2) {
            trc_event_swap(&events[i], &events[i + 1]);
        }
    }
    for (uint32_t i = 0; i < hw->chunk_size; ++i) {
        trc_event_reverse_bytes(&events[i]);
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_mem_dump(trc_abstract_hw *hw, const char *path)
{
    TRC_FUNC_SCOPE();
    trc_event *events = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * hw->chunk_size));
    if (events == nullptr) {
        trc_set_last_error("Failed to allocate memory for events chunk");
        return TRC_RET_MEM_ERR;
    }
    trc_out_file out;
    if (trc_out_file_open(&out, path, TRC_OUT_FILE_SYNCED) != 0) {
        trc_set_last_error("FATAL failed to open dump file: %s for writing, Reason: %s", path,
                           out_file_reason(errno));
        TRC_FREE(events);
        return TRC_RET_IO_ERR;
    }
    FILE *file = out.file;
    uint32_t chunks = hw->chunk_size != 0 ? hw->kernel_buf_size / hw->chunk_size : 0;
    int rc = TRC_RET_OK;
    for (uint32_t c = 0; c < chunks; ++c) {
        fprintf(stderr, "Dumping chunks: %u/%u\r", c, chunks);
        fflush(stderr);
        fprintf(file, "======================= Chunk[%u] ===================\n", c);
        if (trc_abstract_hw_read_mem_chunk(hw, c, events) != TRC_RET_OK) {
            rc = TRC_RET_DEV_ERR;
            break;
        }
        for (uint32_t e = 0; e < hw->chunk_size; ++e) {
            fprintf(file, "EVENT[%5u]: ", c * hw->chunk_size + e);
            trc_event_print_raw_str(&events[e], file);
            fputc('\n', file);
        }
    }
    TRC_FREE(events);
    // The chunks read before a failed one are kept, and so is what a failed write took.
    if (trc_out_file_commit(&out) != 0) {
        printf("Failed to close the dump file: %s, Reason: %s\n", path, strerror(errno));
        return TRC_RET_IO_ERR;
    }
    return rc;
}

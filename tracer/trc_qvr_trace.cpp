#include "tracer/trc_qvr_trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"
#include "tracer/trc_config_db.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_status.h"
#include "tracer/trc_string.h"
#include "wire/reg_access_defs.h"

namespace
{

constexpr uint32_t kOwnershipTries = 30;
uint32_t g_ownership_sleep_us = 1000000;

const char kFifoDumpPath[] = "./fifodump";
const char kMemDumpPath[] = "./memdump";

const char kMemNeedsPci[] =
    "MEM mode isn't supported by the given KVT device, use PCI device instead if available";

// Adapters and DPUs: memory mode on a plain PCI name (device flags exactly 32), the FIFO
// otherwise; memory mode needs a PCI name.
int resolve_adapter_modes(trc_qvr_trace_params &p, uint32_t flags)
{
    bool pci = (flags & 32) != 0;
    if (p.trace_mode == TRC_TRACE_MODE_AUTO) {
        p.trace_mode = flags == 32 ? TRC_TRACE_MODE_MEM : TRC_TRACE_MODE_FIFO;
    }
    if (p.mem_access == TRC_MEM_ACCESS_AUTO) {
        if (pci) {
            // The host buffer through the device's memory gateway: the virtual-memory route
            // is one the tracer unit set-up refuses, so an automatic choice never picks it.
            p.mem_access = TRC_MEM_ACCESS_OBGW_DEV;
        } else if (p.trace_mode == TRC_TRACE_MODE_MEM) {
            trc_set_last_error("%s", kMemNeedsPci);
            return TRC_RET_GENERAL_ERR;
        }
    } else if (p.trace_mode == TRC_TRACE_MODE_MEM && !pci) {
        trc_set_last_error("%s", kMemNeedsPci);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The types whose automatic choices do not depend on the device name.
void resolve_fixed_modes(trc_qvr_trace_params &p, uint32_t mode, uint32_t access)
{
    if (p.trace_mode == TRC_TRACE_MODE_AUTO) {
        p.trace_mode = mode;
    }
    if (p.mem_access == TRC_MEM_ACCESS_AUTO) {
        p.mem_access = access;
    }
}

// The automatic mode and access by the type's class.
int resolve_modes(trc_qvr_trace *tracer, uint32_t flags)
{
    trc_qvr_trace_params &p = tracer->params;
    switch (trc_dev_type_row_of(tracer->dev_type)->modes) {
        case TRC_MODES_ADAPTER:
            return resolve_adapter_modes(p, flags);
        case TRC_MODES_SWITCH:
            resolve_fixed_modes(p, TRC_TRACE_MODE_FIFO, TRC_MEM_ACCESS_OBGW_DEV);
            return TRC_RET_OK;
        case TRC_MODES_LEGACY:
            resolve_fixed_modes(p, TRC_TRACE_MODE_MEM, TRC_MEM_ACCESS_OBGW_DEV);
            return TRC_RET_OK;
        case TRC_MODES_NONE:
            break;
    }
    trc_set_last_error("Unknown or unsupported qvr device: %s", trc_dev_type_to_str(tracer->dev_type));
    return TRC_RET_DEV_ERR;
}

int trc_qvr_trace_set_mode_and_memaccess(trc_qvr_trace *tracer)
{
    uint32_t flags = 0;
    if (mget_dev_flags(tracer->dev, &flags) != 0) {
        trc_set_last_error("Bad arguments passed.");
        return TRC_RET_GENERAL_ERR;
    }
    mdev_access_info access = {};
    mget_access_info(tracer->dev, &access);
    int rc = resolve_modes(tracer, flags);
    if (rc != TRC_RET_OK) {
        return rc;
    }
    const trc_qvr_trace_params &p = tracer->params;
    if (p.trace_mode == TRC_TRACE_MODE_MEM && p.mem_access == TRC_MEM_ACCESS_OBGW_DEV &&
        (access.traits & MDEV_TRAIT_MAD) != 0) {
        trc_set_last_error("%s is not allowed using inband device",
                           TRC_MEM_access_str(TRC_MEM_ACCESS_OBGW_DEV));
        return TRC_RET_GENERAL_ERR;
    }
    if (p.trace_mode == TRC_TRACE_MODE_MEM && p.mem_access == TRC_MEM_ACCESS_VMEM_DEV && (flags & 32) == 0) {
        trc_set_last_error("%s is not allowed using NON-PCI device",
                           TRC_MEM_access_str(TRC_MEM_ACCESS_VMEM_DEV));
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The buffer size left at its default becomes the FIFO's events (FIFO mode) or the host buffer's.
void trc_qvr_trace_set_defaults(trc_qvr_trace *tracer)
{
    uint32_t fifo_size = 0;
    uint32_t kernel_size = 0;
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_size(tracer->hw, &fifo_size);
    trc_abstract_hw_get_kernel_buf_size(tracer->hw, &kernel_size);
    trc_abstract_hw_get_fifo_events_in_row(tracer->hw, &per_row);
    fifo_size *= per_row;
    if (tracer->params.buf_size == TRC_BUF_SIZE_DEFAULT) {
        tracer->params.buf_size = tracer->params.trace_mode == TRC_TRACE_MODE_FIFO  ? fifo_size
                                  : tracer->params.trace_mode == TRC_TRACE_MODE_MEM ? kernel_size
                                                                                    : 1;
    }
}

}  // namespace

void trc_qvr_trace_set_ownership_sleep_us(uint32_t microseconds)
{
    g_ownership_sleep_us = microseconds;
}

trc_qvr_trace *trc_qvr_trace_init(const trc_qvr_trace_params *params)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Allocating memory for tracer object...\n");
    trc_qvr_trace *tracer = static_cast<trc_qvr_trace *>(TRC_CALLOC(sizeof(trc_qvr_trace)));
    if (tracer == nullptr) {
        trc_set_last_error("Failed to allocate memory for qvr tracer.");
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Allocating memory for tracer object... - PASSED\n");
    tracer->params = *params;
    trc_copy_str(tracer->status_prefix, sizeof(tracer->status_prefix), params->csv_prefix ? "#" : "");

    TRC_LOG(TRC_DEBUG, "Opening KVT device (%s)...\n", params->device);
    tracer->dev = mopen(params->device);
    if (tracer->dev == nullptr) {
        trc_set_last_error("Failed to open kvt device: %s, Reason: %s", params->device, strerror(errno));
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Opening KVT device (%s)... - PASSED\n", params->device);
    TRC_LOG(TRC_DEBUG, "Get Quorvane device type...\n");
    if (trc_kvt_get_qvr_dev_type(tracer->dev, &tracer->dev_type) != TRC_RET_OK) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Get Quorvane device type... - PASSED\n");
    mdev_access_info access = {};
    mget_access_info(tracer->dev, &access);
    if ((access.traits & MDEV_TRAIT_USB_DONGLE) != 0 && tracer->params.trace_mode == TRC_TRACE_MODE_MEM) {
        trc_set_last_error("MEM mode is not allowed via QDUSB devices");
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Setting memory access and tracing mode values...\n");
    if (trc_qvr_trace_set_mode_and_memaccess(tracer) != TRC_RET_OK) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Setting memory access and tracing mode values... - PASSED\n");
    if (tracer->params.skip_ownership) {
        puts("-I-     Tracer ownership is already taken or skipped");
        tracer->ownership_taken = 1;
    } else if (trc_qvr_trace_take_ownership(tracer) != 0) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Initializing the ABSTRACT HW...\n");
    tracer->hw = trc_abstract_hw_init_with_gvmi(tracer->dev, params->device, tracer->params.trace_mode,
                                                tracer->params.mem_access, tracer->params.gvmi);
    if (tracer->hw == nullptr) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Initializing the ABSTRACT HW... - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Initializing default configurations of the tracer...\n");
    trc_qvr_trace_set_defaults(tracer);
    TRC_LOG(TRC_DEBUG, "Initializing default configurations of the tracer... - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Getting timestamp event id...\n");
    trc_abstract_hw_get_ts_event_id(tracer->hw, &tracer->ts_event_id);
    TRC_LOG(TRC_DEBUG, "Getting timestamp event id... - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Loading the event/enum/filter DBs from CSVs...\n");
    tracer->event_db = trc_event_db_load_csv(tracer->dev_type, nullptr, nullptr, nullptr, 1);
    if (tracer->event_db == nullptr) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Loading the event/enum/filter DBs from CSVs... - PASSED\n");
    return tracer;
}

int trc_qvr_trace_destory(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (tracer == nullptr) {
        return 0;
    }
    trc_qvr_parser_forget_tracer(tracer);
    trc_abstract_hw_destroy(tracer->hw);
    tracer->hw = nullptr;
    if (tracer->dev != nullptr) {
        trc_qvr_trace_release_ownership(tracer);
        mclose(tracer->dev);
    }
    trc_event_db_destroy(tracer->event_db);
    TRC_FREE(tracer->user_buffer);
    for (void *record : tracer->event_records) {
        TRC_FREE(record);
    }
    for (char *name : tracer->hash_names) {
        TRC_FREE(name);
    }
    if (tracer->user_cfg != nullptr) {
        trc_config_db_destroy(static_cast<trc_config_db *>(tracer->user_cfg));
    }
    TRC_FREE(tracer);
    return 0;
}

uint32_t trc_qvr_trace_get_qvr_dev_type(const trc_qvr_trace *tracer)
{
    return tracer->dev_type;
}

trc_event_db *trc_qvr_trace_get_internal_event_db(trc_qvr_trace *tracer)
{
    return tracer->event_db;
}

int trc_qvr_trace_take_ownership(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    tools_open_mcam mcam;
    memset(&mcam, 0, sizeof(mcam));
    // MTRC_CAP is bit 64 of the management access-register mask, the low bit of byte 7.
    if (reg_access_mcam(tracer->dev, REG_ACCESS_METHOD_GET, &mcam) != 0 ||
        (mcam.mng_access_reg_cap_mask[7] & 1) == 0) {
        return 0;
    }
    for (uint32_t attempt = 0; attempt < kOwnershipTries; ++attempt) {
        reg_access_hca_mtrc_cap_reg cap;
        memset(&cap, 0, sizeof(cap));
        cap.trace_owner = 1;
        int status = reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_SET, &cap);
        // Firmware that does not arbitrate the tracer answers either of these.
        if (status == ME_REG_ACCESS_NOT_SUPPORTED || status == ME_REG_ACCESS_FW_INTERNAL_ERROR) {
            puts("-I-     No tracer ownership required");
            return 0;
        }
        memset(&cap, 0, sizeof(cap));
        if (reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_GET, &cap) == 0 && cap.trace_owner == 1) {
            puts("-I-     Got ownership successfully!");
            tracer->ownership_taken = 1;
            return 0;
        }
        usleep(g_ownership_sleep_us);
    }
    fputs("-E- Timeout passed - couldn't get ownership\n", stderr);
    trc_set_last_error("Timeout passed - couldn't get ownership");
    return 1;
}

int trc_qvr_trace_release_ownership(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (!tracer->ownership_taken || !trc_dev_type_row_of(tracer->dev_type)->releases_ownership) {
        return 0;
    }
    reg_access_hca_mtrc_cap_reg cap;
    memset(&cap, 0, sizeof(cap));
    int status = reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_SET, &cap);
    if (status == ME_REG_ACCESS_NOT_SUPPORTED) {
        return 0;
    }
    if (status != 0) {
        // Any failed write leaves the ownership with this host; say so.
        puts("-I-     Failed to release tracer ownership");
        return 1;
    }
    tracer->ownership_taken = 0;
    puts("-I-     Ownership released successfully!");
    return 0;
}

namespace
{

void fifo_error_dump(trc_qvr_trace *tracer)
{
    if (trc_abstract_hw_fifo_dump(tracer->hw, kFifoDumpPath) == TRC_RET_OK) {
        puts("!!!!!!!!!!!!!!!!!!!!!! See HW buffer dump at: ./fifodump !!!!!!!!!!!!!!!!!!!!!!");
    } else {
        printf("!!!!!!!!!!!!!!!!!!!!!! FATAL - %s !!!!!!!!!!!!!!!!!!!!!!\n", trc_get_last_error());
    }
}

// The pause after a polling round: the sample delay; with none the loops poll continuously.
void wait_next_round(const trc_qvr_trace *tracer)
{
    if (tracer->params.sample_delay != 0) {
        usleep(tracer->params.sample_delay);
    }
}

// One FIFO reading: the geometry, the two buffers and the delivery so far.
struct fifo_reading {
    trc_qvr_trace *tracer;
    trc_abstract_hw *hw;
    uint32_t is_stream;
    uint32_t chunk_limit;
    trc_chunk_callback callback;
    uint32_t slow;
    int has_write_ptr;
    uint32_t chunk;
    uint32_t rows;
    uint32_t per_row;
    uint32_t total;  // the FIFO's size in events
    trc_event *old_events;
    trc_event *chunk_buf;
};

// Steps 1 to 3: what the unit offers, and without a write pointer a FIFO that must be full.
int fifo_geometry(fifo_reading *r)
{
    trc_abstract_hw_is_slow_access(r->hw, &r->slow);
    r->has_write_ptr = trc_abstract_hw_is_fifo_write_ptr_supported(r->hw);
    trc_abstract_hw_get_chunk_size(r->hw, &r->chunk);
    trc_abstract_hw_get_fifo_size(r->hw, &r->rows);
    trc_abstract_hw_get_fifo_events_in_row(r->hw, &r->per_row);
    uint32_t count = 0;
    if (trc_abstract_hw_get_fifo_event_count(r->hw, &count) != TRC_RET_OK) {
        trc_set_last_error("Failed to get current fifo top ptr, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    if (!r->has_write_ptr && count < r->rows) {
        trc_set_last_error("FATAL error - fifo isn't full (%u/%u)", count, r->rows);
        return TRC_RET_GENERAL_ERR;
    }
    r->total = r->rows * r->per_row;
    return TRC_RET_OK;
}

// Step 4: the old-events buffer and one chunk buffer.
int fifo_alloc_buffers(fifo_reading *r)
{
    r->old_events = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * (r->total != 0 ? r->total : 1)));
    if (r->old_events == nullptr) {
        trc_set_last_error("Failed to allocate memory for FIFO buffer");
        return TRC_RET_MEM_ERR;
    }
    r->chunk_buf = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * (r->chunk != 0 ? r->chunk : 1)));
    if (r->chunk_buf == nullptr) {
        trc_set_last_error("Failed to allocate memory for events chunk");
        return TRC_RET_MEM_ERR;
    }
    return TRC_RET_OK;
}

// Step 5: every row into its place; a row that fails is delivered as invalid events.
void fifo_read_old_events(fifo_reading *r)
{
    trc_qvr_trace *tracer = r->tracer;
    trc_status_info("Reading old events...");
    trc_abstract_hw_set_fifo_reading(r->hw, 1);
    uint32_t failed_rows = 0;
    for (uint32_t row = 0; row < r->rows; ++row) {
        if (r->slow && !tracer->quiet_progress) {
            printf("Reading events: %u/%u\r", row * r->per_row, r->total);
        }
        // Rows and event positions meet here only: row r holds positions r*R .. r*R+R-1.
        trc_event *place = r->old_events + row * r->per_row;
        if (trc_abstract_hw_read_fifo_chunk(r->hw, row, place) != TRC_RET_OK) {
            trc_set_last_error("Failed to read the whole FIFO (failed on chunk[%u])", row);
            ++failed_rows;
            for (uint32_t e = 0; e < r->per_row; ++e) {
                trc_event_set_invalid(&place[e], tracer->dev_type);
            }
        }
    }
    mdev_access_info access;
    if (r->slow && mget_access_info(tracer->dev, &access) == 0 &&
        (access.traits & MDEV_TRAIT_USB_DONGLE) != 0) {
        putchar('\n');
    }
    trc_abstract_hw_set_fifo_reading(r->hw, 0);
    if (failed_rows != 0) {
        // The reading goes on without them, but the events lost are told.
        printf("%s-W- %s, %u of %u rows delivered as invalid events\n", tracer->status_prefix,
               trc_get_last_error(), failed_rows, r->rows);
    }
}

// Where the timestamps fall: the smallest one (for the log) and the newest event.
struct fifo_big_fall {
    uint32_t ts_min_idx;
    uint64_t ts_min;
    uint32_t newest;
    uint64_t ts_max;
};

// Step 6: the newest event is the last timestamp event before the timestamps fall.
fifo_big_fall fifo_find_big_fall(const fifo_reading *r)
{
    fifo_big_fall f = {0, UINT64_MAX, 0, 0};
    for (uint32_t i = 0; i < r->total; ++i) {
        const trc_event *e = &r->old_events[i];
        if (!trc_event_is_ts(e, r->tracer->ts_event_id)) {
            continue;
        }
        uint64_t ts = trc_event_get_full_ts(e);
        if (ts < f.ts_min) {
            f.ts_min = ts;
            f.ts_min_idx = i;
        }
        if (ts <= f.ts_max) {
            break;
        }
        f.ts_max = ts;
        f.newest = i;
    }
    return f;
}

// Rotates n events left by shift places in place: the two parts reversed, then the whole.
void rotate_events_left(trc_event *events, uint32_t n, uint32_t shift)
{
    auto reverse = [events](uint32_t from, uint32_t to) {
        while (from + 1 < to) {
            trc_event_swap(&events[from], &events[to - 1]);
            ++from;
            --to;
        }
    };
    reverse(0, shift);
    reverse(shift, n);
    reverse(0, n);
}

// Steps 6 to 8: the FIFO saved as read, then rotated so that the event after the newest comes
// first.
void fifo_put_oldest_first(fifo_reading *r)
{
    const fifo_big_fall f = fifo_find_big_fall(r);
    trc_abstract_hw_fifo_dump(r->hw, kFifoDumpPath);
    TRC_LOG(TRC_DEBUG,
            "Big fall(TS) found at: ts_min_idx: %u, ts_min: 0x%016lX ts_max_idx: %u, ts_max: 0x%016lX\n",
            f.ts_min_idx, static_cast<unsigned long>(f.ts_min), f.newest,
            static_cast<unsigned long>(f.ts_max));
    rotate_events_left(r->old_events, r->total, r->total != 0 ? (f.newest + 1) % r->total : 0);
}

// Step 9: the old events in pieces of one chunk; 1 when the chunk limit is reached.
int fifo_deliver_old_events(fifo_reading *r)
{
    uint32_t pieces = 0;
    for (uint32_t pos = 0; pos < r->total; pos += r->chunk) {
        uint32_t n = r->total - pos < r->chunk ? r->total - pos : r->chunk;
        if (r->callback(r->tracer, r->old_events + pos, n) != 0) {
            return -1;
        }
        ++pieces;
        if (r->chunk_limit != 0 && pieces >= r->chunk_limit) {
            return 1;
        }
    }
    return 0;
}

// Step 11.3: at most one row and at most one chunk of the new events from the last position;
// 1 when the chunk limit is reached. Reading more per round would pass the limit of a user
// buffer whose fill is not cyclic and overwrite its oldest events.
int fifo_read_new_row(fifo_reading *r, uint32_t fresh, uint32_t *last, uint32_t *read_counter)
{
    uint32_t n = fresh < r->per_row ? fresh : r->per_row;
    n = n < r->chunk ? n : r->chunk;
    if (!r->is_stream) {
        trc_abstract_hw_set_fifo_reading(r->hw, 1);
    }
    int rc = trc_abstract_hw_read_fifo_events(r->hw, *last, n, r->chunk_buf);
    if (!r->is_stream) {
        trc_abstract_hw_set_fifo_reading(r->hw, 0);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to read events[%u] from fifo, Reason: %s", *last, trc_get_last_error());
        return -1;
    }
    if (r->callback(r->tracer, r->chunk_buf, n) != 0) {
        return -1;
    }
    *read_counter += n;
    if (r->chunk_limit != 0 && *read_counter / r->chunk >= r->chunk_limit) {
        return 1;
    }
    *last = (*last + n) % r->total;
    return 0;
}

// Step 11: new events behind the write pointer until the stop flag or the chunk limit.
int fifo_poll_new_events(fifo_reading *r)
{
    trc_qvr_trace *tracer = r->tracer;
    uint32_t last = 0;
    if (trc_abstract_hw_get_fifo_write_ptr(r->hw, &last) != TRC_RET_OK) {
        trc_set_last_error("Failed to get last fifo write ptr, Reason: %s", trc_get_last_error());
        return -1;
    }
    if (tracer->params.snapshot) {
        return 0;
    }
    trc_status_info("Reading new events...");
    uint32_t read_counter = tracer->stored_count;
    while (!tracer->stop_flag) {
        uint32_t wp = 0;
        if (trc_abstract_hw_get_fifo_write_ptr(r->hw, &wp) != TRC_RET_OK) {
            trc_set_last_error("Failed to get last fifo write ptr, Reason: %s", trc_get_last_error());
            return -1;
        }
        uint32_t fresh = (wp + r->total - last) % r->total;
        fresh -= fresh % r->per_row;
        TRC_LOG(TRC_DEBUG,
                "current write ptr: %u, last write ptr: %u, events_to_read = %u, read counter: %u\n", wp,
                last, fresh, read_counter);
        if (fresh >= r->per_row) {
            int rc = fifo_read_new_row(r, fresh, &last, &read_counter);
            if (rc != 0) {
                return rc;
            }
        }
        wait_next_round(tracer);
    }
    return 0;
}

// Steps 5 to 11 once the buffers exist; 0 on success.
int fifo_read(fifo_reading *r)
{
    fifo_read_old_events(r);
    fifo_put_oldest_first(r);
    int rc = fifo_deliver_old_events(r);
    if (rc != 0 || (r->tracer->params.snapshot && !r->has_write_ptr)) {
        return rc < 0 ? rc : 0;
    }
    if (!r->has_write_ptr) {
        trc_status_info("Reading new events...");
        trc_set_last_error("Streaming/Continuous mode isn't supported by this device");
        return -1;
    }
    return fifo_poll_new_events(r) < 0 ? -1 : 0;
}

int trc_qvr_trace_get_fifo_stream_chunks(trc_qvr_trace *tracer, uint32_t is_stream, uint32_t chunk_limit,
                                         trc_chunk_callback callback)
{
    fifo_reading r = {};
    r.tracer = tracer;
    r.hw = tracer->hw;
    r.is_stream = is_stream;
    r.chunk_limit = chunk_limit;
    r.callback = callback;
    int rc = fifo_geometry(&r);
    if (rc == TRC_RET_OK) {
        rc = fifo_alloc_buffers(&r);
    }
    if (rc == TRC_RET_OK && fifo_read(&r) != 0) {
        rc = TRC_RET_GENERAL_ERR;
    }
    // Allocation failures leave no dump; every other failure leaves the FIFO's contents.
    if (rc == TRC_RET_GENERAL_ERR) {
        fifo_error_dump(tracer);
    }
    trc_abstract_hw_set_fifo_reading(tracer->hw, 0);
    TRC_FREE(r.chunk_buf);
    TRC_FREE(r.old_events);
    return rc;
}

// The error path of the host-buffer loop: the writing opened again, the buffer saved in
// "./memdump" and the limit removed; the reading's own message stays the last error.
void kernel_error_dump(trc_qvr_trace *tracer)
{
    char reason[1024];
    trc_copy_str(reason, sizeof(reason), trc_get_last_error());
    fputs("There were errors, dumping kernel buffer...\n", stderr);
    if (trc_abstract_hw_close_open_mem_write(tracer->hw, 0) != TRC_RET_OK) {
        fprintf(stderr, "!!!!!!!!!!!!!!!!!!!!!! FATAL - %s !!!!!!!!!!!!!!!!!!!!!!\n", trc_get_last_error());
    }
    if (trc_abstract_hw_mem_dump(tracer->hw, kMemDumpPath) == TRC_RET_OK) {
        fputs("!!!!!!!!!!!!!!!!!!!!!! FATAL - See memory buffer dump at: ./memdump !!!!!!!!!!!!!!!!!!!!!!\n",
              stderr);
    } else {
        fprintf(stderr, "!!!!!!!!!!!!!!!!!!!!!! FATAL - %s !!!!!!!!!!!!!!!!!!!!!!\n", trc_get_last_error());
    }
    if (trc_abstract_hw_limit_mem_write(tracer->hw, 0, 0) != TRC_RET_OK) {
        fprintf(stderr, "%s\n", trc_get_last_error());
    }
    trc_set_last_error("%s", reason);
}

// One host-buffer reading: the ring's geometry, the chunk buffer and the delivery so far.
struct kernel_reading {
    trc_qvr_trace *tracer;
    trc_abstract_hw *hw;
    uint32_t chunk_limit;
    trc_chunk_callback callback;
    uint32_t chunk;
    uint32_t buf_size;
    uint32_t chunks;  // the ring's size in chunks
    trc_event *chunk_buf;
    uint32_t delivered;
    bool have_pos;
    uint32_t pos;  // the last chunk read
    uint32_t hw_ptr;
};

// Reads one chunk of the host buffer and hands it on; 1 when the chunk limit is reached.
int kernel_deliver_chunk(kernel_reading *r, uint32_t c)
{
    if (trc_abstract_hw_read_mem_chunk(r->hw, c, r->chunk_buf) != TRC_RET_OK) {
        trc_set_last_error("Failed to read events chunk[%u] from mem, Reason: %s", c, trc_get_last_error());
        return -1;
    }
    if (r->callback(r->tracer, r->chunk_buf, r->chunk) != 0) {
        trc_set_last_error("User registered function failed");
        return -1;
    }
    r->delivered += r->chunk;
    return r->chunk_limit != 0 && r->delivered / r->chunk >= r->chunk_limit ? 1 : 0;
}

// Steps 2.1 to 2.3: the device's writing closed, the hardware pointer, and where the old events
// start (*first); 0 when the buffer is empty, 1 when it holds old events.
int kernel_find_old_events(kernel_reading *r, uint32_t *first)
{
    if (trc_abstract_hw_close_open_mem_write(r->hw, 1) != TRC_RET_OK ||
        trc_abstract_hw_get_chunk_index(r->hw, &r->hw_ptr) != TRC_RET_OK) {
        return -1;
    }
    TRC_LOG(TRC_DEBUG, "HW pointer: %u\n", r->hw_ptr);
    r->hw_ptr %= r->chunks;
    r->pos = (r->hw_ptr + r->chunks - 1) % r->chunks;
    r->have_pos = true;
    trc_event probe;
    if (trc_abstract_hw_read_mem_event(r->hw, r->pos * r->chunk, &probe) != TRC_RET_OK) {
        return -1;
    }
    if (trc_event_is_invalid(&probe)) {
        trc_status_info("There are no old events, Skipping ...");
        return 0;
    }
    const uint32_t after = (r->hw_ptr + 1) % r->chunks;
    if (trc_abstract_hw_read_mem_event(r->hw, after * r->chunk, &probe) != TRC_RET_OK) {
        return -1;
    }
    // A valid chunk after the pointer means the ring has wrapped: the oldest events are there.
    const bool wrapped = !trc_event_is_invalid(&probe);
    trc_status_info("There are %u old events in buffer\n", wrapped ? r->buf_size : r->hw_ptr * r->chunk);
    *first = wrapped ? after : 0;
    return 1;
}

// Step 2.4: the chunks from the first old one up to the one the device writes now, or until a
// stop; 1 when the chunk limit is reached.
int kernel_read_old_chunks(kernel_reading *r, uint32_t first)
{
    uint32_t read = 0;
    for (uint32_t c = first; c != r->hw_ptr && !r->tracer->stop_flag; c = (c + 1) % r->chunks) {
        if (!r->tracer->quiet_progress) {
            printf("Reading old events: %u/%u\r", read, r->chunk * r->chunks);
        }
        int rc = kernel_deliver_chunk(r, c);
        r->pos = c;
        if (rc != 0) {
            return rc;
        }
        read += r->chunk;
    }
    return 0;
}

// Step 2: the old events, with the device's writing closed meanwhile and opened again after.
int kernel_read_old_events(kernel_reading *r)
{
    uint32_t first = 0;
    int rc = kernel_find_old_events(r, &first);
    if (rc > 0) {
        rc = kernel_read_old_chunks(r, first);
    }
    if (rc < 0 || trc_abstract_hw_close_open_mem_write(r->hw, 0) != TRC_RET_OK) {
        return -1;
    }
    if (!r->tracer->params.snapshot) {
        trc_status_info("Reading old events in buffer - PASSED");
    }
    return rc;
}

// Step 3.1: the device's writing limited to the last chunk read, and the hardware pointer.
int kernel_limit_write(kernel_reading *r)
{
    TRC_LOG(TRC_DEBUG, "Limiting HW to chunk index: %u\n", r->pos);
    if (trc_abstract_hw_limit_mem_write(r->hw, 1, r->pos) != TRC_RET_OK ||
        trc_abstract_hw_get_chunk_index(r->hw, &r->hw_ptr) != TRC_RET_OK) {
        return -1;
    }
    r->hw_ptr %= r->chunks;
    return 0;
}

// Step 3.3: the chunks after the last one read up to the one the device writes now, or until a
// stop; 1 when the chunk limit is reached.
int kernel_read_new_chunks(kernel_reading *r)
{
    TRC_LOG(TRC_DEBUG, "There are new events in the buffer, hw pointer: %u, sw pointer: %u, limit: %u\n",
            r->hw_ptr, r->pos, r->pos);
    for (uint32_t c = (r->pos + 1) % r->chunks; c != r->hw_ptr && !r->tracer->stop_flag;
         c = (c + 1) % r->chunks) {
        TRC_LOG(TRC_DEBUG, "Reading chunk: %d\n\n", static_cast<int>(c));
        int rc = kernel_deliver_chunk(r, c);
        if (rc < 0) {
            return rc;
        }
        r->pos = c;
        if (rc > 0) {
            return rc;
        }
        if (!r->tracer->params.no_limiting_every_chunk) {
            TRC_LOG(TRC_DEBUG, "Limiting HW to chunk index: %u\n", c);
            if (trc_abstract_hw_limit_mem_write(r->hw, 1, c) != TRC_RET_OK) {
                return -1;
            }
        }
    }
    return 0;
}

// Step 3: new events after the last chunk delivered until the stop flag or the chunk limit.
int kernel_poll_new_events(kernel_reading *r)
{
    trc_status_info("Reading new events...");
    int rc = 0;
    if (!r->have_pos) {
        rc = trc_abstract_hw_get_chunk_index(r->hw, &r->hw_ptr) != TRC_RET_OK ? -1 : 0;
        r->hw_ptr %= r->chunks;
        r->pos = (r->hw_ptr + r->chunks - 1) % r->chunks;
    }
    TRC_LOG(TRC_DEBUG, "HW pointer: %u, SW pointer: %u\n", r->hw_ptr, r->pos);
    while (rc == 0 && !r->tracer->stop_flag) {
        if (kernel_limit_write(r) != 0) {
            return -1;
        }
        const bool idle = (r->pos + 1) % r->chunks == r->hw_ptr;
        if (idle) {
            TRC_LOG(TRC_DEBUG, "No new events, hw pointer: %u, sw pointer: %u, limit: %u\n", r->hw_ptr,
                    r->pos, r->pos);
        } else {
            rc = kernel_read_new_chunks(r);
        }
        wait_next_round(r->tracer);
    }
    return rc;
}

// Steps 2 and 3 once the chunk buffer exists; negative on failure.
int kernel_read(kernel_reading *r)
{
    const trc_qvr_trace_params &params = r->tracer->params;
    int rc = 0;
    if (!params.ignore_old_events && params.mem_access != TRC_MEM_ACCESS_VMEM_DEV) {
        rc = kernel_read_old_events(r);
    }
    if (rc != 0 || params.snapshot) {
        return rc;
    }
    return kernel_poll_new_events(r);
}

// Step 4: the device's writing opened and its limit removed; failures here are only told.
void kernel_finish(trc_abstract_hw *hw)
{
    if (trc_abstract_hw_close_open_mem_write(hw, 0) != TRC_RET_OK) {
        fprintf(stderr, "!!!!!!!!!!!!!!!!!!!!!! FATAL - %s !!!!!!!!!!!!!!!!!!!!!!\n", trc_get_last_error());
    }
    if (trc_abstract_hw_limit_mem_write(hw, 0, 0) != TRC_RET_OK) {
        fprintf(stderr, "%s\n", trc_get_last_error());
    }
}

// The host-buffer loop. The hardware pointer names the chunk the device writes now, so the old
// events end before it, and the new-event reading goes on after the last chunk delivered:
// re-reading the pointer there would skip what the device wrote meanwhile.
int trc_qvr_trace_get_kernel_stream_chunks(trc_qvr_trace *tracer, uint32_t chunk_limit,
                                           trc_chunk_callback callback)
{
    kernel_reading r = {};
    r.tracer = tracer;
    r.hw = tracer->hw;
    r.chunk_limit = chunk_limit;
    r.callback = callback;
    trc_abstract_hw_get_chunk_size(r.hw, &r.chunk);
    r.chunk_buf = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * (r.chunk != 0 ? r.chunk : 1)));
    if (r.chunk_buf == nullptr) {
        trc_set_last_error("Failed to allocate memory for events chunk");
        return TRC_RET_MEM_ERR;
    }
    trc_abstract_hw_get_kernel_buf_size(r.hw, &r.buf_size);
    r.chunks = r.chunk != 0 ? r.buf_size / r.chunk : 0;
    int rc = TRC_RET_OK;
    if (r.chunks == 0) {
        trc_set_last_error("The host buffer holds no whole chunk (%u events)", r.buf_size);
        rc = TRC_RET_GENERAL_ERR;
    } else if (kernel_read(&r) < 0) {
        kernel_error_dump(tracer);
        rc = TRC_RET_GENERAL_ERR;
    } else {
        kernel_finish(r.hw);
    }
    TRC_FREE(r.chunk_buf);
    return rc;
}

}  // namespace

int trc_qvr_trace_start_get_stream_chunks(trc_qvr_trace *tracer, uint32_t is_stream, uint32_t chunk_limit,
                                          trc_chunk_callback callback)
{
    TRC_FUNC_SCOPE();
    int rc = TRC_RET_OK;
    if (is_stream && trc_abstract_hw_set_ts_for_ever(tracer->hw, 1, 25) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    if (tracer->params.trace_mode == TRC_TRACE_MODE_FIFO) {
        rc = trc_qvr_trace_get_fifo_stream_chunks(tracer, is_stream, chunk_limit, callback);
    } else if (tracer->params.trace_mode == TRC_TRACE_MODE_MEM) {
        rc = trc_qvr_trace_get_kernel_stream_chunks(tracer, chunk_limit, callback);
    } else {
        trc_set_last_error("Mode:%s not supported yet", trc_trace_mode_str(tracer->params.trace_mode));
        rc = TRC_RET_GENERAL_ERR;
    }
    if (is_stream && trc_abstract_hw_set_ts_for_ever(tracer->hw, 0, 0) != TRC_RET_OK && rc == TRC_RET_OK) {
        rc = TRC_RET_DEV_ERR;
    }
    return rc;
}

// Stores the chunk at the cyclic place of the user buffer: the fill's chunk limit keeps a fill
// that is not continuous inside the buffer.
int trc_qvr_trace_start_get_all_callback(trc_qvr_trace *tracer, trc_event *events, uint32_t n)
{
    uint32_t size = tracer->params.buf_size;
    for (uint32_t i = 0; i < n; ++i) {
        tracer->user_buffer[(tracer->stored_count + i) % size] = events[i];
    }
    tracer->stored_count += n;
    if (tracer->progress != nullptr) {
        tracer->progress(tracer->stored_count, size);
    }
    return 0;
}

int trc_qvr_trace_start_get_all(trc_qvr_trace *tracer, uint32_t continuous, trc_event **events,
                                uint32_t *count, trc_progress_fn progress)
{
    TRC_FUNC_SCOPE();
    uint32_t chunk = 0;
    trc_abstract_hw_get_chunk_size(tracer->hw, &chunk);
    uint32_t size = tracer->params.buf_size;
    uint32_t chunk_limit = continuous ? 0 : size / chunk;
    uint32_t hw_mode = 0;
    if (trc_abstract_hw_get_tracing_mode(tracer->hw, &hw_mode) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    if (hw_mode != tracer->params.trace_mode) {
        trc_set_last_error(
            "HW tracer is configured to run in (%s) and not as requested (%s), consider run in config mode",
            trc_trace_mode_str(hw_mode), trc_trace_mode_str(tracer->params.trace_mode));
        return TRC_RET_GENERAL_ERR;
    }
    if (size == 0 || (chunk_limit == 0 && !continuous)) {
        trc_set_last_error("Illegal buffer size: %u events", size);
        return TRC_RET_GENERAL_ERR;
    }
    TRC_FREE(tracer->user_buffer);
    tracer->user_buffer = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * size));
    if (tracer->user_buffer == nullptr) {
        trc_set_last_error("Failed to allocate memory for events array");
        return TRC_RET_GENERAL_ERR;
    }
    tracer->progress = progress;
    tracer->stored_count = 0;
    if (trc_qvr_trace_start_get_stream_chunks(tracer, 0, chunk_limit, trc_qvr_trace_start_get_all_callback) !=
        TRC_RET_OK) {
        trc_set_last_error("Error while reading events, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    if (continuous && tracer->stored_count > size) {
        uint32_t split = tracer->stored_count % size;
        TRC_LOG(TRC_DEBUG, "Sorting user's buffer after one cyclic fill round (big fall at: %u)...\n", split);
        trc_event *tmp = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * (split == 0 ? 1 : split)));
        if (tmp == nullptr) {
            trc_set_last_error("Failed to allocate memory for sorting the user's buffer.");
            return TRC_RET_GENERAL_ERR;
        }
        memcpy(tmp, tracer->user_buffer, sizeof(trc_event) * split);
        memmove(tracer->user_buffer, tracer->user_buffer + split, sizeof(trc_event) * (size - split));
        memcpy(tracer->user_buffer + (size - split), tmp, sizeof(trc_event) * split);
        TRC_FREE(tmp);
        tracer->stored_count = size;
        TRC_LOG(TRC_DEBUG, "Sorting user's buffer after one cyclic fill round - PASSED\n");
    }
    *events = tracer->user_buffer;
    *count = tracer->stored_count < size ? tracer->stored_count : size;
    return TRC_RET_OK;
}

int trc_qvr_trace_force_stop(trc_qvr_trace *tracer)
{
    tracer->stop_flag = 1;
    return 0;
}

int trc_qvr_trace_disable_all_events(trc_qvr_trace *tracer)
{
    if (trc_abstract_hw_set_unit_enablers(tracer->hw, 0) != TRC_RET_OK) {
        trc_set_last_error("Failed to set unit enabler to 0, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
        const trc_db_event *event = tracer->event_db->events[id];
        if (event == nullptr) {
            continue;
        }
        for (int32_t n = 0; n < event->names_num; ++n) {
            for (uint32_t e = 0; e < event->enablers_num[n]; ++e) {
                const trc_enabler &en = event->enablers[n][e];
                if (en.address == TRC_HW_FIELD_UNDEFINED) {
                    continue;
                }
                trc_hw_field field = {en.address, en.offset, en.valid};
                if (trc_hw_write_field(tracer->dev, field, 0) != TRC_RET_OK) {
                    trc_set_last_error("Failed to disable event[0x%X], Reason: %s", id, trc_get_last_error());
                    return TRC_RET_KVT_ERR;
                }
            }
        }
    }
    return TRC_RET_OK;
}

int trc_qvr_trace_stop_hw(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (trc_qvr_trace_disable_all_events(tracer) != TRC_RET_OK) {
        trc_set_last_error("Failed to disable all events, Reason: %s", trc_get_last_error());
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_deactivate_tracer(tracer->hw) != TRC_RET_OK) {
        trc_set_last_error("Failed to deactivate the tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

int trc_qvr_trace_fill_dump_header(trc_qvr_trace *tracer, trc_dump *dump)
{
    TRC_FUNC_SCOPE();
    trc_qvr_parser_set_current_tracer(tracer);
    tools_trelvik_dump_header &h = dump->header;
    h.qvr_device_type = tracer->dev_type;
    uint32_t freq = 0;
    // A frequency that cannot be had is recorded as 0: the events read are never given up for it.
    if (trc_abstract_hw_get_dev_freq(tracer->hw, &freq) != TRC_RET_OK) {
        freq = 0;
    }
    h.dev_freq = freq;
    h.ts_event_id = tracer->ts_event_id;
    trc_abstract_hw_get_chunk_size(tracer->hw, &h.chunk_size);
    h.trc_mode = static_cast<uint8_t>(tracer->params.trace_mode);
    h.mem_mode = static_cast<uint8_t>(tracer->params.mem_access);
    h.is_cr_cf_included = 0;
    if (trc_dev_type_row_of(tracer->dev_type)->records_cr_cf) {
        for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
            const trc_db_event *event = tracer->event_db->events[id];
            if (event == nullptr || !event->is_cr_cf) {
                continue;
            }
            trc_hw_field field = {event->cr_cf_address, event->cr_cf_offset, event->cr_cf_len};
            if (trc_hw_read_field(tracer->dev, field, &dump->cr_cf_values[id]) != TRC_RET_OK) {
                trc_set_last_error("Failed to read crspace chooser field value, Reason: %s",
                                   trc_get_last_error());
                return TRC_RET_GENERAL_ERR;
            }
            h.is_cr_cf_included = 1;
        }
    }
    if (trc_is_dynamic_id_dev(tracer->dev_type)) {
        h.is_dynamic_db = 1;
        for (uint32_t i = 0; i < TRC_HASH_NAMES; ++i) {
            trc_copy_str(dump->dynamic_header.events_mapping[i].hash,
                         sizeof(dump->dynamic_header.events_mapping[i].hash),
                         tracer->hash_names[i] != nullptr ? tracer->hash_names[i] : "");
        }
    }
    return TRC_RET_OK;
}

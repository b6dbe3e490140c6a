// The host-buffer reader of a collection: the old chunks up to the one the device writes now,
// with its writing closed meanwhile, then the new chunks behind a moving write limit.
#include <cstdio>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_trace.h"
#include "tracer/trc_qvr_trace_read.h"
#include "tracer/trc_status.h"
#include "tracer/trc_string.h"

namespace
{

const char kMemDumpPath[] = "./memdump";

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
        trc_qvr_trace_wait_next_round(r->tracer);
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

}  // namespace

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

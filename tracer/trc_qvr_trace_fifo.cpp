// The FIFO reader of a collection: the whole FIFO read and put oldest first, delivered in chunks,
// then, where the unit has a write pointer, the new events behind it until a stop or the limit.
#include <cstdio>
#include <cstring>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_trace.h"
#include "tracer/trc_qvr_trace_read.h"
#include "tracer/trc_status.h"

namespace
{

const char kFifoDumpPath[] = "./fifodump";

void fifo_error_dump(trc_qvr_trace *tracer)
{
    if (trc_abstract_hw_fifo_dump(tracer->hw, kFifoDumpPath) == TRC_RET_OK) {
        puts("!!!!!!!!!!!!!!!!!!!!!! See HW buffer dump at: ./fifodump !!!!!!!!!!!!!!!!!!!!!!");
    } else {
        printf("!!!!!!!!!!!!!!!!!!!!!! FATAL - %s !!!!!!!!!!!!!!!!!!!!!!\n", trc_get_last_error());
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
        trc_qvr_trace_wait_next_round(tracer);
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

}  // namespace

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

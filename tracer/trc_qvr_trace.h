// The tracer object of a collection run: the open device, its tracer unit, the tracer
// ownership, the reading engine over the event FIFO, the user buffer and the stop.
#pragma once

#include <signal.h>

#include <cstdint>

#include "device_access/vdra.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_event_db.h"

#define TRC_TRACE_MODE_AUTO 3u
#define TRC_MEM_ACCESS_AUTO 6u
#define TRC_BUF_SIZE_DEFAULT 0xffffffffu
#define TRC_MAX_EVENT_IDS 4096
#define TRC_HASH_NAMES 256

typedef struct trc_qvr_trace_params {
    uint32_t trace_mode;
    uint32_t mem_access;
    const char *cfg_file; /* or null */
    const char *device;
    uint32_t buf_size; /* events; TRC_BUF_SIZE_DEFAULT for the device's default */
    uint16_t gvmi;
    uint32_t snapshot;
    uint32_t stream;
    uint32_t ignore_old_events;
    uint32_t sample_delay; /* microseconds */
    uint32_t csv_prefix;
    uint32_t no_limiting_every_chunk;
    uint32_t skip_ownership;
} trc_qvr_trace_params;

struct trc_qvr_trace;
/* A chunk of events for the reading engine's caller; non-zero ends the reading with an error. */
typedef int (*trc_chunk_callback)(struct trc_qvr_trace *tracer, trc_event *events, uint32_t count);
typedef void (*trc_progress_fn)(uint32_t events, uint32_t total);

typedef struct trc_qvr_trace {
    trc_qvr_trace_params params;
    mfile *dev;
    uint32_t dev_type;
    trc_abstract_hw *hw;
    void *user_cfg;
    trc_event_db *event_db;
    void *event_records[TRC_MAX_EVENT_IDS];
    volatile sig_atomic_t stop_flag;
    uint32_t ts_event_id;
    trc_event *user_buffer;
    uint32_t stored_count;
    trc_progress_fn progress;
    char status_prefix[4];
    uint32_t ownership_taken;
    char *hash_names[TRC_HASH_NAMES];
    /* Set when standard output carries a stream and is not a terminal: the loops' progress
     * counters would mix into the event lines. */
    uint32_t quiet_progress;
} trc_qvr_trace;

trc_qvr_trace *trc_qvr_trace_init(const trc_qvr_trace_params *params);
int trc_qvr_trace_destory(trc_qvr_trace *tracer);
uint32_t trc_qvr_trace_get_qvr_dev_type(const trc_qvr_trace *tracer);
trc_event_db *trc_qvr_trace_get_internal_event_db(trc_qvr_trace *tracer);
int trc_qvr_trace_take_ownership(trc_qvr_trace *tracer);
int trc_qvr_trace_release_ownership(trc_qvr_trace *tracer);

/* Old events, then new ones until the stop flag or `chunk_limit` chunks (0: none). */
int trc_qvr_trace_start_get_stream_chunks(trc_qvr_trace *tracer, uint32_t is_stream, uint32_t chunk_limit,
                                          trc_chunk_callback callback);
int trc_qvr_trace_start_get_all(trc_qvr_trace *tracer, uint32_t continuous, trc_event **events,
                                uint32_t *count, trc_progress_fn progress);
/* The chunk callback of the user-buffer fill: event i at (stored count + i) modulo the buffer size. */
int trc_qvr_trace_start_get_all_callback(trc_qvr_trace *tracer, trc_event *events, uint32_t count);
int trc_qvr_trace_force_stop(trc_qvr_trace *tracer);
int trc_qvr_trace_stop_hw(trc_qvr_trace *tracer);
int trc_qvr_trace_disable_all_events(trc_qvr_trace *tracer);
int trc_qvr_trace_fill_dump_header(trc_qvr_trace *tracer, trc_dump *dump);

/* The pause between ownership tries; tests make it short. */
void trc_qvr_trace_set_ownership_sleep_us(uint32_t microseconds);

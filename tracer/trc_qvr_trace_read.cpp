// Reading events in the tracer's mode: the mode's reader, with the periodic timestamp on while
// streaming, and the fill of the user buffer, put in order after a cyclic fill.
#include "tracer/trc_qvr_trace_read.h"

#include <unistd.h>

#include <cstring>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_trace.h"

void trc_qvr_trace_wait_next_round(const trc_qvr_trace *tracer)
{
    // The delay goes to usleep, so it counts in microseconds; zero skips the call and the caller's
    // loop goes straight on.
    if (tracer->params.sample_delay != 0) {
        usleep(tracer->params.sample_delay);
    }
}

int trc_qvr_trace_start_get_stream_chunks(trc_qvr_trace *tracer, uint32_t is_stream, uint32_t chunk_limit,
                                          trc_chunk_callback callback)
{
    TRC_FUNC_SCOPE();
    int rc = TRC_RET_OK;
    // When the periodic timestamp cannot be switched on, the function returns before any reader
    // has run, so the callback gets no events.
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
    // The switch-off is called before rc is looked at, so it also runs after a failed read. Its
    // own failure is reported only when the read went well; otherwise the read's error code is
    // kept.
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
        // With 8 places, 6 events stored and 4 arriving, the new ones go to places 6, 7, 0 and 1.
        // The count itself is not wrapped, because put_in_order derives the oldest event's place
        // from it.
        tracer->user_buffer[(tracer->stored_count + i) % size] = events[i];
    }
    tracer->stored_count += n;
    if (tracer->progress != nullptr) {
        tracer->progress(tracer->stored_count, size);
    }
    return 0;
}

namespace
{

// After a cyclic fill of more events than the user buffer holds, its oldest event is at the
// stored count's place: the buffer is rotated to start there.
int put_in_order(trc_qvr_trace *tracer)
{
    uint32_t size = tracer->params.buf_size;
    uint32_t split = tracer->stored_count % size;
    TRC_LOG(TRC_DEBUG, "Sorting user's buffer after one cyclic fill round (big fall at: %u)...\n", split);
    // With 8 places and 11 events stored, split is 3: places 0 to 2 hold events 8 to 10, and the
    // oldest, event 3, is at place 3. A split of 0 still allocates one event, so a null result
    // means failure and not an empty request.
    trc_event *tmp = static_cast<trc_event *>(TRC_CALLOC(sizeof(trc_event) * (split == 0 ? 1 : split)));
    if (tmp == nullptr) {
        trc_set_last_error("Failed to allocate memory for sorting the user's buffer.");
        return TRC_RET_GENERAL_ERR;
    }
    memcpy(tmp, tracer->user_buffer, sizeof(trc_event) * split);
    // The ranges can overlap, which memmove allows and memcpy does not. The first split events
    // must already be in tmp, since this move overwrites the front of the buffer.
    memmove(tracer->user_buffer, tracer->user_buffer + split, sizeof(trc_event) * (size - split));
    memcpy(tracer->user_buffer + (size - split), tmp, sizeof(trc_event) * split);
    TRC_FREE(tmp);
    tracer->stored_count = size;
    TRC_LOG(TRC_DEBUG, "Sorting user's buffer after one cyclic fill round - PASSED\n");
    return TRC_RET_OK;
}

}  // namespace

int trc_qvr_trace_start_get_all(trc_qvr_trace *tracer, uint32_t continuous, trc_event **events,
                                uint32_t *count, trc_progress_fn progress)
{
    TRC_FUNC_SCOPE();
    uint32_t chunk = 0;
    trc_abstract_hw_get_chunk_size(tracer->hw, &chunk);
    uint32_t size = tracer->params.buf_size;
    // A buffer of 1000 events with chunks of 256 gives a limit of 3. To the readers 0 means no
    // limit, so a buffer smaller than one chunk is refused below unless the fill is continuous.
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
    // The buffer belongs to the tracer: a pointer handed out by an earlier call is dead from here
    // on.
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
    // A count equal to the size needs no rotation, as the oldest event is then still at place 0.
    if (continuous && tracer->stored_count > size && put_in_order(tracer) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    *events = tracer->user_buffer;
    *count = tracer->stored_count < size ? tracer->stored_count : size;
    return TRC_RET_OK;
}

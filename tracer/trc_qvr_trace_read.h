// The readers of the two tracing modes, which trc_qvr_trace_start_get_stream_chunks chooses from,
// and the pause between their polling rounds.
#pragma once

#include <cstdint>

#include "tracer/trc_qvr_trace.h"

/* Old events, then new ones until the stop flag or `chunk_limit` chunks (0: none), from the FIFO
 * or from the host buffer. */
int trc_qvr_trace_get_fifo_stream_chunks(trc_qvr_trace *tracer, uint32_t is_stream, uint32_t chunk_limit,
                                         trc_chunk_callback callback);
int trc_qvr_trace_get_kernel_stream_chunks(trc_qvr_trace *tracer, uint32_t chunk_limit,
                                           trc_chunk_callback callback);
/* The pause after a polling round: the sample delay; with none the loops poll continuously. */
void trc_qvr_trace_wait_next_round(const trc_qvr_trace *tracer);

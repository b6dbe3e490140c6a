// Applying the user configuration: the file's event settings turned into per-event enable
// values, then the tracer unit taken to a freshly configured, running state.
#pragma once

#include <cstdint>

#include "tracer/trc_event_db.h"
#include "tracer/trc_qvr_trace.h"

/* The per-event record of the applied configuration, one value per name of the event. */
typedef struct trc_event_enablers {
    uint32_t values[TRC_DB_MAX_NAMES];
    uint32_t cr_cf_value;
} trc_event_enablers;

/* 0 when the tracer is configured and running, TRC_RET_GENERAL_ERR with the last-error text. */
int trc_qvr_trace_load_user_cfg(trc_qvr_trace *tracer);
int trc_qvr_trace_config_and_start_hw(trc_qvr_trace *tracer);

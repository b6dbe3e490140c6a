// The event parser: orders events through a reorder buffer, gives them full timestamps from
// the timestamp events, prints one line per event decoded with the event database, and counts
// them for the statistics.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tracer/trc_dump.h"
#include "tracer/trc_event.h"
#include "tracer/trc_event_db.h"

#define TRC_REORDER_BUF_SIZE 256
#define TRC_RUN_TIME_EVENTS 256
#define TRC_FORMATTED_EVENT_SIZE 2048

typedef struct trc_qvr_parser_params {
    uint32_t dev_freq; /* MHz */
    uint32_t ts_event_id;
    uint32_t device_type;
    uint32_t csv_mode;
    uint32_t print_ts;
    uint32_t print_raw;
    uint32_t ts_dec;
    uint32_t print_delta;
    uint32_t real_ts;
    const char *enums_csv; /* null: the built-in texts */
    const char *filters_csv;
    const char *events_csv;
} trc_qvr_parser_params;

typedef struct trc_reorder_entry {
    trc_event event;
    uint64_t full_ts; /* 0 while not computed */
} trc_reorder_entry;

typedef struct trc_qvr_parser_stats {
    uint32_t ts_events;
    uint32_t events;
    uint32_t sync_events;
    uint32_t lost_events;
    uint32_t unreliable_events;
} trc_qvr_parser_stats;

/* Text gathered during one call and written to the stream in one go at its end. */
typedef struct trc_parser_out {
    char *data;
    size_t len;
    size_t cap;
    int failed_write; /* errno of the first write that failed, 0 while none did */
} trc_parser_out;

typedef struct trc_qvr_parser {
    trc_event_db *db;
    uint32_t db_external;
    const trc_dump *dump;
    const trc_qvr_parser_params *params;
    trc_reorder_entry *reorder_buf;
    int32_t reorder_count;
    int32_t reorder_capacity;
    /* Timestamp events found among entries 0 .. ts_scanned - 1, kept while the buffer only grows,
     * so each chunk looks at its new entries only: positions, -1 for none. */
    int32_t ts_scanned;
    int32_t ts_last;
    int32_t ts_earlier;
    /* Entries 0 .. ts_computed - 1 have had their full timestamps computed. */
    int32_t ts_computed;
    trc_qvr_parser_stats stats;
    trc_parser_out out;
    /* Database ids of the run-time ids, looked up once per run-time name table. */
    int32_t run_time_ids[TRC_RUN_TIME_EVENTS];
    /* Set once a stream took the run-time names of the current tracer. */
    uint32_t run_time_names_taken;
} trc_qvr_parser;

struct trc_qvr_trace;

/* Names of run-time assigned event ids (dynamic-id devices), indexed by event id. */
extern char trc_run_time_event_names[TRC_RUN_TIME_EVENTS][65];
/* Full timestamp of the last printed event, for the delta column. */
extern uint64_t trc_last_full_ts;

/* The tracer whose event-name table a stream takes its run-time names from: set by the tracer's
 * configuration and by the filling of its dump header, unless one is set already. */
void trc_qvr_parser_set_current_tracer(const struct trc_qvr_trace *tracer);
/* Forgets the tracer, when it is the current one; before it is destroyed. */
void trc_qvr_parser_forget_tracer(const struct trc_qvr_trace *tracer);

trc_qvr_parser *trc_qvr_parser_init(const trc_qvr_parser_params *params, trc_event_db *db,
                                    const trc_dump *dump);
int trc_qvr_parser_destroy(trc_qvr_parser *parser);
int trc_qvr_parser_parse_stream(trc_qvr_parser *parser, const trc_event *events, uint32_t count, int flush,
                                FILE *stream);
int trc_qvr_parser_parse_offline(trc_qvr_parser *parser, const trc_event *events, uint32_t count,
                                 FILE *stream);
/* As trc_qvr_parser_parse_offline, with the events read through the dump's reader window by
 * window, so memory does not grow with the dump. */
int trc_qvr_parser_parse_dump(trc_qvr_parser *parser, trc_dump_reader *reader, FILE *stream);
trc_qvr_parser_stats trc_qvr_parser_get_stats(const trc_qvr_parser *parser);
/* The errno of the first write of parsed lines that failed, 0 while none did. */
int trc_qvr_parser_failed_write(const trc_qvr_parser *parser);
/* Forgets the cached run-time id lookups, after trc_run_time_event_names changed. */
void trc_qvr_parser_reset_run_time_ids(trc_qvr_parser *parser);

/* Writes the name-and-fields text of one event into a buffer of TRC_FORMATTED_EVENT_SIZE bytes
 * (longer text is cut); 0, or TRC_RET_GENERAL_ERR with the last-error text set. */
int trc_event_get_formatted_event(const trc_event_db *db, uint32_t csv, const trc_event *event,
                                  uint32_t cr_cf_value, char *text);
int trc_qvr_parser_parse_single_event(trc_qvr_parser *parser, const trc_event *event, uint32_t cr_cf_value,
                                      FILE *stream);
uint64_t trc_qvr_parser_calc_full_ts(const trc_event *event, const trc_event *ts_event);
int trc_qvr_parser_calc_reorder_buf_full_ts(const trc_qvr_parser_params *params, trc_reorder_entry *entries,
                                            int32_t n, int strict);
/* Orders entries 0 .. n - 1 (at most TRC_REORDER_BUF_SIZE) by the low 48 bits of their full
 * timestamps, with the exchanges of a selection sort. */
void trc_qvr_parser_sort_reorder_buf(trc_reorder_entry *entries, int32_t n);
void trc_qvr_parser_print_real_ts(uint64_t full_ts, uint32_t dev_freq, FILE *stream);
int32_t trc_qvr_parser_find_run_time_event(const trc_event_db *db, uint32_t event_id,
                                           const char (*names)[65]);

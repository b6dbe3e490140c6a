// The trace dump file: a 16448-byte big-endian header (common header and 256 event-name
// hashes), an optional section of 4096 crspace-chooser words, then the 8-byte events.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "layouts/common/common_layouts.h"
#include "tracer/trc_event.h"
#include "tracer/trc_out_file.h"

enum trc_trace_mode {
    TRC_TRACE_MODE_FIFO = 0,
    TRC_TRACE_MODE_MEM = 1,
    TRC_TRACE_MODE_NET = 2,
    TRC_TRACE_MODE_UNKNOWN = 3,
};

enum trc_mem_access {
    TRC_MEM_ACCESS_OBGW_DEV = 0,
    TRC_MEM_ACCESS_MEM_DEV = 1,
    TRC_MEM_ACCESS_DMEM_DEV = 2,
    TRC_MEM_ACCESS_FMEM_DEV = 3,
    TRC_MEM_ACCESS_VMEM_DEV = 4,
    TRC_MEM_ACCESS_UDRIVER_MEM_DEV = 5,
};

#define TRC_DUMP_VER_MAJOR 2
#define TRC_DUMP_VER_MINOR 8080
#define TRC_DUMP_CR_CF_COUNT 4096
#define TRC_DUMP_EVENT_MAPPING_COUNT 256

typedef struct trc_dump {
    tools_trelvik_dump_header header;
    tools_trelvik_dump_header_dynamic dynamic_header;
    uint32_t cr_cf_values[TRC_DUMP_CR_CF_COUNT];
    trc_event *events; /* header.event_num events, owned */
} trc_dump;

/* A new dump, or null with the last-error text set. */
trc_dump *trc_dump_load_file(const char *path);

/* Reads a dump's events in bounded windows instead of whole. */
typedef struct trc_dump_reader trc_dump_reader;

/* The dump's header and crspace-chooser section with every check of trc_dump_load_file and
 * the same messages; the events are then read through the reader (`events` stays null). Input
 * that is not a regular file, whose size cannot be checked in advance, is loaded whole so a
 * short or overlong one still fails before any event is handed out. Null on failure. */
trc_dump *trc_dump_open_file(const char *path, trc_dump_reader **reader);
/* The next window of at most `max_events` events (a whole multiple of the dump's chunk size
 * is best for the parser), valid until the next call; *count is 0 after the last. 0, or
 * TRC_RET_IO_ERR with the last-error text set. */
int trc_dump_reader_next(trc_dump_reader *reader, uint32_t max_events, const trc_event **events,
                         uint32_t *count);
/* Whether the dump is read from the file of that device and inode number. */
bool trc_dump_reader_reads(const trc_dump_reader *reader, dev_t dev, ino_t ino);
void trc_dump_reader_close(trc_dump_reader *reader);
/* Creates or truncates the file and writes the dump, synced; a failed write leaves what it took.
 * 0, or TRC_RET_GENERAL_ERR. */
int trc_dump_save_file(trc_dump *dump, const char *path);
/* The two halves of the save, for a collector that makes sure of its output before it reads: the
 * file opened (an earlier one untouched), then the dump written into it (or the file dropped, also
 * when the dump holds no event: one the open made is removed). */
int trc_dump_create_file(trc_out_file *out, const char *path);
int trc_dump_write_file(trc_dump *dump, trc_out_file *out);
int trc_dump_destroy(trc_dump *dump);

int trc_dump_header_print(const trc_dump *dump, FILE *stream);
int trc_dump_events_print(const trc_dump *dump, FILE *stream);
int trc_dump_print(const trc_dump *dump, FILE *stream);

const char *trc_trace_mode_str(uint32_t mode);
const char *TRC_MEM_access_str(uint32_t access);

// The user configuration file of the collector and its in-memory form: the device the file is
// for, configuration values, cr-space writes, event settings and filters, in file order. A
// generated scanner and parser read the file (trc_config_db_scanner.l, trc_config_db_parser.y).
#pragma once

#include <cstdint>
#include <cstdio>

#define TRC_CFG_NAME_SIZE 128       /* 127 characters and the terminator */
#define TRC_CFG_FILTER_NAME_SIZE 34 /* 33 characters and the terminator */
#define TRC_CFG_MAX_CFG 32
#define TRC_CFG_MAX_CRSPACE 32
#define TRC_CFG_MAX_EVENTS 524288
#define TRC_CFG_MAX_FILTERS 16
#define TRC_CFG_MAX_SUBFILTERS 8

typedef struct trc_config_db_cfg {
    char name[TRC_CFG_NAME_SIZE];
    uint32_t value;
} trc_config_db_cfg;

typedef struct trc_config_db_crspace {
    uint32_t addr;
    uint32_t offset;
    uint32_t size;
    uint32_t value;
} trc_config_db_crspace;

typedef struct trc_config_db_event {
    char name[TRC_CFG_NAME_SIZE];
    uint32_t value;
    char enum_name[TRC_CFG_NAME_SIZE];
} trc_config_db_event;

typedef struct trc_config_db_subfilter {
    char name[TRC_CFG_FILTER_NAME_SIZE];
    uint32_t value;
} trc_config_db_subfilter;

typedef struct trc_config_db_filter {
    char name[TRC_CFG_FILTER_NAME_SIZE];
    uint32_t subfilters_num;
    trc_config_db_subfilter subfilters[TRC_CFG_MAX_SUBFILTERS];
} trc_config_db_filter;

/* The event settings grow with the file (up to TRC_CFG_MAX_EVENTS) instead of being allocated
 * at full capacity. */
typedef struct trc_config_db {
    trc_config_db_cfg cfg[TRC_CFG_MAX_CFG];
    uint32_t cfg_num;
    trc_config_db_crspace crspace[TRC_CFG_MAX_CRSPACE];
    uint32_t crspace_num;
    trc_config_db_event *events;
    uint32_t events_num;
    uint32_t events_capacity;
    trc_config_db_filter filters[TRC_CFG_MAX_FILTERS];
    uint32_t filters_num;
    uint32_t device_type;
} trc_config_db;

/* A new record, or null with the last-error text set. */
trc_config_db *trc_config_db_load(const char *path);
int trc_config_db_destroy(trc_config_db *db);
/* The same reading from a stream (the loader's step after opening; the fuzz harness's entry). */
trc_config_db *trc_config_db_load_stream(FILE *in);

/* The parser's own message (with the line) of the last file refused as not suitable. */
const char *trc_config_db_syntax_error();

/* What the parser calls when a statement is complete; 0, or -1 when a limit of the record is
 * exceeded (the file is then refused). */
int trc_config_db_set_device(const char *name);
int trc_config_db_add_cfg(const char *name, uint64_t value);
int trc_config_db_add_crspace(uint32_t addr, uint32_t offset, uint32_t size, uint64_t value);
int trc_config_db_add_event(const char *name, uint64_t value, const char *enum_name);
int trc_config_db_add_subfilter(const char *name, uint64_t value);
int trc_config_db_end_filter(const char *name);

/* The scanner's state: its input, the line counter, the errno of a read of the input that failed
 * (0 when none did; the input ends there), and a restart for a new input. */
extern int trc_config_db_line;
extern int trc_config_db_read_errno;
void trc_config_db_scanner_reset(FILE *in);

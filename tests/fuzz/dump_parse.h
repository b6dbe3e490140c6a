// The back half of the dump harnesses: a loaded dump goes through the event parser as
// `trelvik --parse` drives it, with the printing options taken from one byte of the input.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"

namespace fuzz
{

// Loading a built-in database costs far more than parsing a small dump; one per device type
// (types past the table are not cached), released at exit.
constexpr uint32_t kCachedTypes = 64;

inline trc_event_db *event_db_of(uint32_t type)
{
    static trc_event_db *dbs[kCachedTypes];
    static bool loaded[kCachedTypes];
    static bool registered = atexit([] {
                                 for (trc_event_db *db : dbs) {
                                     trc_event_db_destroy(db);
                                 }
                             }) == 0;
    (void)registered;
    if (type >= kCachedTypes) {
        return nullptr;
    }
    if (!loaded[type]) {
        dbs[type] = trc_event_db_load_csv(type, nullptr, nullptr, nullptr, 1);
        loaded[type] = true;
    }
    return dbs[type];
}

inline FILE *null_stream()
{
    static FILE *stream = fopen("/dev/null", "w");
    return stream;
}

// With a reader the events come through it window by window, as `trelvik --parse` reads a file.
inline void parse_dump(const trc_dump *dump, uint8_t options, trc_dump_reader *reader = nullptr)
{
    trc_qvr_parser_params p = {};
    p.dev_freq = dump->header.dev_freq;
    p.ts_event_id = dump->header.ts_event_id;
    p.device_type = dump->header.qvr_device_type;
    p.csv_mode = options & 1;
    p.print_ts = (options >> 1) & 1;
    p.print_raw = (options >> 2) & 1;
    p.ts_dec = (options >> 3) & 1;
    p.print_delta = (options >> 4) & 1;
    p.real_ts = ((options >> 5) & 1) && p.dev_freq != 0;
    trc_event_db *db = event_db_of(p.device_type);
    if (db == nullptr) {
        return;
    }
    trc_last_full_ts = 0;
    trc_qvr_parser *parser = trc_qvr_parser_init(&p, db, dump);
    if (parser == nullptr) {
        return;
    }
    if (reader != nullptr) {
        trc_qvr_parser_parse_dump(parser, reader, null_stream());
    } else {
        trc_qvr_parser_parse_offline(parser, dump->events, dump->header.event_num, null_stream());
    }
    trc_qvr_parser_destroy(parser);
}

inline void load_and_parse(const std::string &path, uint8_t options)
{
    struct stat st;
    bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    trc_dump *dump = trc_dump_load_file(path.c_str());
    if (!regular) {
        if (dump != nullptr) {
            parse_dump(dump, options);
        }
    } else {
        // The windowed reader must accept exactly the files the whole-dump loader accepts.
        trc_dump_reader *reader = nullptr;
        trc_dump *windowed = trc_dump_open_file(path.c_str(), &reader);
        if ((dump == nullptr) != (windowed == nullptr)) {
            abort();
        }
        if (windowed != nullptr) {
            parse_dump(windowed, options, reader);
            trc_dump_reader_close(reader);
            trc_dump_destroy(windowed);
        }
    }
    if (dump != nullptr) {
        trc_dump_destroy(dump);
    }
}

inline void init_tracer()
{
    // The run log keeps the pointer.
    static const std::string path = path_of("trc_run.log");
    trc_run_log_init(path.c_str());
}

}  // namespace fuzz

// Shared by the collection tests: the valid events of a dump that trelvik saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracer/trc_dump.h"
#include "tracer/trc_event.h"

namespace trc_test
{

struct DumpEvents {
    bool loaded = false;
    uint32_t device_type = 0;
    uint32_t trc_mode = 0;
    uint32_t mem_mode = 0;
    std::vector<trc_event> events;  // the valid ones, in the dump's order
};

// The valid events of the dump at `path` with its header's fields; nothing loaded where it does
// not load.
inline DumpEvents load_valid_events(const std::string &path)
{
    DumpEvents d;
    trc_dump *dump = trc_dump_load_file(path.c_str());
    if (dump == nullptr) {
        return d;
    }
    d.loaded = true;
    d.device_type = dump->header.qvr_device_type;
    d.trc_mode = dump->header.trc_mode;
    d.mem_mode = dump->header.mem_mode;
    for (uint32_t i = 0; i < dump->header.event_num; ++i) {
        trc_event e;
        trc_event_init_from_u64(&e, dump->events[i].value, dump->header.qvr_device_type);
        if (!trc_event_is_invalid(&e)) {
            d.events.push_back(e);
        }
    }
    trc_dump_destroy(dump);
    return d;
}

}  // namespace trc_test

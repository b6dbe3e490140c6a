// The event database loader on three user texts (events, enums, filters; NUL-separated after a
// first byte that picks the device type and whether the texts are validated), then one event
// of each database id formatted through it.
#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_event.h"
#include "tracer/trc_event_db.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"

namespace
{

std::vector<uint32_t> g_types;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static const std::string log = fuzz::path_of("trc_run.log");
    trc_run_log_init(log.c_str());
    for (uint32_t type = 0; type < 64; type++) {
        trc_event_db *db =
            trc_event_has_format(type) ? trc_event_db_load_csv(type, nullptr, nullptr, nullptr, 1) : nullptr;
        if (db != nullptr) {
            g_types.push_back(type);
            trc_event_db_destroy(db);
        }
    }
    if (g_types.empty()) {
        fprintf(stderr, "%s: no device type to fuzz\n", __FILE__);
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    uint32_t type = g_types[(data[0] >> 1) % g_types.size()];
    int validate = data[0] & 1;
    std::vector<std::string> parts = fuzz::split_parts(data + 1, size - 1, 3);
    std::string events = fuzz::write_file("events.csv", parts[0]);
    std::string enums = fuzz::write_file("enums.csv", parts[1]);
    std::string filters = fuzz::write_file("filters.csv", parts[2]);
    trc_event_db *db = trc_event_db_load_csv(type, events.c_str(), enums.c_str(), filters.c_str(), validate);
    if (db == nullptr) {
        return 0;
    }
    char text[TRC_FORMATTED_EVENT_SIZE];
    for (uint32_t id = 0; id < 256; id++) {
        trc_event event;
        trc_event_init_from_u64(&event, (uint64_t{id} << 48) | (uint64_t{id} << 56) | 0x0123456789abull,
                                type);
        trc_event_get_formatted_event(db, id & 1, &event, id & 0xf, text);
    }
    trc_event_db_destroy(db);
    return 0;
}

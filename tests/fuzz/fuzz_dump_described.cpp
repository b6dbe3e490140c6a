// Well-formed dumps built from a compact description (header fields, an optional crspace
// chooser section, run-time names and events made from their fields), so that the fuzzer
// spends its time in the event parser rather than on the header's signature and sizes.
#include <fuzzer/FuzzedDataProvider.h>

#include "tests/fuzz/dump_parse.h"
#include "tests/tracer/trc_test_dump.h"
#include "tracer/trc_event.h"

namespace
{

// Filled once at start-up and only read afterwards. It is never empty when an input runs, so the
// size() - 1 used to pick a type cannot wrap.
std::vector<uint32_t> g_types;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init_tracer();
    // The bound matches kCachedTypes: for a type past it event_db_of gives no database, and
    // parse_dump would return without parsing.
    for (uint32_t type = 0; type < 64; type++) {
        if (trc_event_has_format(type)) {
            g_types.push_back(type);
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
    // The values are drawn in sequence, so adding, removing or reordering a Consume call changes
    // what a saved input decodes to.
    FuzzedDataProvider in(data, size);
    trc_test::DumpSpec spec;
    spec.device_type = g_types[in.ConsumeIntegralInRange<size_t>(0, g_types.size() - 1)];
    // Zero gets half of the draws because parse_dump turns real_ts off for it.
    spec.dev_freq = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(1, 2000);
    spec.chunk_size = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    spec.ts_event_id = in.ConsumeIntegral<uint8_t>();
    spec.ver_minor = in.ConsumeBool() ? 8080 : in.ConsumeIntegral<uint16_t>();
    spec.trc_mode = in.ConsumeIntegralInRange<uint8_t>(0, 3);
    spec.mem_mode = in.ConsumeIntegralInRange<uint8_t>(0, 5);
    uint8_t options = in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeBool()) {
        for (int i = in.ConsumeIntegralInRange<int>(0, 8); i > 0; i--) {
            spec.cr_cf.push_back(in.ConsumeIntegral<uint32_t>());
        }
        // When present, the section has 4096 words whatever was drawn: 3 drawn words are followed
        // by 4093 zeros.
        spec.cr_cf.resize(4096, 0);
    }
    spec.dynamic = in.ConsumeBool();
    if (spec.dynamic) {
        for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; i--) {
            int id = in.ConsumeIntegral<uint8_t>();
            spec.hashes[id] = in.ConsumeRandomLengthString(64);
        }
    }
    // Held in 64 bits though it starts from 32, so the steps can carry past the low word:
    // 0xffffffff plus 1 gives 0x100000000.
    uint64_t full_ts = in.ConsumeIntegral<uint32_t>();
    while (in.remaining_bytes() > 0 && spec.events.size() < 4096) {
        // Of the 256 values, 32 make a timestamp event, 16 a raw word and 208 an event built from
        // fields. Input that runs out midway yields zeros for the rest.
        uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if (kind < 32) {
            full_ts += in.ConsumeIntegral<uint16_t>();
            spec.events.push_back(trc_test::make_ts_event(spec.device_type, spec.ts_event_id, full_ts));
        } else if (kind < 48) {
            spec.events.push_back(in.ConsumeIntegral<uint64_t>());
        } else {
            uint32_t id = in.ConsumeIntegral<uint8_t>();
            uint32_t short_ts = in.ConsumeIntegral<uint8_t>();
            uint64_t value = in.ConsumeIntegral<uint64_t>();
            spec.events.push_back(trc_test::make_event(spec.device_type, id, short_ts, value, kind >= 240));
        }
    }
    // An input used up by the header fields never enters the loop, so one timestamp event keeps
    // the dump from being empty.
    if (spec.events.empty()) {
        spec.events.push_back(trc_test::make_ts_event(spec.device_type, spec.ts_event_id, full_ts));
    }
    // Goes through a regular file because load_and_parse then also opens it with the windowed
    // reader and aborts if the two loaders disagree on accepting it.
    std::string path = fuzz::write_file("spec.trc", trc_test::dump_bytes(spec));
    fuzz::load_and_parse(path, options);
    return 0;
}

// A small trace dump for runs that parse one: 64 events of one type, timestamps steady.
#pragma once

#include <string>

#include "tests/tracer/trc_test_dump.h"

namespace output_tests
{

inline void writeSmallDump(const std::string &path)
{
    trc_test::DumpSpec spec;
    spec.events = trc_test::steady_events(64, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return trc_test::make_event(17, 0x13, short_ts, i);
    });
    trc_test::write_dump(path, spec);
}

}  // namespace output_tests

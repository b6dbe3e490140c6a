// Ten million events parsed by the program, with the rate printed; not part of the default run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "trc_test_dump.h"
#include "trc_test_util.h"

TEST(TrelvikPerf, TenMillionEvents)
{
    const uint32_t t = 17;
    const uint32_t count = 10000000;
    trc_test::TempDir dir;
    trc_test::DumpSpec d;
    d.device_type = t;
    d.events.reserve(count);
    uint64_t full = 0x100000;
    // A timestamp event every eight events, the decodable events of the database between them.
    const uint32_t ids[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20};
    for (uint32_t i = 0; d.events.size() < count; i++) {
        if (i % 8 == 0) {
            full += 64;
            d.events.push_back(trc_test::make_ts_event(t, 255, full));
        } else {
            d.events.push_back(trc_test::make_event(t, ids[i % 7], uint32_t(full + i % 8) & 0x7f, i));
        }
    }
    trc_test::write_dump(dir.file("big.trc"), d);
    auto start = std::chrono::steady_clock::now();
    trc_test::RunResult r = trc_test::run_trelvik(dir.path(), {"-p", "-i", "big.trc", "-f", "/dev/null"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(0, r.exit_code) << r.out;
    printf("parsed %u events in %.2f s: %.0f events/s\n", count, seconds, count / seconds);
    RecordProperty("events_per_second", static_cast<int>(count / seconds));
}

// The out-of-memory paths of the dump loader, the event database and the parser: the n-th allocation
// fails, for every n until a run gets through. Each failing run reports an allocation failure and
// gives no object back; what a failing run leaves allocated shows in a leak-sanitizer build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event_db.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"
#include "trc_test_dump.h"
#include "trc_test_util.h"

namespace
{

// Runs attempt with the n-th allocation failing, n = 1, 2, ..., until it succeeds; attempt returns
// true on success and releases what it made. Returns the number of failing runs.
int failEachAllocation(const std::function<bool()> &attempt, const char *what)
{
    // A first run sets up what stays for the process (the run log's stream, decompressed texts).
    EXPECT_TRUE(attempt()) << what;
    int failures = 0;
    for (unsigned long n = 1; n < 100000; n++) {
        trc_alloc_fail_at(n);
        bool ok = attempt();
        trc_alloc_fail_at(0);
        if (ok) {
            return failures;
        }
        failures++;
        std::string error = trc_get_last_error();
        EXPECT_NE(error.find("allocate"), std::string::npos) << what << ", allocation " << n << ": " << error;
    }
    ADD_FAILURE() << what << " never got through";
    return failures;
}

trc_test::DumpSpec bigDump()
{
    // More events than the loader's first buffer holds, so that it grows.
    const uint32_t t = 17;
    trc_test::DumpSpec d;
    d.device_type = t;
    uint64_t full = 0x100000;
    for (uint32_t i = 0; d.events.size() < 70000; i++) {
        if (i % 8 == 0) {
            full += 64;
            d.events.push_back(trc_test::make_ts_event(t, 255, full));
        } else {
            d.events.push_back(trc_test::make_event(t, 0x13, uint32_t(full + i % 8) & 0x7f, i));
        }
    }
    return d;
}

class TrcAllocTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        trc_run_log_init(dir_.file("trc_run.log").c_str());
        trc_test::write_dump(dir_.file("big.trc"), bigDump());
    }
    void TearDown() override { trc_alloc_fail_at(0); }

    trc_test::TempDir dir_;
};

}  // namespace

TEST_F(TrcAllocTest, DumpLoader)
{
    std::string path = dir_.file("big.trc");
    int failures = failEachAllocation(
        [&] {
            trc_dump *dump = trc_dump_load_file(path.c_str());
            trc_dump_destroy(dump);
            return dump != nullptr;
        },
        "dump loader");
    EXPECT_GE(failures, 2);  // the object and the growing event buffer
}

TEST_F(TrcAllocTest, EventDatabase)
{
    int failures = failEachAllocation(
        [] {
            trc_event_db *db = trc_event_db_load_csv(17, nullptr, nullptr, nullptr, 1);
            trc_event_db_destroy(db);
            return db != nullptr;
        },
        "event database");
    EXPECT_GE(failures, 10);
}

TEST_F(TrcAllocTest, Parser)
{
    trc_dump *dump = trc_dump_load_file(dir_.file("big.trc").c_str());
    ASSERT_NE(dump, nullptr) << trc_get_last_error();
    trc_qvr_parser_params params = {};
    params.dev_freq = dump->header.dev_freq;
    params.ts_event_id = dump->header.ts_event_id;
    params.device_type = dump->header.qvr_device_type;
    params.ts_dec = 1;
    std::string listing = dir_.file("listing.txt");
    std::string reference;
    int failures = failEachAllocation(
        [&] {
            trc_qvr_parser *parser = trc_qvr_parser_init(&params, nullptr, dump);
            if (parser == nullptr) {
                return false;
            }
            FILE *out = fopen(listing.c_str(), "w");
            int rc = out != nullptr
                         ? trc_qvr_parser_parse_offline(parser, dump->events, dump->header.event_num, out)
                         : TRC_RET_GENERAL_ERR;
            if (out != nullptr) {
                fclose(out);
            }
            trc_qvr_parser_destroy(parser);
            // A run that gets through has listed every event: nothing was dropped for want of memory.
            std::string text = trc_test::read_file(listing);
            if (rc == TRC_RET_OK && reference.empty()) {
                reference = text;
            }
            EXPECT_TRUE(rc != TRC_RET_OK || text == reference) << text.size() << " of " << reference.size();
            return rc == TRC_RET_OK;
        },
        "parser");
    EXPECT_GE(failures, 3);
    trc_dump_destroy(dump);
}

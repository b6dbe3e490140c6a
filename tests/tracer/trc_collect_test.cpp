// Collecting on the simulated adapter, as a user runs trelvik: a snapshot of the FIFO saved
// as a dump and parsed back, the tracer unit's state after the run, and the option refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_common.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_event.h"
#include "trc_test_util.h"

using trc_test::read_file;
using trc_test::run_trelvik;
using trc_test::TempDir;

namespace
{

const uint32_t kTsEventId = 255;

// The built-in simulated devices with a state directory of the test's own.
class TrcCollect : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        unsetenv("NKVT_SIM_CONFIG");
        setenv("NKVT_SIM_STATE_DIR", dir_.file("state").c_str(), 1);
    }
    void TearDown() override { unsetenv("NKVT_SIM_STATE_DIR"); }

    trc_test::RunResult trelvik(const std::vector<std::string> &args) { return run_trelvik(dir_.path(), args); }

    // The valid events of a dump, or an empty list when it does not load.
    std::vector<trc_event> valid_events(const std::string &name)
    {
        std::vector<trc_event> events;
        trc_dump *dump = trc_dump_load_file(dir_.file(name).c_str());
        if (dump == nullptr) {
            return events;
        }
        type_ = dump->header.qvr_device_type;
        for (uint32_t i = 0; i < dump->header.event_num; ++i) {
            trc_event e;
            trc_event_init_from_u64(&e, dump->events[i].value, dump->header.qvr_device_type);
            if (!trc_event_is_invalid(&e)) {
                events.push_back(e);
            }
        }
        trc_dump_destroy(dump);
        return events;
    }

    TempDir dir_;
    uint32_t type_ = 0;
};

TEST_F(TrcCollect, SnapshotSavesTheFifoInTheOrderTheDeviceProducedIt)
{
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Device is: hv5"), std::string::npos);
    EXPECT_NE(r.out.find("Dump file: trelvik.trc was saved successfully"), std::string::npos);
    EXPECT_TRUE(trc_test::file_exists(dir_.file("fifodump")));

    std::vector<trc_event> events = valid_events("trelvik.trc");
    ASSERT_EQ(type_, uint32_t{TRC_DEV_HV5});
    // The power-up FIFO is full; one row may be rewritten while the gateway walks it.
    ASSERT_GE(events.size(), 1000u);
    // Data events carry their sequence number: consecutive, oldest first, with rising timestamps.
    // The unit keeps producing while the gateway walks the rows, so the walk may cross the write
    // position once: one seam where newer events meet older ones (seen in the sequence numbers
    // and in the timestamps).
    uint64_t last_seq = 0;
    int seams = 0;
    uint64_t last_ts = 0;
    size_t data_events = 0;
    size_t ts_events = 0;
    for (const trc_event &e : events) {
        if (trc_event_is_ts(&e, kTsEventId)) {
            uint64_t ts = trc_event_get_full_ts(&e);
            if (ts_events > 0 && ts <= last_ts) {
                ++seams;
                EXPECT_LE(seams, 2) << "timestamp " << ts << " after " << last_ts;
            }
            last_ts = ts;
            ++ts_events;
            continue;
        }
        uint64_t seq = trc_event_get_data_field(&e, 0, 48);
        if (data_events > 0 && seq != last_seq + 1 && seq != last_seq + 2) {
            ++seams;
            EXPECT_LE(seams, 2) << "sequence " << seq << " after " << last_seq;
        }
        last_seq = seq;
        ++data_events;
    }
    EXPECT_GT(ts_events, 100u);

    trc_test::RunResult parsed = trelvik({"-p", "-i", "trelvik.trc"});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.out << parsed.err;
    EXPECT_NE(parsed.out.find("ICMD_START"), std::string::npos);
    EXPECT_NE(parsed.out.find("PCI_ACCESS"), std::string::npos);
}

TEST_F(TrcCollect, TheRunStopsTheTracerUnlessKeepRunningIsGiven)
{
    ASSERT_EQ(trelvik({"-d", "qd0_pciconf0", "--snapshot", "--keep_running"}).exit_code, 0);
    ASSERT_EQ(trelvik({"-d", "qd0_pciconf0", "--snapshot", "-o", "second.trc"}).exit_code, 0);
    EXPECT_GE(valid_events("second.trc").size(), 1000u);
    // The last run stopped and flushed the unit: nothing new is in its FIFO.
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot", "-o", "third.trc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_LT(valid_events("third.trc").size(), 8u);
}

TEST_F(TrcCollect, OptionRefusals)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
        int exit_code;
    };
    const Case cases[] = {
        {{"--buf_size", "0"}, "Illegal buffer size: 0", 1},
        {{"--buf_size", "32768"}, "Illegal buffer size: 32768", 1},
        {{"--mode", "MEM", "--gvmi", "-1"}, "Illegal GVMI value: -1", 1},
        {{"--mode", "MEM", "--gvmi", "65536"}, "Illegal GVMI value: 65536", 1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-d", "qd0_pciconf0", "--snapshot"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        trc_test::RunResult r = trelvik(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The configuration block comes first.
        EXPECT_LT(r.out.find("Tracer Configuration:"), r.out.find(c.message));
        EXPECT_FALSE(trc_test::file_exists(dir_.file("trelvik.trc")));
    }
}

TEST_F(TrcCollect, ADeviceThatCannotBeOpenedIsNamed)
{
    trc_test::RunResult r = trelvik({"-d", "qd9_pciconf0", "--snapshot"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Failed to initialize the tracer, Reason: Failed to open kvt device: qd9_pciconf0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Failed to collect events"), std::string::npos);
}

}  // namespace

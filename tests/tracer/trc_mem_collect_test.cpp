// Memory mode on the simulated adapter: the host buffer collected into a dump and parsed, as a
// snapshot and as a stream, SIGINT during a collection, a ^C during the invalidation, ignored old
// events, and the host buffer's bounds; and a FIFO of four events per row delivered whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "tests/support/program_sim.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_crspace.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event.h"
#include "tracer/trc_qvr_trace.h"
#include "tracer/trc_user_cfg.h"
#include "trc_test_collect.h"
#include "trc_test_util.h"

using trc_test::device_word;
using trc_test::read_file;
using trc_test::run_trelvik;
using trc_test::run_until_sigint;
using trc_test::sample_cfg;
using trc_test::TempDir;

namespace
{

const uint32_t kTsEventId = 255;
// The simulated adapter's activation word and write-limit word.
const uint32_t kActiveWord = 0xe6230;
const uint32_t kLimitWord = 0xe6210;

// Events in the order the source produced them: data events carry their number in the source,
// timestamp events the full timestamp; both only rise. Returns the number of data events.
size_t expect_production_order(const std::vector<trc_event> &events)
{
    uint64_t last_seq = 0;
    uint64_t last_ts = 0;
    size_t data = 0;
    size_t ts_events = 0;
    for (const trc_event &e : events) {
        if (trc_event_is_ts(&e, kTsEventId)) {
            uint64_t ts = trc_event_get_full_ts(&e);
            EXPECT_TRUE(ts_events == 0 || ts > last_ts) << ts << " after " << last_ts;
            last_ts = ts;
            ++ts_events;
        } else if (!trc_abstract_hw_is_sync_event(&e)) {
            uint64_t seq = trc_event_get_data_field(&e, 0, 48);
            EXPECT_TRUE(data == 0 || seq > last_seq) << seq << " after " << last_seq;
            last_seq = seq;
            ++data;
        }
    }
    return data;
}

// trelvik against the built-in simulated set, on a state directory of the test's own.
class TrcMemCollect : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        sim_.use_builtin(dir_.file("state"));
    }

    trc_test::RunResult trelvik(const std::vector<std::string> &args)
    {
        return run_trelvik(dir_.path(), args);
    }

    // The next runs on the adapter alone, handing out the tracer ownership, its source paced by a
    // manual clock.
    void use_manual_clock()
    {
        trc_test::write_file(
            dir_.file("sim.conf"),
            test_support::sim_config(dir_.file("state"),
                                     std::string("device adapter0 model=Halvor5 pci=0000:03:00\n"
                                                 "node qd0_pciconf0 device=adapter0 fn=0\n"
                                                 "trace_owner adapter0\n") +
                                         trc_test::kManualClockLine));
        sim_.use_config(dir_.file("sim.conf"));
    }

    // The valid events of a dump, with its header's mode fields.
    std::vector<trc_event> valid_events(const std::string &name)
    {
        trc_test::DumpEvents d = trc_test::load_valid_events(dir_.file(name));
        if (d.loaded) {
            trc_mode_ = d.trc_mode;
            mem_mode_ = d.mem_mode;
        }
        return d.events;
    }

    TempDir dir_;
    test_support::ProgramSim sim_;
    uint32_t trc_mode_ = 99;
    uint32_t mem_mode_ = 99;
};

TEST_F(TrcMemCollect, ACollectionFillsTheHostBufferInProductionOrderAndParses)
{
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "-c", sample_cfg()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Invalidating kernel buffer... (Press ^C to skip)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-I-\tDone"), std::string::npos);
    EXPECT_NE(r.out.find("Reading new events..."), std::string::npos);
    EXPECT_FALSE(trc_test::file_exists(dir_.file("memdump")));
    EXPECT_FALSE(trc_test::file_exists(dir_.file("fifodump")));
    // An automatic mode on a PCI name is memory mode, through the memory gateway.
    std::vector<trc_event> events = valid_events("trelvik.trc");
    EXPECT_EQ(trc_mode_, 1u);
    EXPECT_EQ(mem_mode_, 0u);
    // The whole default buffer of 2048 events, new ones only (the buffer was invalidated).
    EXPECT_EQ(events.size(), 2048u);
    EXPECT_GT(expect_production_order(events), 1500u);
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
    EXPECT_EQ(device_word(dir_.file("state"), kLimitWord) & (1u << 26), 0u);

    trc_test::RunResult parsed = trelvik({"-p", "-i", "trelvik.trc"});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.out << parsed.err;
    EXPECT_NE(parsed.out.find("ICMD_START"), std::string::npos);
    EXPECT_NE(parsed.out.find("PCI_ACCESS"), std::string::npos);
}

TEST_F(TrcMemCollect, ASnapshotReadsWhatTheBufferHolds)
{
    // The adapter comes up writing into its host buffer; a snapshot leaves it unconfigured.
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" old events in buffer"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("There are no old events"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading new events..."), std::string::npos);
    std::vector<trc_event> events = valid_events("trelvik.trc");
    EXPECT_EQ(trc_mode_, 1u);
    ASSERT_GE(events.size(), 1024u);
    EXPECT_GT(expect_production_order(events), 800u);
    trc_test::RunResult parsed = trelvik({"-p", "-i", "trelvik.trc"});
    EXPECT_EQ(parsed.exit_code, 0) << parsed.out << parsed.err;
}

TEST_F(TrcMemCollect, SigintStopsAStreamAndAFillCleanly)
{
    use_manual_clock();
    // The collector's first round sets the write limit (bit 26 on) in front of the chunk index,
    // which the configuration cleared: at the last of the host buffer's 256 chunks. It then moves
    // the limit behind every chunk it reads.
    auto limit = [this] { return device_word(dir_.file("state"), kLimitWord); };
    auto settle = [&](const std::string &) {
        ASSERT_TRUE(trc_test::wait_until([&] { return limit() == ((1u << 26) | 255); }));
        // 300 ms: 75 chunks; the stop comes once 30 (240 events) were read.
        const uint32_t from = limit();
        ASSERT_TRUE(trc_test::advance_clock_ms(dir_.file("state"), 300));
        ASSERT_TRUE(trc_test::wait_until([&] { return ((limit() - from) & 0xff) >= 30; }));
    };
    struct Case {
        std::vector<std::string> args;
        const char *done;
    };
    const Case cases[] = {
        {{"-d", "qd0_pciconf0", "-c", sample_cfg(), "--stream"}, "Streaming - DONE"},
        {{"-d", "qd0_pciconf0", "-c", sample_cfg(), "--continuous_fill", "--buf_size", "1"},
         "Dump file: trelvik.trc was saved successfully"},
    };
    for (const Case &c : cases) {
        std::string text;
        EXPECT_EQ(run_until_sigint(dir_.path(), c.args, "Reading new events...", &text, settle), 0) << text;
        EXPECT_NE(text.find(c.done), std::string::npos) << text;
        // The tracer stopped, the write limit removed and the ownership given back.
        EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
        EXPECT_EQ(device_word(dir_.file("state"), kLimitWord) & (1u << 26), 0u);
        EXPECT_NE(text.find("Ownership released successfully!"), std::string::npos) << text;
    }
    // The stream printed events; the fill kept them in order.
    std::vector<trc_event> events = valid_events("trelvik.trc");
    EXPECT_GT(events.size(), 200u);
    expect_production_order(events);
}

// Events the unit had to drop at the write limit are told by the lost bit of the first event it
// wrote after them: the listing flags that event and the statistics count it.
TEST_F(TrcMemCollect, EventsDroppedAtTheWriteLimitAreCountedAsLost)
{
    use_manual_clock();
    auto limit = [this] { return device_word(dir_.file("state"), kLimitWord) & ((1u << 27) - 1); };
    struct Case {
        // Clock steps, each with the chunk the stream then limits the unit to once it read up to it.
        std::vector<std::pair<uint64_t, uint32_t>> steps;
        const char *lost;
        size_t flagged;  // event lines with the lost flag
    };
    const Case cases[] = {
        // 75 chunks fit the buffer of 256: nothing dropped.
        {{{300, 74}}, "Lost Events                 : 0", 0},
        // 500 chunks: the unit stops in front of the limit (at 255) after 255 of them and drops the
        // rest; the 25 of the next step start with the one that says so.
        {{{2000, 254}, {100, 23}}, "Lost Events                 : 1", 1},
    };
    for (const Case &c : cases) {
        auto settle = [&](const std::string &) {
            ASSERT_TRUE(trc_test::wait_until([&] { return limit() == ((1u << 26) | 255); }));
            for (const auto &step : c.steps) {
                ASSERT_TRUE(trc_test::advance_clock_ms(dir_.file("state"), step.first));
                ASSERT_TRUE(trc_test::wait_until([&] { return limit() == ((1u << 26) | step.second); }))
                    << limit();
            }
        };
        std::string text;
        EXPECT_EQ(run_until_sigint(dir_.path(), {"-d", "qd0_pciconf0", "-c", sample_cfg(), "--stream"},
                                   "Reading new events...", &text, settle),
                  0)
            << text;
        EXPECT_NE(text.find(c.lost), std::string::npos)
            << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        // The flag stands in the event's line: its timestamp, the unreliable flag, then L.
        size_t flagged = 0;
        for (size_t at = text.find(" L "); at != std::string::npos; at = text.find(" L ", at + 1)) {
            flagged += at >= 12 && (at == 12 || text[at - 13] == '\n') ? 1 : 0;
        }
        EXPECT_EQ(flagged, c.flagged);
    }
}

// A refused method ends with the tear-down of that method: memory writes switched off, and on a
// device whose unit has a tracer key, the key unset (so memory mode then finds no host buffer);
// a device without a key (the switch) has none written.
TEST_F(TrcMemCollect, RefusedAccessMethods)
{
    const struct {
        const char *device, *label, *cfg;
        uint32_t mode_word;
        uint32_t key_word;  // 0: none
    } devices[] = {{"qd0_pciconf0", "adapter0", "sim_adapter.cfg", 0xe6200, 0xe6324},
                   {"qd1_pciconf0", "switch0", "sim_switch.cfg", 0xa6200, 0}};
    int sets = 0;
    for (const auto &d : devices) {
        for (const char *method : {"VMEM", "UDRIVER"}) {
            SCOPED_TRACE(std::string(d.device) + " " + method);
            // Devices of their own, whose memory-mode collection leaves the unit writing to host memory.
            const std::string state = dir_.file("state" + std::to_string(++sets));
            sim_.use_builtin(state);
            auto word = [&](uint32_t address) {
                std::string store = read_file(state + "/" + d.label + "/space-2.bin");
                uint32_t v = 0xdeadbeef;
                if (store.size() >= address + 4) {
                    memcpy(&v, store.data() + address, sizeof(v));
                }
                return v;
            };
            const std::string cfg = std::string(QTK_SOURCE_DIR) + "/tracer/examples/" + d.cfg;
            trc_test::RunResult first = trelvik({"-d", d.device, "-m", "MEM", "-c", cfg, "-o", "first.trc"});
            ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
            ASSERT_NE(word(d.mode_word) & (1u << 3), 0u);
            trc_test::RunResult r = trelvik({"-d", d.device, "-m", "MEM", "-a", method, "--snapshot"});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(
                r.out.find(
                    "Failed to initialize the tracer, Reason: Failed to initialize the kernel memory access "
                    "object, Reason: VMEM mode isn't supported"),
                std::string::npos)
                << r.out;
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(trc_test::file_exists(dir_.file("trelvik.trc")));
            EXPECT_EQ(word(d.mode_word) & (1u << 3), 0u) << "memory writes left on";
            if (d.key_word != 0) {
                EXPECT_EQ(word(d.key_word), 0xffffffffu);
                r = trelvik({"-d", d.device, "-m", "MEM", "--snapshot"});
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_NE(r.out.find("Tracer buffer isn't allocated/configured (invalid mkey = 0xffffffff)"),
                          std::string::npos)
                    << r.out;
            }
        }
    }
}

// The tracer library in this process, against a simulated set-up of the test's own.
class TrcMemLib : public testing::Test
{
  protected:
    void use(const std::string &model, const std::string &lines = "")
    {
        state_ = dir_.file("state" + std::to_string(++sets_));
        std::string devices =
            "device adapter0 model=" + model + " pci=0000:03:00\nnode qd0_pciconf0 device=adapter0\n";
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(dir_.file("sim.conf"),
                                                  test_support::sim_config(state_, devices + lines), &err))
            << err;
    }
    void TearDown() override { plat_sim::load_config(nullptr); }

    static trc_qvr_trace_params params(uint32_t mode)
    {
        trc_qvr_trace_params p = {};
        p.trace_mode = mode;
        p.mem_access = TRC_MEM_ACCESS_AUTO;
        p.device = "qd0_pciconf0";
        p.buf_size = TRC_BUF_SIZE_DEFAULT;
        p.no_limiting_every_chunk = 1;
        p.skip_ownership = 1;
        return p;
    }

    static int collect(trc_qvr_trace *, trc_event *events, uint32_t n)
    {
        got_.insert(got_.end(), events, events + n);
        return 0;
    }

    TempDir dir_;
    int sets_ = 0;
    std::string state_;  // the state folder of the last set-up
    static std::vector<trc_event> got_;
};

std::vector<trc_event> TrcMemLib::got_;

TEST_F(TrcMemLib, OldEventsThenNewOnesOrIgnoredOldEvents)
{
    struct Case {
        uint32_t ignore;
        uint32_t chunks;
    };
    // The buffer holds the 1024 events of the power-up (about 129 chunks): read past them into
    // new ones, or skip them.
    const Case cases[] = {{0, 160}, {1, 4}};
    for (const Case &c : cases) {
        use("Halvor5");
        trc_qvr_trace_params p = params(TRC_TRACE_MODE_MEM);
        p.ignore_old_events = c.ignore;
        trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
        ASSERT_NE(tracer, nullptr) << trc_get_last_error();
        got_.clear();
        ASSERT_EQ(trc_qvr_trace_start_get_stream_chunks(tracer, 0, c.chunks, collect), 0)
            << trc_get_last_error();
        trc_qvr_trace_destory(tracer);
        ASSERT_EQ(got_.size(), c.chunks * 8);
        uint64_t first_seq = trc_event_get_data_field(&got_[1], 0, 48);
        if (c.ignore) {
            EXPECT_GE(first_seq, 1024u);
        } else {
            EXPECT_LT(first_seq, 8u);
        }
        // No chunk twice and none half written where the old events meet the new ones.
        for (const trc_event &e : got_) {
            EXPECT_FALSE(trc_event_is_invalid(&e));
        }
        expect_production_order(got_);
    }
}

// A reading that fails leaves the host buffer in "./memdump", the device's writing open and
// its limit removed.
TEST_F(TrcMemLib, AFailedReadingDumpsTheBufferAndReleasesTheDevice)
{
    use("Halvor5");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    trc_qvr_trace_params p = params(TRC_TRACE_MODE_MEM);
    trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
    ASSERT_NE(tracer, nullptr) << trc_get_last_error();
    testing::internal::CaptureStderr();
    int rc = trc_qvr_trace_start_get_stream_chunks(tracer, 0, 0,
                                                   [](trc_qvr_trace *, trc_event *, uint32_t) { return 1; });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, TRC_RET_GENERAL_ERR);
    EXPECT_STREQ(trc_get_last_error(), "User registered function failed");
    EXPECT_NE(err.find("There were errors, dumping kernel buffer..."), std::string::npos) << err;
    EXPECT_NE(err.find("FATAL - See memory buffer dump at: ./memdump"), std::string::npos) << err;
    std::string dump = read_file(dir_.file("memdump"));
    EXPECT_NE(dump.find("======================= Chunk[255] ==================="), std::string::npos);
    EXPECT_NE(dump.find("EVENT[ 2047]: "), std::string::npos);
    uint32_t limit = 1;
    ASSERT_EQ(trc_hw_read_field(tracer->dev, tracer->hw->fields[TRC_HW_MEM_LIMIT_EN], &limit), 0);
    EXPECT_EQ(limit, 0u);
    trc_qvr_trace_destory(tracer);
    EXPECT_EQ(chdir(cwd), 0);
}

// A ^C during the configuration is told as a skipped invalidation and spent there, but the fill
// still runs to its end: no event of an earlier run may reach the dump.
TEST_F(TrcMemLib, ACtrlCDuringTheConfigurationLeavesNoOldEventInTheBuffer)
{
    for (int skip : {0, 1}) {
        use("Halvor5");
        trc_qvr_trace_params p = params(TRC_TRACE_MODE_MEM);
        p.cfg_file = nullptr;
        trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
        ASSERT_NE(tracer, nullptr) << trc_get_last_error();
        std::string cfg = sample_cfg();
        tracer->params.cfg_file = cfg.c_str();
        // A ^C that came before or while the fill ran: the handler sets the stop flag.
        tracer->stop_flag = skip;
        testing::internal::CaptureStdout();
        int rc = trc_qvr_trace_load_user_cfg(tracer);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0) << trc_get_last_error();
        EXPECT_NE(out.find(skip ? "-I-\tSkipped" : "-I-\tDone"), std::string::npos) << out;
        // The flag is spent on the skip: the collection goes on.
        EXPECT_EQ(tracer->stop_flag, 0);
        // Chunks 60 and 100 held events of the power-up; the fill replaced them either way.
        for (uint32_t chunk : {60u, 100u}) {
            trc_event e;
            ASSERT_EQ(trc_abstract_hw_read_mem_event(tracer->hw, chunk * 8, &e), 0);
            EXPECT_EQ(trc_event_is_invalid(&e), 1) << "chunk " << chunk << " skip " << skip;
        }
        trc_qvr_trace_stop_hw(tracer);
        trc_qvr_trace_destory(tracer);
    }
}

TEST_F(TrcMemLib, TheHostBufferTakesEverySizeItsFieldAllowsWithin32Bits)
{
    struct Case {
        uint32_t size_log;
        uint32_t events;  // 0: refused
    };
    // A 5-bit shift of 4096 bytes: up to 19 (2 GB) the size fits 32 bits, from 20 on it wraps.
    const Case cases[] = {{0, 512}, {16, 1u << 25}, {17, 1u << 26}, {19, 1u << 28}, {20, 0}, {31, 0}};
    for (const Case &c : cases) {
        use("Halvor4");
        mfile *dev = mopen("qd0_pciconf0");
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(trc_crspace_write_field(dev, 0x6652c, 0, 5, c.size_log), 0);
        trc_abstract_hw *hw = trc_abstract_hw_init(dev, "qd0_pciconf0", TRC_TRACE_MODE_MEM, 0);
        if (c.events != 0) {
            ASSERT_NE(hw, nullptr) << trc_get_last_error();
            uint32_t size = 0;
            trc_abstract_hw_get_kernel_buf_size(hw, &size);
            EXPECT_EQ(size, c.events);
        } else {
            EXPECT_EQ(hw, nullptr);
            EXPECT_STREQ(
                trc_get_last_error(),
                ("Failed to initialize the kernel memory access object, Reason: The host buffer the device "
                 "announces (size log " +
                 std::to_string(c.size_log) + ") does not fit a 32-bit size")
                    .c_str());
        }
        trc_abstract_hw_destroy(hw);
        mclose(dev);
    }
}

// Memory mode on every model of the Halvor6 family: the unit writes its host buffer under the key
// of its own key word (0xe4d28 on Halvor6, a word further on the others), and the collection reads
// it under the same key. The two words hold different keys, so a model whose unit and tools take
// different words reads a buffer the unit never wrote.
TEST_F(TrcMemLib, EveryHalvor6FamilyModelCollectsItsHostBufferUnderItsKey)
{
    for (const char *model : {"Halvor6", "Halvor6LE", "Halvor6VE", "Halvor7", "Sevrin2"}) {
        SCOPED_TRACE(model);
        use(model, "tracer adapter0 clock=manual\n");
        mfile *dev = mopen("qd0_pciconf0");
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(trc_crspace_write_field(dev, 0xe4d28, 0, 32, 0x1d28), 0);
        ASSERT_EQ(trc_crspace_write_field(dev, 0xe4d2c, 0, 32, 0x1d2c), 0);
        mclose(dev);
        trc_qvr_trace_params p = params(TRC_TRACE_MODE_MEM);
        trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
        ASSERT_NE(tracer, nullptr) << trc_get_last_error();
        got_.clear();
        // The events of the power-up, oldest first.
        ASSERT_EQ(trc_qvr_trace_start_get_stream_chunks(tracer, 0, 16, collect), 0) << trc_get_last_error();
        trc_qvr_trace_destory(tracer);
        ASSERT_EQ(got_.size(), 16u * 8);
        for (const trc_event &e : got_) {
            ASSERT_FALSE(trc_event_is_invalid(&e));
        }
        EXPECT_GT(expect_production_order(got_), 100u);
        EXPECT_LT(trc_event_get_data_field(&got_[1], 0, 48), 8u);
    }
}

TEST_F(TrcMemLib, AFifoOfFourEventsPerRowIsDeliveredWholeAndInOrder)
{
    use("Halvor6", std::string("tracer adapter0 rate=100000 clock=manual\n"));
    // The reading leaves "./fifodump": here, in the test's own directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    trc_qvr_trace_params p = params(TRC_TRACE_MODE_FIFO);
    p.snapshot = 1;
    trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
    ASSERT_NE(tracer, nullptr) << trc_get_last_error();
    ASSERT_EQ(tracer->params.buf_size, 1024u);
    // FIFO mode, running until the FIFO is full many times over, then held still.
    ASSERT_EQ(trc_abstract_hw_activate_tracer(tracer->hw), 0) << trc_get_last_error();
    ASSERT_TRUE(trc_test::advance_clock_ms(state_, 50));
    ASSERT_EQ(trc_crspace_write_field(tracer->dev, 0xe4c30, 0, 1, 0), 0);
    trc_event *events = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(trc_qvr_trace_start_get_all(tracer, 0, &events, &count, nullptr), 0) << trc_get_last_error();
    ASSERT_EQ(count, 1024u);
    // The 256 rows of four: every event of the FIFO once, none missing. Oldest first, except the
    // few the unit wrote after its newest timestamp event: the reading starts after that one.
    std::vector<uint64_t> seqs;
    for (uint32_t i = 0; i < count; ++i) {
        if (!trc_event_is_ts(&events[i], kTsEventId)) {
            seqs.push_back(trc_event_get_data_field(&events[i], 0, 48));
        }
    }
    ASSERT_EQ(seqs.size(), 1024u - 128u);
    int seams = 0;
    for (size_t i = 1; i < seqs.size(); ++i) {
        seams += seqs[i] < seqs[i - 1] ? 1 : 0;
    }
    EXPECT_LE(seams, 1);
    std::vector<uint64_t> sorted = seqs;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) {
        // Consecutive numbers, with a timestamp event in the place of every eighth.
        uint64_t step = sorted[i] - sorted[i - 1];
        EXPECT_TRUE(step == 1 || (step == 2 && (sorted[i] - 1) % 8 == 0))
            << sorted[i - 1] << " then " << sorted[i];
    }
    trc_qvr_trace_destory(tracer);
    EXPECT_EQ(chdir(cwd), 0);
}

}  // namespace

namespace
{

// The reader's progress, shared with the process that feeds the source (a page mapped shared
// before the fork).
struct FillFeed {
    std::atomic<uint32_t> stored;
    std::atomic<uint32_t> done;
};
FillFeed *g_feed;

void note_fill_progress(uint32_t stored, uint32_t)
{
    g_feed->stored.store(stored);
}

// Moves the source on by a burst of `burst` events (the source makes one a microsecond) each time
// the reader took the burst before, until the reader is done; a burst that came before the reader
// followed the write pointer is repeated once the reader stays still.
[[noreturn]] void feed_source_in_bursts(const std::string &state, uint32_t from, uint32_t burst)
{
    auto wait_for = [](uint32_t target) {
        for (int waited = 0; waited < 200; ++waited) {
            if (g_feed->done.load() || g_feed->stored.load() >= target) {
                return;
            }
            usleep(1000);
        }
    };
    for (int i = 0; i < 20000 && g_feed->stored.load() < from && !g_feed->done.load(); ++i) {
        usleep(1000);
    }
    while (!g_feed->done.load()) {
        uint32_t target = g_feed->stored.load() + burst;
        if (!trc_test::advance_clock_us(state, burst)) {
            _exit(1);
        }
        wait_for(target);
    }
    _exit(0);
}

// A fill of the user buffer from the FIFO while rows pile up between the reader's rounds: every
// round reads at most one row, so the fill stops exactly at the buffer's end, never overwriting
// its oldest events with the newest. The bursts of 999 events would leave a reader of more than
// one row per round past the end.
TEST_F(TrcMemLib, AFifoFillWhoseRowsPileUpStopsAtTheBufferEndInSourceOrder)
{
    use("Halvor5", "tracer adapter0 rate=1000000 clock=manual\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    trc_qvr_trace_params p = params(TRC_TRACE_MODE_FIFO);
    p.buf_size = 16384;
    trc_qvr_trace *tracer = trc_qvr_trace_init(&p);
    ASSERT_NE(tracer, nullptr) << trc_get_last_error();
    ASSERT_EQ(trc_abstract_hw_activate_tracer(tracer->hw), 0) << trc_get_last_error();
    // The FIFO full of the source's events once.
    ASSERT_TRUE(trc_test::advance_clock_us(state_, 1200));
    void *page = mmap(nullptr, sizeof(FillFeed), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    g_feed = new (page) FillFeed{{0}, {0}};
    pid_t feeder = fork();
    ASSERT_GE(feeder, 0);
    if (feeder == 0) {
        feed_source_in_bursts(state_, 1024, 999);
    }
    trc_event *events = nullptr;
    uint32_t count = 0;
    int rc = trc_qvr_trace_start_get_all(tracer, 0, &events, &count, note_fill_progress);
    g_feed->done.store(1);
    int status = 0;
    waitpid(feeder, &status, 0);
    munmap(page, sizeof(FillFeed));
    ASSERT_EQ(rc, 0) << trc_get_last_error();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(count, 16384u);
    EXPECT_EQ(tracer->stored_count, 16384u);
    // The new events follow the old ones (the first 1024) and rise; the head is still the oldest.
    std::vector<trc_event> fresh(events + 1024, events + count);
    EXPECT_GT(expect_production_order(fresh), 13000u);
    uint64_t head_max = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (!trc_event_is_ts(&events[i], kTsEventId)) {
            head_max = std::max(head_max, trc_event_get_data_field(&events[i], 0, 48));
        }
    }
    uint64_t first_new = 0;
    for (const trc_event &e : fresh) {
        if (!trc_event_is_ts(&e, kTsEventId)) {
            first_new = trc_event_get_data_field(&e, 0, 48);
            break;
        }
    }
    EXPECT_LT(head_max, first_new);
    trc_qvr_trace_stop_hw(tracer);
    trc_qvr_trace_destory(tracer);
    EXPECT_EQ(chdir(cwd), 0);
}

}  // namespace

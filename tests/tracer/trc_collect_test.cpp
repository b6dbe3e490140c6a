// Collecting on the simulated adapter, as a user runs trelvik: a snapshot of the FIFO saved
// as a dump and parsed back, the tracer unit's state after the run, and the option refusals.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_clock.h"
#include "tests/support/device_node.h"
#include "tests/support/program_sim.h"
#include "tests/support/sim_config_text.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_event.h"
#include "trc_test_collect.h"
#include "trc_test_util.h"

using trc_test::device_word;
using trc_test::kManualClockLine;
using trc_test::read_file;
using trc_test::run_trelvik;
using trc_test::sample_cfg;
using trc_test::start_trelvik;
using trc_test::TempDir;

namespace
{

const uint32_t kTsEventId = 255;
// Where the simulated adapter's event enables, unit filter and activation bit sit.
const uint32_t kEnableWord = 0xe6400;
const uint32_t kPciEnableWord = 0xe6404;
const uint32_t kUnitFilterWord = 0xe6440;
const uint32_t kActiveWord = 0xe6230;

// The tracer owner the simulated adapter recorded: "0" once it was given back, the owning
// process id while it is held (a process that ended without giving it back stays recorded).
std::string recorded_owner(const std::string &state_dir)
{
    std::string blob = read_file(state_dir + "/adapter0/tracer-owner.blob");
    size_t at = blob.find("owner=");
    return at == std::string::npos ? "none" : blob.substr(at + 6, blob.find(' ', at) - at - 6);
}

// The names in a folder, one a line.
std::string read_dir_names(const std::string &path)
{
    std::string names;
    DIR *dir = opendir(path.c_str());
    for (dirent *e = dir != nullptr ? readdir(dir) : nullptr; e != nullptr; e = readdir(dir)) {
        names += std::string(e->d_name) + "\n";
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return names;
}

// The span of the "[hh:mm:ss.nnnnnnnnn]" timestamps of a listing, in seconds; -1 without any.
double listing_span(const std::string &listing)
{
    double first = -1, last = -1;
    for (size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1)) {
        unsigned h = 0, m = 0, sec = 0, ns = 0;
        if (sscanf(listing.c_str() + at + 1, "[%u:%u:%u.%u]", &h, &m, &sec, &ns) != 4) {
            continue;
        }
        double t = h * 3600.0 + m * 60.0 + sec + ns / 1e9;
        first = first < 0 || t < first ? t : first;
        last = t > last ? t : last;
    }
    return first < 0 ? -1 : last - first;
}

class TrcCollect : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        sim_.use_builtin(dir_.file("state"));
    }

    // Runs the next programs against an adapter of its own with these extra lines.
    void use_config(const std::string &lines)
    {
        trc_test::write_file(dir_.file("sim.conf"),
                             test_support::sim_config(dir_.file("state"),
                                                      "device adapter0 model=Halvor5 pci=0000:03:00\n"
                                                      "node qd0_pciconf0 device=adapter0 fn=0\n" +
                                                          lines));
        sim_.use_config(dir_.file("sim.conf"));
    }

    // The same, the adapter handing out the tracer ownership as the built-in one does, and its
    // event source paced by a clock the test advances.
    void use_manual_clock() { use_config(std::string("trace_owner adapter0\n") + kManualClockLine); }
    void advance_ms(uint64_t ms) { ASSERT_TRUE(trc_test::advance_clock_ms(dir_.file("state"), ms)); }

    // A snapshot of the source's own events in FIFO mode, whatever mode the unit was in: a first
    // run programs FIFO mode and leaves the unit running, the source's (manual) clock moves on
    // until its events filled the FIFO again.
    trc_test::RunResult fifo_snapshot(const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"-d",         "qd0_pciconf0",  "-m", "FIFO", "-c",
                                         sample_cfg(), "--keep_running"};
        args.insert(args.end(), extra.begin(), extra.end());
        trc_test::RunResult r = trelvik(args);
        if (r.exit_code != 0) {
            return r;
        }
        advance_ms(600);
        args = {"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot"};
        args.insert(args.end(), extra.begin(), extra.end());
        return trelvik(args);
    }

    trc_test::RunResult trelvik(const std::vector<std::string> &args)
    {
        return run_trelvik(dir_.path(), args);
    }

    // The valid events of a dump, or an empty list when it does not load.
    std::vector<trc_event> valid_events(const std::string &name)
    {
        trc_test::DumpEvents d = trc_test::load_valid_events(dir_.file(name));
        if (d.loaded) {
            type_ = d.device_type;
        }
        return d.events;
    }

    TempDir dir_;
    test_support::ProgramSim sim_;
    uint32_t type_ = 0;
};

TEST_F(TrcCollect, SnapshotSavesTheFifoInTheOrderTheDeviceProducedIt)
{
    // The adapter comes up in memory mode: a first run sets FIFO mode and leaves the unit
    // running until the source has replaced the FIFO's sync events with its own.
    use_manual_clock();
    ASSERT_EQ(trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "--keep_running"}).exit_code,
              0);
    advance_ms(600);
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Device is: hv5"), std::string::npos);
    EXPECT_NE(r.out.find("Dump file: trelvik.trc was saved successfully"), std::string::npos);
    // The built-in adapter hands out the tracer ownership; the run took it and gave it back.
    EXPECT_LT(r.out.find("-I-     Got ownership successfully!"), r.out.find("Device is: hv5"));
    EXPECT_NE(r.out.find("-I-     Ownership released successfully!"), std::string::npos);
    EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
    EXPECT_TRUE(trc_test::file_exists(dir_.file("fifodump")));

    std::vector<trc_event> events = valid_events("trelvik.trc");
    ASSERT_EQ(type_, uint32_t{TRC_DEV_HV5});
    // The FIFO is full; one row may be rewritten while the gateway walks it.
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

TEST_F(TrcCollect, AConfigurationFileProgramsEventsAndFilters)
{
    // The source stands still: the sync events the configuration fills the FIFO with stay there
    // however long the reading takes.
    use_manual_clock();
    trc_test::RunResult r =
        trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "--keep_running"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Tracer was configured successfully"), std::string::npos);
    // The fill tops the FIFO up to its 1024 rows: fewer when the source got in first.
    size_t fill = r.out.find("First activation - inserting ");
    ASSERT_NE(fill, std::string::npos) << r.out;
    unsigned long inserted = std::stoul(r.out.substr(fill + strlen("First activation - inserting ")));
    EXPECT_GT(inserted, 0u);
    EXPECT_LE(inserted, 1024u);
    // ICMD_START, ICMD_END and both enables of PCI_ACCESS; unit 3 with the unit filter on.
    EXPECT_EQ(device_word(dir_.file("state"), kEnableWord) & 0xe, 0xeu);
    EXPECT_EQ(device_word(dir_.file("state"), kPciEnableWord) & 0x80, 0x80u);
    EXPECT_EQ(device_word(dir_.file("state"), kUnitFilterWord) & 0x13f, 0x103u);
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 1u);
    // The FIFO was filled with sync events at the first activation; they lead the dump.
    std::vector<trc_event> events = valid_events("trelvik.trc");
    ASSERT_GE(events.size(), 1000u);
    size_t syncs = 0;
    for (const trc_event &e : events) {
        syncs += trc_abstract_hw_is_sync_event(&e) ? 1 : 0;
    }
    EXPECT_GT(syncs, 500u);

    // Without --keep_running the run ends with every event disabled and the unit stopped.
    r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "-o", "b.trc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(device_word(dir_.file("state"), kEnableWord) & 0xe, 0u) << r.out;
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);

    r = trelvik({"-d", "qd0_pciconf0", "-c", sample_cfg(), "--config_only"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 1u);
    EXPECT_EQ(device_word(dir_.file("state"), kEnableWord) & 0xe, 0xeu);
}

// The simulated unit emits what a configuration enables and its filters let through: the
// source's command events come from unit 3, its PCI accesses from function 0 and 1 in turn (a
// group of eight positions each), and each data event carries its position in the source.
TEST_F(TrcCollect, AConfigurationYieldsExactlyTheEventsItEnablesAndItsFiltersPass)
{
    struct Case {
        const char *cfg;
        bool start, end, pci;  // which of the source's events the dump holds
        int pci_function;      // the only function of its PCI accesses, or -1 for both
    };
    // A filter keeps its setting until a file sets it again.
    use_manual_clock();
    const Case cases[] = {
        {"OP4 ICMD_START 1\nOP4 ICMD_END 0\nOP4 PCI_ACCESS 1\nOP5 SOURCE_FILTER function=1, source_en=1\n",
         true, false, true, 1},
        {"OP4 ICMD_START 1\nOP4 ICMD_END 1\nOP4 PCI_ACCESS 1\nOP5 UNIT_FILTER unit_id=5, unit_en=1\n", false,
         false, true, 1},
        {"OP4 ICMD_END 1\nOP5 UNIT_FILTER unit_id=3, unit_en=1\nOP5 SOURCE_FILTER function=0, source_en=0\n",
         false, true, false, -1},
        {"OP4 ICMD_START 1\nOP4 PCI_ACCESS 1\n", true, false, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cfg);
        trc_test::write_file(dir_.file("f.cfg"), std::string("OP1 hv5\n") + c.cfg);
        trc_test::RunResult r =
            trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", "f.cfg", "--keep_running"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // Long enough for the source to replace the FIFO's sync events with its own.
        advance_ms(2000);
        r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        size_t counts[3] = {};
        size_t functions[2] = {};
        for (const trc_event &e : valid_events("trelvik.trc")) {
            if (trc_event_is_ts(&e, kTsEventId) || trc_abstract_hw_is_sync_event(&e)) {
                continue;
            }
            uint32_t id = trc_event_get_event_id(&e);
            ASSERT_TRUE(id >= 0x10 && id <= 0x12) << id;
            ++counts[id - 0x10];
            if (id == 0x12) {
                ++functions[(trc_event_get_data_field(&e, 0, 48) / 8) % 2];
            }
        }
        EXPECT_EQ(counts[0] > 0, c.start) << counts[0];
        EXPECT_EQ(counts[1] > 0, c.end) << counts[1];
        EXPECT_EQ(counts[2] > 0, c.pci) << counts[2];
        EXPECT_GT(counts[0] + counts[1] + counts[2], 300u);
        if (c.pci_function >= 0) {
            EXPECT_EQ(functions[1 - c.pci_function], 0u);
        } else if (c.pci) {
            EXPECT_GT(functions[0], 0u);
            EXPECT_GT(functions[1], 0u);
        }
    }
}

TEST_F(TrcCollect, ConfigurationRefusals)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"OP1 dravon\nOP4 ICMD_START 1\n",
         "Failed to configure the tracer, Reason: Configuration file isn't suitable for this device: hv5, "
         "it's for: "
         "dravon"},
        {"OP1 hv5\nOP4 NO_SUCH_EVENT 1\n",
         "Failed to configure the tracer, Reason: Error in CFG file, Can't find the event name: "
         "NO_SUCH_EVENT in the "
         "events DB"},
        {"OP1 hv5\nOP4 ICMD_START 1;\n",
         "Failed to configure the tracer, Reason: Config file is not suitable"},
        {"OP1 hv5\nOP5 NO_FILTER a=1\n",
         "Failed to configure the tracer, Reason: Failed to set filter configurations, Reason: Given filter "
         "name: "
         "NO_FILTER is illegal"},
    };
    for (const Case &c : cases) {
        trc_test::write_file(dir_.file("bad.cfg"), c.text);
        trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "-c", "bad.cfg"});
        EXPECT_EQ(r.exit_code, 1) << c.text;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(trc_test::file_exists(dir_.file("trelvik.trc")));
        // A failed run gives the tracer back too.
        EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
    }
}

// Runs trelvik until it reads new events (looking for 4 s at most), lets it collect (settle),
// then sends SIGINT; the exit code, with the output in `out`.
int run_until_sigint(const std::string &dir, const std::vector<std::string> &args, std::string *out,
                     const std::function<void(const std::string &)> &settle)
{
    return trc_test::run_until_sigint(dir, args, "Reading new events...", out, settle, 200);
}

size_t count_of(const std::string &text, const char *word)
{
    size_t n = 0;
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) {
        ++n;
    }
    return n;
}

TEST_F(TrcCollect, StreamingStopsCleanlyOnSigint)
{
    use_manual_clock();
    // The configuration emptied the host buffer: the events streamed are the 600 the source
    // produces once the stream follows it.
    auto settle = [this](const std::string &out_path) {
        advance_ms(300);
        trc_test::wait_until([&] { return count_of(read_file(out_path), "ICMD_") > 100; });
    };
    std::string text;
    EXPECT_EQ(
        run_until_sigint(dir_.path(), {"-d", "qd0_pciconf0", "-c", sample_cfg(), "--stream"}, &text, settle),
        0);
    EXPECT_NE(text.find("Streaming - DONE"), std::string::npos) << text;
    EXPECT_GT(count_of(text, "ICMD_"), 100u);
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
    EXPECT_EQ(device_word(dir_.file("state"), kEnableWord) & 0xe, 0u);
    EXPECT_NE(text.find("Ownership released successfully!"), std::string::npos) << text;
    EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
}

TEST_F(TrcCollect, ContinuousFillKeepsTheNewestEventsInOrder)
{
    use_manual_clock();
    // 400 new events, fewer than the FIFO holds; the stop comes once the reading reached them.
    auto settle = [this](const std::string &) {
        uint64_t old_row = trc_test::fifo_gateway_event(dir_.file("state"));
        advance_ms(200);
        trc_test::wait_until([&] { return trc_test::fifo_gateway_event(dir_.file("state")) != old_row; });
    };
    std::string text;
    ASSERT_EQ(run_until_sigint(dir_.path(),
                               {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "--continuous_fill",
                                "--buf_size", "1"},
                               &text, settle),
              0)
        << text;
    EXPECT_NE(text.find("Dump file: trelvik.trc was saved successfully"), std::string::npos) << text;
    std::vector<trc_event> events = valid_events("trelvik.trc");
    // More than the FIFO: old events and the new ones read until the stop, sequence in order.
    ASSERT_GT(events.size(), 1024u);
    uint64_t last_ts = 0;
    size_t falls = 0;
    for (const trc_event &e : events) {
        if (trc_event_is_ts(&e, kTsEventId)) {
            uint64_t ts = trc_event_get_full_ts(&e);
            falls += ts <= last_ts ? 1 : 0;
            last_ts = ts;
        }
    }
    // Only where the old FIFO read met the first new events may the timestamps step back.
    EXPECT_LE(falls, 2u);
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
    EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
}

// A collection in progress holds the tracer: a second run asks 30 times (a second apart) and
// fails, touching nothing; once the first run was stopped and gave the ownership back, it runs.
TEST_F(TrcCollect, ATracerHeldByAnotherRunIsRefusedAfterThirtyTries)
{
    std::string first_out = dir_.file("first.out");
    pid_t first = start_trelvik(dir_.path(),
                                {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "--continuous_fill",
                                 "--buf_size", "1", "-o", "first.trc"},
                                first_out);
    ASSERT_GT(first, 0);
    for (int i = 0; i < 200 && read_file(first_out).find("Reading new events...") == std::string::npos; ++i) {
        usleep(20000);
    }
    ASSERT_NE(read_file(first_out).find("Got ownership successfully!"), std::string::npos)
        << read_file(first_out);

    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "-E- Timeout passed - couldn't get ownership\n");
    EXPECT_NE(
        r.out.find("-E-\tFailed to initialize the tracer, Reason: Timeout passed - couldn't get ownership"),
        std::string::npos)
        << r.out;
    EXPECT_FALSE(trc_test::file_exists(dir_.file("trelvik.trc")));
    std::string blob = read_file(dir_.file("state") + "/adapter0/tracer-owner.blob");
    EXPECT_NE(blob.find("requests=31"), std::string::npos) << blob;

    kill(first, SIGINT);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(first_out);
    EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
    r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "--snapshot"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    unlink(first_out.c_str());
}

TEST_F(TrcCollect, FirmwareThatNeedsNoOwnershipOrATakenOneCollects)
{
    // Status 274 (firmware internal error) from the MTRC_CAP write: no ownership is needed.
    use_config(std::string("trace_owner adapter0 status=0x70\n") + kManualClockLine);
    trc_test::RunResult r = fifo_snapshot();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("-I-     No tracer ownership required"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ownership released"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Dump file: trelvik.trc was saved successfully"), std::string::npos);
    EXPECT_GE(valid_events("trelvik.trc").size(), 1000u);

    // Told that the ownership is taken, the run does not ask and gives it back at the end.
    use_config(std::string("trace_owner adapter0 busy=always\n") + kManualClockLine);
    r = fifo_snapshot({"--skip_ownership"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("-I-     Tracer ownership is already taken or skipped"), std::string::npos);
    EXPECT_NE(r.out.find("-I-     Ownership released successfully!"), std::string::npos);
    EXPECT_GE(valid_events("trelvik.trc").size(), 1000u);
}

TEST_F(TrcCollect, TheDumpRecordsTheCoreFrequencyAndTheListingRealTimes)
{
    use_manual_clock();
    ASSERT_EQ(fifo_snapshot().exit_code, 0);
    trc_dump *dump = trc_dump_load_file(dir_.file("trelvik.trc").c_str());
    ASSERT_NE(dump, nullptr);
    // The simulated core clock runs at 250 MHz.
    EXPECT_GE(dump->header.dev_freq, 248u);
    EXPECT_LE(dump->header.dev_freq, 252u);
    trc_dump_destroy(dump);
    // The FIFO holds the last 1024 events of the source, produced over 512 ms, 2000 a second.
    trc_test::RunResult parsed = trelvik({"-p", "-i", "trelvik.trc", "-r"});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.out << parsed.err;
    double span = listing_span(parsed.out);
    EXPECT_GT(span, 0.45) << parsed.out.substr(0, 2000);
    EXPECT_LT(span, 0.6);
}

// The frequency is measured once the events are read: its failure keeps them, with frequency 0.
TEST_F(TrcCollect, AFrequencyThatCannotBeMeasuredStillSavesTheEvents)
{
    use_config(std::string("trace_owner adapter0\ncore_clock adapter0 fail\n") + kManualClockLine);
    trc_test::RunResult r = fifo_snapshot();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Dump file: trelvik.trc was saved successfully"), std::string::npos);
    EXPECT_GE(valid_events("trelvik.trc").size(), 1000u);
    trc_dump *dump = trc_dump_load_file(dir_.file("trelvik.trc").c_str());
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->header.dev_freq, 0u);
    trc_dump_destroy(dump);
    trc_test::RunResult parsed = trelvik({"-p", "-i", "trelvik.trc", "-r"});
    EXPECT_EQ(parsed.exit_code, 1);
    EXPECT_NE(parsed.out.find("Failed to get the device frequency while recording events, don't run with "
                              "[-r|--real_ts]"),
              std::string::npos)
        << parsed.out;
    EXPECT_EQ(trelvik({"-p", "-i", "trelvik.trc"}).exit_code, 0);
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
        // Numbers past an int are named as typed, not as the int would cut them.
        {{"--buf_size", "99999999999999"}, "Illegal buffer size: 99999999999999\n", 1},
        {{"--mode", "MEM", "--gvmi", "-0x100000000"}, "Illegal GVMI value: -0x100000000\n", 1},
        {{"--sample_delay", "-5"}, "Illegal sample delay: -5\n", 1},
        {{"--sample_delay", "4294967296"}, "Illegal sample delay: 4294967296\n", 1},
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
    // The largest delay that fits its 32 bits is taken.
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot", "--sample_delay", "4294967295"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Delay between samples                     : 4294967295[usec]"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Illegal"), std::string::npos) << r.out;
}

// A dump path that cannot be written is found before the tracer is touched: no event is read
// and lost, and nothing is left beside the path.
TEST_F(TrcCollect, AnUnwritableDumpPathIsRefusedBeforeTheTracerIsConfigured)
{
    use_config("trace_owner adapter0\n");
    trc_test::RunResult r =
        trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "-o", "no/dir/x.trc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.out.find("-E-\tFailed to open the dump file for writing: no/dir/x.trc, Reason: No such file or "
                   "directory"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Failed to collect events"), std::string::npos);
    EXPECT_EQ(r.out.find("Configuring Tracer..."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading"), std::string::npos) << r.out;
    EXPECT_EQ(recorded_owner(dir_.file("state")), "none");
    EXPECT_EQ(device_word(dir_.file("state"), kEnableWord), 0u);

    // A run that records nothing leaves no temporary file beside its path either.
    r = trelvik(
        {"-d", "qd0_pciconf0", "-c", sample_cfg(), "--ignore_old_events", "--snapshot", "-o", "none.trc"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No events were recorded"), std::string::npos) << r.out;
    EXPECT_EQ(read_dir_names(dir_.path()).find("none.trc"), std::string::npos);
}

// An output path is checked where the run uses it: a run that only configures the tracer never
// uses the dump's path; an empty name is refused at once as the dump's path and as a stream's
// print file.
TEST_F(TrcCollect, OutputPathsAreCheckedWhereTheRunUsesThem)
{
    use_config("trace_owner adapter0\n");
    const std::string cfg = sample_cfg();
    const std::string no_dump = "-E-\tFailed to open the dump file for writing: ";
    const std::string no_print = "-E-\tFailed to open output file: ";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string line;
        bool configured;
    } cases[] = {
        {{"-c", cfg, "-C", "-o", "/missing/x.trc"}, 0, "Tracer was configured successfully", true},
        {{"-c", cfg, "-o", ""}, 1, no_dump + ", Reason: No such file or directory", false},
        // On this adapter (no dynamic ids) a snapshot skips the configuration and saves a dump.
        {{"-n", "-C", "-o", "/missing/x.trc"},
         1,
         no_dump + "/missing/x.trc, Reason: No such file or directory",
         false},
        {{"-c", cfg, "-S", "-f", ""}, 1, no_print + " for writing, Reason: No such file or directory", true},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-d", "qd0_pciconf0", "-m", "FIFO"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out_path = dir_.file("run.out");
        int code = trc_test::wait_exit_within(start_trelvik(dir_.path(), args, out_path), 20000);
        std::string out = read_file(out_path);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.exit_code, code) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(c.configured, out.find("Configuring Tracer...") != std::string::npos) << out;
        EXPECT_EQ(out.find("Reading"), std::string::npos) << out;
        EXPECT_EQ(out.find("Starting event streaming"), std::string::npos) << out;
        EXPECT_EQ(c.exit_code != 0, out.find("Failed to collect events") != std::string::npos) << out;
    }
    unlink(dir_.file("run.out").c_str());
}

// A stream's print file is written as the events come and kept when the stream fails.
TEST_F(TrcCollect, AStreamThatFailsKeepsWhatItWroteToItsPrintFile)
{
    // The events come as the test advances the clock, so the listing holds a known number of them
    // whatever the machine's load; the stream then idles, polling, until the cr-space access that
    // fails, after which the device stops answering (a single failed access may be one the reading
    // goes on after, as the release of the FIFO gateway).
    use_config(std::string("trace_owner adapter0\n") + kManualClockLine +
               "access_fault adapter0 at=200000 kind=cr then=stop\n");
    const std::string listing_path = dir_.file("stream.txt");
    auto listed = [&] {
        std::string listing = read_file(listing_path);
        size_t lines = 0;
        for (size_t pos = listing.find("ICMD_"); pos != std::string::npos;
             pos = listing.find("ICMD_", pos + 1)) {
            ++lines;
        }
        return lines;
    };
    std::string out_path = dir_.file("run.out");
    pid_t pid = start_trelvik(
        dir_.path(), {"-d", "qd0_pciconf0", "-c", sample_cfg(), "--stream", "-f", "stream.txt"}, out_path);
    ASSERT_GT(pid, 0);
    bool running = true;
    EXPECT_TRUE(trc_test::wait_until([&] {
        running = waitpid(pid, nullptr, WNOHANG) == 0;
        if (running) {
            advance_ms(25);
        }
        return !running || listed() > 1000;
    })) << read_file(out_path).substr(0, 2000);
    int code = running ? trc_test::wait_exit_within(pid, 60000) : -1;
    std::string out = read_file(out_path);
    unlink(out_path.c_str());
    ASSERT_TRUE(running) << "the stream ended before its events were listed\n" << out;
    EXPECT_EQ(1, code) << out;
    EXPECT_NE(out.find("Failed on events stream"), std::string::npos) << out;
    EXPECT_GT(listed(), 1000u) << read_file(listing_path).substr(0, 500);
}

// With no sample delay an idle stream polls the device continuously: while its events stand
// still it comes to the simulated device's 100,000th access, where the device stops answering
// and the stream fails, in seconds; a round a millisecond apart would take minutes.
TEST_F(TrcCollect, AnIdleStreamPollsContinuously)
{
    use_config(std::string("trace_owner adapter0\n") + kManualClockLine +
               "access_fault adapter0 at=100000 kind=cr then=stop\n");
    std::string out_path = dir_.file("run.out");
    pid_t pid = start_trelvik(dir_.path(),
                              {"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "--stream"}, out_path);
    int code = trc_test::wait_exit_within(pid, 40000);
    std::string out = read_file(out_path);
    unlink(out_path.c_str());
    EXPECT_EQ(1, code) << out;
    size_t polling = out.find("Reading new events...");
    EXPECT_NE(polling, std::string::npos) << out;
    EXPECT_LT(polling, out.find("-E-\tFailed on events stream")) << out;
}

// A stream's print file gets each chunk's lines as the chunk comes, while the stream runs.
TEST_F(TrcCollect, AStreamsPrintFileGetsEachChunkAsItComes)
{
    use_manual_clock();
    const std::string listing = dir_.file("stream.txt");
    bool seen = false;
    auto settle = [&](const std::string &) {
        advance_ms(25);  // 50 events: their lines fill no stdio buffer
        seen = trc_test::wait_until([&] { return read_file(listing).find("ICMD_") != std::string::npos; },
                                    10000);
    };
    std::string text;
    EXPECT_EQ(0, run_until_sigint(dir_.path(),
                                  {"-d", "qd0_pciconf0", "-c", sample_cfg(), "--stream", "-f", "stream.txt"},
                                  &text, settle));
    EXPECT_TRUE(seen) << read_file(listing);

    EXPECT_NE(text.find("Streaming - DONE"), std::string::npos) << text;
}

// A stream to a FIFO whose reader goes away fails the write that meets it, told once by the line
// that names the stream's file and the reason; the unit is stopped and given back.
TEST_F(TrcCollect, AStreamWhoseReaderGoesAwayNamesItsFile)
{
    const std::string fifo = dir_.file("listing");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string out = dir_.file("run.out");
    for (const char *mode : {"MEM", "FIFO"}) {
        SCOPED_TRACE(mode);
        use_config("trace_owner adapter0\n");
        // Open before the run, so that the run's open finds its reader.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        pid_t pid = trc_test::start_trelvik(
            dir_.path(), {"-d", "qd0_pciconf0", "-m", mode, "-c", sample_cfg(), "--stream", "-f", "listing"},
            out);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 3000 && read_file(out).find("Starting event streaming") == std::string::npos;
             ++i) {
            usleep(10000);
        }
        close(reader);
        EXPECT_EQ(1, trc_test::wait_exit_within(pid, 60000));
        const std::string text = read_file(out);
        EXPECT_NE(text.find("-E-\tError while parsing: Failed to write the parsed events to listing, Reason: "
                            "Broken pipe\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("-E-\tFailed to collect events"), std::string::npos) << text;
        EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
        EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
        unlink(out.c_str());
        unlink(dir_.file("fifodump").c_str());
    }
}

// A stream whose output takes no more ends with the failed write's own reason: the reading stops
// as on a stop request, with no raw dump blaming the device, and the unit is stopped and given
// back.
TEST_F(TrcCollect, AStreamToAFullDiskEndsWithItsOwnReason)
{
    // A full device of the test's own: the machine's is no output for a test to hand out.
    const std::string full =
        test_support::make_device_node(dir_.file("full"), test_support::DeviceNode::full);
    if (full.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    for (const char *mode : {"MEM", "FIFO"}) {
        SCOPED_TRACE(mode);
        use_config("trace_owner adapter0\n");
        trc_test::RunResult r =
            trelvik({"-d", "qd0_pciconf0", "-m", mode, "-c", sample_cfg(), "-S", "-f", full});
        EXPECT_EQ(1, r.exit_code) << r.out;
        // Named as a listing's failed write is.
        EXPECT_NE(r.out.find("-E-\tError while parsing: Failed to write the parsed events to " + full +
                             ", Reason: No space left on device\n"),
                  std::string::npos)
            << r.out;
        for (const char *absent : {"FATAL", "memdump", "Failed to close output file",
                                   "Failed on events stream", "Streaming - DONE"}) {
            EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
        }
        EXPECT_NE(r.out.find("-E-\tFailed to collect events"), std::string::npos) << r.out;
        EXPECT_FALSE(trc_test::file_exists(dir_.file("memdump")));
        EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
        EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
    }
}

// A dump, or a stream's lines, named through standard output are written where the shell opened
// it: an appending redirection keeps what the file held, and the dump (or the events) keep their
// place among the status lines. The dump is whole between the lines around its save.
TEST_F(TrcCollect, AnOutputThroughStandardOutputIsWrittenThere)
{
    const std::string earlier = "earlier\n";
    trc_test::write_file(dir_.file("out.trc"), earlier);
    ASSERT_EQ(
        0, trc_test::run_trelvik_shell(dir_.path(), "-d qd0_pciconf0 --snapshot -o /dev/stdout >>out.trc"));
    const std::string out = read_file(dir_.file("out.trc"));
    const std::string saving = "-I-\tSaving the dump file: /dev/stdout...\n\n";
    size_t start = out.find(saving);
    size_t end = out.find("-I-\tDump file: /dev/stdout was saved successfully\n");
    ASSERT_EQ(0u, out.find(earlier + "-I-\tTracer Configuration:\n")) << out.substr(0, 200);
    ASSERT_NE(std::string::npos, start);
    ASSERT_NE(std::string::npos, end);
    start += saving.size();
    ASSERT_LT(start, end);
    trc_test::write_file(dir_.file("cut.trc"), out.substr(start, end - start));
    EXPECT_LE(1000u, valid_events("cut.trc").size());
    EXPECT_EQ(type_, uint32_t{TRC_DEV_HV5});
    EXPECT_NE(std::string::npos, out.find("Ownership released successfully!", end));

    // An adapter of its own: the snapshot above took the events the first one's buffer held.
    sim_.use_builtin(dir_.file("state2"));
    trc_test::write_file(dir_.file("log"), earlier);
    ASSERT_EQ(0,
              trc_test::run_trelvik_shell(dir_.path(), "-d qd0_pciconf0 --snapshot -S -f /dev/stdout >>log"));
    const std::string log = read_file(dir_.file("log"));
    EXPECT_EQ(0u, log.find(earlier + "-I-\tTracer Configuration:\n"));
    size_t streaming = log.find("-I-\tStarting event streaming...\n");
    size_t first = log.find("ICMD_END");
    size_t done = log.find("-I-\tStreaming - DONE\n");
    EXPECT_LT(streaming, first);
    EXPECT_LT(first, done);
    EXPECT_NE(std::string::npos, done);
    const std::string names = read_dir_names(dir_.path());
    EXPECT_EQ(names.find("out.trc."), std::string::npos) << names;
    EXPECT_EQ(names.find("log."), std::string::npos) << names;
}

// A stream into a pipe whose reader goes away (trelvik --stream | head) ends as a failed write
// does, not by SIGPIPE: the unit is stopped and its ownership given back.
TEST_F(TrcCollect, AStreamIntoAClosedPipeStopsTheTracer)
{
    use_config("trace_owner adapter0\n");
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], 1) < 0 || chdir(dir_.path().c_str()) != 0) {
            _exit(127);
        }
        execl(trc_test::trelvik_path().c_str(), "trelvik", "-d", "qd0_pciconf0", "-c", sample_cfg().c_str(),
              "--stream", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    ASSERT_GT(pid, 0);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (text.find("ICMD_") == std::string::npos && (n = read(fds[0], buf, sizeof(buf))) > 0) {
        text.append(buf, size_t(n));
    }
    close(fds[0]);  // as `head` does once it has its lines
    int code = trc_test::wait_exit_within(pid, 30000);
    EXPECT_NE(text.find("ICMD_"), std::string::npos) << text;
    EXPECT_EQ(1, code);
    EXPECT_EQ(device_word(dir_.file("state"), kActiveWord) & 1, 0u);
    EXPECT_EQ(recorded_owner(dir_.file("state")), "0");
}

// A stream on standard output that is not a terminal carries event lines only: no progress
// counter is mixed into them.
TEST_F(TrcCollect, AStreamToAPipeCarriesNoProgressCounter)
{
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot", "--stream"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("old events in buffer"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading old events: "), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_NE(r.out.find("ICMD_"), std::string::npos);
}

// A tracer unit of each kind the programs know: an adapter whose event ids are fixed, an adapter
// and a switch whose ids a configuration assigns at run time, each with a configuration of three
// of its events and the names they show.
struct TracerKind {
    const char *name;
    const char *model;
    const char *example;  // the configuration of tracer/examples, or null for `cfg`
    const char *cfg;
    std::vector<std::string> events;
};

const TracerKind kTracerKinds[] = {
    {"Halvor5", "Halvor5", "sim_adapter.cfg", nullptr, {"ICMD_START", "ICMD_END", "PCI_ACCESS"}},
    {"Halvor6",
     "Halvor6",
     nullptr,
     "OP1 hv6\nOP4 ICMD_START 1\nOP4 ICMD_END 1\nOP4 PCI_ACCESS 1\nOP5 UNIT_FILTER unit_id=3, unit_en=1\n",
     {"ICMD_START", "ICMD_END", "PCI_ACCESS"}},
    {"Dravon", "Dravon", "sim_switch.cfg", nullptr, {"PORT_STATE_CHANGE", "PKT_DROP", "SWID_CONFIG"}},
};

void PrintTo(const TracerKind &kind, std::ostream *os)
{
    *os << kind.name;
}

class TrcCollectKinds : public testing::TestWithParam<TracerKind>
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        std::string devices = std::string("device dev0 model=") + GetParam().model +
                              " pci=0000:03:00\nnode qd0_pciconf0 device=dev0 fn=0\n"
                              "trace_owner dev0\ntracer dev0 clock=manual\n";
        trc_test::write_file(dir_.file("sim.conf"), test_support::sim_config(dir_.file("state"), devices));
        sim_.use_config(dir_.file("sim.conf"));
        const TracerKind &kind = GetParam();
        trc_test::write_file(dir_.file("kind.cfg"),
                             kind.example != nullptr
                                 ? read_file(std::string(QTK_SOURCE_DIR) + "/tracer/examples/" + kind.example)
                                 : std::string(kind.cfg));
    }
    void advance_ms(uint64_t ms)
    {
        ASSERT_TRUE(sim::advance_clock(dir_.file("state"), "dev0", ms * 1000000));
    }
    bool has_every_event(const std::string &text) const
    {
        for (const std::string &name : GetParam().events) {
            if (text.find(name) == std::string::npos) {
                return false;
            }
        }
        return true;
    }

    TempDir dir_;
    test_support::ProgramSim sim_;
};

// The last count of a fill's progress line, "Read Event: N/SIZE".
uint32_t events_read(const std::string &text)
{
    size_t at = text.rfind("Read Event: ");
    return at == std::string::npos ? 0 : uint32_t(std::stoul(text.substr(at + strlen("Read Event: "))));
}

// Both modes, as a stream and into a dump: the events of the configuration by their names, also
// where the ids come at run time; nothing undecodable goes to the run log.
TEST_P(TrcCollectKinds, CollectsTheEventsItsConfigurationNames)
{
    for (const char *mode : {"FIFO", "MEM"}) {
        SCOPED_TRACE(mode);
        std::string text;
        auto stream_settle = [&](const std::string &out_path) {
            advance_ms(300);
            EXPECT_TRUE(trc_test::wait_until([&] { return has_every_event(read_file(out_path)); }));
        };
        EXPECT_EQ(
            run_until_sigint(dir_.path(), {"-d", "qd0_pciconf0", "-m", mode, "-c", "kind.cfg", "--stream"},
                             &text, stream_settle),
            0)
            << text;
        EXPECT_NE(text.find("Streaming - DONE"), std::string::npos) << text;
        EXPECT_TRUE(has_every_event(text)) << text.substr(0, 4000);
        EXPECT_FALSE(trc_test::file_exists(dir_.file("trc_run.log"))) << read_file(dir_.file("trc_run.log"));

        auto fill_settle = [&](const std::string &out_path) {
            uint32_t before = events_read(read_file(out_path));
            advance_ms(300);
            EXPECT_TRUE(
                trc_test::wait_until([&] { return events_read(read_file(out_path)) >= before + 400; }));
        };
        EXPECT_EQ(run_until_sigint(
                      dir_.path(),
                      {"-d", "qd0_pciconf0", "-m", mode, "-c", "kind.cfg", "-g", "-s", "1", "-o", "kind.trc"},
                      &text, fill_settle),
                  0)
            << text;
        trc_test::RunResult parsed = run_trelvik(dir_.path(), {"-p", "-i", "kind.trc"});
        EXPECT_EQ(parsed.exit_code, 0) << parsed.out;
        EXPECT_TRUE(has_every_event(parsed.out)) << parsed.out.substr(0, 4000);
        EXPECT_FALSE(trc_test::file_exists(dir_.file("trc_run.log"))) << read_file(dir_.file("trc_run.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrcCollectKinds, testing::ValuesIn(kTracerKinds),
                         [](const testing::TestParamInfo<TracerKind> &kind) {
                             return std::string(kind.param.name);
                         });

// The tracer loads its device's event database with the database's checks on, as the parser
// loads a dump's: the three texts are validated.
TEST_F(TrcCollect, TheTracerLoadsItsEventDatabaseWithItsChecks)
{
    trc_test::write_file(dir_.file("ttrace.ini"),
                         "LOG_FILE = " + dir_.file("trace.log") + "\n[VERBOSITY.TRACER]\nTRC_INFO1 = yes\n");
    setenv("TTRACE_CFG", dir_.file("ttrace.ini").c_str(), 1);
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "--snapshot"});
    unsetenv("TTRACE_CFG");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = read_file(dir_.file("trace.log"));
    size_t load = log.find("Entering Function: trc_event_db_load_csv");
    ASSERT_NE(load, std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(count_of(log.substr(load), "Entering Function: trc_basic_csv_validation"), 3u);
}

// Applying a configuration logs each of its steps as it starts and once it has passed, in the
// order the steps run.
TEST_F(TrcCollect, ApplyingAConfigurationLogsEachStepThatPassed)
{
    trc_test::write_file(dir_.file("ttrace.ini"),
                         "LOG_FILE = " + dir_.file("trace.log") + "\n[VERBOSITY.TRACER]\nTRC_DEBUG = yes\n");
    setenv("TTRACE_CFG", dir_.file("ttrace.ini").c_str(), 1);
    trc_test::RunResult r = trelvik({"-d", "qd0_pciconf0", "-m", "FIFO", "-c", sample_cfg(), "-C"});
    unsetenv("TTRACE_CFG");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = read_file(dir_.file("trace.log"));
    const char *const steps[] = {
        "Loading the user configuration file - DONE",
        "Filling Default Values for all event enablers...",
        "Filling Default Values for all event enablers - PASSED",
        "Applying the user's configuration to the event enablers (",
        "Applying the user's configuration to the event enablers - PASSED",
        "Loading user configuration - PASSED",
        "Disabling all events...",
        "Disabling all events - PASSED",
        "Deactivating tracer...",
        "Deactivating tracer - PASSED",
        "Activating tracer...",
        "Activating tracer - PASSED",
        "Timestamps sync bug workaround...",
        "Timestamps sync bug workaround - PASSED",
        "Configuring filters...",
        "Configuring filters. - PASSED",
        "Enabling events...",
        "Enabling events - PASSED",
    };
    size_t at = 0;
    for (const char *step : steps) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log.substr(0, 4000);
        at = found + strlen(step);
    }
}

TEST_F(TrcCollect, ADeviceThatCannotBeOpenedIsNamed)
{
    // A node of the driver's is named by its path in the driver's folder only.
    for (const char *name :
         {"qd9_pciconf0", "/dev/other/qd0_pciconf0", "/dev/kvt/qd9_pciconf0", "NONE/qd0_pciconf0"}) {
        trc_test::RunResult r = trelvik({"-d", name, "--snapshot"});
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_NE(
            r.out.find(std::string("Failed to initialize the tracer, Reason: Failed to open kvt device: ") +
                       name),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Failed to collect events"), std::string::npos) << name;
    }
}

// The help's examples name a node by its path in the driver's folder: that is the node.
TEST_F(TrcCollect, ADeviceNodeByItsPath)
{
    trc_test::RunResult r = trelvik({"-d", "/dev/kvt/qd0_pciconf0", "--snapshot"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Device is: hv5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Dump file: trelvik.trc was saved successfully"), std::string::npos) << r.out;
    EXPECT_GE(valid_events("trelvik.trc").size(), 1000u);
}

}  // namespace

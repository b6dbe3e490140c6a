// End to end: the trelvik program run as a user runs it, on dump files these tests write,
// with the listings compared with golden files (QTK_UPDATE_GOLDEN=1 rewrites them).
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/device_node.h"
#include "trc_test_dump.h"
#include "trc_test_util.h"

using trc_test::DumpSpec;
using trc_test::make_event;
using trc_test::make_ts_event;
using trc_test::read_file;
using trc_test::run_trelvik;
using trc_test::TempDir;

namespace
{

const uint64_t kInvalid = ~uint64_t{0};
const uint64_t kSync = 0x19283746;

std::string golden_path(const std::string &name)
{
    return std::string(QTK_SOURCE_DIR) + "/tests/tracer/golden/" + name;
}

void expect_golden(const std::string &name, const std::string &actual)
{
    if (getenv("QTK_UPDATE_GOLDEN") != nullptr) {
        trc_test::write_file(golden_path(name), actual);
        return;
    }
    ASSERT_TRUE(trc_test::file_exists(golden_path(name))) << name;
    EXPECT_EQ(read_file(golden_path(name)), actual) << "golden file " << name;
}

// A fifth-generation adapter in FIFO mode: every kind of line the listing has, over several
// chunks, with events out of order inside a timestamp window and events after the last one.
DumpSpec adapter_dump()
{
    const uint32_t t = 17;
    DumpSpec d;
    d.device_type = t;
    d.events = {
        make_ts_event(t, 255, 0x10000),
        make_event(t, 0x10, 0x05, 0x1234 | 0x40 << 16),                      // ICMD_START
        make_event(t, 0x11, 0x09, 0x1234 | 2 << 16 | uint64_t{0x77} << 24),  // ICMD_END
        make_event(t, 0x12, 0x07, 1 | 2 << 1 | 0x100 << 8),                  // PCI_ACCESS, earlier
        make_event(t, 0x40, 0x0a, kSync),                                    // sync
        make_event(t, 0x13, 0x0c, 0x1a2b | uint64_t{0xdeadbeef} << 16),      // CR_ACCESS_READ
        make_ts_event(t, 255, 0x10040),                                      //
        make_event(t, 0x15, 0x45, 0x4711 | 1 << 24 | 3 << 27, true),         // QP_MODIFY, lost
        make_event(t, 0x16, 0x48, 2 | 3 << 4 | 1 << 8),                      // LINK_UP
        kInvalid,                                                            //
        make_event(t, 0x17, 0x49, 0x55 | 3 << 16 | uint64_t{1} << 40),       // FW_TRACE ERROR
        make_event(t, 0x17, 0x4a, 0x56 | 0xabc << 16),                       // FW_TRACE INFO
        make_event(t, 0x18, 0x4b, 1 | 0x33 << 8),                            // EQE_REPORT esn 1
        make_event(t, 0x18, 0x4c, 2 | 0x44 << 8),                            // EQE_REPORT esn 2
        make_event(t, 0x18, 0x4d, 3),                                        // no such esn
        make_event(t, 0x30, 0x4e, 0),                                        // no such event
        make_ts_event(t, 255, 0x10080),                                      //
        make_event(t, 0x1f, 0x01, 5),                                        // NA, PORT_UP
        make_event(t, 0x20, 0x7e, 0x99 | 7 << 24),                           // DOORBELL, window before
        make_ts_event(t, 255, 0x10102),                                      //
        make_event(t, 0x14, 0x03, 0x10 | 0x11223344ull << 16),               // CR_ACCESS_WRITE
        make_event(t, 0x10, 0x04, 0x1),                                      // ICMD_START
        make_ts_event(t, 255, 0x10140),                                      //
        make_event(t, 0x10, 0x41, 0x2),                                      // after the last TS
        make_event(t, 0x40, 0x42, kSync | uint64_t{1} << 32),                // not a sync event
    };
    return d;
}

class TrelvikGolden : public testing::Test
{
  protected:
    trc_test::RunResult parse(const DumpSpec &dump, std::vector<std::string> options = {})
    {
        trc_test::write_dump(dir_.file("t.trc"), dump);
        std::vector<std::string> args = {"-p", "-i", "t.trc"};
        args.insert(args.end(), options.begin(), options.end());
        return run_trelvik(dir_.path(), args);
    }
    TempDir dir_;
};

TEST_F(TrelvikGolden, EachPrintOptionOnOneAdapterDump)
{
    const struct {
        std::vector<std::string> options;
        const char *golden;
    } cases[] = {
        {{}, "hv5_default.txt"},
        {{"--print_ts"}, "hv5_print_ts.txt"},
        {{"--print_raw"}, "hv5_print_raw.txt"},
        {{"--print_delta"}, "hv5_print_delta.txt"},
        {{"--ts_format=hex"}, "hv5_ts_hex.txt"},
        {{"--csv_mode"}, "hv5_csv.txt"},
        {{"-r"}, "hv5_real_ts.txt"},
        {{"--csv_mode", "--print_ts", "--print_raw", "--print_delta", "--ts_format", "hex"}, "hv5_all.txt"},
    };
    for (const auto &c : cases) {
        trc_test::RunResult r = parse(adapter_dump(), c.options);
        EXPECT_EQ(0, r.exit_code) << c.golden << "\n" << r.out;
        EXPECT_EQ("", r.err) << c.golden;
        expect_golden(c.golden, r.out);
    }
}

TEST_F(TrelvikGolden, UndecodableEventsGoToTheRunLog)
{
    trc_test::RunResult r = parse(adapter_dump());
    ASSERT_EQ(0, r.exit_code);
    EXPECT_EQ(
        "-E- [0   ]Can't find parsing for EventId[0x18]: The event's esn (3) was not defined in the EVENT DB "
        "for event id: 0x18\n"
        "-E- [1   ]Can't find parsing for EventId[0x30]: Can't find the event idx(0x30) in the EVENTS DB\n\n"
        "-E- [2   ]Can't find parsing for EventId[0x40]: Can't find the event idx(0x40) in the EVENTS DB\n\n",
        read_file(dir_.file("trc_run.log")));
}

// An event that a later chunk places before one already printed: the delta column wraps and
// the run log records the pair.
TEST_F(TrelvikGolden, OutOfOrderEventsGoToTheRunLog)
{
    const uint32_t t = 17;
    DumpSpec d;
    d.chunk_size = 5;
    d.events = {
        make_ts_event(t, 255, 0x10000), make_event(t, 0x10, 0x05, 1),   make_ts_event(t, 255, 0x10010),
        make_ts_event(t, 255, 0x10020), make_event(t, 0x10, 0x21, 2),   make_event(t, 0x10, 0x7f, 3),
        make_ts_event(t, 255, 0x10030), make_ts_event(t, 255, 0x10040), make_ts_event(t, 255, 0x10050),
        make_ts_event(t, 255, 0x10060),
    };
    trc_test::RunResult r = parse(d, {"--print_delta"});
    ASSERT_EQ(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find("000000065541<00065541>    ICMD_START")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("000000065535<4294967290>    ICMD_START")) << r.out;
    EXPECT_EQ(
        "-E- [0   ]Got out of order events, FULL TS1: 0x0000000000010005, FULL_TS2: 0x000000000000FFFF\n",
        read_file(dir_.file("trc_run.log")));
}

TEST_F(TrelvikGolden, ARunThatLogsNothingLeavesNoRunLog)
{
    DumpSpec d = adapter_dump();
    d.events.resize(7);
    trc_test::RunResult r = parse(d);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_FALSE(trc_test::file_exists(dir_.file("trc_run.log")));
}

TEST_F(TrelvikGolden, PrintFileGetsTheEventLinesOnly)
{
    trc_test::RunResult r = parse(adapter_dump(), {"--csv_mode", "-f", "events.csv"});
    EXPECT_EQ(0, r.exit_code);
    expect_golden("hv5_print_file_stdout.txt", r.out);
    expect_golden("hv5_print_file.csv", read_file(dir_.file("events.csv")));
}

// A print file long enough that the kernel is asked to write it out while it grows (every 8 MiB)
// still gets every event line, in order: the lines the same parse prints on standard output.
TEST_F(TrelvikGolden, ALongPrintFileGetsTheWholeListing)
{
    DumpSpec d;
    d.events = trc_test::steady_events(160000, 0x10000, 0x40, [](uint32_t i, uint32_t short_ts) {
        return make_event(17, 0x10, short_ts, 0x1234 | uint64_t{i} << 16);
    });
    trc_test::RunResult listed = parse(d);
    ASSERT_EQ(0, listed.exit_code);
    trc_test::RunResult filed = parse(d, {"-f", "events.txt"});
    ASSERT_EQ(0, filed.exit_code) << filed.out;
    std::string expected;
    size_t at = 0;
    while (at < listed.out.size()) {
        size_t end = listed.out.find('\n', at);
        end = end == std::string::npos ? listed.out.size() : end + 1;
        if (isdigit(static_cast<unsigned char>(listed.out[at]))) {
            expected.append(listed.out, at, end - at);
        }
        at = end;
    }
    std::string file = read_file(dir_.file("events.txt"));
    EXPECT_GT(file.size(), size_t{8} << 20);
    EXPECT_EQ(expected.size(), file.size());
    EXPECT_TRUE(file == expected);
}

// The event lines of a listing printed on standard output, without the status lines.
std::string event_lines(const std::string &out)
{
    std::string lines;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (isdigit(static_cast<unsigned char>(out[at]))) {
            lines.append(out, at, end - at);
        }
        at = end;
    }
    return lines;
}

// A parse that fails half-way leaves in the print file, the same file, the lines parsed before the
// failure, as it prints them on standard output; one that does not fail leaves the whole listing.
TEST_F(TrelvikGolden, AFailedParseKeepsItsLinesInThePrintFile)
{
    DumpSpec failing;
    failing.events = trc_test::steady_events(
        80, 0x10000, 0x40, [](uint32_t i, uint32_t short_ts) { return make_event(17, 0x10, short_ts, i); });
    for (uint32_t i = 0; i < 300; i++) {
        failing.events.push_back(make_event(17, 0x10, i & 0x7f, i));
    }
    DumpSpec whole;
    whole.events.assign(failing.events.begin(), failing.events.begin() + 80);
    for (const DumpSpec *d : {&failing, &whole}) {
        const bool fails = d == &failing;
        SCOPED_TRACE(fails ? "failing" : "whole");
        trc_test::RunResult listed = parse(*d);
        EXPECT_EQ(fails ? 1 : 0, listed.exit_code);
        trc_test::write_file(dir_.file("full.txt"), "an earlier listing\n");
        struct stat before = {};
        ASSERT_EQ(0, stat(dir_.file("full.txt").c_str(), &before));
        trc_test::RunResult filed = parse(*d, {"-f", "full.txt"});
        EXPECT_EQ(fails ? 1 : 0, filed.exit_code);
        struct stat after = {};
        ASSERT_EQ(0, stat(dir_.file("full.txt").c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        const std::string lines = event_lines(listed.out);
        EXPECT_LT(fails ? 40 : 69, std::count(lines.begin(), lines.end(), '\n'));
        EXPECT_EQ(lines, read_file(dir_.file("full.txt")));
        EXPECT_EQ(fails,
                  filed.out.find("-E-\tError while parsing events: Reorder buffer holds too much events: ") !=
                      std::string::npos)
            << filed.out;
    }
}

// A print file that cannot be opened is refused before the dump is read: an empty name. (A FIFO
// is waited for until its reader comes, as in tests/outputs.)
TEST_F(TrelvikGolden, APrintFileWithoutAPlaceIsRefusedAtOnce)
{
    trc_test::write_dump(dir_.file("t.trc"), adapter_dump());
    pid_t pid = trc_test::start_trelvik(dir_.path(), {"-p", "-i", "t.trc", "-f", ""}, dir_.file("run.out"));
    int code = trc_test::wait_exit_within(pid, 20000);
    std::string out = read_file(dir_.file("run.out"));
    EXPECT_EQ(1, code);
    EXPECT_EQ(std::string("-E-\tFailed to open output file:  for writing, Reason: No such file or directory\n"
                          "-E-\tFailed to parse events\n"),
              out);
    unlink(dir_.file("run.out").c_str());
    EXPECT_FALSE(trc_test::file_exists(dir_.file("trc_run.log")));
}

// A print file named as one of the program's own descriptors open for writing (standard output,
// one the shell opened, also through a link to its name) is written where the descriptor stands:
// an appending redirection keeps what the file held, and the listing keeps its place among the
// status lines. Any other print file is as before: a file or the file behind a link (or the name
// of a descriptor open only for reading) is written in place from its start, a device, a pipe or
// a FIFO as it is.
TEST_F(TrelvikGolden, APrintFileThroughTheProgramsOwnDescriptorIsWrittenThere)
{
    trc_test::write_dump(dir_.file("t.trc"), adapter_dump());
    trc_test::RunResult listed = parse(adapter_dump());
    ASSERT_EQ(0, listed.exit_code);
    const std::string lines = event_lines(listed.out);
    ASSERT_LT(10u, lines.size());
    ASSERT_EQ(0, symlink("log", dir_.file("link").c_str()));
    ASSERT_EQ(0, symlink("/dev/fd/3", dir_.file("fd3").c_str()));
    ASSERT_EQ(0, mkfifo(dir_.file("fifo").c_str(), 0600));
    // A null device of the test's own: the machine's is no output for a test to hand out.
    const bool null_node =
        !test_support::make_device_node(dir_.file("null"), test_support::DeviceNode::null).empty();
    const std::string earlier = "earlier\n";
    const struct {
        const char *words;
        std::string expected; /* what the log (or the FIFO's reader) gets */
    } cases[] = {
        {"-f /dev/stdout >>log", earlier + listed.out},
        {"-f /dev/stdout >log", listed.out},
        {"-f /dev/stdout | cat >>log", earlier + listed.out},
        {"-f /dev/fd/3 >/dev/null 3>>log", earlier + lines},
        {"-f /proc/self/fd/3 >/dev/null 3>>log", earlier + lines},
        {"-f fd3 >/dev/null 3>>log", earlier + lines},
        {"-f /dev/fd/3 >/dev/null 3<log", lines},
        {"-f log >/dev/null", lines},
        {"-f link >/dev/null", lines},
        {"-f null >/dev/null", earlier},
        {"-f fifo >/dev/null", lines},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        if (!null_node && strstr(c.words, "-f null") != nullptr) {
            printf("not run: %s: no device node can be made in the test's folder\n", c.words);
            continue;
        }
        trc_test::write_file(dir_.file("log"), earlier);
        const bool fifo = strstr(c.words, "fifo") != nullptr;
        // A listing this short fits in the FIFO: its reader takes it once the program ended.
        int reader = fifo ? open(dir_.file("fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        EXPECT_EQ(0, trc_test::run_trelvik_shell(dir_.path(), std::string("-p -i t.trc ") + c.words));
        std::string got;
        char buf[4096];
        for (ssize_t n; reader >= 0 && (n = read(reader, buf, sizeof(buf))) > 0;) {
            got.append(buf, size_t(n));
        }
        if (reader >= 0) {
            close(reader);
        }
        EXPECT_EQ(c.expected, fifo ? got : read_file(dir_.file("log")));
        struct stat st;
        EXPECT_TRUE(lstat(dir_.file("link").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
    for (const char *name : {"log", "link", "fd3", "fifo", "null"}) {
        unlink(dir_.file(name).c_str());
    }
    glob_t left;
    EXPECT_EQ(GLOB_NOMATCH, glob(dir_.file("log.*").c_str(), 0, nullptr, &left));
    globfree(&left);
}

// A dynamic-id adapter in memory mode: run-time ids resolve through the dump's name hashes.
TEST_F(TrelvikGolden, DynamicIdsResolveThroughTheDumpsHashes)
{
    const uint32_t t = 18;
    DumpSpec d;
    d.device_type = t;
    d.trc_mode = 1;
    d.mem_mode = 2;
    d.dynamic = true;
    // The database's hash texts of ICMD_START and of DOORBELL (all 64 characters).
    d.hashes = {{40, "a94968eaa746fb8ac92d782921dcfdc22c847cbb"},
                {43, "d0190fb93070f32ac5bf1c0ad13aa3f40edd41edb368de79503b49de6245cd7e"},
                {42, "not-in-the-database"}};
    d.events = {
        make_ts_event(t, 255, 0x20000),
        make_event(t, 40, 0x01, 0xbeef | 0x10 << 16),  // ICMD_START
        make_event(t, 43, 0x02, 0x77 | 3 << 24),       // DOORBELL, 64-character hash
        make_event(t, 3, 0x03, 0x12 | 0x345 << 16),    // ITRACE3
        make_event(t, 41, 0x04, 0),                    // no hash in the dump
        make_event(t, 42, 0x05, 0),                    // hash not in the database
        make_event(t, 9, 0x06, kSync),                 // sync
        make_ts_event(t, 255, 0x20080),
        make_event(t, 40, 0x07, 0x1),
        make_ts_event(t, 255, 0x20100),
    };
    trc_test::RunResult r = parse(d);
    EXPECT_EQ(0, r.exit_code);
    expect_golden("hv6_dynamic.txt", r.out);
    EXPECT_EQ(
        "-E- [0   ]Can't find parsing for EventId[0x29]: No hash found for this event ID\n\n"
        "-E- [1   ]Can't find parsing for EventId[0x2a]: Event hash not found in events mapping.\n",
        read_file(dir_.file("trc_run.log")));
}

// A switch in memory mode with crspace-chooser values: the value of each event id picks the
// variant, and timestamps with the unreliable bit are marked.
TEST_F(TrelvikGolden, SwitchWithCrspaceChooserValues)
{
    const uint32_t t = 12;
    DumpSpec d;
    d.device_type = t;
    d.ts_event_id = 1023;
    d.trc_mode = 1;
    d.cr_cf.assign(4096, 0);
    d.cr_cf[0x14] = 1;
    const uint64_t base = uint64_t{1} << 45;  // the unreliable position of this layout
    d.events = {
        make_ts_event(t, 1023, 0x1000),
        make_event(t, 0x14, 0x01, 0x1234 | 0x56 << 16),        // FDB_LEARN, MULTICAST
        make_event(t, 0x10, 0x02, 3 | 1 << 8 | 3 << 10),       // PORT_STATE_CHANGE
        make_event(t, 0x11, 0x03, 7 | 2 << 8 | 0x100 << 16),   // PKT_DROP
        make_event(t, 0x15, 0x04, 2 | 0x1000 << 4),            // PORT_COUNTERS esn 2
        make_event(t, 0x22, 0x05, kSync | uint64_t{1} << 32),  // sync on a switch
        make_ts_event(t, 1023, base | 0x1080),
        make_event(t, 0x12, 0x01, 0x40 | uint64_t{0x123456} << 16),  // CR_ACCESS_WRITE, unreliable
        make_ts_event(t, 1023, base | 0x1100),
    };
    trc_test::RunResult r = parse(d);
    EXPECT_EQ(0, r.exit_code);
    expect_golden("gld_cr_cf.txt", r.out);
}

// Device types of the other event layouts: old adapters (shared database, per-mode rows),
// the pl adapter (two timestamp ids, ITRACE names) and trv (eleven-bit ids).
TEST_F(TrelvikGolden, OtherEventLayouts)
{
    const struct {
        uint32_t type;
        uint32_t ts_id;
        uint32_t ts_id_2;
        std::vector<std::pair<uint32_t, uint64_t>> events; /* id, data */
        const char *golden;
    } cases[] = {
        {11,
         0,
         0,
         {{0x21, 0x42 | uint64_t{0x100} << 24 | uint64_t{5} << 40}, {0x22, 3 | 0x99 << 8}, {0x10, 0x7}},
         "hv3plus.txt"},
        {1,
         0,
         0,
         {{0x21, 0x42 | uint64_t{0x100} << 24}, {0x22, 3}, {0x15, 1 | 1 << 24 | 2 << 27}},
         "hv2.txt"},
        {9,
         510,
         511,
         {{0x30, 0x10 | 0x20 << 16}, {0x31, 0x11}, {0x12, 0x1 | 0x3 << 1 | 0x40 << 8}},
         "pl.txt"},
        {14, 1023 * 2, 1023 * 2 + 1, {{0x11, 1 | 5 << 8 | 0x10 << 16}, {0x14, 0x1}}, "trv.txt"},
        {19, 255, 255, {{3, 0x10}, {9, kSync | uint64_t{1} << 32}}, "dravon.txt"},
    };
    for (const auto &c : cases) {
        DumpSpec d;
        d.device_type = c.type;
        d.ts_event_id = c.type == 14 ? 1023 : c.ts_id;
        d.chunk_size = 4;
        d.events.push_back(make_ts_event(c.type, c.ts_id, 0x3000));
        uint32_t short_ts = 1;
        for (const auto &e : c.events) {
            d.events.push_back(make_event(c.type, e.first, short_ts++, e.second));
        }
        d.events.push_back(make_ts_event(c.type, c.ts_id_2, 0x3080));
        d.events.push_back(make_event(c.type, c.events[0].first, 0x02, c.events[0].second, true));
        d.events.push_back(make_ts_event(c.type, c.ts_id, 0x3100));
        trc_test::RunResult r = parse(d, {"--print_ts"});
        EXPECT_EQ(0, r.exit_code) << c.golden;
        expect_golden(c.golden, r.out);
    }
}

// Every file the loader refuses gives its reason and exit code 1.
TEST_F(TrelvikGolden, BadDumpFiles)
{
    auto events = [](int n) {
        std::vector<uint64_t> e;
        for (int i = 0; i < n; i++) {
            e.push_back(make_event(17, 0x10, uint32_t(i), uint64_t(i)));
        }
        return e;
    };
    const std::string head =
        "-I-\tLoading TRC dump file: t.trc\n\n-E-\tFailed to load TRC dump file, Reason: ";
    const std::string tail = "\n\n-E-\tFailed to parse events\n";
    struct Case {
        const char *name;
        DumpSpec dump;
        size_t cut;         /* bytes removed from the end */
        std::string extra;  /* bytes appended */
        std::string reason; /* the loader's message */
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, DumpSpec d, size_t cut, std::string extra, std::string reason) {
        cases.push_back(Case{name, d, cut, extra, reason});
    };
    DumpSpec d;
    d.events = events(6);
    DumpSpec bad = d;
    bad.signature = std::string("QvX\0", 4);
    add("signature", bad, 0, "",
        "Invalid/Corrupted TRC file (t.trc), expected trc signature: Qvr, got in file: QvX");
    bad = d;
    bad.signature = "Qvrr";
    add("signature without terminator", bad, 0, "",
        "Invalid/Corrupted TRC file (t.trc), expected trc signature: Qvr, got in file: Qvrr");
    bad = d;
    bad.ver_major = 3;
    bad.ver_minor = 0;
    add("newer major version", bad, 0, "",
        "TRC file version major(3) is larger the current version(2).In order to parse the file please use a "
        "newer "
        "tool version with version major(3)");
    bad = d;
    bad.events.clear();
    add("no events", bad, 0, "", "Dump file contains no events");
    add("short file", d, 11, "",
        "Failed to read event[4] from dump file (8 bytes), Reason: unexpected end of file");
    add("trailing bytes", d, 0, "x",
        "Invalid/Corrupted TRC file (t.trc), read all 6 events as indecated in header,but the file contains "
        "more "
        "evetns.");
    bad = d;
    bad.event_num = 0xffffffff;
    add("count beyond the file", bad, 0, "",
        "Failed to read event[6] from dump file (8 bytes), Reason: unexpected end of file");
    bad = d;
    bad.events.clear();
    bad.event_num = 1;
    add("header only", bad, 0, "",
        "Failed to read event[0] from dump file (8 bytes), Reason: unexpected end of file");
    add("cut header", d, 48 + 16000, "", "Failed to read trelvik dump file, Reason: unexpected end of file");
    bad = d;
    bad.ver_minor = 8000;
    bad.cr_cf.assign(4096, 0);
    add("cut chooser section", bad, 48 + 16000, "",
        "Failed to read dump header dowrd[96] from dump file , Reason: unexpected end of file");
    bad = d;
    bad.chunk_size = 0;
    add("chunk size 0", bad, 0, "", "Dump file header has an invalid chunk size: 0");
    bad = d;
    bad.device_type = 5;
    add("device type without a layout", bad, 0, "", "Dump file names an unsupported device type: 5");

    for (const Case &c : cases) {
        std::string bytes = trc_test::dump_bytes(c.dump);
        bytes = bytes.substr(0, bytes.size() - c.cut) + c.extra;
        trc_test::write_file(dir_.file("t.trc"), bytes);
        trc_test::RunResult r = run_trelvik(dir_.path(), {"-p", "-i", "t.trc"});
        EXPECT_EQ(1, r.exit_code) << c.name;
        EXPECT_EQ(head + c.reason + tail, r.out) << c.name;
    }
}

TEST_F(TrelvikGolden, ParserDriverRefusals)
{
    DumpSpec d = adapter_dump();
    d.dev_freq = 0;
    trc_test::RunResult r = parse(d, {"-r"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(
        "-I-\tLoading TRC dump file: t.trc\n\n-I-\tSuccessfully loaded the TRC dump file\n"
        "-E-\tFailed to get the device frequency while recording events, don't run with [-r|--real_ts]\n"
        "-E-\tFailed to parse events\n",
        r.out);

    r = run_trelvik(dir_.path(), {"-p", "-i", "missing.trc", "--csv_mode"});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(
        "-E-\tThe TRC file does not exist: missing.trc\n\n#-I-\tYou have to run trelvik in collector mode to "
        "produce TRC file!\n\tSee \"trelvik --help\" for more information.\n",
        r.out);

    r = parse(adapter_dump(), {"-f", dir_.file("no/such/dir/out.txt")});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("-E-\tFailed to open output file: " + dir_.file("no/such/dir/out.txt") +
                  " for writing, Reason: No such file or directory\n-E-\tFailed to parse events\n",
              r.out);
}

// A listing never replaces a dump: not the one it is made from (under any name), nor another one,
// as when the dump's name is forgotten and the listing would go where the dump is.
TEST_F(TrelvikGolden, APrintFileThatIsTheInputIsRefusedUntouched)
{
    trc_test::write_dump(dir_.file("t.trc"), adapter_dump());
    trc_test::write_dump(dir_.file("trelvik.trc"), adapter_dump());
    ASSERT_EQ(0, symlink("t.trc", dir_.file("link.trc").c_str()));
    const std::string before = read_file(dir_.file("t.trc"));
    const std::vector<std::vector<std::string>> cases = {
        {"-p", "-i", "t.trc", "-f", "t.trc"},
        {"-p", "-i", "t.trc", "-f", "./link.trc"},
        {"-p", "-i", "./link.trc", "-f", "t.trc"},
    };
    for (const auto &args : cases) {
        trc_test::RunResult r = run_trelvik(dir_.path(), args);
        EXPECT_EQ(1, r.exit_code) << args.back();
        EXPECT_NE(std::string::npos, r.out.find("-E-\tThe output file " + args.back() +
                                                " is a TRC dump file, it is not overwritten\n"))
            << r.out;
        EXPECT_EQ(before, read_file(dir_.file("t.trc"))) << args.back();
    }
    // Another dump named as the print file is the user's to replace: it takes the listing.
    trc_test::RunResult r = run_trelvik(dir_.path(), {"-p", "-f", "t.trc"});
    EXPECT_EQ(0, r.exit_code) << r.out;
    const std::string listing = read_file(dir_.file("t.trc"));
    EXPECT_NE(before, listing);
    EXPECT_EQ(std::string::npos, r.out.find("is a TRC dump file")) << r.out;
    trc_test::RunResult shown = run_trelvik(dir_.path(), {"-p", "-i", "trelvik.trc"});
    EXPECT_NE(std::string::npos, shown.out.find(listing.substr(0, listing.find('\n')))) << listing;
}

// A listing written over an earlier file keeps that file, its inode, owner and mode, whoever owned it.
TEST_F(TrelvikGolden, APrintFileKeepsTheEarlierFilesOwnerAndMode)
{
    trc_test::write_dump(dir_.file("t.trc"), adapter_dump());
    const struct {
        const char *name;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"own.txt", 0600, geteuid()},
        {"other.txt", 0640, 65534},
    };
    for (const auto &c : cases) {
        const std::string path = dir_.file(c.name);
        {
            std::ofstream(path) << "planted\n";
        }
        ASSERT_EQ(0, chown(path.c_str(), c.owner, c.owner));
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        struct stat before = {};
        ASSERT_EQ(0, stat(path.c_str(), &before));
        trc_test::RunResult r = run_trelvik(dir_.path(), {"-p", "-i", "t.trc", "-f", c.name});
        EXPECT_EQ(0, r.exit_code) << r.out;
        struct stat st = {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777) << c.name;
        EXPECT_EQ(c.owner, st.st_uid) << c.name;
        EXPECT_EQ(before.st_ino, st.st_ino) << c.name;
        EXPECT_NE("planted\n", read_file(path)) << c.name;
    }
}

// The command line: each vector of arguments with its exact messages and exit code.
TEST(TrelvikCommandLine, ArgumentVectors)
{
    TempDir dir;
    const std::string p = trc_test::trelvik_path() + ": ";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
        std::string out; /* "*" when not compared */
    } cases[] = {
        {{"-x"}, 1, p + "invalid option -- x\n", ""},
        {{"-vx"}, 1, p + "invalid option -- x\n", ""},
        {{"-d"}, 1, p + "option requires an argument -- d\n", ""},
        {{"--bogus"}, 1, p + "unrecognized option `--bogus'\n", ""},
        {{"--bogus=1"}, 1, p + "unrecognized option `--bogus=1'\n", ""},
        {{"--s"}, 1, p + "option `--s' is ambiguous\n", ""},
        {{"--print=x"}, 1, p + "option `--print=x' is ambiguous\n", ""},
        {{"--device"}, 1, p + "option `--device' requires an argument\n", ""},
        {{"--dev"}, 1, p + "option `--dev' requires an argument\n", ""},
        {{"--parse=yes"}, 1, p + "option `--parse' doesn't allow an argument\n", ""},
        {{"--pars=yes"}, 1, p + "option `--parse' doesn't allow an argument\n", ""},
        {{"-v", "-v"}, 1, p + "`--version' (`-v') option given more than once\n", ""},
        {{"-d", "a", "--device=b"}, 1, p + "`--device' (`-d') option given more than once\n", ""},
        {{"--csv_mode", "--csv"}, 1, p + "`--csv_mode' option given more than once\n", ""},
        {{"--mode=mem"}, 1, p + "invalid argument, \"mem\", for option `--mode' (`-m')\n", ""},
        {{"-a", ""}, 1, p + "ambiguous argument, \"\", for option `--mem_access' (`-a')\n", ""},
        {{"-aX"}, 1, p + "invalid argument, \"X\", for option `--mem_access' (`-a')\n", ""},
        {{"--ts_format=x"}, 1, p + "invalid argument, \"x\", for option `--ts_format'\n", ""},
        {{"-s", "1M"}, 1, p + "invalid numeric value: 1M\n", ""},
        {{"--sample_delay=99999999999999999999"}, 1, p + "invalid numeric value: 99999999999999999999\n", ""},
        {{"-d", "dev", "-c", "c.cfg", "-i", "x.trc"},
         1,
         p + "option --device conflicts with option --input\n",
         ""},
        {{"-s", "2", "-S", "-i", "x.trc"}, 1, p + "option --buf_size conflicts with option --input\n", ""},
        {{"-G", "3"}, 1, p + "'--gvmi' ('-G') option depends on option 'mode'\n", ""},
        {{"-c", "c.cfg"}, 1, p + "'--cfg' ('-c') option depends on option 'device'\n", ""},
        {{"-c", "c.cfg", "-G", "1", "-i", "x"},
         1,
         p + "option --gvmi conflicts with option --input\n" + p +
             "'--gvmi' ('-G') option depends on option 'mode'\n" + p +
             "'--cfg' ('-c') option depends on option 'device'\n",
         ""},
        {{"-p", "-a", "MEM"},
         1,
         "",
         "-E-\tCannot choose MEM Access Method without choosing Tracer Mode == MEM \n"},
        {{"-p", "-m", "F", "-G", "2"}, 1, "", "-E-\tGvmi should be used while choosing Tracer Mode = MEM\n"},
        {{"-d", "dev", "-m", "M", "-C", "-n"}, 1, "", "-E-\tCannot configure the tracer with MEM mode \n"},
        {{"-d", "dev"}, 1, "", "-E-\tMissing kvt device/cfg file\n"},
        {{}, 1, "", "-E-\tMissing kvt device/cfg file\n"},
        {{"-d", "dev", "-Cn"}, 1, "", "*"},
        {{"-v", "-p", "-a", "MEM"}, 0, "", "*"},
        {{"-d", "dev", "-c", "c.cfg", "-s", "010", "-v"}, 0, "", "*"},
        {{"file.trc", "-p", "--", "-x", "-i", "missing.trc"},
         1,
         "",
         "-E-\tThe TRC file does not exist: trelvik.trc\n\n-I-\tYou have to run trelvik in collector mode to "
         "produce "
         "TRC file!\n\tSee \"trelvik --help\" for more information.\n"},
        {{"-p", "--in", "missing.trc", "--enable_d"},
         1,
         "",
         "-E-\tThe TRC file does not exist: missing.trc\n\n-I-\tYou have to run trelvik in collector mode to "
         "produce "
         "TRC file!\n\tSee \"trelvik --help\" for more information.\n"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) {
            shown += "'" + a + "' ";
        }
        trc_test::RunResult r = run_trelvik(dir.path(), c.args);
        EXPECT_EQ(c.exit_code, r.exit_code) << shown;
        EXPECT_EQ(c.err, r.err) << shown;
        if (c.out != "*") {
            EXPECT_EQ(c.out, r.out) << shown;
        }
    }
}

TEST(TrelvikCommandLine, HelpAndVersion)
{
    TempDir dir;
    trc_test::RunResult r = run_trelvik(dir.path(), {"-p", "-h", "-x"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    expect_golden("help.txt", r.out);

    r = run_trelvik(dir.path(), {"-v", "-p", "-i", "x.trc"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        r.out,
        testing::internal::RE("-I-\ttrelvik, qtk [0-9.]+, built on [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+, "
                              "[0-9:]+\\. Git SHA Hash: ([0-9a-f]+|unknown)\n")))
        << r.out;
    EXPECT_FALSE(trc_test::file_exists(dir.file("trc_run.log")));
}

// On a terminal the tags and the texts are coloured: blue information, green success, red errors.
// Skipped, with the reason, where no terminal can be made.
TEST(TrelvikTerminal, StatusLinesAreColouredOnATerminal)
{
    TempDir dir;
    DumpSpec d = adapter_dump();
    d.events.resize(7);
    trc_test::write_dump(dir.file("t.trc"), d);
    // A null device of the test's own: the machine's is no output for a test to hand out.
    if (test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null).empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    int master = -1;
    int slave = -1;
    struct termios raw;
    cfmakeraw(&raw);  // no line-end translation, so the bytes arrive as written
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        GTEST_SKIP() << "no terminal can be made: " << strerror(errno);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0 || chdir(dir.path().c_str()) != 0) {
            _exit(127);
        }
        std::string program = trc_test::trelvik_path();
        execl(program.c_str(), program.c_str(), "-p", "-i", "t.trc", "-f", "null",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(slave);  // the master side reads an end once the program's side is closed
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(master, buf, sizeof(buf))) > 0) {
        out.append(buf, size_t(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string blue = "\033[34m", green = "\033[32m", normal = "\033[39m";
    EXPECT_NE(std::string::npos,
              out.find(blue + "-I-\t" + normal + blue + "Loading TRC dump file: t.trc\n" + normal))
        << out;
    EXPECT_NE(std::string::npos,
              out.find(green + "-I-\t" + normal + green + "Successfully loaded the TRC dump file" + normal))
        << out;
    EXPECT_NE(std::string::npos, out.find(green + "-I-\t" + normal + green + "Parsed all events" + normal))
        << out;
}

}  // namespace

// A parse waiting on a FIFO that nobody writes stops at the first signal, as the line it prints
// says, instead of waiting on.
TEST(TrelvikSignals, AParseWaitingForInputStopsAtTheFirstSignal)
{
    TempDir dir;
    ASSERT_EQ(0, mkfifo(dir.file("in.trc").c_str(), 0600));
    std::string out = dir.file("out.txt");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(127);
        }
        execl(trc_test::trelvik_path().c_str(), "trelvik", "-p", "-i", "in.trc",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Signal until the program has its handler (the first line it prints tells), then wait for
    // its end; a program that waits on past a bound is a failure, and is killed.
    int status = 0;
    bool ended = false;
    for (int round = 0; round < 200 && !ended; round++) {
        usleep(20000);
        if (read_file(out).find("Loading TRC dump file") != std::string::npos) {
            kill(pid, SIGTERM);
            for (int wait = 0; wait < 250 && !ended; wait++) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                usleep(20000);
            }
            break;
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << read_file(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    const std::string text = read_file(out);
    EXPECT_NE(std::string::npos, text.find("Received signal: 15. Stopping...")) << text;
    EXPECT_NE(std::string::npos, text.find("-E-\tFailed to parse events\n")) << text;
}

// Ten signals during a long parse force the exit at once; the listing keeps the lines written
// until then, in the same file, and nothing is left beside it.
TEST(TrelvikSignals, AForcedExitKeepsTheLinesWrittenSoFar)
{
    const uint32_t t = 17;
    TempDir dir;
    DumpSpec d;
    d.device_type = t;
    const uint32_t count = 3000000;
    d.events.reserve(count);
    uint64_t full = 0x100000;
    for (uint32_t i = 0; d.events.size() < count; i++) {
        if (i % 8 == 0) {
            full += 64;
            d.events.push_back(trc_test::make_ts_event(t, 255, full));
        } else {
            d.events.push_back(make_event(t, 0x13, uint32_t(full + i % 8) & 0x7f, i));
        }
    }
    trc_test::write_dump(dir.file("big.trc"), d);
    d.events.clear();
    std::string listing = dir.file("listing.txt");
    trc_test::write_file(listing, "earlier listing\n");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(127);
        }
        execl(trc_test::trelvik_path().c_str(), "trelvik", "-p", "-i", "big.trc", "-f", "listing.txt",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    struct stat before = {};
    ASSERT_EQ(0, stat(listing.c_str(), &before));
    // Once the new listing has begun in place of the old one, signals until the program ends: a
    // signal that comes while the handler still runs for the one before is merged with it, so more
    // than ten may be needed.
    // Only the listing's first bytes are read: a whole read of a file that grows as it is read
    // would last as long as the parse.
    auto begins_earlier = [&listing] {
        char head[7] = {};
        int fd = open(listing.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = fd < 0 ? -1 : pread(fd, head, sizeof(head), 0);
        if (fd >= 0) {
            close(fd);
        }
        return got == ssize_t(sizeof(head)) && memcmp(head, "earlier", sizeof(head)) == 0;
    };
    for (int round = 0; round < 5000 && begins_earlier(); round++) {
        usleep(2000);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; i++) {
        kill(pid, SIGTERM);
        usleep(2000);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
    }
    const std::string out = read_file(dir.file("out.txt"));
    const std::string text = read_file(listing);
    if (out.find("Forcing exit after 10 consecutive signals") == std::string::npos) {
        // Only a parse that ended before the tenth signal gets here.
        GTEST_SKIP() << "the parse ended before the tenth signal";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    // Whole lines, each written at once, as far as the parse went.
    EXPECT_EQ(std::string::npos, text.find("earlier"));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    struct stat after = {};
    ASSERT_EQ(0, stat(listing.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(0, system(("test -z \"$(ls -A '" + dir.path() +
                         "' | grep -v -x -e big.trc -e listing.txt -e out.txt -e trc_run.log)\"")
                            .c_str()));
}

namespace
{

// Starts a parse of `dump` in `dir` whose listing goes into a pipe that the caller reads: the
// process id, the read end in *fd.
pid_t start_parse_into_pipe(const TempDir &dir, const char *dump, int *fd)
{
    std::string fifo = dir.file("listing.fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        return -1;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int out = open(fifo.c_str(), O_WRONLY);
        int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(127);
        }
        execl(trc_test::trelvik_path().c_str(), "trelvik", "-p", "-i", dump, static_cast<char *>(nullptr));
        _exit(127);
    }
    *fd = open(fifo.c_str(), O_RDONLY);
    unlink(fifo.c_str());
    return pid;
}

// Reads the pipe until the first event line arrives: the program is then writing its first
// piece of the listing, which the pipe cannot take whole, so it waits there.
bool read_until_the_listing_begins(int fd)
{
    std::string text;
    char buf[4096];
    while (text.find("\n0") == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) {
            return false;
        }
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) {
            return false;
        }
        text.append(buf, size_t(n));
    }
    return true;
}

}  // namespace

// A signal that ends the program while the listing waits on a full pipe: every run-log line
// gathered by then (the undecodable events come first) is in the run log, as a whole run has it.
TEST(TrelvikSignals, AFatalSignalMidParseLeavesEveryGatheredRunLogLine)
{
    TempDir dir;
    DumpSpec d;
    d.events = trc_test::steady_events(40000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        uint32_t id = i < 400 ? 0x30 : 0x13;  // 0x30 is not in the database
        return make_event(17, id, short_ts, i);
    });
    trc_test::write_dump(dir.file("d.trc"), d);
    ASSERT_EQ(0, run_trelvik(dir.path(), {"-p", "-i", "d.trc", "-f", "whole.txt"}).exit_code);
    const std::string whole_log = read_file(dir.file("trc_run.log"));
    ASSERT_EQ(350u, size_t(std::count(whole_log.begin(), whole_log.end(), '\n')) / 2) << whole_log;
    unlink(dir.file("whole.txt").c_str());
    unlink(dir.file("trc_run.log").c_str());

    for (int sig : {SIGPIPE, SIGHUP, SIGUSR1, SIGABRT}) {
        int fd = -1;
        pid_t pid = start_parse_into_pipe(dir, "d.trc", &fd);
        ASSERT_GT(pid, 0);
        ASSERT_GE(fd, 0);
        bool waiting = read_until_the_listing_begins(fd);
        if (sig == SIGPIPE) {
            close(fd);  // the reader goes away, as `| head` does
        } else {
            kill(pid, sig);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        if (sig != SIGPIPE) {
            close(fd);
        }
        ASSERT_TRUE(waiting) << strsignal(sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig) << " " << read_file(dir.file("err.txt"));
        EXPECT_EQ(sig, WTERMSIG(status));
        EXPECT_EQ(whole_log, read_file(dir.file("trc_run.log"))) << strsignal(sig);
        unlink(dir.file("trc_run.log").c_str());
        unlink(dir.file("err.txt").c_str());
    }
}

// A parse to a file runs on the program's one thread, also once the listing is being written.
TEST(TrelvikSignals, AParseToAFileRunsOnOneThread)
{
    TempDir dir;
    DumpSpec d;
    d.events = trc_test::steady_events(2000000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
        return make_event(17, 0x13, short_ts, i);
    });
    trc_test::write_dump(dir.file("d.trc"), d);
    d.events.clear();
    pid_t pid =
        trc_test::start_trelvik(dir.path(), {"-p", "-i", "d.trc", "-f", "listing.txt"}, dir.file("out.txt"));
    ASSERT_GT(pid, 0);
    // The listing, once it holds a written piece.
    std::string pieces = "find '" + dir.path() + "' -name 'listing.txt' -size +0 | grep -q .";
    bool writing = trc_test::wait_until([&pieces]() { return system(pieces.c_str()) == 0; }, 20000);
    kill(pid, SIGSTOP);
    std::string tasks = "ls /proc/" + std::to_string(pid) + "/task > '" + dir.file("tasks.txt") + "'";
    ASSERT_EQ(0, system(tasks.c_str()));
    kill(pid, SIGCONT);
    EXPECT_EQ(0, trc_test::wait_exit_within(pid, 60000)) << read_file(dir.file("out.txt"));
    ASSERT_TRUE(writing);
    EXPECT_EQ(std::to_string(pid) + "\n", read_file(dir.file("tasks.txt")));
}

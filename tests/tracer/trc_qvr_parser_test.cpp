#include "tracer/trc_qvr_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "trc_test_dump.h"
#include "trc_test_texts.h"
#include "trc_test_util.h"

namespace
{

using trc_test::make_event;
using trc_test::make_ts_event;

const char kEnums[] = "Size,Enum,Value,Name,Value,Name\n3,color,0,red,1,green\n";
const char kFilters[] = "FilterName,FilterDescription,Name,Address,Offset,Len,Enum,Description\n";
using trc_test::kEventsHeader;

// Events of the tests' own database: plain, with a crspace chooser, with data chooser and ESN
// variants, named by the chooser only, and the two names the formatter renames.
const char kEvents[] =
    "0x10,PLAIN,,m,,,,,,,,,,,,,,,a,0,8,,b,8,4,color\n"
    "0x11,CHOSEN,,m,,,ONE,0x100,0,2,1,,,,,,,,x,0,8,,,,,\n"
    "0x12,DATA,,m,,,,,,,,LOW,40,8,0,0,4,1,y,4,4,,,,,\n"
    "0x12,DATA,,m,,,,,,,,HIGH,40,8,7,,,,z,0,16,,,,,\n"
    "0x13,NA,,m,,,PORT_UP,0x104,0,1,0,,,,,,,,p,0,8,,,,,\n"
    "0x14,NA,,m,,,,0x108,0,1,0,,,,,,,,p,0,8,,,,,\n"
    "0x15,FW_CR_ACCESS_RD,,m,,,,,,,,,,,,,,,CR_ADDR,0,16,,CR_DATA,16,32,\n"
    "0x16,ITRACE_MAIN,,m,,,,,,,,,,,,,,,n,0,16,,,,,\n";

std::string model_listing(const std::vector<uint64_t> &values, uint32_t chunk, bool dec);

class TrcParser : public testing::Test
{
  protected:
    using Next = std::function<uint32_t(uint32_t)>;
    void SetUp() override
    {
        trc_run_log_init(dir_.file("trc_run.log").c_str());
        trc_test::write_file(dir_.file("n.csv"), kEnums);
        trc_test::write_file(dir_.file("f.csv"), kFilters);
        trc_test::write_file(dir_.file("e.csv"), std::string(kEventsHeader) + kEvents);
        enums_ = dir_.file("n.csv");
        filters_ = dir_.file("f.csv");
        events_ = dir_.file("e.csv");
        dump_ = static_cast<trc_dump *>(calloc(1, sizeof(trc_dump)));
        dump_->header.chunk_size = 8;
        params_.dev_freq = 1000;
        params_.ts_event_id = 255;
        params_.device_type = 17;
        params_.ts_dec = 1;
        params_.enums_csv = enums_.c_str();
        params_.filters_csv = filters_.c_str();
        params_.events_csv = events_.c_str();
        trc_last_full_ts = 0;
    }
    void TearDown() override
    {
        trc_qvr_parser_destroy(parser_);
        free(dump_);
    }
    trc_qvr_parser *init()
    {
        testing::internal::CaptureStdout();
        parser_ = trc_qvr_parser_init(&params_, nullptr, dump_);
        init_out_ = testing::internal::GetCapturedStdout();
        return parser_;
    }
    std::vector<trc_event> events(const std::vector<uint64_t> &values) const
    {
        std::vector<trc_event> out(values.size());
        for (size_t i = 0; i < values.size(); i++) {
            trc_event_init_from_u64(&out[i], values[i], params_.device_type);
        }
        return out;
    }
    // The offline parser's listing of the events, its return code in *rc.
    std::string offline(const std::vector<uint64_t> &values, int *rc)
    {
        std::vector<trc_event> e = events(values);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        *rc = trc_qvr_parser_parse_offline(parser_, e.data(), uint32_t(e.size()), out);
        fclose(out);
        std::string listing(text, size);
        free(text);
        return listing;
    }

    // One call of the stream parser; its output.
    std::string feed(const std::vector<uint64_t> &values, int flush = 0, int *rc = nullptr)
    {
        std::vector<trc_event> e = events(values);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        int result = trc_qvr_parser_parse_stream(parser_, e.empty() ? nullptr : e.data(), uint32_t(e.size()),
                                                 flush, out);
        fclose(out);
        std::string s(text, size);
        free(text);
        if (rc != nullptr) {
            *rc = result;
        } else {
            EXPECT_EQ(0, result) << trc_get_last_error();
        }
        return s;
    }
    // The formatted text of one event of the parser's database.
    std::string format(uint64_t value, uint32_t cr_cf = 0, int *rc = nullptr)
    {
        trc_event e = events({value})[0];
        char text[TRC_FORMATTED_EVENT_SIZE];
        int result = trc_event_get_formatted_event(parser_->db, params_.csv_mode, &e, cr_cf, text);
        if (rc != nullptr) {
            *rc = result;
        }
        return result == 0 ? std::string(text) : std::string(trc_get_last_error());
    }
    // The offline listing by a parser made for this call alone; its return code in *rc.
    std::string offline_alone(const std::vector<uint64_t> &values, int *rc)
    {
        if (init() == nullptr) {
            *rc = -1;
            return std::string();
        }
        std::string listing = offline(values, rc);
        trc_qvr_parser_destroy(parser_);
        parser_ = nullptr;
        return listing;
    }
    // Forty rounds, in decimal and hex by turns, of the events `make(next)` gives, handed over in
    // chunks of 1 to 16: the listing must be the reorder model's.
    void expect_model_listings(uint32_t seed, const std::function<std::vector<uint64_t>(Next &)> &make)
    {
        params_.print_ts = 1;
        Next next = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % range;
        };
        for (int round = 0; round < 40; round++) {
            params_.ts_dec = round % 2;
            uint32_t chunk = 1 + next(16);
            dump_->header.chunk_size = chunk;
            std::vector<uint64_t> values = make(next);
            int rc = -1;
            std::string listing = offline_alone(values, &rc);
            ASSERT_EQ(0, rc);
            ASSERT_EQ(model_listing(values, chunk, params_.ts_dec != 0), listing)
                << "round " << round << ", chunk " << chunk;
        }
    }
    trc_test::TempDir dir_;
    std::string enums_, filters_, events_;
    trc_dump *dump_ = nullptr;
    trc_qvr_parser_params params_ = {};
    trc_qvr_parser *parser_ = nullptr;
    std::string init_out_;
};

TEST_F(TrcParser, FullTimestampFromTheFollowingTimestampEvent)
{
    const struct {
        uint32_t short_ts;
        uint64_t ts_full;
        uint64_t full;
    } cases[] = {
        {0x7f, 0x1002, 0xfff},  {0x01, 0x1002, 0x1001}, {0x02, 0x1002, 0x1002},
        {0x00, 0x1000, 0x1000}, {0x10, 0x10ff, 0x1090}, {0x7f, 0x10ff, 0x10ff},
    };
    for (const auto &c : cases) {
        std::vector<trc_event> e =
            events({make_event(17, 0x10, c.short_ts, 0), make_ts_event(17, 255, c.ts_full)});
        EXPECT_EQ(c.full, trc_qvr_parser_calc_full_ts(&e[0], &e[1]))
            << std::hex << c.short_ts << " " << c.ts_full;
    }
    std::vector<trc_event> e = events({make_event(17, 0x10, 1, 0), make_ts_event(17, 255, 0x2000)});
    std::vector<trc_reorder_entry> entries = {{e[0], 0}, {e[1], 0}, {e[0], 0}};
    EXPECT_EQ(3, trc_qvr_parser_calc_reorder_buf_full_ts(&params_, entries.data(), 3, 1));
    EXPECT_STREQ("Can't find TS event for events in reorder buffer", trc_get_last_error());
    EXPECT_EQ(0, trc_qvr_parser_calc_reorder_buf_full_ts(&params_, entries.data(), 3, 0));
    EXPECT_EQ(0x1f81u, entries[0].full_ts);
    EXPECT_EQ(0x2000u, entries[1].full_ts);
    EXPECT_EQ(0u, entries[2].full_ts);
}

TEST_F(TrcParser, EventsWaitForTwoTimestampEvents)
{
    ASSERT_NE(nullptr, init()) << trc_get_last_error();
    EXPECT_EQ("Device frequency: 1000MHz\n", init_out_);
    const uint32_t t = 17;
    const std::string gap(35, ' ');
    // One timestamp event, and it the last entry: everything stays buffered.
    EXPECT_EQ("", feed({make_event(t, 0x10, 0x7e, 1), make_ts_event(t, 255, 0x100)}));
    // A second one at the end of the buffer is not yet taken as the last.
    EXPECT_EQ("", feed({make_event(t, 0x10, 0x05, 2), make_ts_event(t, 255, 0x180)}));
    EXPECT_EQ(4, parser_->reorder_count);
    // With a third one in, everything up to the first timestamp event is printed.
    EXPECT_EQ("000000000254    PLAIN" + gap + "a: 0x1  b: red \n",
              feed({make_event(t, 0x10, 0x10, 3), make_ts_event(t, 255, 0x200)}));
    EXPECT_EQ(4, parser_->reorder_count);
    EXPECT_EQ("000000000261    PLAIN" + gap + "a: 0x2  b: red \n", feed({make_event(t, 0x10, 0x06, 4)}));
    // The flush prints the rest; events after the last timestamp event are marked M.
    EXPECT_EQ(
        "000000000400    PLAIN" + gap + "a: 0x3  b: red \n000000000000  M PLAIN" + gap + "a: 0x4  b: red \n",
        feed({}, 1));
    EXPECT_EQ(0, parser_->reorder_count);
    trc_qvr_parser_stats stats = trc_qvr_parser_get_stats(parser_);
    EXPECT_EQ(4u, stats.events);
    EXPECT_EQ(3u, stats.ts_events);
    int rc = 0;
    feed({}, 0, &rc);
    EXPECT_EQ(3, rc);
    EXPECT_STREQ("Bad configuration - no chunk given or flush set", trc_get_last_error());
}

TEST_F(TrcParser, ChunksMustFitTheReorderBuffer)
{
    ASSERT_NE(nullptr, init());
    dump_->header.chunk_size = 300;
    int rc = 0;
    testing::internal::CaptureStdout();
    feed({make_event(17, 0x10, 1, 1)}, 0, &rc);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(3, rc);
    EXPECT_STREQ("Reorder buffer holds too much events: 300", trc_get_last_error());
    EXPECT_EQ("ptr_qvr_parser->reorder_event_count = 0\n, REORDER_BUFF_SIZE=256\n chunk_size=300\n,\n", out);

    // A caller handing over more than its chunk size cannot overrun the buffer either.
    dump_->header.chunk_size = 8;
    std::vector<uint64_t> many(300, make_event(17, 0x10, 1, 1));
    testing::internal::CaptureStdout();
    feed(many, 0, &rc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(3, rc);

    dump_->header.chunk_size = 0;
    std::vector<trc_event> e = events({make_event(17, 0x10, 1, 1)});
    EXPECT_EQ(3, trc_qvr_parser_parse_offline(parser_, e.data(), 1, stdout));
    EXPECT_STREQ("Dump file header has an invalid chunk size: 0", trc_get_last_error());
}

TEST_F(TrcParser, OfflineParsingHandsOverChunks)
{
    ASSERT_NE(nullptr, init());
    dump_->header.chunk_size = 32;
    std::vector<uint64_t> values;
    for (uint32_t i = 0; i < 1000; i++) {
        values.push_back(i % 10 == 0 ? make_ts_event(17, 255, 0x1000 + 0x80 * i)
                                     : make_event(17, 0x10, i & 0x7f, i));
    }
    std::vector<trc_event> e = events(values);
    // A null device of the test's own: the machine's is no file for a test to open for writing.
    trc_test::TempDir dir;
    const std::string null_node =
        test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (null_node.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    FILE *null = fopen(null_node.c_str(), "w");
    EXPECT_EQ(0, trc_qvr_parser_parse_offline(parser_, e.data(), 1000, null));
    fclose(null);
    trc_qvr_parser_stats stats = trc_qvr_parser_get_stats(parser_);
    EXPECT_EQ(100u, stats.ts_events);
    EXPECT_EQ(900u, stats.events);
    EXPECT_EQ(0, parser_->reorder_count);

    trc_test::FullStream full;
    if (full.file == nullptr) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    EXPECT_EQ(3, trc_qvr_parser_parse_offline(parser_, e.data(), 1000, full.file));
    EXPECT_STREQ("Failed to write the parsed events, Reason: No space left on device", trc_get_last_error());
}

// ICMD_START events, a timestamp event before every seven.
std::vector<uint64_t> icmd_starts(uint32_t count)
{
    return trc_test::steady_events(count, 0x1000, 0x200, [](uint32_t i, uint32_t short_ts) {
        return make_event(17, 0x10, short_ts, i);
    });
}

// Counts the writes that reach it and keeps their bytes.
struct counting_sink {
    std::string text;
    size_t writes = 0;
    static ssize_t write(void *cookie, const char *data, size_t size)
    {
        auto *sink = static_cast<counting_sink *>(cookie);
        sink->text.append(data, size);
        sink->writes++;
        return static_cast<ssize_t>(size);
    }
    FILE *open()
    {
        cookie_io_functions_t io = {nullptr, &counting_sink::write, nullptr, nullptr};
        FILE *f = fopencookie(this, "w", io);
        setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

TEST_F(TrcParser, OfflineWritesLargePiecesAndStreamingEachChunk)
{
    ASSERT_NE(nullptr, init());
    const uint32_t count = 200000;
    std::vector<trc_event> e = events(icmd_starts(count));
    counting_sink offline;
    FILE *f = offline.open();
    ASSERT_EQ(0, trc_qvr_parser_parse_offline(parser_, e.data(), count, f));
    fclose(f);
    trc_qvr_parser_destroy(parser_);
    parser_ = nullptr;

    // The same events handed over chunk by chunk, as the collector streams them.
    ASSERT_NE(nullptr, init());
    counting_sink streamed;
    f = streamed.open();
    size_t chunks_with_lines = 0;
    for (uint32_t done = 0; done < count; done += 8) {
        size_t before = streamed.text.size();
        ASSERT_EQ(0, trc_qvr_parser_parse_stream(parser_, e.data() + done, 8, 0, f));
        chunks_with_lines += streamed.text.size() != before;
    }
    ASSERT_EQ(0, trc_qvr_parser_parse_stream(parser_, nullptr, 0, 1, f));
    fclose(f);

    EXPECT_EQ(streamed.text, offline.text);
    EXPECT_GT(offline.text.size(), size_t{8} << 20);
    EXPECT_LE(offline.writes, offline.text.size() / (size_t{1} << 20) + 1);
    EXPECT_EQ(chunks_with_lines + 1, streamed.writes);
}

TEST_F(TrcParser, ADumpReadInWindowsPrintsAsTheWholeDump)
{
    // Chunk sizes that do and do not divide the reader's window, and events out of order.
    for (uint32_t chunk : {8u, 7u}) {
        trc_test::DumpSpec spec;
        spec.chunk_size = chunk;
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < 150000; i++) {
            seed = seed * 1103515245u + 12345u;
            spec.events.push_back(i % 9 == 0
                                      ? make_ts_event(17, 255, 0x1000 + 0x20 * i)
                                      : make_event(17, 0x10 + (seed >> 28) % 3, (seed >> 8) & 0x7f, seed));
        }
        trc_test::write_dump(dir_.file("w.trc"), spec);
        dump_->header.chunk_size = chunk;
        std::string texts[2];
        for (int windowed = 0; windowed < 2; windowed++) {
            ASSERT_NE(nullptr, init());
            counting_sink sink;
            FILE *f = sink.open();
            if (windowed) {
                trc_dump_reader *reader = nullptr;
                trc_dump *dump = trc_dump_open_file(dir_.file("w.trc").c_str(), &reader);
                ASSERT_NE(nullptr, dump) << trc_get_last_error();
                EXPECT_EQ(0, trc_qvr_parser_parse_dump(parser_, reader, f)) << trc_get_last_error();
                trc_dump_reader_close(reader);
                trc_dump_destroy(dump);
            } else {
                trc_dump *dump = trc_dump_load_file(dir_.file("w.trc").c_str());
                ASSERT_NE(nullptr, dump) << trc_get_last_error();
                EXPECT_EQ(0, trc_qvr_parser_parse_offline(parser_, dump->events, dump->header.event_num, f));
                trc_dump_destroy(dump);
            }
            fclose(f);
            texts[windowed] = sink.text;
            trc_qvr_parser_destroy(parser_);
            parser_ = nullptr;
        }
        EXPECT_GT(texts[0].size(), size_t{1} << 20);
        EXPECT_TRUE(texts[0] == texts[1]) << chunk;
    }
}

// The reorder buffer as the parser is specified, written apart from it: events wait until two
// timestamp events are in, get their full timestamps from the timestamp event after them, are
// ordered by a selection sort on the low 48 bits and printed up to the earlier timestamp event;
// the flush prints what is left unsorted. Lines are formatted here with printf.
class ReorderModel
{
  public:
    explicit ReorderModel(bool dec) : dec_(dec) {}

    void chunk(const std::vector<uint64_t> &events)
    {
        for (uint64_t v : events) {
            if (v != ~uint64_t{0}) {
                buf_.push_back({v, 0});
            }
        }
        int last = -1;
        int earlier = -1;
        for (int i = 0; i + 2 <= int(buf_.size()); i++) {
            if (is_ts(buf_[i].v)) {
                earlier = last;
                last = i;
            }
        }
        if (last < 0 || earlier < 0) {
            return;
        }
        stamp(last + 1);
        for (int i = 0; i <= last; i++) {
            int min = -1;
            for (int j = i + 1; j <= last; j++) {
                if (min < 0 || key(j) < key(min)) {
                    min = j;
                }
            }
            if (min >= 0 && key(min) < key(i)) {
                std::swap(buf_[i], buf_[min]);
            }
        }
        for (int i = 0; i <= earlier; i++) {
            print(buf_[i]);
        }
        buf_.erase(buf_.begin(), buf_.begin() + earlier + 1);
    }
    void flush()
    {
        stamp(int(buf_.size()));
        for (const Entry &e : buf_) {
            print(e);
        }
        buf_.clear();
    }
    std::string text;

  private:
    struct Entry {
        uint64_t v;
        uint64_t full;
    };
    // Type 17: data in bits 0-47, id in 48-55, short timestamp in 56-62, lost bit 63.
    static bool is_ts(uint64_t v) { return ((v >> 48) & 0xff) == 255; }
    static uint64_t own_full(uint64_t v) { return ((v & ((uint64_t{1} << 47) - 1)) << 8) | (v >> 56); }
    static uint64_t short_ts(uint64_t v) { return (v >> 56) & 0x7f; }
    uint64_t key(int i) const { return buf_[i].full & ((uint64_t{1} << 48) - 1); }
    void stamp(int n)
    {
        const Entry *ts = nullptr;
        for (int i = n - 1; i >= 0; i--) {
            Entry &e = buf_[i];
            if (is_ts(e.v)) {
                ts = &e;
            }
            if (e.full != 0) {
                continue;
            }
            if (is_ts(e.v)) {
                e.full = own_full(e.v);
            } else if (ts != nullptr) {
                e.full = (own_full(ts->v) & ~uint64_t{0x7f}) | short_ts(e.v);
                if (short_ts(e.v) > short_ts(ts->v)) {
                    e.full -= 128;
                }
            }
        }
    }
    void print(const Entry &e)
    {
        char line[256];
        int n =
            dec_ ? snprintf(line, sizeof(line), "%012llu", (unsigned long long)(e.full & ((1ull << 40) - 1)))
                 : snprintf(line, sizeof(line), "0x%016llx", (unsigned long long)e.full);
        uint64_t data = e.v & ((uint64_t{1} << 48) - 1);
        if (is_ts(e.v)) {
            snprintf(line + n, sizeof(line) - size_t(n), "%*s Time Stamp Event\n", dec_ ? 13 : 14, "");
        } else if ((data & 0x1ffffffffull) == 0x19283746u) {
            return;  // a sync event prints nothing without raw bytes
        } else {
            uint64_t b = (data >> 8) & 0xf;
            char b_text[32];
            snprintf(b_text, sizeof(b_text),
                     b == 0   ? "red "
                     : b == 1 ? "green "
                              : "0x%llx  ",
                     (unsigned long long)b);
            snprintf(line + n, sizeof(line) - size_t(n), " %c%c PLAIN%35sa: 0x%llx  b: %s\n",
                     e.v >> 63 ? 'L' : ' ', e.full != 0 ? ' ' : 'M', "", (unsigned long long)(data & 0xff),
                     b_text);
        }
        text += line;
    }
    bool dec_;
    std::vector<Entry> buf_;
};

// The model's listing of the events handed over `chunk` at a time.
std::string model_listing(const std::vector<uint64_t> &values, uint32_t chunk, bool dec)
{
    ReorderModel model(dec);
    for (size_t done = 0; done < values.size(); done += chunk) {
        model.chunk(std::vector<uint64_t>(values.begin() + long(done),
                                          values.begin() + long(std::min(values.size(), done + chunk))));
    }
    model.flush();
    return model.text;
}

TEST_F(TrcParser, TheReorderBufferAgreesWithAnIndependentModel)
{
    expect_model_listings(2718281, [](Next &next) {
        std::vector<uint64_t> values;
        uint64_t full = 0x10000 + next(0x10000);
        uint32_t since_ts = 0;
        for (uint32_t i = 0; i < 3000; i++) {
            uint32_t kind = next(100);
            if (kind < 12 || since_ts >= 10) {
                // Mostly later, now and then equal or earlier than the one before.
                full = full + next(300) - (next(8) == 0 ? next(200) : 0);
                values.push_back(make_ts_event(17, 255, full) | (next(30) == 0 ? uint64_t{1} << 63 : 0));
                since_ts = 0;
                continue;
            }
            since_ts++;
            if (kind < 14) {
                values.push_back(~uint64_t{0});
            } else if (kind < 16) {
                values.push_back(make_event(17, 0x10, next(128), 0x19283746u | uint64_t(next(2)) << 32));
            } else {
                values.push_back(make_event(17, 0x10, next(128),
                                            uint64_t(next(1u << 24)) << 24 | next(1u << 24), next(20) == 0));
            }
        }
        return values;
    });
}

// Full timestamps of 0 mean "not computed yet": entries that come out 0 and are carried over are
// computed again from the timestamp event after them once sorted, as the model does.
TEST_F(TrcParser, EntriesWhoseFullTimestampIsZeroAgreeWithTheModel)
{
    expect_model_listings(161803, [](Next &next) {
        std::vector<uint64_t> values;
        while (values.size() < 3000) {
            // Timestamps of the first cycles, 0 among them, in any order, some with a bit above the
            // 48 the sort looks at; the events before each do not wrap, so those of short
            // timestamp 0 before one below 128 come out 0.
            uint64_t ts = next(4) == 0 ? 0 : (next(3) == 0 ? uint64_t{1} << 48 : 0) + next(300);
            for (uint32_t n = next(12); n > 0; n--) {
                uint32_t short_ts = next(4) == 0 ? 0 : next(uint32_t(ts & 0x7f) + 1);
                values.push_back(
                    make_event(17, 0x10, short_ts, uint64_t(next(1u << 24)) << 24 | next(1u << 24)));
            }
            values.push_back(make_ts_event(17, 255, ts));
        }
        return values;
    });
}

// The sort as its steps read: for each position from the first, the first entry with the
// smallest key among the positions after it; exchanged when its key is smaller.
void model_selection_sort(std::vector<trc_reorder_entry> &entries)
{
    auto key = [&entries](size_t i) { return entries[i].full_ts & ((uint64_t{1} << 48) - 1); };
    for (size_t i = 0; i < entries.size(); i++) {
        size_t min = i + 1;
        for (size_t j = i + 2; j < entries.size(); j++) {
            if (key(j) < key(min)) {
                min = j;
            }
        }
        if (min < entries.size() && key(min) < key(i)) {
            std::swap(entries[i], entries[min]);
        }
    }
}

TEST(TrcReorderSort, ExchangesAsThePlainSelectionSort)
{
    uint32_t seed = 1618033;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    // Timestamps of one window whose short part wraps, with few distinct values (many repeats),
    // a spread of several windows, and bits above the 48 sorted on that must not count.
    const struct {
        uint32_t spread;
        bool high_bits;
    } kinds[] = {{4, false}, {130, false}, {600, false}, {1u << 20, false}, {8, true}, {300, true}};
    for (const auto &kind : kinds) {
        for (int round = 0; round < 300; round++) {
            size_t n = round < 8 ? size_t(round) : 1 + next(TRC_REORDER_BUF_SIZE);
            uint64_t base = (uint64_t{1} << 48) - 64 + next(128);  // some wrap past bit 48
            std::vector<trc_reorder_entry> entries(n);
            for (size_t i = 0; i < n; i++) {
                uint64_t ts = base + next(kind.spread);
                if (next(5) == 0 && i > 0) {
                    ts = entries[i - 1].full_ts;  // the same cycle as the one before
                }
                if (kind.high_bits) {
                    ts |= uint64_t(next(0x10000)) << 48;
                }
                entries[i].event.value = i;  // tells equal timestamps apart
                entries[i].full_ts = next(40) == 0 ? 0 : ts;
            }
            if (round % 3 == 0) {
                // Mostly in order, as a unit delivers it, with a few late ones.
                std::sort(entries.begin(), entries.end(),
                          [](const trc_reorder_entry &a, const trc_reorder_entry &b) {
                              return (a.full_ts & ((uint64_t{1} << 48) - 1)) <
                                     (b.full_ts & ((uint64_t{1} << 48) - 1));
                          });
                for (size_t k = 0; n > 1 && k < n / 8 + 1; k++) {
                    std::swap(entries[next(uint32_t(n))], entries[next(uint32_t(n))]);
                }
            }
            std::vector<trc_reorder_entry> expected = entries;
            model_selection_sort(expected);
            trc_qvr_parser_sort_reorder_buf(entries.data(), int32_t(n));
            for (size_t i = 0; i < n; i++) {
                ASSERT_EQ(expected[i].event.value, entries[i].event.value)
                    << "spread " << kind.spread << ", round " << round << ", n " << n << ", at " << i;
                ASSERT_EQ(expected[i].full_ts, entries[i].full_ts);
            }
        }
    }
}

TEST_F(TrcParser, RealTimeNeverOverflows)
{
    const struct {
        uint64_t full;
        uint32_t freq;
        const char *text;
    } cases[] = {
        {3723000000000ull, 1000, "[01:02:03.000000000]"},
        {1, 3, "[00:00:00.000000333]"},
        {0xffffffffffffffull, 1000, "[20015:59:54.037927935]"},
        {0xffffffffffffffull, 1, "[20015998:20:37.927935000]"},
        {12345, 0, "[00:00:00.000000000]"},
    };
    for (const auto &c : cases) {
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        trc_qvr_parser_print_real_ts(c.full, c.freq, out);
        fclose(out);
        EXPECT_STREQ(c.text, text) << c.full << "/" << c.freq;
        free(text);
    }
}

// Takes back what the database loader prepares for printing, as an entry built without it has.
void forget_print_plans(trc_event_db *db)
{
    for (trc_db_event *ev : db->events) {
        if (ev == nullptr) {
            continue;
        }
        ev->print_name = nullptr;
        for (trc_cr_cf &cv : ev->cr_cf) {
            for (uint32_t d = 0; cv.data_choosers != nullptr && d < cv.data_chooser_slots; d++) {
                cv.data_choosers[d].column_len = 0;
                for (trc_esn &esn : cv.data_choosers[d].esns) {
                    for (uint32_t f = 0; esn.fields != nullptr && f < esn.fields_num; f++) {
                        esn.fields[f].csv_label_len = 0;
                        esn.fields[f].name_len = 0;
                        esn.fields[f].hex_width = 0;
                    }
                }
            }
        }
    }
    for (uint32_t t = 0; t < db->enums.count; t++) {
        for (uint32_t v = 0; v < db->enums.types[t].values_num; v++) {
            db->enums.types[t].values[v].name_len = 0;
        }
        db->enums.types[t].by_value_ready = 0;
    }
}

TEST_F(TrcParser, FormattedTextOfEachKindOfEvent)
{
    ASSERT_NE(nullptr, init());
    const uint32_t t = 17;
    const struct {
        uint64_t value;
        uint32_t cr_cf;
        int rc;
        std::string text;
    } cases[] = {
        {make_event(t, 0x10, 0, 0x1ab), 0, 0, "PLAIN" + std::string(35, ' ') + "a: 0xab  b: green "},
        {make_event(t, 0x10, 0, 0x5ab), 0, 0, "PLAIN" + std::string(35, ' ') + "a: 0xab  b: 0x5  "},
        {make_event(t, 0x11, 0, 0x42), 1, 0, "CHOSEN-ONE" + std::string(30, ' ') + "x: 0x42  "},
        {make_event(t, 0x11, 0, 0x42), 0, 3,
         "The given crspace chooser field (0) was not defined in the EVENT DB for event id: 0x11"},
        {make_event(t, 0x11, 0, 0x42), 4, 3,
         "The given crspace chooser field (4) is larger thant the supported in the EVENT DB, crspace chooser "
         "field "
         "width is 2 thus the allowed values [0-3]"},
        {make_event(t, 0x12, 0, 0x31), 0, 0, "DATA:LOW " + std::string(31, ' ') + "y: 0x3  "},
        {make_event(t, 0x12, 0, uint64_t{7} << 40 | 0xbeef), 0, 0,
         "DATA:HIGH " + std::string(30, ' ') + "z: 0xbeef  "},
        {make_event(t, 0x12, 0, uint64_t{3} << 40), 0, 3,
         "The event's data chooser field (3) was not defined in the EVENT DB for event id: 0x12"},
        {make_event(t, 0x12, 0, 0x2), 0, 3,
         "The event's esn (2) was not defined in the EVENT DB for event id: 0x12"},
        {make_event(t, 0x13, 0, 0x9), 0, 0, "PORT_UP" + std::string(33, ' ') + "p: 0x9  "},
        {make_event(t, 0x14, 0, 0x9), 0, 0, "NA" + std::string(38, ' ') + "p: 0x9  "},
        {make_event(t, 0x15, 0, 0x12 | uint64_t{0xcafe} << 16), 0, 0,
         "CR_ACCESS" + std::string(31, ' ') + "CR_ADDR: 0x000048  CR_DATA: 0x0000cafe  "},
        {make_event(t, 0x15, 0, 0xffff | uint64_t{0xffffffff} << 16), 0, 0,
         "CR_ACCESS" + std::string(31, ' ') + "CR_ADDR: 0x03FFFC  CR_DATA: 0xffffffff  "},
        {make_event(t, 0x16, 0, 0x7), 0, 0, "ITRACE_MAIN" + std::string(29, ' ') + "n: 0x7  "},
        {make_event(t, 0x16, 0, 0), 0, 0, "ITRACE_MAIN" + std::string(29, ' ') + "n: 0x0  "},
        {make_event(t, 0x17, 0, 0), 0, 3, "Can't find the event idx(0x17) in the EVENTS DB\n"},
    };
    // With the print plans made at load, then as for entries built without the loader.
    for (bool planned : {true, false}) {
        if (!planned) {
            forget_print_plans(parser_->db);
        }
        for (const auto &c : cases) {
            int rc = -1;
            EXPECT_EQ(c.text, format(c.value, c.cr_cf, &rc)) << std::hex << c.value << " planned " << planned;
            EXPECT_EQ(c.rc, rc) << std::hex << c.value;
        }
        params_.csv_mode = 1;
        EXPECT_EQ("PLAIN" + std::string(35, ' ') + ",a,0xab  ,b,green ",
                  format(make_event(t, 0x10, 0, 0x1ab)));
        EXPECT_EQ("CHOSEN-ONE" + std::string(30, ' ') + ",x,0x42  ", format(make_event(t, 0x11, 0, 0x42), 1));
        EXPECT_EQ("DATA:LOW " + std::string(31, ' ') + ",y,0x3  ", format(make_event(t, 0x12, 0, 0x31)));
        params_.csv_mode = 0;
    }
}

// The text of a field as the event database's rules give it, written with printf.
std::string model_field(const char *name, uint64_t value, bool csv, const std::vector<std::string> &names)
{
    char number[64];
    if (value < names.size() && !names[value].empty()) {
        snprintf(number, sizeof(number), "%s ", names[value].c_str());
    } else if (strcmp(name, "CR_ADDR") == 0) {
        snprintf(number, sizeof(number), "0x%06llX  ", static_cast<unsigned long long>(value * 4));
    } else if (strcmp(name, "CR_DATA") == 0) {
        snprintf(number, sizeof(number), "0x%08llx  ", static_cast<unsigned long long>(value));
    } else {
        snprintf(number, sizeof(number), "0x%llx  ", static_cast<unsigned long long>(value));
    }
    return csv ? "," + std::string(name) + "," + number : std::string(name) + ": " + number;
}

// Fields of every width, at offsets across the data word, numbers of up to 48 bits and CR fields
// too wide for their padding, on random data: the formatted text is printf's, with the plans
// made at load and without them.
TEST_F(TrcParser, FieldsOfEveryWidthAgreeWithPrintf)
{
    trc_test::write_file(enums_,
                         "Size,Enum,Value,Name,Value,Name,Value,Name,Value,Name\n"
                         "6,wide,0,zero,3,three,31,thirty_one,40,forty\n");
    trc_test::write_file(events_, std::string(trc_test::kEventsHeader) +
                                      "0x10,NUMBERS,,m,,,,,,,,,,,,,,,a,0,1,,b,1,7,,c,8,16,,d,0,32,,e,0,33,,"
                                      "f,4,44,,g,0,48,\n"
                                      "0x11,CR_ACCESS_NARROW,,m,,,,,,,,,,,,,,,CR_ADDR,0,22,,CR_DATA,22,26,\n"
                                      "0x12,CR_ACCESS_WIDE,,m,,,,,,,,,,,,,,,CR_ADDR,0,31,,CR_DATA,8,40,\n"
                                      "0x13,ENUMS,,m,,,,,,,,,,,,,,,w,0,6,wide,x,6,4,wide\n");
    struct field {
        const char *name;
        uint32_t offset, len;
        bool named;
    };
    const std::vector<std::vector<field>> events = {
        {{"a", 0, 1, false},
         {"b", 1, 7, false},
         {"c", 8, 16, false},
         {"d", 0, 32, false},
         {"e", 0, 33, false},
         {"f", 4, 44, false},
         {"g", 0, 48, false}},
        {{"CR_ADDR", 0, 22, false}, {"CR_DATA", 22, 26, false}},
        {{"CR_ADDR", 0, 31, false}, {"CR_DATA", 8, 40, false}},
        {{"w", 0, 6, true}, {"x", 6, 4, true}},
    };
    const char *event_names[] = {"NUMBERS", "CR_ACCESS", "CR_ACCESS", "ENUMS"};
    std::vector<std::string> enum_names(41);
    enum_names[0] = "zero", enum_names[3] = "three", enum_names[31] = "thirty_one", enum_names[40] = "forty";
    ASSERT_NE(nullptr, init()) << trc_get_last_error();
    uint64_t seed = 0x2545f4914f6cdd1dull;
    for (bool planned : {true, false}) {
        if (!planned) {
            forget_print_plans(parser_->db);
        }
        for (int round = 0; round < 4000; round++) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            uint32_t at = uint32_t(seed % events.size());
            // Short, long and zero numbers alike: random data, with its high bits cut at random.
            uint64_t data = (seed >> 3) & ((uint64_t{1} << (48 - (seed >> 58) % 48)) - 1);
            bool csv = round % 3 == 0;
            std::string expected = event_names[at];
            expected.resize(40, ' ');
            for (const field &f : events[at]) {
                uint64_t value = (data >> f.offset) & ((uint64_t{1} << f.len) - 1);
                expected +=
                    model_field(f.name, value, csv, f.named ? enum_names : std::vector<std::string>());
            }
            params_.csv_mode = csv;
            ASSERT_EQ(expected, format(make_event(17, 0x10 + at, 0, data)))
                << std::hex << data << " planned " << planned;
        }
    }
}

TEST_F(TrcParser, PlRenamesItsTraceEvents)
{
    params_.device_type = 9;
    params_.ts_event_id = 510;
    ASSERT_NE(nullptr, init()) << trc_get_last_error();
    // With the print plans made at load, then as for entries built without the loader.
    for (bool planned : {true, false}) {
        if (!planned) {
            forget_print_plans(parser_->db);
        }
        EXPECT_EQ("ITRACE" + std::string(34, ' ') + "n: 0x7  ", format(make_event(9, 0x16, 0, 0x7)));
        // The top data bit is the lowest bit of the id (odd here), so a field over it shows it set.
        EXPECT_EQ("CR_ACCESS" + std::string(31, ' ') + "CR_ADDR: 0x000004  CR_DATA: 0x80000000  ",
                  format(make_event(9, 0x15, 0, 0x1)));
    }
}

// Long names and many fields are cut at the buffer's end instead of running past it.
TEST_F(TrcParser, TheFormattedTextIsBounded)
{
    std::string enums = "Size,Enum";
    std::string values = "32," + std::string(128, 'E');
    for (int i = 0; i < 8; i++) {
        enums += ",Value,Name";
        values += "," + std::to_string(i) + "," + std::string(64, char('a' + i));
    }
    trc_test::write_file(enums_, enums + "\n" + values + "\n");
    std::string header = "EventNum,EventName,Mode,EnableBitAddr,EnableBitOffset";
    std::string row = "0x10," + std::string(128, 'N') + ",m,,";
    for (int i = 0; i < 40; i++) {
        header += ",FieldName,Offset,Len,EnumType";
        row += "," + std::string(64, char('A' + i % 26)) + "," + std::to_string(i % 8) + ",0," +
               std::string(128, 'E');
    }
    trc_test::write_file(events_, header + "\n" + row + "\n");
    ASSERT_NE(nullptr, init()) << trc_get_last_error();
    std::string text = format(make_event(17, 0x10, 0, 0));
    EXPECT_EQ(size_t(TRC_FORMATTED_EVENT_SIZE - 1), text.size());
    EXPECT_EQ(0u, text.find(std::string(128, 'N') + "  " + std::string(64, 'A') + ": " +
                            std::string(64, 'a') + " "));
    // The listing carries the same cut text, with its line head and end around it.
    EXPECT_EQ("000000000000  M " + text + "\n", feed({make_event(17, 0x10, 0, 0)}, 1));
}

// The timestamp columns at the ends of their ranges: twelve decimal digits of the low 40 bits
// (thirteen once they need them), sixteen hexadecimal digits of the whole value.
TEST_F(TrcParser, TimestampColumnsAtTheEndsOfTheirRanges)
{
    params_.print_ts = 1;
    const uint64_t values[] = {0x100, 999999999999ull, 1000000000000ull, (uint64_t{1} << 40) + 5,
                               (uint64_t{1} << 55) - 1};
    std::vector<uint64_t> events;
    for (uint64_t v : values) {
        events.push_back(make_ts_event(17, 255, v));
    }
    const struct {
        uint32_t dec;
        std::vector<std::string> columns;
    } cases[] = {
        {1, {"000000000256", "999999999999", "1000000000000", "000000000005", "1099511627775"}},
        {0,
         {"0x0000000000000100", "0x000000e8d4a50fff", "0x000000e8d4a51000", "0x0000010000000005",
          "0x007fffffffffffff"}},
    };
    for (const auto &c : cases) {
        params_.ts_dec = c.dec;
        ASSERT_NE(nullptr, init());
        std::string expected;
        for (const std::string &column : c.columns) {
            expected += column + std::string(c.dec ? 14 : 15, ' ') + "Time Stamp Event\n";
        }
        EXPECT_EQ(expected, feed(events, 1)) << c.dec;
        trc_qvr_parser_destroy(parser_);
        parser_ = nullptr;
    }
}

// The unreliable mark of an event whose timestamp carries the unreliable bit: a memory-mode dump
// shows it and counts it, a FIFO-mode dump neither; an event with a reliable timestamp never.
TEST_F(TrcParser, UnreliableMarksOnlyOutsideFifoMode)
{
    const uint32_t t = 12;
    params_.device_type = t;
    params_.ts_event_id = 1023;
    const uint64_t unrel = uint64_t{1} << 45;  // the unreliable position of this layout
    // The second event takes its timestamp, and with it the bit, from the last timestamp event.
    const std::vector<uint64_t> values = {
        make_ts_event(t, 1023, 0x1000),         make_event(t, 0x10, 0x01, 0x1),
        make_ts_event(t, 1023, 0x1080),         make_event(t, 0x10, 0x01, 0x2),
        make_ts_event(t, 1023, unrel | 0x1100),
    };
    const std::string gap(35, ' ');
    const struct {
        uint8_t trc_mode;
        char mark;
    } cases[] = {{0, ' '}, {1, 'U'}};
    for (const auto &c : cases) {
        dump_->header.trc_mode = c.trc_mode;
        ASSERT_NE(nullptr, init()) << trc_get_last_error();
        int rc = -1;
        std::string listing = offline(values, &rc);
        ASSERT_EQ(0, rc) << trc_get_last_error();
        EXPECT_EQ("000000004097    PLAIN" + gap + "a: 0x1  b: red \n000000004225" + c.mark + "   PLAIN" +
                      gap + "a: 0x2  b: red \n",
                  listing)
            << "trc_mode " << int(c.trc_mode);
        EXPECT_EQ(c.mark == 'U' ? 1u : 0u, trc_qvr_parser_get_stats(parser_).unreliable_events);
        trc_qvr_parser_destroy(parser_);
        parser_ = nullptr;
    }
}

// Each event the database cannot decode is one run-log line with its reason, numbered on past
// four digits, and nothing in the listing.
TEST_F(TrcParser, UndecodableEventsAreLoggedWithTheirReason)
{
    ASSERT_NE(nullptr, init());
    const uint32_t t = 17;
    std::vector<uint64_t> undecodable = {make_event(t, 0x17, 0, 0), make_event(t, 0x12, 0, uint64_t{3} << 40),
                                         make_event(t, 0x12, 0, 0x2)};
    undecodable.resize(10003, make_event(t, 0xab, 0, 0));
    undecodable.push_back(make_event(t, 0x10, 0, 0x1));
    std::vector<uint64_t> values;
    for (size_t i = 0; i < undecodable.size(); i++) {
        if (i % 7 == 0) {
            values.push_back(make_ts_event(t, 255, 0x1000 + 0x80 * i));
        }
        values.push_back(undecodable[i]);
    }
    // The decodable event takes its timestamp from this last timestamp event.
    const uint64_t last_ts = 0x1000 + 0x80 * values.size();
    values.push_back(make_ts_event(t, 255, last_ts));
    int rc = -1;
    std::string listing = offline(values, &rc);
    ASSERT_EQ(0, rc);
    char head[16];
    snprintf(head, sizeof(head), "%012llu", static_cast<unsigned long long>(last_ts));
    EXPECT_EQ(head + std::string("    PLAIN") + std::string(35, ' ') + "a: 0x1  b: red \n", listing);
    std::string log = trc_test::read_file(dir_.file("trc_run.log"));
    EXPECT_EQ(
        0u, log.find("-E- [0   ]Can't find parsing for EventId[0x17]: Can't find the event idx(0x17) in "
                     "the EVENTS DB\n\n"
                     "-E- [1   ]Can't find parsing for EventId[0x12]: The event's data chooser field (3) was "
                     "not defined in the EVENT DB for event id: 0x12\n"
                     "-E- [2   ]Can't find parsing for EventId[0x12]: The event's esn (2) was not defined in "
                     "the EVENT DB for event id: 0x12\n"
                     "-E- [3   ]Can't find parsing for EventId[0xab]: Can't find the event idx(0xab) in "
                     "the EVENTS DB\n\n"));
    const std::string tail =
        "]Can't find parsing for EventId[0xab]: Can't find the event idx(0xab) in the EVENTS DB\n\n";
    EXPECT_NE(std::string::npos, log.find("\n-E- [9999" + tail + "-E- [10000" + tail));
    EXPECT_EQ(log.size() - tail.size() - 10, log.rfind("-E- [10002" + tail));
    EXPECT_STREQ("Can't find the event idx(0xab) in the EVENTS DB\n", trc_get_last_error());
    unsigned errors = 0;
    unsigned warnings = 0;
    trc_run_log_counters(&errors, &warnings);
    EXPECT_EQ(10003u, errors);
    EXPECT_EQ(10004u, trc_qvr_parser_get_stats(parser_).events);
}

TEST_F(TrcParser, RunTimeIdsOfDynamicDevices)
{
    params_.device_type = 18;
    trc_test::write_file(events_,
                         "EventNum,EventName,Mode,Hash,EnableBitAddr,EnableBitOffset,FieldName,Offset,Len,"
                         "EnumType\n0x5,ITRACE2,m,,,,n,0,8,\n0x100,EV,m," +
                             std::string(64, 'h') + ",,,v,0,8,\n");
    ASSERT_NE(nullptr, init()) << trc_get_last_error();
    char names[TRC_RUN_TIME_EVENTS][65] = {};
    snprintf(names[40], sizeof(names[40]), "%s", std::string(64, 'h').c_str());
    snprintf(names[41], sizeof(names[41]), "%s", "other");
    const struct {
        uint32_t id;
        int32_t db_id;
        const char *error;
    } cases[] = {
        {2, 5, nullptr},
        {3, -1, "Event hash not found in events mapping."},
        {40, 0x100, nullptr},
        {41, -1, "Event hash not found in events mapping."},
        {42, -1, "No hash found for this event ID\n"},
        {300, -1, "No hash found for this event ID\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.db_id, trc_qvr_parser_find_run_time_event(parser_->db, c.id, names)) << c.id;
        if (c.error != nullptr) {
            EXPECT_STREQ(c.error, trc_get_last_error()) << c.id;
        }
    }
    memcpy(trc_run_time_event_names, names, sizeof(names));
    EXPECT_EQ("EV" + std::string(38, ' ') + "v: 0x1  ", format(make_event(18, 40, 0, 1)));
    EXPECT_EQ("ITRACE2" + std::string(33, ' ') + "n: 0x1  ", format(make_event(18, 2, 0, 1)));
}

// Parsing time grows with the number of events, not faster: eight times the events may take
// well under sixteen times as long (a cost per event that grew with the dump would show here).
// A measurement, so it runs with the benchmarks only (`ctest -C perf -L perf`).
TEST_F(TrcParser, TimeIsProportionalToTheEvents)
{
    if (getenv("QTK_PERF") == nullptr) {
        GTEST_SKIP() << "a measurement: run with the benchmarks";
    }
    ASSERT_NE(nullptr, init());
    // A null device of the test's own: the machine's is no file for a test to open for writing.
    trc_test::TempDir dir;
    const std::string null_node =
        test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (null_node.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    auto seconds_for = [this, &null_node](uint32_t count) {
        std::vector<uint64_t> values;
        for (uint32_t i = 0; i < count; i++) {
            values.push_back(i % 8 == 0 ? make_ts_event(17, 255, 0x1000 + 0x40 * i)
                                        : make_event(17, 0x10, i, i));
        }
        std::vector<trc_event> e = events(values);
        double best = 1e9;
        for (int round = 0; round < 3; round++) {
            FILE *null = fopen(null_node.c_str(), "w");
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(0, trc_qvr_parser_parse_offline(parser_, e.data(), count, null));
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            fclose(null);
        }
        return best;
    };
    double small = seconds_for(25000);
    double large = seconds_for(200000);
    EXPECT_LT(large, small * 16) << small << " s for 25000 events, " << large << " s for 200000";
}

}  // namespace

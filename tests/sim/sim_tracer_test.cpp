// The simulated tracer unit: its configuration line, FIFO rows of one and four events read
// through the gateway, the enables, run-time ids and filters, memory mode writing whole chunks
// into host memory up to the limit (the first event after a drop carrying the lost bit), and
// the switches' unit writing through the page list its firmware keeps.
#include "sim/sim_tracer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"

namespace
{

TEST(SimTracer, TheConfigurationLineSetsRateAndRowWidth)
{
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(sim::parse_config(
        "device a model=Halvor6 pci=0:1:0\ntracer a rate=50000 events_per_row=2 clock=manual\n", cfg, err))
        << err;
    EXPECT_TRUE(cfg.devices[0].tracer.configured);
    EXPECT_EQ(cfg.devices[0].tracer.rate, 50000u);
    EXPECT_EQ(cfg.devices[0].tracer.events_per_row, 2u);
    EXPECT_TRUE(cfg.devices[0].tracer.manual_clock);

    const char *bad[] = {
        "device a model=Halvor5 pci=0:1:0\ntracer a rate=0\n",
        "device a model=Halvor5 pci=0:1:0\ntracer a events_per_row=3\n",
        "device a model=Halvor5 pci=0:1:0\ntracer a speed=3\n",
        "device a model=Halvor5 pci=0:1:0\ntracer a clock=fast\n",
        "device a model=Halvor5 pci=0:1:0\ntracer a clock\n",
        "tracer b rate=10\n",
    };
    for (const char *text : bad) {
        EXPECT_FALSE(sim::parse_config(text, cfg, err)) << text;
    }
    // Without a line the unit keeps its default pace.
    ASSERT_TRUE(sim::parse_config("device a model=Halvor5 pci=0:1:0\n", cfg, err));
    EXPECT_FALSE(cfg.devices[0].tracer.configured);
    EXPECT_EQ(cfg.devices[0].tracer.rate, sim::kTracerDefaultRate);
    EXPECT_FALSE(cfg.devices[0].tracer.manual_clock);
}

// One device of the given model, opened on a private state directory.
struct Bench {
    explicit Bench(const std::string &lines)
    {
        std::string err;
        ok = test_support::make_sim_model(dir.path(), lines, setup, &err);
        dev = ok ? setup->device(0) : nullptr;
    }
    uint32_t rd(uint32_t addr)
    {
        uint32_t v = 0;
        EXPECT_TRUE(dev->read(sim::SPACE_CR, addr, v));
        return v;
    }
    void wr(uint32_t addr, uint32_t v) { EXPECT_TRUE(dev->write(sim::SPACE_CR, addr, v)); }
    // Moves the device's manual clock on.
    void advance_ms(uint64_t ms) { EXPECT_TRUE(sim::advance_clock(dir.path(), dev->label(), ms * 1000000)); }
    // The events of one FIFO row through the gateway, whose data words read the same as one block
    // and word by word.
    std::vector<uint64_t> row(uint32_t base, uint32_t ctrl_shift, uint32_t data, uint32_t r, uint32_t per_row)
    {
        wr(base + 0x80, 0xe0000000u | (r << ctrl_shift));
        std::vector<uint64_t> out;
        uint32_t block[8] = {};
        EXPECT_TRUE(dev->read_block(sim::SPACE_CR, base + data, block, 8 * per_row));
        for (uint32_t i = 0; i < per_row; i++) {
            out.push_back(uint64_t(rd(base + data + 8 * i)) << 32 | rd(base + data + 8 * i + 4));
            EXPECT_EQ(uint64_t(block[2 * i]) << 32 | block[2 * i + 1], out.back())
                << "row " << r << " event " << i;
        }
        wr(base + 0x80, 0);
        return out;
    }

    // Every row of a stopped unit's FIFO, oldest row first.
    std::vector<uint64_t> fifo(uint32_t base, uint32_t ctrl_shift, uint32_t data, uint32_t rows,
                               uint32_t per_row)
    {
        std::vector<uint64_t> all;
        for (uint32_t r = 0; r < rows; r++) {
            std::vector<uint64_t> ev = row(base, ctrl_shift, data, r, per_row);
            all.insert(all.end(), ev.begin(), ev.end());
        }
        return all;
    }
    // Empties the FIFO and starts the unit again, lets the source run for `ms` and stops it.
    void run_for_ms(uint32_t base, uint64_t ms)
    {
        wr(base + 0x30, 1);
        wr(base + 0x30, 3);
        wr(base + 0x30, 1);
        advance_ms(ms);
        wr(base + 0x30, 0);
    }

    test_support::TempDir dir{"/tmp/sim-tracer-test-XXXXXX"};
    bool ok = false;
    std::unique_ptr<sim::Setup> setup;
    sim::Device *dev = nullptr;
};

// A manual clock stands still until advanced, and every set-up on the state folder (as every
// process) reads the same time; a stopped unit stays stopped however far the clock goes.
TEST(SimTracer, AManualClockMovesOnlyWhenAdvancedAndIsOneForEveryProcess)
{
    const std::string lines = "device a model=Halvor5 pci=0:1:0\ntracer a clock=manual\n";
    Bench b(lines);
    ASSERT_NE(b.dev, nullptr);
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(sim::parse_config("state_dir " + b.dir.path() + "\n" + lines, cfg, err)) << err;
    sim::Setup other(cfg);
    ASSERT_NE(other.device(0), nullptr);
    const uint32_t active = sim::kTracerBase + 0x30;
    auto produced = [](sim::Device &dev) {
        uint32_t ignored = 0;
        EXPECT_TRUE(dev.read(sim::SPACE_CR, sim::kTracerBase + 0x1c, ignored));
        return dynamic_cast<sim::TracerUnit &>(*dev.unit_at(sim::SPACE_CR, sim::kTracerBase)).produced(dev);
    };
    // Power-up leaves a full FIFO behind, to the event; 2000 events a second from then on.
    EXPECT_EQ(produced(*b.dev), 1024u);
    EXPECT_EQ(produced(*other.device(0)), 1024u);
    b.advance_ms(10);
    EXPECT_EQ(produced(*b.dev), 1044u);
    EXPECT_EQ(produced(*other.device(0)), 1044u);
    b.wr(active, 0);
    b.advance_ms(1000);
    EXPECT_EQ(produced(*other.device(0)), 1044u);
    b.wr(active, 1);
    b.advance_ms(1);
    EXPECT_EQ(produced(*other.device(0)), 1046u);
    // A clock is named by a device's label, which stays inside the state folder.
    EXPECT_FALSE(sim::advance_clock(b.dir.path(), "../a", 1));
}

TEST(SimTracer, RowsOfSeveralEventsHoldConsecutiveEventsOfTheSource)
{
    struct Case {
        const char *lines;
        uint32_t base, rows, per_row, row_shift, data, count_max;
    };
    const Case cases[] = {
        // The Halvor6 family's own width, and a Halvor5 told to latch two events a row.
        {"device a model=Halvor6 pci=0:1:0\ntracer a rate=1000000\n", 0xe4c00, 256, 4, 20, 0xa0, 511},
        {"device a model=Halvor5 pci=0:1:0\ntracer a rate=1000000 events_per_row=2\n", 0xe6200, 1024, 2, 18,
         0x88, 1023},
    };
    for (const Case &c : cases) {
        Bench b(c.lines);
        ASSERT_NE(b.dev, nullptr);
        // Stop the unit so that the FIFO holds still, then walk all its rows.
        b.wr(c.base + 0x30, 0);
        std::vector<uint64_t> fifo;
        for (uint32_t r = 0; r < c.rows; r++) {
            std::vector<uint64_t> ev = b.row(c.base, c.row_shift, c.data, r, c.per_row);
            fifo.insert(fifo.end(), ev.begin(), ev.end());
        }
        // Around the ring every data event is the next of the source (data events carry their
        // number in it, timestamp events do not), except once: where the newest meets the oldest.
        size_t data_events = 0;
        int seams = 0;
        uint64_t prev_seq = 0;
        size_t prev_pos = 0;
        for (size_t n = 0; n < 2 * fifo.size(); n++) {
            size_t i = n % fifo.size();
            if (((fifo[i] >> 48) & 0xff) == sim::kTracerTsEventId) {
                continue;
            }
            uint64_t seq = fifo[i] & 0xffffffffffffull;
            if (data_events > 0 && n >= fifo.size() && seq != prev_seq + (n - prev_pos)) {
                ++seams;
            }
            prev_seq = seq;
            prev_pos = n;
            ++data_events;
        }
        EXPECT_EQ(seams, 1) << c.lines;
        // The power-up filled the FIFO once: every position holds an event.
        EXPECT_EQ(data_events, 2 * fifo.size() * 7 / 8) << c.lines;
        // The event count register tops out at its field.
        EXPECT_EQ((b.rd(c.base + 0x1c) >> 1) & c.count_max, c.count_max) << c.lines;
    }
}

bool is_ts(uint64_t event)
{
    return ((event >> 48) & 0xff) == sim::kTracerTsEventId;
}

// The source's position a data event carries.
uint64_t position_of(uint64_t event)
{
    return event & 0xffffffffffffull;
}

// The unit gives each of the source's kinds the id its registers hold; the enables and the filter
// words decide which kinds pass. Only the source filter changes between the second and third
// collection: the unit must see that word change too.
TEST(SimTracer, EnablesIdsAndFiltersDecideWhatTheUnitEmits)
{
    struct Case {
        const char *lines;
        uint32_t base, rows, per_row, row_shift, data;
        // Written before a collection: address, value.
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        uint32_t ids[3];      // the id each kind shows, 0 for a kind that must not show
        int source_function;  // the only function (port) of the source-filtered kinds, -1 for both
    };
    const std::string hv5 = "device a model=Halvor5 pci=0:1:0\ntracer a clock=manual\n";
    const std::string hv6 = "device a model=Halvor6 pci=0:1:0\ntracer a clock=manual\n";
    const std::string dravon = "device a model=Dravon pci=0:1:0\ntracer a clock=manual\n";
    // Each case runs on the device the case before left (one process), in its own set-up.
    const Case cases[] = {
        // Power-up: every kind on, with the ids the firmware gave.
        {hv5.c_str(), 0xe6200, 1024, 1, 18, 0x88, {}, {0x10, 0x11, 0x12}, -1},
        {hv5.c_str(), 0xe6200, 1024, 1, 18, 0x88, {{0xe6444, 0x80000001}}, {0x10, 0x11, 0x12}, 1},
        {hv5.c_str(), 0xe6200, 1024, 1, 18, 0x88, {{0xe6444, 0x80000000}}, {0x10, 0x11, 0x12}, 0},
        {hv5.c_str(), 0xe6200, 1024, 1, 18, 0x88, {{0xe6400, 0x8}, {0xe6444, 0}}, {0, 0, 0x12}, -1},
        {hv6.c_str(), 0xe4c00, 256, 4, 20, 0xa0, {}, {32, 33, 34}, -1},
        // A configuration gives other ids and leaves the second kind off.
        {hv6.c_str(),
         0xe4c00,
         256,
         4,
         20,
         0xa0,
         {{0xe4f80, 0x10000050}, {0xe4f88, 0x10000021}, {0xe4f8c, 0}, {0xe4f90, 0x10000033}},
         {0x50, 0, 0x33},
         -1},
        {dravon.c_str(), 0xa6200, 256, 4, 20, 0xa0, {{0xa6444, 0x80000001}}, {32, 33, 34}, 1},
    };
    std::unique_ptr<Bench> b;
    const char *last_lines = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lines << " ids " << c.ids[0] << "," << c.ids[1] << "," << c.ids[2]);
        if (c.lines != last_lines) {
            b.reset(new Bench(c.lines));
            last_lines = c.lines;
        }
        ASSERT_NE(b->dev, nullptr);
        for (const auto &w : c.writes) {
            b->wr(w.first, w.second);
        }
        // Long enough for the source to fill the FIFO several times over.
        b->run_for_ms(c.base, 2000);
        size_t seen[3] = {};
        size_t functions[2] = {};
        for (uint64_t e : b->fifo(c.base, c.row_shift, c.data, c.rows, c.per_row)) {
            if (is_ts(e)) {
                continue;
            }
            uint64_t k = position_of(e);
            uint32_t kind = sim::tracer_source_kind(k);
            ASSERT_NE(c.ids[kind], 0u) << "kind " << kind << " position " << k;
            ASSERT_EQ((e >> 48) & 0xff, c.ids[kind]) << "position " << k;
            ++seen[kind];
            if (kind == 2 || (kind == 1 && c.base == 0xa6200)) {
                ++functions[sim::tracer_source_function(k)];
            }
        }
        for (uint32_t kind = 0; kind < 3; kind++) {
            EXPECT_EQ(seen[kind] > 0, c.ids[kind] != 0) << "kind " << kind;
        }
        if (c.source_function >= 0) {
            EXPECT_EQ(functions[1 - c.source_function], 0u);
            EXPECT_GT(functions[c.source_function], 0u);
        } else {
            EXPECT_GT(functions[0], 0u);
            EXPECT_GT(functions[1], 0u);
        }
    }
}

uint64_t event_in(sim::HostMemory &memory, uint8_t addr_type, uint64_t addr)
{
    uint8_t bytes[8];
    memory.read(addr_type, 0, addr, bytes, sizeof(bytes));
    uint64_t v = 0;
    for (uint8_t byte : bytes) {
        v = v << 8 | byte;
    }
    return v;
}

uint64_t event_at(sim::Firmware *fw, uint32_t slot)
{
    uint8_t bytes[8];
    fw->commands().host_memory.read(2, 0, uint64_t(slot) * 8, bytes, sizeof(bytes));
    uint64_t v = 0;
    for (uint8_t byte : bytes) {
        v = v << 8 | byte;
    }
    return v;
}

TEST(SimTracer, MemoryModeWritesChunksUpToTheLimit)
{
    Bench b("device a model=Halvor5 pci=0:1:0\ntracer a rate=1000000 clock=manual\n");
    ASSERT_NE(b.dev, nullptr);
    sim::Firmware *fw = sim::firmware_of(*b.dev);
    ASSERT_NE(fw, nullptr);
    const uint32_t base = sim::kTracerBase;
    // Memory mode (memory writes on, cyclic FIFO off), writes held at chunk 0, a flush, and the
    // buffer invalidated as the tools do it.
    b.wr(base + 0x00, (b.rd(base) & ~0x80u) | 0x8);
    b.wr(base + 0x10, 1u << 26);
    b.wr(base + 0x30, 3);
    b.wr(base + 0x30, 1);
    std::vector<uint8_t> ff(16384, 0xff);
    fw->commands().host_memory.write(2, 0, 0, ff.data(), ff.size());
    EXPECT_EQ(b.rd(base + 0x2c) >> 6, 0u);
    // Limited at chunk 4, the unit writes chunks 0 to 3 and stops in front of it, however far
    // the source's clock goes on (a millisecond: 125 chunks).
    b.wr(base + 0x10, (1u << 26) | 4);
    auto chunk = [&] { return b.rd(base + 0x2c) >> 6; };
    EXPECT_EQ(chunk(), 0u);
    b.advance_ms(1);
    EXPECT_EQ(chunk(), 4u);
    b.advance_ms(1);
    EXPECT_EQ(chunk(), 4u);
    // Whole chunks of consecutive events, most significant byte first; the first is a
    // timestamp event whose full timestamp names its place in the source.
    uint64_t first = event_at(fw, 0);
    uint64_t k0 = (((first & ((1ull << 47) - 1)) << 8) | (first >> 56)) / sim::kTracerTicksPerEvent;
    for (uint32_t e = 0; e < 32; e++) {
        EXPECT_EQ(event_at(fw, e), sim::tracer_event_value(k0 + e, 0)) << e;
    }
    EXPECT_EQ(event_at(fw, 32), ~0ull);
    // Nothing was dropped before them: no event carries the lost bit (a timestamp event's top
    // bit is a bit of its timestamp).
    for (uint32_t e = 0; e < 32; e++) {
        if (!is_ts(event_at(fw, e))) {
            EXPECT_EQ(event_at(fw, e) & sim::kTracerLostBit, 0u) << e;
        }
    }
    // Lifting the limit lets the unit go on; what it could not write meanwhile is dropped, and the
    // first event it writes after that says so (the timestamp event that opens the chunk keeps
    // its bit for its timestamp).
    b.wr(base + 0x10, 0);
    b.advance_ms(1);
    EXPECT_GT(chunk(), 4u);
    const uint32_t written = chunk();
    uint64_t k4 = (((event_at(fw, 32) & ((1ull << 47) - 1)) << 8) | (event_at(fw, 32) >> 56)) /
                  sim::kTracerTicksPerEvent;
    EXPECT_GT(k4, k0 + 32);
    EXPECT_EQ(event_at(fw, 32), sim::tracer_event_value(k4, 0));
    EXPECT_EQ(event_at(fw, 33), sim::tracer_event_value(k4 + 1, 0) | sim::kTracerLostBit);
    for (uint32_t e = 34; e < written * 8; e++) {
        EXPECT_EQ(event_at(fw, e), sim::tracer_event_value(k4 + e - 32, 0)) << e;
    }
    // Another process finds the same buffer, lost bit and all.
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(
        sim::parse_config("state_dir " + b.dir.path() +
                              "\ndevice a model=Halvor5 pci=0:1:0\ntracer a rate=1000000 clock=manual\n",
                          cfg, err))
        << err;
    sim::Setup other(cfg);
    ASSERT_NE(other.device(0), nullptr);
    uint32_t ignored = 0;
    ASSERT_TRUE(other.device(0)->read(sim::SPACE_CR, base + 0x2c, ignored));
    sim::Firmware *other_fw = sim::firmware_of(*other.device(0));
    ASSERT_NE(other_fw, nullptr);
    for (uint32_t e = 0; e < written * 8; e++) {
        EXPECT_EQ(event_at(other_fw, e), event_at(fw, e)) << e;
    }
}

// A switch carries the unit without a tracer line and comes up in FIFO mode; in memory mode its
// unit writes the host buffer through the page list its firmware leaves at the table address.
TEST(SimTracer, TheSwitchWritesItsHostBufferThroughThePageList)
{
    const uint32_t base = 0xa6200;
    {
        Bench plain("device s model=Dravon pci=0:7:0\n");
        ASSERT_NE(plain.dev, nullptr);
        EXPECT_EQ(plain.rd(base) & 0x88u, 0x80u);               // cyclic FIFO on, memory writes off
        EXPECT_EQ((plain.rd(base + 0x1c) >> 1) & 0x7ff, 512u);  // a full FIFO: 1024 events
    }
    Bench b("device s model=Dravon pci=0:7:0\ntracer s clock=manual\n");
    ASSERT_NE(b.dev, nullptr);
    uint32_t mode = b.rd(base);
    sim::Firmware *fw = sim::firmware_of(*b.dev);
    ASSERT_NE(fw, nullptr);
    sim::HostMemory &memory = fw->commands().host_memory;
    // The table address and the buffer's size (4096 << 2 bytes: four pages).
    uint64_t table = uint64_t(b.rd(base + 0x24)) << 32 | (b.rd(base + 0x28) & 0xfffff000u);
    EXPECT_EQ(table, sim::kTracerPageList);
    EXPECT_EQ(b.rd(base + 0x28) & 0xf, 2u);
    for (uint32_t page = 0; page < 4; page++) {
        EXPECT_EQ(event_in(memory, 0, table + 8 * page),
                  sim::kTracerPagesBase + page * sim::kTracerPageStride);
    }
    // Memory mode towards host memory (bit 26 clear), the buffer invalidated, a fresh start.
    b.wr(base, (mode & ~0x80u & ~(1u << 26)) | 0x8);
    std::vector<uint8_t> ff(sim::kTracerPageSize, 0xff);
    for (uint32_t page = 0; page < 4; page++) {
        memory.write(0, 0, sim::kTracerPagesBase + page * sim::kTracerPageStride, ff.data(), ff.size());
    }
    b.wr(base + 0x30, 3);
    b.wr(base + 0x30, 1);
    // 250 chunks at the default pace: chunk 64 opens the second page.
    b.advance_ms(1000);
    EXPECT_EQ(b.rd(base + 0x2c) >> 6, 250u);
    const uint32_t ids_32[3] = {32, 33, 34};
    for (uint32_t c : {0u, 63u, 64u}) {
        uint64_t page = sim::kTracerPagesBase + (c * 64 / sim::kTracerPageSize) * sim::kTracerPageStride;
        uint64_t addr = page + c * 64 % sim::kTracerPageSize;
        for (uint32_t e = 0; e < 8; e++) {
            EXPECT_EQ(event_in(memory, 0, addr + 8 * e), sim::tracer_event_value(c * 8 + e, 0, ids_32))
                << "chunk " << c << " event " << e;
        }
    }
}

}  // namespace

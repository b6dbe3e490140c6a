// The simulated tracer unit: its configuration line, FIFO rows of one and four events read
// through the gateway, and memory mode writing whole chunks into host memory up to the limit.
#include "sim/sim_tracer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "tests/support/test_process.h"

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
        sim::Config cfg;
        ok = sim::parse_config("state_dir " + dir.path() + "\n" + lines, cfg, err);
        setup.reset(new sim::Setup(cfg));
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
    // The events of one FIFO row through the gateway.
    std::vector<uint64_t> row(uint32_t base, uint32_t ctrl_shift, uint32_t data, uint32_t r, uint32_t per_row)
    {
        wr(base + 0x80, 0xe0000000u | (r << ctrl_shift));
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < per_row; i++) {
            out.push_back(uint64_t(rd(base + data + 8 * i)) << 32 | rd(base + data + 8 * i + 4));
        }
        wr(base + 0x80, 0);
        return out;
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
    // Lifting the limit lets the unit go on; what it could not write meanwhile is dropped.
    b.wr(base + 0x10, 0);
    b.advance_ms(1);
    EXPECT_NE(chunk(), 4u);
    EXPECT_NE(event_at(fw, 32), ~0ull);
    EXPECT_NE(event_at(fw, 32), sim::tracer_event_value(k0 + 32, 0));
}

}  // namespace

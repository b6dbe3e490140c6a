/*
 * Checks the dm_* device-management calls on simulated devices: the values and statuses they
 * return, the text they leave in dm_last_error, and the model tables they pick for a device type.
 * A typical test plants register words, scripted counter values or firmware answers in a simulated
 * device, opens its node with create(), and queries the context that comes back. Where creation
 * itself reads the device, as it does for port mappings and diodes, the planting has to come
 * before create(). Because dm_last_error is one buffer shared by the calls, tests that care about
 * it write a known text there first. The model test needs no device at all: it walks
 * device_type_table and compares the chosen clock, port and LED tables with its own lists.
 */
#include "device_services/dev_mng.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_services/dev_mng_internal.h"
#include "device_services/thermal.h"
#include "sim/sim_core_clock.h"
#include "sim/sim_firmware.h"
#include "sim/sim_reg_engine.h"
#include "sim/sim_thermal.h"
#include "sim_fixture.h"

namespace
{

// Each device line gives a label and each node line the name that opens it. Tests plant state by
// label and open by node, so the pairs repeated in their case tables (new with qd0, old with qd1,
// and so on) must follow this text.
const char kConfig[] =
    "device new model=Halvor5 pci=0000:03:00 vsec=1\n"
    "node qd0_pciconf0 device=new fn=0\n"
    "device old model=Halvor3 pci=0000:04:00\n"
    "node qd1_pciconf0 device=old fn=0\n"
    "device switch model=Gorland pci=0000:05:00\n"
    "node qd2_pciconf0 device=switch fn=0\n"
    "device pellam model=Pellam pci=0000:06:00\n"
    "node qd3_pciconf0 device=pellam fn=0\n"
    "device orvik model=Orvik pci=0000:07:00 vsec=1\n"
    "node qd4_pciconf0 device=orvik fn=0\n"
    "device marlow model=Marlow pci=0000:08:00\n"
    "node qd5_pciconf0 device=marlow fn=0\n";

// Keeps what create() hands out until the end of a test, so a test that stops early on an ASSERT
// still releases its contexts and handles.
class DevMngTest : public SimFixture
{
  protected:
    // GoogleTest calls this once before the first test of the suite, so the tests here work on one
    // common set of simulated devices.
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    void TearDown() override
    {
        // A context is built on an open mfile, so the contexts are destroyed while their handles
        // are still open. Swapping the two loops would leave contexts pointing at closed handles.
        for (dev_mng *ctx : contexts_) {
            dm_destroy(ctx);
        }
        contexts_.clear();
        for (mfile *mf : handles_) {
            mclose(mf);
        }
        handles_.clear();
        SimFixture::TearDown();
    }

    // Opens a node and builds a context on it. The result belongs to the fixture, and a test must
    // not pass it to dm_destroy, because TearDown does that. A node that cannot be opened gives
    // null without a recorded failure, so callers check the result themselves.
    dev_mng *create(const char *node)
    {
        mfile *mf = open_node(node);
        if (mf == nullptr) {
            return nullptr;
        }
        // Recorded before dm_create, so that the handle is closed even when no context comes out
        // of it.
        handles_.push_back(mf);
        dev_mng *ctx = dm_create(mf);
        EXPECT_NE(nullptr, ctx) << dm_last_error;
        if (ctx != nullptr) {
            contexts_.push_back(ctx);
        }
        return ctx;
    }

    // Dereferences both lookups unchecked: the label must name a configured device that has a core
    // clock.
    static sim::CoreClockState &clock(const char *label) { return *sim::core_clock_of(*device(label)); }

    std::vector<dev_mng *> contexts_;
    std::vector<mfile *> handles_;
};

TEST_F(DevMngTest, FeaturesAndStatusNames)
{
    // Pairs of type id and expected feature flags. Types 25 and 42 and the all-ones id have no
    // features, yet the query still answers DM_OK with 0 rather than an error.
    const uint32_t cases[][2] = {{10, 185}, {12, 155}, {19, 155}, {25, 0}, {42, 0}, {0xffffffffu, 0}};
    for (const auto &c : cases) {
        dev_mng *ctx = dm_create_for_type(c[0]);
        ASSERT_NE(nullptr, ctx);
        // Starts nonzero, so an expected 0 can only come from the call writing it.
        uint32_t flags = 1;
        EXPECT_EQ(DM_OK, dm_get_features(ctx, &flags));
        EXPECT_EQ(c[1], flags) << c[0];
        dm_destroy(ctx);
    }
    EXPECT_EQ(0, dm_destroy(nullptr));
    EXPECT_STREQ("GeneralError", dm_status_name(1));
    // A number without a name of its own falls back to the name of status 1.
    EXPECT_STREQ("GeneralError", dm_status_name(99));
    EXPECT_STREQ("KvtAccessError", dm_status_name(4));
    EXPECT_STREQ("Ok", dm_status_name(0));
}

// Creation tries to read a port mapping, which an adapter does not have. The attempt leaves its
// text behind but does not make creation fail, so a message in dm_last_error is no sign that
// dm_create went wrong.
TEST_F(DevMngTest, AdapterContextLeavesThePortMappingMessage)
{
    snprintf(dm_last_error, sizeof(dm_last_error), "before");
    dev_mng *ctx = create("qd0_pciconf0");
    ASSERT_NE(nullptr, ctx);
    EXPECT_STREQ("Failed to read the port mapping", dm_last_error);
    EXPECT_EQ(uint32_t(DeviceHalvor5), ctx->type_id);
}

// Two samples 500 ms apart measure the model's clock. A sample is timed at the middle of its
// read, so a read that a loaded machine stretches moves the measure by up to half its length.
TEST_F(DevMngTest, CoreFrequencyMeasuresTheModelsClock)
{
    const double model_mhz = 312.5;
    for (const char *label : {"new", "old", "switch"}) {
        SCOPED_TRACE(label);
        clock(label).frequency_mhz = model_mhz;
        clock(label).restart(0x7fff0000ull);
        // Both comparisons go through std::string, so they compare the characters; comparing the
        // label pointers directly would depend on how literals are stored.
        std::string node = std::string(label) == "new"   ? "qd0_pciconf0"
                           : label == std::string("old") ? "qd1_pciconf0"
                                                         : "qd2_pciconf0";
        dev_mng *ctx = create(node.c_str());
        ASSERT_NE(nullptr, ctx);
        // One sample gives no interval to divide by, so the first call succeeds with 0.0. The -1
        // shows that the call wrote that 0.
        double mhz = -1;
        uint64_t start = dm_now_us();
        ASSERT_EQ(DM_OK, dm_get_core_freq(ctx, &mhz));
        const uint64_t first_read_us = dm_now_us() - start;
        EXPECT_EQ(0.0, mhz);
        // At 312.5 MHz half a second is 156,250,000 ticks, well below 2^32, so the low counter
        // word cannot go all the way round between the samples.
        usleep(500000);
        start = dm_now_us();
        ASSERT_EQ(DM_OK, dm_get_core_freq(ctx, &mhz));
        const uint64_t second_read_us = dm_now_us() - start;
        // 1%, and what the two reads' halves can move over the half second between them.
        const double spread = 0.01 + double(first_read_us + second_read_us) / 2 / 500000;
        // With two reads of 1000 us each, the spread is 0.01 + 1000 / 500000 = 0.012, which allows
        // 3.75 MHz either way around 312.5.
        EXPECT_NEAR(model_mhz, mhz, model_mhz * spread)
            << first_read_us << " and " << second_read_us << " us reads";
    }
}

TEST_F(DevMngTest, FreeCounterAcrossWraps)
{
    struct Case {
        // Values the simulated counter words hand out, one for each read. Their number therefore
        // also states how many reads the call may make.
        std::deque<uint32_t> high, low;
        dm_status rc;
        uint64_t counter;
    };
    // The counter is the high word shifted up by 32 bits plus the low word, and the high word is
    // read twice to notice a wrap. Equal values, 5 and 5, accept the low word: 0x500000010. A step
    // of one, 5 to 6, takes the second high word with a second low word: 0x600000020. The step
    // from 0xffffffff to 0 also counts as one. A step of two, 5 to 7, is an error.
    const Case cases[] = {
        {{5, 5}, {0x10}, DM_OK, 0x500000010ull},
        {{5, 7}, {0x10}, DM_KVT_ACCESS_ERROR, 0},
        {{0xffffffffu, 0}, {0xfffffff0u, 0x20}, DM_OK, 0x20},  // the 32-bit wrap re-reads the low word
        {{5, 6}, {0xfffffff0u, 0x20}, DM_OK, 0x600000020ull},
    };
    dev_mng *ctx = create("qd0_pciconf0");
    ASSERT_NE(nullptr, ctx);
    for (const Case &c : cases) {
        // Scripted after create() and anew for each case, so that these values feed the call under
        // test.
        clock("new").high_script = c.high;
        clock("new").low_script = c.low;
        // The failing case expects 0, so the 99 shows that the output is cleared on an error too.
        uint64_t counter = 99;
        EXPECT_EQ(c.rc, dm_read_free_counter(ctx, &counter));
        EXPECT_EQ(c.counter, counter);
        // Empty scripts prove the exact number of reads: without the second low read, 0x20 would
        // still be queued in the wrap cases.
        EXPECT_TRUE(clock("new").high_script.empty());
        EXPECT_TRUE(clock("new").low_script.empty());
        // Drops what a failed case left over, which would otherwise shift the values of the next
        // one.
        clock("new").high_script.clear();
        clock("new").low_script.clear();
    }
    // The text comes from the second case and outlives the two successful reads after it: success
    // does not clear dm_last_error. The spelling is matched letter for letter.
    EXPECT_STREQ("Can't read free counter, 2 wraparunds while reading can't be handeled", dm_last_error);
}

TEST_F(DevMngTest, ConfiguredFrequency)
{
    struct Case {
        const char *label, *node;
        // Words planted before the query: pll at 0xf0200, clock_word at 0xf001c, strap at 0xf0594
        // and 0xf0294, and s at 0xf107c.
        uint32_t pll, clock_word, strap, s;
        dm_status rc;
        double mhz;
    };
    // On the new adapter, bit 6 of the PLL word yields the 156.25 MHz reference itself, and bit 5
    // of the clock word halves that to 78.125. In its last row the field 7 at bit 11 gives a
    // factor of 8 and the 1 at bit 17 a division by 2: 625 MHz. For Halvor3, F = 31, R = 3 and OD
    // = 1 give 32 / (4 x 2) = 4, so 1250 MHz. With bit 25 the reference is 200, scaled by the
    // ratio word's 1 / 2, which makes 400 MHz.
    const Case cases[] = {
        {"new", "qd0_pciconf0", 1u << 6, 0, 0, 0, DM_OK, 156.25},
        {"new", "qd0_pciconf0", 1u << 6, 1u << 5, 0, 0, DM_OK, 78.125},
        {"new", "qd0_pciconf0", 0, 0, 0, 0, DM_OK, 156.25 * 4.125},
        {"new", "qd0_pciconf0", (1u << 10) | (7u << 11) | (1u << 17) | (0u << 21), 0, 0, 0, DM_OK,
         156.25 * 8 / 2},
        // Halvor3: (F + 1) / ((R + 1) x 2^OD) x reference.
        {"old", "qd1_pciconf0", (31u << 8) | (3u << 19) | (1u << 17), 0, 0, 0, DM_OK, 32.0 / 8 * 312.5},
        {"old", "qd1_pciconf0", (31u << 8) | (3u << 19) | (1u << 17) | (1u << 25), 0, 0,
         0x80000000u | (2u << 16) | 1, DM_OK, 32.0 / 8 * 200.0 / 2},
        {"old", "qd1_pciconf0", (31u << 8), 0, 0, 0x80000000u | 5, DM_GENERAL_ERROR, 0},  // a zero divider
        {"pellam", "qd3_pciconf0", 0, 0, (1u << 30) | (15u << 8), 0, DM_OK, 16 * 312.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.pll));
        // All five words are written for each case, zeros included, because the devices are shared
        // and a word from the previous case would change the result.
        ASSERT_TRUE(set_word(c.label, 0xf0200, c.pll));
        ASSERT_TRUE(set_word(c.label, 0xf001c, c.clock_word));
        ASSERT_TRUE(set_word(c.label, 0xf0594, c.strap));
        // The models look for the strap at different addresses, Halvor3 at 0xf0594 and Pellam at
        // 0xf0294, so the same value goes to both.
        ASSERT_TRUE(set_word(c.label, 0xf0294, c.strap));
        ASSERT_TRUE(set_word(c.label, 0xf107c, c.s));
        dev_mng *ctx = create(c.node);
        ASSERT_NE(nullptr, ctx);
        double mhz = -1;
        EXPECT_EQ(c.rc, dm_get_configured_core_freq(ctx, &mhz));
        if (c.rc == DM_OK) {
            EXPECT_DOUBLE_EQ(c.mhz, mhz);
        }
    }
    // Switches without a PLL word answer 1 and leave the last text alone.
    dev_mng *sw = create("qd2_pciconf0");
    snprintf(dm_last_error, sizeof(dm_last_error), "kept");
    double mhz = 0;
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_configured_core_freq(sw, &mhz));
    EXPECT_STREQ("kept", dm_last_error);
    EXPECT_EQ(0, dm_is_configured_freq_supported(sw));
}

TEST_F(DevMngTest, Uptime)
{
    // Bit 6 here and a clear bit 5 in the next word fix the configured clock at 156.25 MHz. A
    // count of 156,250,000 is then 156,250,000 / 156.25 = 1,000,000 us. Bit 5 left set from
    // another test would halve the clock and double the uptime.
    ASSERT_TRUE(set_word("new", 0xf0200, 1u << 6));
    ASSERT_TRUE(set_word("new", 0xf001c, 0));
    // Two equal high words mean no wrap, so a single low word is enough.
    clock("new").high_script = {0, 0};
    clock("new").low_script = {156250000};
    dev_mng *ctx = create("qd0_pciconf0");
    uint64_t us = 0;
    ASSERT_EQ(DM_OK, dm_get_uptime(ctx, &us));
    EXPECT_EQ(1000000u, us);
    // Without a configured frequency a fresh context has measured none: no division by 0.
    dev_mng *sw = create("qd2_pciconf0");
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_uptime(sw, &us));
    EXPECT_STREQ("Failed to compute the uptime: the core frequency is unknown", dm_last_error);
}

TEST_F(DevMngTest, HeartbeatLedsStopBlinking)
{
    // The status word is put in a known state before the LED history starts, so that the later
    // write of bit 6 is a real change.
    ASSERT_TRUE(set_word("old", 0xf0018, 0));
    dev_mng *ctx = create("qd1_pciconf0");
    ASSERT_NE(nullptr, ctx);
    uint32_t count = 0;
    ASSERT_EQ(DM_OK, dm_get_led_count(ctx, &count));
    EXPECT_EQ(6u, count);
    EXPECT_STREQ("SX0 iRISC heart-led", dm_get_led_name(ctx, 0));
    // Valid indexes are 0 to 5; the count itself is already out of range and gives null.
    EXPECT_EQ(nullptr, dm_get_led_name(ctx, 6));
    // A change of SX0's bit (6 on this family), then reads that find it standing still.
    ASSERT_TRUE(set_word("old", 0xf0018, 1u << 6));
    // The result is an array with one state for each LED, in the order of dm_get_led_name, or null
    // when the model has no LEDs.
    uint32_t *state = dm_led_status(ctx);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(0u, state[0]);
    // The history lives between calls, so the number of calls matters. Reads 1 to 15 without a
    // change still report 0, and from the 16th on the state is 2.
    for (int i = 1; i <= 17; i++) {
        state = dm_led_status(ctx);
        ASSERT_NE(nullptr, state);
        EXPECT_EQ(i >= 16 ? 2u : 0u, state[0]) << i;
    }
    // Once the LED has been reported as standing still, a change of its bit gives 1, not the 0 of
    // the first change.
    ASSERT_TRUE(set_word("old", 0xf0018, 0));
    EXPECT_EQ(1u, dm_led_status(ctx)[0]);
    // A context can be made for an id that has no LEDs, and only the LED calls refuse it. It does
    // not come from create(), so the test destroys it itself.
    dev_mng *none = dm_create_for_type(DeviceHalvor6VE + 100);
    EXPECT_EQ(nullptr, dm_led_status(none));
    EXPECT_STREQ("Unsupported leds status", dm_last_error);
    EXPECT_EQ(DM_NOT_SUPPORTED, dm_get_led_count(none, &count));
    dm_destroy(none);
}

TEST_F(DevMngTest, BootStage)
{
    // The stage has three sources: the new adapter asks its firmware, the old one takes the top
    // byte of 0xf0018, and Pellam the top byte of word 0. So 0xab000000 reads as 0xab and
    // 0x17000000 as 0x17.
    sim::firmware_of(*device("new"))->commands().boot_stage = 0x5c;
    ASSERT_TRUE(set_word("old", 0xf0018, 0xab000000u));
    ASSERT_TRUE(set_word("pellam", 0, 0x17000000u));
    const std::pair<const char *, uint32_t> cases[] = {
        {"qd0_pciconf0", 0x5c}, {"qd1_pciconf0", 0xab}, {"qd3_pciconf0", 0x17}};
    for (const auto &c : cases) {
        dev_mng *ctx = create(c.first);
        ASSERT_NE(nullptr, ctx);
        uint32_t stage = 0;
        EXPECT_EQ(DM_OK, dm_get_boot_stage(ctx, &stage));
        EXPECT_EQ(c.second, stage) << c.first;
    }
}

// Every family with a diode table gets its diodes at creation, read by the firmware or the hardware.
TEST_F(DevMngTest, DiodesInBothModes)
{
    sim::thermal_of(*device("new"))->sensors[1] = {int16_t(50 * 8), 0, 0, 0, "iopl0"};
    ASSERT_TRUE(set_word("orvik", 0xf0728, 1));  // the YU diode's protection value
    // Together these two words make Pellam's first diode read 59 degrees, which is checked after
    // the loop.
    ASSERT_TRUE(set_word("pellam", 0xf0080, 0x101));
    ASSERT_TRUE(set_word("pellam", 0xf0088, 0x800 | 1000));
    struct Case {
        const char *node;
        uint32_t mode;
        int count;
        const char *first_name;
    };
    const Case cases[] = {
        {"qd0_pciconf0", TD_MODE_FW, 1, "iopl0"}, {"qd1_pciconf0", TD_MODE_HW, 2, "tgu"},
        {"qd2_pciconf0", TD_MODE_FW, 10, ""},     {"qd3_pciconf0", TD_MODE_HW, 3, "yu"},
        {"qd4_pciconf0", TD_MODE_HW, 3, "yu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        dev_mng *ctx = create(c.node);
        ASSERT_NE(nullptr, ctx) << dm_last_error;
        EXPECT_EQ(c.mode, td_get_mode(ctx->thermal));
        int count = 0;
        ASSERT_EQ(DM_OK, dm_get_diode_count(ctx, &count)) << dm_last_error;
        EXPECT_EQ(c.count, count);
        EXPECT_STREQ(c.first_name, dm_get_diode_name(ctx, 0));
        // The count is the first index past the end. The name query answers it with null, the
        // temperature query below with DM_THERMAL_ERROR.
        EXPECT_EQ(nullptr, dm_get_diode_name(ctx, count));
        float t = 0, th = 0;
        int tv = 0, thv = 0;
        ASSERT_EQ(DM_OK, dm_get_diode_temp(ctx, 0, &t, &th, &tv, &thv)) << dm_last_error;
        EXPECT_EQ(DM_THERMAL_ERROR, dm_get_diode_temp(ctx, count, &t, &th, &tv, &thv));
        // Compares the 20 characters of the fixed prefix only, which leaves the detail after it
        // free to differ.
        EXPECT_EQ(0, strncmp("Failed to get temp: ", dm_last_error, 20));
    }
    dev_mng *pellam = create("qd3_pciconf0");
    float t = 0, th = 0;
    // Both flags start as the opposite of what is expected, so each must have been written by the
    // call.
    int tv = 0, thv = 1;
    ASSERT_EQ(DM_OK, dm_get_diode_temp(pellam, 0, &t, &th, &tv, &thv));
    EXPECT_EQ(59.0f, t);
    EXPECT_EQ(1, tv);
    EXPECT_EQ(0, thv);
    // A missing output pointer gives the same status as a bad diode index but writes no message,
    // so after this error the text may belong to an earlier call.
    snprintf(dm_last_error, sizeof(dm_last_error), "kept");
    EXPECT_EQ(DM_THERMAL_ERROR, dm_get_diode_temp(pellam, 0, &t, &th, nullptr, &thv));
    EXPECT_STREQ("kept", dm_last_error);
    // The simulated device outlives the test, so its sensor is taken away again.
    sim::thermal_of(*device("new"))->sensors.clear();
}

TEST_F(DevMngTest, ContextsByType)
{
    // These two types have rows in the type table, but a context needs a thermal device, and
    // without one creation gives null.
    for (uint32_t type : {7u, 8u}) {
        EXPECT_EQ(nullptr, dm_create_for_type(type));
        EXPECT_STREQ("Failed to initialize the thermal device", dm_last_error);
    }
    // No device stands behind a context made from a type alone, so its diodes are simulated ones;
    // index 7 is still valid for this type.
    dev_mng *ctx = dm_create_for_type(19);
    ASSERT_NE(nullptr, ctx);
    EXPECT_STREQ("Diode Simulator", dm_get_diode_name(ctx, 7));
    dm_destroy(ctx);
}

// Every row of the device-type table, and ids without one, against the readings' tables: the
// feature flags, the free counter's words (chosen by the family tests in their order), the PLL
// source, the port mapping and the LED table.
TEST(DevMngModels, FactsOfEveryModel)
{
    using set = std::set<uint32_t>;
    // The seven ids listed here have no row in the table; the loop appends those that do.
    std::vector<uint32_t> types = {0, 9, 23, 26, 42, 99, 0xffffffffu};
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        types.push_back(row->type);
    }
    // Expected clock source by type. A type in none of these sets must have an all-zero dm_pll.
    // DM_PLL_NONE_QUIETLY is kept apart from that because such a switch fails the frequency query
    // without touching dm_last_error, as ConfiguredFrequency checks.
    const struct {
        set types;
        dm_pll_formula formula;
        double reference;
        uint32_t strap, word;
    } plls[] = {
        {{7}, DM_PLL_OLD, 156.25, 0, 0x1fb78},
        {{10}, DM_PLL_OLD, 312.5, 0xf0294, 0xf0200},
        {{11, 13}, DM_PLL_OLD, 312.5, 0xf0594, 0xf0200},
        {{12}, DM_PLL_NEW_ADAPTER, 312.5, 0, 0xf0200},
        {{17, 18, 19, 20, 21, 38, 39}, DM_PLL_NEW_ADAPTER, 156.25, 0, 0xf0200},
        {{14, 15, 16, 24, 35}, DM_PLL_NONE_QUIETLY, 0, 0, 0},
    };
    const struct {
        set types;
        uint32_t last_port, port_type;
    } maps[] = {{{10}, 64, 0}, {{14, 16, 24}, 36, 2}, {{15, 35}, 64, 1}};
    const set icmd_leds = {12, 14, 15, 16, 17, 18, 19, 20, 21, 24, 35, 38, 39};
    // Counts how many types were given each LED table, keyed by the table's address, to show which
    // models share one.
    std::map<const void *, uint32_t> led_tables;
    for (uint32_t type : types) {
        SCOPED_TRACE("type " + std::to_string(type));
        device_type_id t = device_type_id(type);
        // Ids without a row mostly get the same 155 as ordinary models, 99 among them; 42 and the
        // all-ones id are singled out for 0.
        EXPECT_EQ(type == 10                                        ? 185u
                  : type == 25 || type == 42 || type == 0xffffffffu ? 0u
                                                                    : 155u,
                  dm_features_of(type));

        dm_counter_words counter = {0, 0};
        // The order of these branches carries meaning: type 12 is also a new adapter, and 16, 35
        // and 41 are also new switches, so the narrower tests must come first or the family
        // addresses would win. A type that matches nothing keeps 0, 0.
        if (type == 12) {
            counter = {0xe2600, 0xe2604};
        } else if (set{16, 35, 41}.count(type) != 0) {
            counter = {0xa3a20, 0xa3a24};
        } else if (devtype_is_new_adapter(t)) {
            counter = {0xe3a20, 0xe3a24};
        } else if (devtype_is_new_switch(t)) {
            counter = {0xa2028, 0xa202c};
        } else if (devtype_is_pellam(t)) {
            counter = {0xf0128, 0xf012c};
        } else if (devtype_is_old_adapter(t)) {
            counter = {0xf00b8, 0xf00bc};
        }
        const dm_clock_model &clock = dm_clock_model_of(type);
        EXPECT_EQ(counter.high, clock.counter.high);
        EXPECT_EQ(counter.low, clock.counter.low);

        dm_pll pll = {};
        for (const auto &p : plls) {
            if (p.types.count(type) != 0) {
                // The remaining members stay zero here; the Halvor3 reference, the ratio address
                // and the halving are checked separately below.
                pll = {.formula = p.formula, .reference = p.reference, .strap = p.strap, .word = p.word};
            }
        }
        EXPECT_EQ(pll.formula, clock.pll.formula);
        EXPECT_EQ(pll.reference, clock.pll.reference);
        EXPECT_EQ(pll.strap, clock.pll.strap);
        EXPECT_EQ(pll.word, clock.pll.word);
        bool halvor3 = type == 11 || type == 13;
        EXPECT_EQ(halvor3 ? 200.0 : 0.0, clock.pll.bit25_reference);
        EXPECT_EQ(halvor3 ? 0xf107cu : 0u, clock.pll.ratio);
        // Type 7 uses the old formula as well but is not halved, so the formula alone does not
        // decide this.
        EXPECT_EQ(halvor3 || type == 10, clock.pll.halved);

        const dm_port_map *map = dm_port_map_of(type);
        uint32_t last_port = 0, port_type = 0;
        for (const auto &m : maps) {
            if (m.types.count(type) != 0) {
                last_port = m.last_port;
                port_type = m.port_type;
            }
        }
        // A null map is how a model says that it has no port mapping.
        EXPECT_EQ(last_port != 0, map != nullptr);
        if (map != nullptr) {
            EXPECT_EQ(last_port, map->last_port);
            EXPECT_EQ(port_type, map->port_type);
        }

        // Choosing the LED table needs nothing but the type id, so a zeroed context without a
        // handle will do.
        dev_mng ctx = {};
        ctx.type_id = type;
        dm_select_leds(&ctx);
        uint32_t leds = type == 7 || halvor3 ? 6 : type == 10 ? 4 : icmd_leds.count(type) != 0 ? 8 : 0;
        EXPECT_EQ(leds, ctx.led_count);
        EXPECT_EQ(leds != 0, ctx.leds != nullptr);
        if (ctx.leds != nullptr) {
            led_tables[ctx.leds]++;
        }
    }
    // Each model keeps its own LED history, but Halvor3 and Halvor3Plus share theirs.
    EXPECT_EQ(icmd_leds.size() + 3, led_tables.size());
    dev_mng halvor3 = {}, halvor3plus = {};
    halvor3.type_id = DeviceHalvor3;
    halvor3plus.type_id = DeviceHalvor3Plus;
    dm_select_leds(&halvor3);
    dm_select_leds(&halvor3plus);
    // The tables are not owned by a context: the pointer selected here is the same key that was
    // counted twice in the walk, once for each of the two types.
    EXPECT_EQ(2u, led_tables[halvor3.leds]);
    EXPECT_EQ(halvor3.leds, halvor3plus.leds);
}

}  // namespace

namespace
{

// PLIB and PMLP answers of a switch: the local port is byte 1, PLIB's InfiniBand port byte 3,
// PMLP's first lane's module byte 7.
void serve_port_register(sim::Device *dev, uint16_t reg_id, size_t value_byte, int (*value_of)(int port))
{
    // In a helper, ASSERT returns from the helper only; the calling test carries on with the
    // failure recorded.
    ASSERT_NE(nullptr, dev);
    sim::firmware_of(*dev)->registers().set_handler(
        reg_id, [value_byte, value_of](sim::Device &, uint8_t, uint8_t *data, size_t len) -> uint8_t {
            // A buffer too short for the value byte is answered with status 4 and left unwritten.
            if (len <= value_byte) {
                return 4;
            }
            data[value_byte] = uint8_t(value_of(data[1]));
            return 0;
        });
}

// Link LEDs by port: the port number is byte 3, the physical link bit 0 of byte 7, the logical
// link bit 0 of byte 6.
void serve_link_leds(sim::Device *dev, bool (*physical)(int port), bool (*logical)(int port))
{
    ASSERT_NE(nullptr, dev);
    // The port is read from the request and the answer written into the same box. The handler
    // stays on the simulated device, so both function pointers are captured by value.
    sim::firmware_of(*dev)->set_icmd_command(0x8006,
                                             [physical, logical](sim::Device &, std::vector<uint8_t> &box) {
                                                 int port = box[3];
                                                 box[6] = logical(port) ? 1 : 0;
                                                 box[7] = physical(port) ? 1 : 0;
                                                 return uint8_t(0);
                                             });
}

}  // namespace

TEST_F(DevMngTest, GorlandPortMappingAndLinkStatus)
{
    // Port 5 reports InfiniBand port 0, which lands on bit 63 of the masks.
    serve_port_register(device("switch"), 0x500a, 3, [](int p) { return p == 5 ? 0 : p + 2; });
    // Odd ports have a physical link, and port 5 alone has a logical one.
    serve_link_leds(
        device("switch"), [](int p) { return p % 2 == 1; }, [](int p) { return p == 5; });
    dm_last_error[0] = 0;
    dev_mng *ctx = create("qd2_pciconf0");
    ASSERT_NE(nullptr, ctx);
    EXPECT_STREQ("", dm_last_error);

    uint32_t type = 0, number = 0;
    // The handler answers p + 2, so local port 1 maps to 3 and local port 36 to 38.
    EXPECT_EQ(DM_OK, dm_get_port_mapping(ctx, 1, &type, &number));
    EXPECT_EQ(2u, type);
    EXPECT_EQ(3u, number);
    EXPECT_EQ(DM_OK, dm_get_port_mapping(ctx, 36, &type, &number));
    EXPECT_EQ(38u, number);
    // Local ports run from 1 to 36, and these are the first values outside on either side.
    for (uint32_t port : {0u, 37u}) {
        EXPECT_EQ(DM_GENERAL_ERROR, dm_get_port_mapping(ctx, port, &type, &number));
        EXPECT_EQ("local port number out of range " + std::to_string(port), dm_last_error);
    }

    uint64_t physical = 0, logical = 0;
    ASSERT_EQ(DM_OK, dm_get_link_status(ctx, &physical, &logical)) << dm_last_error;
    // The bit is the InfiniBand port less one, not the local port. Local port 1 has InfiniBand
    // port 3 and so bit 2, which is p + 1; for port 5, 0 - 1 wraps to bit 63.
    uint64_t want = 0;
    for (int p = 1; p <= 36; p += 2) {
        want |= uint64_t(1) << (p == 5 ? 63 : p + 1);
    }
    EXPECT_EQ(want, physical);
    EXPECT_EQ(uint64_t(1) << 63, logical);

    sim::firmware_of(*device("switch"))->set_icmd_fault(0x8006, sim::CommandFault{3});
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_link_status(ctx, &physical, &logical));
    EXPECT_STREQ("Failed to read leds status", dm_last_error);
    sim::firmware_of(*device("switch"))->clear_faults();
}

TEST_F(DevMngTest, MarlowPortNumbersFromModules)
{
    // A module numbered 0 gives port number 1.
    serve_port_register(device("marlow"), 0x5002, 7, [](int p) { return p - 1; });
    dm_last_error[0] = 0;
    dev_mng *ctx = create("qd5_pciconf0");
    ASSERT_NE(nullptr, ctx);
    EXPECT_STREQ("", dm_last_error);
    uint32_t type = 0, number = 0;
    // Local port and expected number. Local port 64 answers module 63, which becomes number 64 and
    // is the last one accepted.
    const uint32_t cases[][2] = {{1, 1}, {2, 2}, {64, 64}};
    for (const auto &c : cases) {
        EXPECT_EQ(DM_OK, dm_get_port_mapping(ctx, c[0], &type, &number)) << c[0];
        EXPECT_EQ(1u, type);
        EXPECT_EQ(c[1], number) << c[0];
    }
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_port_mapping(ctx, 65, &type, &number));
}

TEST_F(DevMngTest, PortMappingFailureLeavesTheMessageOnly)
{
    sim::Device *dev = device("switch");
    // Makes the firmware refuse the register, so the mapping read done by create() fails while the
    // context is still delivered.
    sim::firmware_of(*dev)->registers().force_status(0x500a, 4);
    dm_last_error[0] = 0;
    dev_mng *ctx = create("qd2_pciconf0");
    EXPECT_STREQ("Failed to read the port mapping", dm_last_error);
    // Called directly, the reader returns the status that creation only left as a message.
    EXPECT_EQ(DM_KVT_ACCESS_ERROR, dm_read_port_mapping(ctx));
    sim::firmware_of(*dev)->registers().force_status(0x500a, 0);
    ASSERT_NE(nullptr, ctx);
    // The mapping can be read again on the same context once the register answers.
    EXPECT_EQ(DM_OK, dm_read_port_mapping(ctx));

    // Adapters have no mapping: the message is left behind and the reader says unsupported.
    dev_mng *adapter = create("qd1_pciconf0");
    ASSERT_NE(nullptr, adapter);
    EXPECT_STREQ("Failed to read the port mapping", dm_last_error);
    EXPECT_EQ(DM_NOT_SUPPORTED, dm_read_port_mapping(adapter));
    uint32_t type = 0, number = 0;
    EXPECT_EQ(DM_NOT_SUPPORTED, dm_get_port_mapping(adapter, 1, &type, &number));
}

TEST_F(DevMngTest, OldAdapterLinkStatusFromTheStatusWord)
{
    dev_mng *ctx = create("qd1_pciconf0");
    ASSERT_NE(nullptr, ctx);
    // Status word, physical mask, logical mask. Bits 16 and 17 are the physical links of the two
    // ports and bits 18 and 19 the logical ones: bit 19 alone gives logical 2, and bits 17 and 18
    // give physical 2 and logical 1.
    const uint32_t cases[][3] = {
        {0, 0, 0}, {1u << 16, 1, 0}, {1u << 19, 0, 2}, {0xf0000, 3, 3}, {1u << 18 | 1u << 17, 2, 1}};
    for (const auto &c : cases) {
        ASSERT_TRUE(set_word("old", 0xf0018, c[0]));
        uint64_t physical = 9, logical = 9;
        ASSERT_EQ(DM_OK, dm_get_link_status(ctx, &physical, &logical));
        EXPECT_EQ(c[1], physical) << std::hex << c[0];
        EXPECT_EQ(c[2], logical) << std::hex << c[0];
    }
}

TEST_F(DevMngTest, PellamPortsFromTheScratchPad)
{
    // Both tables sit at the database pointer; port and module records are 16 bytes apart.
    const uint32_t db = 0xa0000;
    // Port p and module m both use the record at db + 16 times their number, so one word serves
    // two readings. The 0x42 at db + 0x20 is type 2 for port 2, and as module 2 it names port 66,
    // which is beyond 64.
    const uint32_t words[][2] = {
        {0x7ff00, db},
        {db + 0x20, 0x42},            // port 2: InfiniBand, switch 4 (module 2 names port 66: skipped)
        {db + 0x24, 9},               // port 2's InfiniBand port
        {db + 0x30, 0x1},             // port 3: Ethernet (module 3 names port 1)
        {db + 0x38, 17},              // port 3's system port
        {db + 0x50, 0x7},             // port 5: no port; module 5 names port 7
        {db + 0x54, 40u << 16 | 33},  // LED offsets of port 7: physical 33, logical 40
        {0x1e000, 1},                 // LED bit 0, the offset of every other port
        {0x1e004, 1u << 8},           // LED bit 40
    };
    // Written before create(), which follows the database pointer to read the mapping.
    for (const auto &w : words) {
        ASSERT_TRUE(set_word("pellam", w[0], w[1]));
    }
    dm_last_error[0] = 0;
    dev_mng *ctx = create("qd3_pciconf0");
    ASSERT_NE(nullptr, ctx);
    EXPECT_STREQ("", dm_last_error);

    // Port, type and number. Port 5 keeps its type 7 with number 0, and port 64, whose record is
    // all zero, reads as 0 and 0.
    const uint32_t ports[][3] = {{2, 2, 9}, {3, 1, 17}, {5, 7, 0}, {64, 0, 0}};
    for (const auto &p : ports) {
        uint32_t type = 99, number = 99;
        EXPECT_EQ(DM_OK, dm_get_port_mapping(ctx, p[0], &type, &number)) << p[0];
        EXPECT_EQ(p[1], type) << p[0];
        EXPECT_EQ(p[2], number) << p[0];
    }
    uint64_t physical = 0, logical = 0;
    ASSERT_EQ(DM_OK, dm_get_link_status(ctx, &physical, &logical)) << dm_last_error;
    // Port 7 looks at LED bit 33, which is bit 1 of the word at 0x1e004 and clear, so mask bit 7
    // is down. Its logical offset 40 is bit 8 of that word, which is set. The other ports use bit
    // 0 of 0x1e000, also set.
    EXPECT_EQ(~(uint64_t(1) << 7), physical);
    EXPECT_EQ(~uint64_t(0), logical);
    // Zeroes the words again, the database pointer included, so that a later context on this
    // device does not find these tables.
    for (const auto &w : words) {
        set_word("pellam", w[0], 0);
    }
}

TEST_F(DevMngTest, NewAdapterLinkStatusOfBothPorts)
{
    dev_mng *ctx = create("qd0_pciconf0");
    ASSERT_NE(nullptr, ctx);
    sim::Firmware *fw = sim::firmware_of(*device("new"));
    // Port 1 is bit 0 and port 2 bit 1: both physically up gives 3, port 2 alone logically up
    // gives 2.
    serve_link_leds(
        device("new"), [](int p) { return true; }, [](int p) { return p == 2; });
    uint64_t physical = 0, logical = 0;
    ASSERT_EQ(DM_OK, dm_get_link_status(ctx, &physical, &logical)) << dm_last_error;
    EXPECT_EQ(3u, physical);
    EXPECT_EQ(2u, logical);

    // The second port's failure keeps the first port's bits.
    fw->set_icmd_command(0x8006, [](sim::Device &, std::vector<uint8_t> &box) {
        // The link bit is set for both ports, although port 2 then answers with status 3. A
        // physical mask of 1 therefore shows that the box of a failed command is not used.
        box[7] = 1;
        return uint8_t(box[3] == 2 ? 3 : 0);
    });
    physical = logical = 0;
    EXPECT_EQ(DM_GENERAL_ERROR, dm_get_link_status(ctx, &physical, &logical));
    EXPECT_STREQ("Get port 2 link status command failed, status: 0x3", dm_last_error);
    EXPECT_EQ(1u, physical);
}

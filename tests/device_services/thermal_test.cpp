/*
 * Tests the thermal library at three levels: conversions and model tables, which need only plain
 * objects and type numbers; diode and sensor reads through a node opened on a simulated device;
 * and control operations, whose effect is read back from the device's words. A device test writes
 * cr-space words or firmware state first, then opens the node, because the mode and the fuse
 * calibration are settled at the open, and then compares records or words. ThermalTest keeps one
 * handle and one object at a time and closes the object before its handle. The simulated devices
 * live as long as the suite, so a word written by one test is still there in the next, and several
 * tests put theirs back to zero.
 */
#include "device_services/thermal.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_services/devtype.h"
#include "device_services/thermal_internal.h"
#include "layouts/halvor4/halvor4_layouts.h"
#include "layouts/orvik/orvik_layouts.h"
#include "sim/sim_firmware.h"
#include "sim/sim_thermal.h"
#include "sim_fixture.h"

namespace
{

// Each device has two names here: the label, which set_word, put_block and device() take, and the
// node, which open() takes. Words written under "new", for example, are seen through qd0_pciconf0.
// The two must stay paired when a model is added.
const char kConfig[] =
    "device new model=Halvor5 pci=0000:03:00 vsec=1\n"
    "node qd0_pciconf0 device=new fn=0\n"
    "device pellam model=Pellam pci=0000:04:00\n"
    "node qd1_pciconf0 device=pellam fn=0\n"
    "device old model=Halvor3 pci=0000:05:00\n"
    "node qd2_pciconf0 device=old fn=0\n"
    "device gorland model=Gorland pci=0000:06:00\n"
    "node qd3_pciconf0 device=gorland fn=0\n"
    "device h4 model=Halvor4 pci=0000:07:00 vsec=1\n"
    "node qd4_pciconf0 device=h4 fn=0\n"
    "device orvik model=Orvik pci=0000:08:00 vsec=1\n"
    "node qd5_pciconf0 device=orvik fn=0\n"
    "device h2 model=Halvor2 pci=0000:09:00\n"
    "node qd6_pciconf0 device=h2 fn=0\n";

// An object of a type with the given calibration, for the conversions.
td_object object(uint32_t type, int diode, uint16_t lo, uint16_t hi, uint32_t revision = 0)
{
    // Value initialisation leaves the device pointer null and every other diode's calibration at
    // zero, so a conversion sees just the one pair given here.
    td_object o{};
    o.type_id = type;
    o.revision = revision;
    o.mode = TD_MODE_HW;
    o.calib_lo[diode] = lo;
    o.calib_hi[diode] = hi;
    return o;
}

TEST(ThermalConversions, AdcToCelsius)
{
    struct Case {
        uint32_t type;
        int diode;
        uint16_t lo, hi;
        uint32_t adc, flags;
        int celsius, valid;
    };
    // The first and last rows show which source wins under TD_READ_FLAGS. The same diode and
    // reading, 650, give 47 from the 700/600 calibration but 209 from the default line, 650 x
    // -0.2353515625 + 362, when the two points coincide and would divide by zero. The Halvor2 line
    // alone gives 25 + 45 x (250 - 400) / (300 - 400) = 92.5, which is the 92 of flag 2.
    const Case cases[] = {
        {10, 5, 700, 600, 650, TD_READ_FLAGS, 47, 1},  // 25 + 45 x (650 - 700) / (600 - 700)
        {11, 2, 0, 0, 1177, TD_READ_FLAGS, 90, 1},     // uncalibrated: 1177 x -0.2445 + 378
        {11, 2, 0, 0, 1177, 2, 0, 0},                  // fuses only, and none
        {10, 3, 0, 0, 1000, 1, 59, 1},                 // revision 0 line: 1000 x -0.3138 + 373
        {10, 5, 0, 0, 1000, 1, 126, 1},                // 1000 x -0.2353515625 + 362
        {8, 2, 0, 0, 500, TD_READ_FLAGS, 127, 1},      // 500 x -0.515 + 384.6
        {17, 3, 0, 0, 400, 1, 75, 1},                  // any other type: -0.7725 and 384.6
        // Halvor2 above 70 degrees: the high-range correction, and with flag 8 the steps too.
        {7, 0, 400, 300, 250, 2, 92, 1},
        {7, 0, 400, 300, 250, TD_READ_FLAGS, 108, 1},
        {7, 0, 400, 300, 250, 0xffffffffu, 103, 1},
        {10, 5, 600, 600, 650, TD_READ_FLAGS, 209, 1},  // equal points: no line, the default instead
    };
    for (const Case &c : cases) {
        td_object o = object(c.type, c.diode, c.lo, c.hi);
        // Starting from -1, a value that is neither answer, makes a call that forgets to write the
        // validity fail the check below.
        int valid = -1;
        EXPECT_EQ(c.celsius, td_adc_to_celsius(&o, c.diode, c.adc, c.flags, &valid))
            << c.type << " diode " << c.diode << " adc " << c.adc;
        EXPECT_EQ(c.valid, valid);
    }
    // The validity pointer may be null here; an index past the last diode gives 0 without needing
    // it.
    td_object o = object(10, 5, 700, 600);
    EXPECT_EQ(0, td_adc_to_celsius(&o, 15, 650, TD_READ_FLAGS, nullptr)) << "no diode 15";
}

// The new generation's diodes: a two-point calibration near the default line is used as it is.
TEST(ThermalConversions, NewGenerationCalibratedDiode)
{
    // The default line of these diodes passes through 686 at 25 degrees and 590 at 70, so 700 and
    // 600 lie 14 and 10 counts away from it.
    td_object o = object(17, 3, 700, 600);
    int valid = -1;
    // 25 + 45 x (650 - 700) / (600 - 700)
    EXPECT_EQ(47, td_adc_to_celsius_new(&o, 3, 650, TD_READ_FLAGS, &valid));
    EXPECT_EQ(1, valid);
    // At the calibration points themselves the line must give back exactly 25 and 70 degrees.
    EXPECT_EQ(25, td_adc_to_celsius_new(&o, 3, 700, TD_READ_FLAGS, &valid));
    EXPECT_EQ(70, td_adc_to_celsius_new(&o, 3, 600, TD_READ_FLAGS, &valid));
}

// The reverse conversion takes the same flags, and its results are cut to whole counts as well.
TEST(ThermalConversions, CelsiusToAdc)
{
    td_object calibrated = object(10, 5, 700, 600);
    // This undoes the first row of AdcToCelsius: 700 - 100 x (47.5 - 25) / 45 = 650.
    EXPECT_EQ(650, td_celsius_to_adc(&calibrated, 5, 2, 47.5));
    // The 25-degree point is missing here, yet diode 3 of type 10 still counts as calibrated: its
    // line hangs from the 70-degree point with a fixed slope, and 800 + 20 / 0.3019 = 866.2.
    td_object pellam3 = object(10, 3, 0, 800);
    EXPECT_EQ(866, td_celsius_to_adc(&pellam3, 3, 2, 50.0));  // 800 - (50 - 70) / 0.3019
    td_object halvor3 = object(11, 2, 0, 0);
    // The default line turned round: (90 - 378) / -0.2445 = 1177.9. With flag 2 in the next call
    // there is no calibration to use, and the answer is 0.
    EXPECT_EQ(1177, td_celsius_to_adc(&halvor3, 2, 1, 90.0));
    EXPECT_EQ(0, td_celsius_to_adc(&halvor3, 2, 2, 90.0));
}

// These lookups need no device, and the name lookups accept a null object. Each table is tried at
// its last entry and one past it, where the answer is null: status 6 and 7, diode 14 and 15.
TEST(ThermalTables, NamesTextsAndCounts)
{
    EXPECT_STREQ("Diode index doesnt exist", td_status_text(-3));
    EXPECT_STREQ("Bad diode configuration", td_status_text(6));
    EXPECT_EQ(nullptr, td_status_text(7));
    EXPECT_STREQ("all diodes", td_get_diode_name(nullptr, -1));
    EXPECT_STREQ("iopl1", td_get_diode_name(nullptr, 14));
    EXPECT_EQ(nullptr, td_get_diode_name(nullptr, 15));
    EXPECT_STREQ("unkn", td_fw_sensor_name(10));
    // The failed open comes first because it is what leaves the message compared on the next line.
    EXPECT_EQ(nullptr, td_opend_manual(9));
    EXPECT_STREQ("illegal device type (td_opend_manual)", td_last_error);
    // Type 8 counts no diodes although the model tables further down list four blocks for it, so a
    // count of 0 does not mean that a type has no block addresses.
    const std::pair<uint32_t, int> counts[] = {{10, 3}, {11, 2}, {13, 2}, {8, 0}, {25, 0}};
    for (const auto &c : counts) {
        EXPECT_EQ(c.second, td_get_diode_cnt_for_type(c.first, TD_ALL_DIODES)) << c.first;
    }
    // Asking for one existing diode gives 1, not the type's total of 3.
    EXPECT_EQ(1, td_get_diode_cnt_for_type(10, 3));
    EXPECT_EQ(TD_NOT_IMPLEMENTED, td_minmax_reset());
}

// Holds the node and the object of the test that is running. There is room for one of each, so a
// test that opens several times has to close the pair itself before the next open; TearDown closes
// just the last one.
class ThermalTest : public SimFixture
{
  protected:
    // The devices are built once for all tests of the suite, not once per test.
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }
    // The object works through the handle, so it is closed first. td_close is reached here with a
    // null object too, when a test opened nothing or has already closed it; the base class then
    // clears any injected faults.
    void TearDown() override
    {
        td_close(&obj_);
        if (mf_ != nullptr) {
            // mclose leaves mf_ as it was, so a test that ends with its handle closed must set mf_
            // to null, or the handle would be closed twice.
            mclose(mf_);
        }
        SimFixture::TearDown();
    }
    // Overwrites both members without closing what they held. The handle is stored before td_opend
    // is tried, so when that returns null the handle can still be closed.
    td_object *open(const char *node, uint32_t mode)
    {
        mf_ = open_node(node);
        obj_ = td_opend(mf_, mode);
        return obj_;
    }
    // An A/D block as the device holds it: big-endian words of the layout's image.
    static void put_block(const char *label, uint32_t address, const halvor4_a2d_core &block)
    {
        uint8_t raw[halvor4_a2d_core_SIZE] = {};
        halvor4_a2d_core_pack(&block, raw);
        // Bytes 12 34 56 78 of the image become the word 0x12345678 at the same offset. The image
        // size must be a multiple of four, or the last step would read past its end.
        for (uint32_t i = 0; i < sizeof(raw); i += 4) {
            uint32_t w =
                uint32_t(raw[i]) << 24 | uint32_t(raw[i + 1]) << 16 | uint32_t(raw[i + 2]) << 8 | raw[i + 3];
            // A failed assertion leaves just this helper; the calling test is marked as failed but
            // runs on.
            ASSERT_TRUE(set_word(label, address + i, w));
        }
    }
    mfile *mf_ = nullptr;
    td_object *obj_ = nullptr;
};

// Walks through three answers to an open: a model whose firmware works, one that has no firmware
// reading, and one that chooses firmware mode while its fw_ok flag stays 0.
TEST_F(ThermalTest, ModesChosenAtOpen)
{
    ASSERT_NE(nullptr, open("qd0_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(uint32_t(TD_MODE_FW), td_get_mode(obj_));
    EXPECT_EQ(1u, td_get_fw_ok(obj_));
    td_close(&obj_);
    // td_close also sets the caller's pointer to null, which TearDown relies on.
    EXPECT_EQ(nullptr, obj_);
    mclose(mf_);
    // The refused open leaves obj_ null, so just the handle is closed before the next one.
    EXPECT_EQ(nullptr, open("qd1_pciconf0", TD_MODE_FW));
    EXPECT_STREQ("Device does not support Reading temperature via FW", td_last_error);
    mclose(mf_);
    // Gorland's firmware must answer the probe's own value.
    sim::firmware_of(*device("gorland"))->commands().thermal_probe = 1;
    ASSERT_NE(nullptr, open("qd3_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(uint32_t(TD_MODE_FW), td_get_mode(obj_));
    EXPECT_EQ(0u, td_get_fw_ok(obj_));
    // All ones cannot be mistaken for a real mode, so a null object can be told from an open one.
    EXPECT_EQ(0xffffffffu, td_get_mode(nullptr));
}

// The firmware's sensors: one that does not exist is skipped.
TEST_F(ThermalTest, FirmwareSensors)
{
    // A reference into the suite's device, not a copy, so changes are seen by the firmware that
    // answers the reads and have to be undone at the end.
    sim::ThermalState &t = *sim::thermal_of(*device("new"));
    // Temperatures are held in eighths of a degree: 45 x 8 + 3 = 363 is 45.375 and reads as 45.
    // Sensor 1 is left out so that the list has a gap.
    t.sensors[0] = {int16_t(45 * 8 + 3), int16_t(60 * 8), 0, 0, "iopx"};
    t.sensors[2] = {int16_t(-8 * 5), int16_t(8), 0, 0, "iopl1abc"};
    ASSERT_NE(nullptr, open("qd0_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(2, td_get_diode_cnt(obj_, TD_ALL_DIODES));
    int count = 0;
    td_diode_record *r = td_diode_read(obj_, TD_ALL_DIODES, &count, 0);
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(2, count);
    EXPECT_EQ(0, r[0].index);
    EXPECT_EQ(45, r[0].temperature);
    EXPECT_EQ(60, r[0].maximum);
    EXPECT_EQ(130, r[0].threshold);
    EXPECT_STREQ("iopx", r[0].name);
    // The record's index is the sensor's own number, not its place in the list: the second record
    // belongs to sensor 2.
    EXPECT_EQ(2, r[1].index);
    EXPECT_EQ(-5, r[1].temperature);
    // This name fills all eight characters and leaves no room for a terminator among them, so it
    // is compared by length; name_end is the zero that follows.
    EXPECT_EQ("iopl1abc", std::string(r[1].name, 8));
    EXPECT_EQ(0, r[1].name_end);
    // Unlike a refused hardware diode, a missing sensor gives a list that is not null and a count
    // of 0, so a caller must look at the count before it reads a record.
    ASSERT_NE(nullptr, td_diode_read(obj_, 1, &count, 0));
    EXPECT_EQ(0, count) << "a sensor the firmware does not have fills no record";
    EXPECT_STREQ("Failed to query diode(0x1), diode does not exist.", td_last_error);
    t.sensors.clear();
}

TEST_F(ThermalTest, PellamDiodesInHardware)
{
    // Diode 3 measures (bit 8 set) a ready value; diode 5 is in protect mode; diode 7 idles.
    ASSERT_TRUE(set_word("pellam", 0xf0080, 0x101));
    // The value word sits 8 bytes after the block's start: bit 11 (0x800) says the value is ready
    // and the low bits carry the reading.
    ASSERT_TRUE(set_word("pellam", 0xf0088, 0x800 | 1000));
    ASSERT_TRUE(set_word("pellam", 0x95a60, 0x1));
    ASSERT_TRUE(set_word("pellam", 0x95a68, 1000));
    ASSERT_TRUE(set_word("pellam", 0xc5a60, 0x101));
    // The same reading as diode 3 but without 0x800, so the value is not ready and must not become
    // a temperature.
    ASSERT_TRUE(set_word("pellam", 0xc5a68, 1000));
    ASSERT_NE(nullptr, open("qd1_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(uint32_t(TD_MODE_HW), td_get_mode(obj_));
    int count = 0;
    td_diode_record *r = td_diode_read(obj_, TD_ALL_DIODES, &count, 0);
    ASSERT_NE(nullptr, r) << td_last_error;
    // All three diodes are listed, including the two that have no temperature to give.
    ASSERT_EQ(3, count);
    EXPECT_STREQ("yu", r[0].name);
    EXPECT_STREQ("cluster2", std::string(r[1].name, 8).c_str());
    EXPECT_EQ("cluster8", std::string(r[2].name, 8));
    EXPECT_EQ(59, r[0].temperature);  // 1000 x -0.3138 + 373
    EXPECT_EQ(TD_NO_VALUE, r[0].threshold);
    EXPECT_EQ(TD_NO_VALUE, r[1].temperature) << "protect mode";
    // In protect mode the word holds the threshold instead of a reading: 1000 x -0.2353515625 +
    // 362 = 126.65.
    EXPECT_EQ(126, r[1].threshold);
    EXPECT_EQ(TD_NO_VALUE, r[2].temperature) << "not ready";
    EXPECT_EQ(nullptr, td_diode_read(obj_, 15, &count, 0));
    EXPECT_EQ(nullptr, td_diode_read(obj_, 4, &count, 0)) << "no A/D block";
}

TEST_F(ThermalTest, Halvor3Fuses)
{
    // Version 0 fuses: 12-bit values, and 0x3ff means not programmed.
    ASSERT_TRUE(set_word("old", 0xf0680, 0));
    // The values sit in bits 20 to 31. Each end is judged by itself: the unprogrammed 70-degree
    // value of diode 2 becomes 0 while its 25-degree value is kept.
    ASSERT_TRUE(set_word("old", 0xf068c, 0x3ffu << 20));
    ASSERT_TRUE(set_word("old", 0xf0688, 1200u << 20));
    ASSERT_TRUE(set_word("old", 0xf0694, 1260u << 20));
    ASSERT_TRUE(set_word("old", 0xf0690, 1444u << 20));
    ASSERT_NE(nullptr, open("qd2_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(0, obj_->calib_hi[2]);
    EXPECT_EQ(1200, obj_->calib_lo[2]);
    // The line through 1444 at 25 degrees and 1260 at 70 reaches 90 degrees near 1178, beside the
    // 1177 that the conversion tests get from this type's default line, so the pair stays.
    EXPECT_EQ(1260, obj_->calib_hi[12]);
    EXPECT_EQ(1444, obj_->calib_lo[12]);
    // Fuses that put 90 degrees more than 25 degrees off the default line are dropped.
    td_close(&obj_);
    mclose(mf_);
    // The object took its calibration at the open, so new fuse words need a close and a fresh open
    // to be seen. This pair, 1280 and 1100, reaches 90 degrees at 1020, which -0.2445 x 1020 + 378
    // puts at 128.6.
    ASSERT_TRUE(set_word("old", 0xf0694, 1100u << 20));
    ASSERT_TRUE(set_word("old", 0xf0690, 1280u << 20));
    ASSERT_NE(nullptr, open("qd2_pciconf0", TD_MODE_AUTO));
    EXPECT_EQ(0, obj_->calib_hi[12]);
    EXPECT_EQ(0, obj_->calib_lo[12]);
}

TEST_F(ThermalTest, NewGenerationDiodesInHardware)
{
    halvor4_a2d_core yu{}, iop{}, iopx{};
    yu.measure_mode = 3;
    yu.measure_value = 686;  // the default line's 25 degrees
    yu.circuit_binary_done = 1;
    iop.measure_mode = 2;
    iop.measure_value = 590;  // and its 70 degrees
    iop.thermal_protect_en = 1;
    iop.protect_value = 590;
    iopx.probe_sel = 1;
    iopx.measure_mode = 2;
    put_block("new", 0xf1080, yu);
    put_block("new", 0xd6600, iop);
    put_block("new", 0x13fa00, iopx);
    // Hardware mode is asked for by name, because on this device TD_MODE_AUTO picks the firmware.
    ASSERT_NE(nullptr, open("qd0_pciconf0", TD_MODE_HW));
    EXPECT_EQ(uint32_t(TD_MODE_HW), td_get_mode(obj_));
    int count = 0;
    td_diode_record *r = td_diode_read(obj_, TD_ALL_DIODES, &count, 0);
    ASSERT_NE(nullptr, r) << td_last_error;
    ASSERT_EQ(3, count);
    EXPECT_EQ(3, r[0].index);
    EXPECT_EQ(25, r[0].temperature);
    EXPECT_EQ(TD_NO_VALUE, r[0].threshold);
    EXPECT_EQ(70, r[1].temperature);
    EXPECT_EQ(70, r[1].threshold);
    EXPECT_STREQ("iop", r[1].name);
    // The diode still gets its record, so a selected probe shows as a missing temperature, not as
    // a missing diode.
    EXPECT_EQ(TD_NO_VALUE, r[2].temperature) << "a probe measures no temperature";
    // The YU diode protected from its fuse needs a protection value.
    yu.measure_mode = 2;
    put_block("new", 0xf1080, yu);
    // One bad diode fails the whole listing: the answer is null, not a list without diode 3.
    EXPECT_EQ(nullptr, td_diode_read(obj_, TD_ALL_DIODES, &count, 0));
    EXPECT_STREQ("YU diode is set for thermal protection from fuse however the protection value is zero.",
                 td_last_error);
}

// A new-generation diode's protection state is its bit B (the iop diode's: bit 3 of 0xf0024, A
// being bit 1), counted only with a threshold, which measure mode 3 has none of.
TEST_F(ThermalTest, NewGenerationProtectionStateIsBitB)
{
    // One open serves all the cases, since the words and the block are read from the device again
    // at each td_read_diode_new call.
    ASSERT_NE(nullptr, open("qd0_pciconf0", TD_MODE_HW));
    const struct {
        uint32_t word, measure_mode;
        uint8_t state;
    } cases[] = {
        {1u << 3, 2, 1},            // B set, A clear
        {1u << 1, 2, 0},            // A set, B clear
        {1u << 3 | 1u << 1, 2, 1},  // both
        {1u << 3, 3, 0},            // no threshold: the bit does not count
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(set_word("new", 0xf0024, c.word));
        halvor4_a2d_core iop{};
        iop.measure_mode = c.measure_mode;
        iop.measure_value = 590;
        iop.thermal_protect_en = 1;
        iop.protect_value = 590;
        put_block("new", 0xd6600, iop);
        // Cleared for each case, so a state of 1 cannot be left over from the case before.
        td_hw_detail d{};
        ASSERT_EQ(TD_OK, td_read_diode_new(obj_, 12, 0, &d)) << td_last_error;
        EXPECT_EQ(c.state, d.protection_state) << std::hex << c.word << " mode " << c.measure_mode;
    }
    // The device is shared by the suite, so the bits and the block go back to zero for the tests
    // that follow.
    ASSERT_TRUE(set_word("new", 0xf0024, 0));
    put_block("new", 0xd6600, halvor4_a2d_core{});
}

// One diode asked for by index: a diode without a block on its type is refused by either
// generation, which leaves the count alone. A new block
// below measure mode 2 gives its threshold and extremes but no temperature.
TEST_F(ThermalTest, OneDiodeListings)
{
    halvor4_a2d_core yu{}, iop{};
    yu.measure_mode = 3;
    yu.measure_value = 686;  // the default line's 25 degrees
    yu.circuit_binary_done = 1;
    // Mode 1 is what keeps the temperature out. The measured 686 would be 25 degrees and is
    // ignored, while the same 686 as the maximum does give 25.
    iop.measure_mode = 1;
    iop.measure_value = 686;
    iop.measure_max = 686;
    iop.thermal_protect_en = 1;
    iop.protect_value = 590;  // 70 degrees
    put_block("new", 0xf1080, yu);
    put_block("new", 0xd6600, iop);
    ASSERT_TRUE(set_word("pellam", 0xf0080, 0x101));
    ASSERT_TRUE(set_word("pellam", 0xf0088, 0x800 | 1000));
    // The 346 comes from the default line through 686 at 25 degrees and 590 at 70, carried on to a
    // reading of 0: 25 + 686 x 45 / 96 = 346.6. For the refused diodes the count column is -1, the
    // value set before the call.
    const struct {
        const char *node;
        int diode;
        bool listed;
        int count, temperature, threshold, maximum;
        bool converted;  // the value went through the conversion methods
    } cases[] = {
        {"qd0_pciconf0", 3, true, 1, 25, TD_NO_VALUE, 346, true},  // a maximum of 0 on the line
        {"qd0_pciconf0", 12, true, 1, TD_NO_VALUE, 70, 25, false},
        {"qd0_pciconf0", 4, false, -1, 0, 0, 0, false},
        {"qd1_pciconf0", 3, true, 1, 59, TD_NO_VALUE, 373, true},  // 1000 x -0.3138 + 373
        {"qd1_pciconf0", 4, false, -1, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        ASSERT_NE(nullptr, open(c.node, TD_MODE_HW)) << c.node;
        int count = -1;
        td_diode_record *r = td_diode_read(obj_, c.diode, &count, 0);
        EXPECT_EQ(c.listed, r != nullptr) << c.node << " diode " << c.diode << ": " << td_last_error;
        EXPECT_EQ(c.count, count) << c.node << " diode " << c.diode;
        if (r == nullptr && std::string(c.node) == "qd0_pciconf0") {
            EXPECT_STREQ("Tried to read from unsupported diode (diode id=4)", td_last_error);
        }
        // The record may be touched just when the list holds one; for a refused diode there is
        // nothing to look at.
        if (r != nullptr && count == 1) {
            EXPECT_EQ(c.diode, r[0].index);
            EXPECT_EQ(c.temperature, r[0].temperature) << c.node << " diode " << c.diode;
            EXPECT_EQ(c.threshold, r[0].threshold) << c.node << " diode " << c.diode;
            EXPECT_EQ(c.maximum, r[0].maximum) << c.node << " diode " << c.diode;
            EXPECT_EQ(c.converted, r[0].detail.hw.mask != 0) << c.node << " diode " << c.diode;
        }
        td_close(&obj_);
        mclose(mf_);
        // The loop has closed the handle itself, and without this TearDown would close it again.
        mf_ = nullptr;
    }
}

// Fuse values outside the type's windows are dropped (Halvor4: 25 degrees 658..725, 70 degrees
// 557..624, their distance 90..112); each bound is taken, and one past it is not.
TEST_F(ThermalTest, NewGenerationFuseWindows)
{
    const struct {
        uint32_t lo, hi;
        bool kept;
    } cases[] = {
        {700, 600, true}, {700, 640, false}, {0x3ff, 600, false},
        {700, 0, false},  {658, 560, true},  {657, 560, false},  // the 25-degree window's lower bound
        {725, 620, true}, {726, 620, false},                     // and its upper one
        {660, 557, true}, {660, 556, false},                     // the 70-degree window's
        {720, 624, true}, {720, 625, false},                     //
        {700, 610, true}, {700, 611, false},                     // the distance's lower bound
        {700, 588, true}, {700, 587, false},                     // and its upper one
    };
    for (const auto &c : cases) {
        // The ten-bit value lies in bits 22 to 31. Both words are written before the open, which
        // is where they are read and checked.
        ASSERT_TRUE(set_word("h4", 0xf0c1c, c.lo << 22));
        ASSERT_TRUE(set_word("h4", 0xf0c18, c.hi << 22));
        ASSERT_NE(nullptr, open("qd4_pciconf0", TD_MODE_HW));
        // The pair is kept or dropped as a whole: for 700/640 the 700 is inside its window, yet
        // both ends must read 0.
        EXPECT_EQ(c.kept ? c.lo : 0u, obj_->calib_lo[3]) << c.lo << "/" << c.hi;
        EXPECT_EQ(c.kept ? c.hi : 0u, obj_->calib_hi[3]);
        td_close(&obj_);
        mclose(mf_);
        mf_ = nullptr;
    }
}

// Pellam's fuses, diode by diode: the 70-degree value from its own word and the 25-degree value
// from the other, each doubled (values a plausibility check keeps).
TEST_F(ThermalTest, PellamFuseWordsOfEveryDiode)
{
    // The 70-degree word comes first in each row. Every value differs, so a swapped word or diode
    // shows up: diode 2 must end with 1242 and 1434, from 621 and 717.
    const struct {
        int diode;
        uint32_t word70, word25, hi, lo;
    } diodes[] = {
        {2, 0xf060c, 0xf0608, 621, 717},
        {3, 0xf0668, 0xf0664, 563, 532},
        {5, 0xf0614, 0xf0610, 620, 716},
        {7, 0xf061c, 0xf0618, 619, 715},
    };
    for (const auto &d : diodes) {
        ASSERT_TRUE(set_word("pellam", d.word70, d.hi << 22));
        ASSERT_TRUE(set_word("pellam", d.word25, d.lo << 22));
    }
    ASSERT_NE(nullptr, open("qd1_pciconf0", TD_MODE_HW));
    for (const auto &d : diodes) {
        EXPECT_EQ(2 * d.hi, obj_->calib_hi[d.diode]) << "diode " << d.diode;
        EXPECT_EQ(2 * d.lo, obj_->calib_lo[d.diode]) << "diode " << d.diode;
    }
    // Other tests on this device expect the default lines, such as 59 degrees for a reading of
    // 1000 on diode 3, and a calibration left in the fuses would change their results.
    for (const auto &d : diodes) {
        set_word("pellam", d.word70, 0);
        set_word("pellam", d.word25, 0);
    }
}

// Every new-generation model, each diode's two fuse words: the 25-degree value from its word, the
// 70-degree value from the other, in the model's field (bits 21-31 on Orvik, 22-31 elsewhere).
class ThermalFuseTest : public SimFixture
{
  protected:
    // Uses the same static directory members as ThermalTest. That works because the suites run one
    // after the other, and each tears its set-up down before the next one builds its own.
    static void SetUpTestSuite()
    {
        SimFixture::SetUpSuite(
            "device orvik model=Orvik pci=0000:03:00 vsec=1\nnode qd0_pciconf0 device=orvik fn=0\n"
            "device h4 model=Halvor4 pci=0000:04:00 vsec=1\nnode qd1_pciconf0 device=h4 fn=0\n"
            "device h4le model=Halvor4LE pci=0000:05:00 vsec=1\nnode qd2_pciconf0 device=h4le fn=0\n"
            "device h5 model=Halvor5 pci=0000:06:00 vsec=1\nnode qd3_pciconf0 device=h5 fn=0\n"
            "device g model=Gorland pci=0000:07:00\nnode qd4_pciconf0 device=g fn=0\n"
            "device g2 model=Gorland2 pci=0000:08:00\nnode qd5_pciconf0 device=g2 fn=0\n"
            "device m model=Marlow pci=0000:09:00\nnode qd6_pciconf0 device=m fn=0\n");
    }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }
};

TEST_F(ThermalFuseTest, NewGenerationFuseWordsOfEveryDiode)
{
    // The 25-degree word comes first here, the opposite of the rows in the Pellam fuse test.
    struct Diode {
        int diode;
        uint32_t word25, word70;
    };
    // One table serves Halvor4, Halvor4LE and Halvor5, and the next one Gorland, Gorland2 and
    // Marlow; Orvik has its own words and its own bit position.
    const std::vector<Diode> halvor4 = {
        {3, 0xf0c1c, 0xf0c18}, {12, 0xf0c14, 0xf0c10}, {13, 0xf0c24, 0xf0c20}};
    const std::vector<Diode> gorland = {
        {3, 0xf0c2c, 0xf0c28}, {6, 0xf0c1c, 0xf0c18}, {13, 0xf0c64, 0xf0c60}, {14, 0xf0c24, 0xf0c20}};
    const struct {
        const char *label, *node;
        unsigned lo_bit;
        std::vector<Diode> diodes;
    } models[] = {
        {"orvik",
         "qd0_pciconf0",
         21,
         {{3, 0xf06b8, 0xf06bc}, {12, 0xf0688, 0xf068c}, {13, 0xf06a8, 0xf06ac}}},
        {"h4", "qd1_pciconf0", 22, halvor4},
        {"h4le", "qd2_pciconf0", 22, halvor4},
        {"h5", "qd3_pciconf0", 22, halvor4},
        {"g", "qd4_pciconf0", 22, gorland},
        {"g2", "qd5_pciconf0", 22, gorland},
        {"m", "qd6_pciconf0", 22, gorland},
    };
    for (const auto &m : models) {
        SCOPED_TRACE(m.label);
        // Values apart for each diode and inside every model's windows.
        for (size_t i = 0; i < m.diodes.size(); i++) {
            // The 25-degree values rise and the 70-degree values fall with i, so no two diodes
            // share one. The distance grows from 100 to at most 106 for a fourth diode, inside the
            // 90 to 112 window that Halvor4 enforces.
            ASSERT_TRUE(set_word(m.label, m.diodes[i].word25, uint32_t(700 + i) << m.lo_bit));
            ASSERT_TRUE(set_word(m.label, m.diodes[i].word70, uint32_t(600 - i) << m.lo_bit));
        }
        mfile *mf = open_node(m.node);
        ASSERT_NE(nullptr, mf);
        td_object *obj = td_opend(mf, TD_MODE_HW);
        ASSERT_NE(nullptr, obj) << td_last_error;
        std::set<int> calibrated;
        for (size_t i = 0; i < m.diodes.size(); i++) {
            int d = m.diodes[i].diode;
            calibrated.insert(d);
            EXPECT_EQ(700 + i, obj->calib_lo[d]) << "diode " << d;
            EXPECT_EQ(600 - i, obj->calib_hi[d]) << "diode " << d;
        }
        // Diodes without fuse words must stay at zero in both ends; the OR checks the two at once.
        for (int d = 0; d < TD_DIODE_COUNT; d++) {
            if (calibrated.count(d) == 0) {
                EXPECT_EQ(0, obj->calib_lo[d] | obj->calib_hi[d]) << "diode " << d;
            }
        }
        td_close(&obj);
        mclose(mf);
    }
}

}  // namespace

TEST_F(ThermalTest, PellamProtectionStateAndProbeMode)
{
    // Diode 3 measures, diode 5 protects at a threshold, diode 7 measures through probe 2; every
    // protection bit B (21, 19, 20) is set.
    const uint32_t words[][2] = {{0xf0080, 0x101},
                                 {0xf0088, 1000},
                                 {0x95a60, 0x1},
                                 {0x95a68, 1000},
                                 {0xc5a60, 0x121},
                                 {0xc5a68, 1000},
                                 {0xf0204, 1u << 21 | 1u << 19 | 1u << 20},
                                 {0xf0728, 0}};
    for (const auto &w : words) {
        ASSERT_TRUE(set_word("pellam", w[0], w[1]));
    }
    ASSERT_NE(nullptr, open("qd1_pciconf0", TD_MODE_HW));
    struct Case {
        int diode;
        uint32_t yu_word;
        uint8_t state;
    };
    // The bit counts only with a threshold, or on diode 3 with the YU protection value.
    const Case cases[] = {{3, 0, 0}, {3, 5, 1}, {5, 0, 1}, {7, 0, 0}};
    for (const Case &c : cases) {
        ASSERT_TRUE(set_word("pellam", 0xf0728, c.yu_word));
        td_hw_detail d{};
        ASSERT_EQ(TD_OK, td_read_diode_old(obj_, c.diode, &d)) << td_last_error;
        EXPECT_EQ(c.state, d.protection_state) << "diode " << c.diode << " yu " << c.yu_word;
    }
    EXPECT_EQ(0, td_is_probe_mode(mf_, 10, 3));
    EXPECT_EQ(1, td_is_probe_mode(mf_, 10, 7));
    EXPECT_EQ(0, td_is_probe_mode(mf_, 10, 4)) << "no A/D block";
    // The handle is still Pellam's; the type passed in decides the answer.
    EXPECT_EQ(0, td_is_probe_mode(mf_, 8, 2)) << "type 8 never measures a probe";
    for (const auto &w : words) {
        set_word("pellam", w[0], 0);
    }
}

// Every row of the device-type table, and ids without one, against the diode tables: each diode's
// A/D block, the old generation's block kind, calibration and YU word, its protection bits, and
// the new generation's diodes.
TEST(ThermalModels, DiodeTablesOfEveryModel)
{
    using Diodes = std::map<int, uint32_t>;
    // No type appears in two rows. A type found in none gets an empty map, which means that
    // address 0 is expected for each of its diodes.
    const struct {
        std::set<uint32_t> types;
        Diodes diodes;
    } tables[] = {
        {{7}, {{0, 0x105e0}, {1, 0x10de0}, {2, 0xf3c30}}},
        {{8}, {{2, 0xf39b0}, {3, 0xf02c0}, {4, 0xb7b0}, {6, 0x237b0}}},
        {{10}, {{3, 0xf0080}, {5, 0x95a60}, {7, 0xc5a60}}},
        {{11, 13}, {{2, 0xf2660}, {12, 0x14460}}},
        {{12}, {{3, 0xf0080}, {12, 0xd3c60}, {13, 0xcb760}}},
        {{17, 18}, {{3, 0xf1080}, {12, 0xd6600}, {13, 0x11fa00}}},
        {{19}, {{3, 0xf1080}, {12, 0xd6600}, {13, 0x13fa00}}},
        {{14, 24}, {{3, 0xf1080}, {6, 0x246600}, {13, 0xc2600}, {14, 0x2d6600}}},
        {{15}, {{3, 0xf1080}, {6, 0x266600}, {13, 0xc2600}, {14, 0x366600}}},
    };
    // Bits A and B of the 11-bit blocks, by type and diode.
    const std::map<std::pair<uint32_t, int>, std::pair<uint32_t, uint32_t>> protection = {
        {{10, 2}, {14, 18}}, {{10, 3}, {17, 21}},  {{10, 5}, {15, 19}}, {{10, 7}, {16, 20}},
        {{11, 2}, {15, 19}}, {{11, 12}, {14, 18}}, {{13, 2}, {15, 19}}, {{13, 12}, {14, 18}},
    };
    const std::set<uint32_t> new_generation = {12, 14, 15, 17, 18, 19, 24};
    std::vector<uint32_t> types = {0, 9, 23, 26, 42, 99};
    // The table ends with a sentinel row that must not be tested as a model itself.
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        types.push_back(row->type);
    }
    for (uint32_t type : types) {
        SCOPED_TRACE("type " + std::to_string(type));
        Diodes diodes;
        for (const auto &t : tables) {
            diodes = t.types.count(type) != 0 ? t.diodes : diodes;
        }
        bool is_new = new_generation.count(type) != 0;
        // Runs from one below the first index to one past the last, so both out-of-range answers
        // are checked for every type.
        for (int d = -1; d <= TD_DIODE_COUNT; d++) {
            uint32_t want = diodes.count(d) != 0 ? diodes.at(d) : 0;
            // Despite its name this lookup also knows the new generation's blocks, whereas
            // td_diode_address below accepts just the new types.
            EXPECT_EQ(want, td_old_diode_address(type, d)) << "diode " << d;
            td_object o{};
            o.type_id = type;
            uint32_t address = 0;
            EXPECT_EQ(is_new && want != 0, td_diode_address(&o, d, &address) == 1) << "diode " << d;
            auto bits = protection.find({type, d});
            const td_old_protection *p = td_old_protection_of(type, d);
            // A fatal check, because the block after it reads through the pointer.
            ASSERT_EQ(bits != protection.end(), p != nullptr) << "diode " << d;
            if (p != nullptr) {
                EXPECT_EQ(0xf0204u, p->word);
                EXPECT_EQ(bits->second, std::make_pair(p->bit_a, p->bit_b)) << "diode " << d;
            }
        }
        // An old or unknown type answers TD_NOT_SUPPORTED and not 0, so a caller must test for it
        // before using the result as a number.
        EXPECT_EQ(is_new ? int(diodes.size()) : TD_NOT_SUPPORTED, td_new_diode_count(type));

        const td_old_model *model = td_old_model_of(type);
        // Types 7 and 8 have ten-bit blocks, and types 10, 11 and 13 eleven-bit ones. Type 8 is
        // the one old model without a calibration loader, so its load pointer must be tested
        // before a call.
        bool ten = type == 7 || type == 8, eleven = type == 10 || type == 11 || type == 13;
        ASSERT_EQ(ten || eleven, model != nullptr);
        if (model != nullptr) {
            EXPECT_EQ(ten ? TD_OLD_10BIT : TD_OLD_11BIT, model->blocks);
            EXPECT_EQ(type != 8, model->load != nullptr);
            EXPECT_EQ(type == 10 ? 0xf0728u : 0u, model->yu_word);
        }
    }
}

TEST(ThermalAddresses, NewGenerationBlocks)
{
    struct Case {
        uint32_t type;
        int diode;
        int has;
        uint32_t address;
    };
    const Case cases[] = {{12, 3, 1, 0xf0080},     {12, 13, 1, 0xcb760},    {12, 5, 0, 0xffffffffu},
                          {15, 6, 1, 0x266600},    {10, 3, 0, 0xffffffffu}, {12, 15, 0, 0xffffffffu},
                          {12, -1, 0, 0xffffffffu}};
    for (const Case &c : cases) {
        td_object o{};
        o.type_id = c.type;
        // Starts at 0 to show that a refused lookup does write the address, as all ones. That
        // covers old types such as 10, diodes without a block, and indexes off either end.
        uint32_t address = 0;
        EXPECT_EQ(c.has, td_diode_address(&o, c.diode, &address)) << c.type << " diode " << c.diode;
        EXPECT_EQ(c.address, address) << c.type << " diode " << c.diode;
    }
}

namespace
{

// Reads a word straight from the simulated device, past the library, so a control operation is not
// checked by its own code. The device must not be null. A failed read is recorded and the test
// carries on with what v then holds.
uint32_t word_of(sim::Device *dev, uint32_t address)
{
    uint32_t v = 0xdeadbeef;
    EXPECT_TRUE(dev->raw_read(sim::SPACE_CR, address, v)) << std::hex << address;
    return v;
}

}  // namespace

TEST_F(ThermalTest, ControlRulesBeforeTheDevice)
{
    EXPECT_EQ(TD_BAD_ARG, td_diode_configure(nullptr, 3));
    // For a null object the answer is 2, apart from 0 for ready and 1 for busy.
    EXPECT_EQ(2, td_diode_is_busy(nullptr, 3));
    EXPECT_EQ(TD_NOT_IMPLEMENTED, td_not_implemented());

    // FW mode touches nothing: some operations pretend success, the others are unsupported.
    ASSERT_TRUE(set_word("pellam", 0xf0080, 0));
    mf_ = open_node("qd1_pciconf0");
    // Built by hand because td_opend refuses firmware mode on this model, as ModesChosenAtOpen
    // shows. It lives on the stack, so TearDown has just the handle to close.
    td_object fw{};
    fw.device = mf_;
    fw.type_id = 10;
    fw.mode = TD_MODE_FW;
    // The operations run while the array is filled, in the order written, so all seven are done
    // before the loop compares them.
    const std::pair<int, int> answers[] = {
        {td_diode_clear_done(&fw, 3), TD_OK},
        {td_diode_restart(&fw, 3), TD_OK},
        {td_diode_set_threshold(&fw, 3, 1, 90.0f), TD_NOT_SUPPORTED},
        {td_diode_protection_off(&fw, 3), TD_NOT_SUPPORTED},
        {td_diode_set_probe(&fw, 3, 1), TD_NOT_SUPPORTED},
        {td_diode_configure(&fw, 3), TD_OK},
        {td_diode_is_busy(&fw, 3), TD_NOT_SUPPORTED},
    };
    for (size_t i = 0; i < std::size(answers); i++) {
        EXPECT_EQ(answers[i].second, answers[i].first) << "operation " << i;
    }
    // The configure call above answered TD_OK, yet the control word must still be the 0 written
    // before it.
    EXPECT_EQ(0u, word_of(device("pellam"), 0xf0080));

    fw.mode = TD_MODE_HW;
    // An index outside the table and a diode that this type lacks have different error codes.
    EXPECT_EQ(TD_NO_SUCH_DIODE, td_diode_configure(&fw, 15));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_configure(&fw, 4)) << "no A/D block";
}

TEST_F(ThermalTest, PellamControlWords)
{
    sim::Device *dev = device("pellam");
    const uint32_t d3 = 0xf0080, d5 = 0x95a60, d7 = 0xc5a60;
    for (uint32_t base : {d3, d5, d7}) {
        ASSERT_TRUE(set_word("pellam", base, 0x1e));        // configuration bits 1-3 and probe 1
        ASSERT_TRUE(set_word("pellam", base + 4, 0x1f80));  // probe control bits 7-12
        ASSERT_TRUE(set_word("pellam", base + 8, 0));
    }
    // This must follow the loop, which would overwrite it. The other two blocks start with 0 in
    // bits 10 to 12.
    ASSERT_TRUE(set_word("pellam", d7, 0x41e));  // bits 10-12 at 1: becomes 5
    ASSERT_TRUE(set_word("pellam", 0xf0204, 0));
    // All ones make the one bit that a restart clears stand out.
    ASSERT_TRUE(set_word("pellam", 0xf00b0, 0xffffffffu));
    ASSERT_NE(nullptr, open("qd1_pciconf0", TD_MODE_HW));

    // Every diode: 3, 5 and 7 configured (power on, probe 0), the others skipped.
    ASSERT_EQ(TD_OK, td_diode_configure(obj_, TD_ALL_DIODES)) << td_last_error;
    // Configuration clears bits 1 to 3 and the probe and sets bit 0. Diode 5 also gets 1 in bits
    // 10 to 12, giving 0x401, while diode 7 found 1 there and gets 5: 5 << 10 | 1 = 0x1401.
    EXPECT_EQ(0x1u, word_of(dev, d3));
    EXPECT_EQ(0x401u, word_of(dev, d5));
    EXPECT_EQ(0x1401u, word_of(dev, d7));
    EXPECT_EQ(0x80u, word_of(dev, d3 + 4)) << "diode 3 with probe 0: bit 7 only";
    EXPECT_EQ(0u, word_of(dev, d5 + 4));

    ASSERT_EQ(TD_OK, td_diode_set_probe(obj_, 5, 6));
    // Probe 6 goes in from bit 4: 0x401 | 6 << 4 = 0x461, and the configured bits stay.
    EXPECT_EQ(0x461u, word_of(dev, d5));
    EXPECT_EQ(0x100u, word_of(dev, d5 + 4));

    // A threshold in protect mode, with protection bits A and B (15, 19) raised.
    ASSERT_EQ(TD_OK, td_diode_set_probe(obj_, 5, 0));
    ASSERT_EQ(TD_OK, td_diode_set_threshold(obj_, 5, 1, 100.0f)) << td_last_error;
    EXPECT_EQ(0u, word_of(dev, d5) & 0x100) << "protect mode";
    // The expected count comes from the library's own conversion, cut to the eleven bits of the
    // field, so this checks where the value goes and not the arithmetic.
    EXPECT_EQ(uint32_t(td_celsius_to_adc(obj_, 5, 0xffffffffu, 100.0)) & 0x7ff, word_of(dev, d5 + 8) & 0x7ff);
    EXPECT_EQ(1u << 15 | 1u << 19, word_of(dev, 0xf0204));
    // Switching protection off must lower both bits and also return the diode to measure mode, or
    // it would stop giving temperatures.
    ASSERT_EQ(TD_OK, td_diode_protection_off(obj_, 5));
    EXPECT_EQ(0u, word_of(dev, 0xf0204));
    EXPECT_EQ(0x100u, word_of(dev, d5) & 0x100) << "measure mode";

    // Busy until the done bit rises; clearing it makes the diode busy again.
    ASSERT_TRUE(set_word("pellam", d3 + 8, 0x800));
    EXPECT_EQ(0, td_diode_is_busy(obj_, 3));
    ASSERT_EQ(TD_OK, td_diode_clear_done(obj_, 3));
    EXPECT_EQ(0u, word_of(dev, d3 + 8));
    EXPECT_EQ(1, td_diode_is_busy(obj_, 3));

    ASSERT_EQ(TD_OK, td_diode_restart(obj_, 5));
    // Bit 6 belongs to diode 5; the other bits of the shared word must be left as they were.
    EXPECT_EQ(~(1u << 6), word_of(dev, 0xf00b0));
    for (uint32_t a : {d3, d3 + 4, d3 + 8, d5, d5 + 4, d5 + 8, d7, d7 + 4, d7 + 8, 0xf00b0u}) {
        set_word("pellam", a, 0);
    }
}

TEST_F(ThermalTest, Halvor3IsNeverBusy)
{
    ASSERT_NE(nullptr, open("qd2_pciconf0", TD_MODE_HW));
    // The answer is an error code, neither 0 nor 1, so code that waits for a diode must treat it
    // as a case of its own.
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_is_busy(obj_, 2));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_restart(obj_, 3)) << "no A/D block";
}

TEST_F(ThermalTest, NewGenerationControl)
{
    sim::Device *dev = device("new");
    const uint32_t yu_block = 0xf1080, iop_block = 0xd6600;
    put_block("new", yu_block, halvor4_a2d_core{});
    put_block("new", iop_block, halvor4_a2d_core{});
    ASSERT_TRUE(set_word("new", 0xf0208, 0));
    // The upper bits are preset to ones to prove that the threshold write replaces the low ten
    // bits alone.
    ASSERT_TRUE(set_word("new", 0xf0e28, 0xfffffc00u));
    ASSERT_NE(nullptr, open("qd0_pciconf0", TD_MODE_HW));
    // Clearing the calibration in the object, not in the fuses, makes the expected 590 independent
    // of what other tests left on the device.
    obj_->calib_lo[3] = obj_->calib_hi[3] = 0;  // the default line: 686 at 25 degrees, 590 at 70
    // Reads the block back from the device at each call, so it shows what an operation really
    // wrote.
    auto block = [&](uint32_t address) {
        td_a2d_block raw{};
        EXPECT_EQ(TD_OK, td_a2d_read(mf_, obj_->type_id, address, &raw));
        halvor4_a2d_core b{};
        halvor4_a2d_core_unpack(&b, raw.raw);
        return b;
    };

    ASSERT_EQ(TD_OK, td_diode_configure(obj_, 12)) << td_last_error;
    halvor4_a2d_core b = block(iop_block);
    EXPECT_EQ(1u, b.power_up);
    EXPECT_EQ(2u, b.measure_mode);
    EXPECT_EQ(19u, b.stabilization_time);
    EXPECT_EQ(3u, b.clk_sel_pll);
    // A running minimum has to start at the top of its field; from 0 no later reading could lower
    // it.
    EXPECT_EQ(0x3ffu, b.measure_min) << "all ones of the ten-bit field";
    EXPECT_EQ(0u, b.allow_yu_thermal_protection_using_cr) << "only the YU diode";

    ASSERT_EQ(TD_OK, td_diode_set_threshold(obj_, 3, 1, 70.0f)) << td_last_error;
    b = block(yu_block);
    EXPECT_EQ(1u, b.thermal_protect_en);
    EXPECT_EQ(590u, b.protect_value);
    // The YU diode's threshold goes to two places, its own block and this separate word, and both
    // must agree.
    EXPECT_EQ(0xfffffc00u | 590u, word_of(dev, 0xf0e28)) << "the YU protection field, the rest kept";
    EXPECT_EQ(1u << 14 | 1u << 15, word_of(dev, 0xf0208));
    ASSERT_EQ(TD_OK, td_diode_protection_off(obj_, 3));
    EXPECT_EQ(0u, block(yu_block).thermal_protect_en);
    EXPECT_EQ(0u, word_of(dev, 0xf0208));

    ASSERT_EQ(TD_OK, td_diode_set_probe(obj_, 12, 4));
    b = block(iop_block);
    EXPECT_EQ(4u, b.probe_sel);
    EXPECT_EQ(2u, b.dynamic_range);

    ASSERT_TRUE(set_word("new", iop_block + 16, 0x3));
    ASSERT_EQ(TD_OK, td_diode_clear_done(obj_, 12));
    // From 0x3 just bit 0, the done bit, is cleared; bit 1 beside it has to survive.
    EXPECT_EQ(0x2u, word_of(dev, iop_block + 16));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_restart(obj_, 12));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_is_busy(obj_, 12));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_configure(obj_, 5)) << "no A/D block";
    ASSERT_TRUE(set_word("new", 0xf0e28, 0));
}

TEST_F(ThermalTest, OrvikClockFromTheLockedPll)
{
    // Diode 13 follows the PCI PLLs: pll[1] locked with reference 1 gives clock 5, none locked 0;
    // diode 12 follows the port PLLs: pll[2] locked with reference 0 gives 1.
    struct Case {
        int diode;
        uint32_t lock_word, source;
        uint32_t clock_sel;
    };
    // The port PLL lock words start at 0x5e010 and the PCI ones at 0x6c010, 0x100 apart, so
    // 0x5e210 is pll[2]. In the last row pll[0] is locked with reference 3, and the clock is still
    // 0.
    const Case cases[] = {{13, 0x6c110, 1u << 2, 5}, {13, 0, 0, 0}, {12, 0x5e210, 0, 1}, {12, 0x5e010, 3, 0}};
    ASSERT_NE(nullptr, open("qd5_pciconf0", TD_MODE_HW));
    for (const Case &c : cases) {
        // Clears every lock and reference word first, because a PLL left locked by the case before
        // could decide the clock of this one.
        for (uint32_t a : {0x5e010u, 0x5e110u, 0x5e210u, 0x5e310u, 0x6c010u, 0x6c110u, 0x5e400u, 0x6c400u}) {
            ASSERT_TRUE(set_word("orvik", a, 0));
        }
        if (c.lock_word != 0) {
            ASSERT_TRUE(set_word("orvik", c.lock_word, 1u << 31));
            // The lock word's address tells which group the PLL is in, and with it which of the
            // two reference words applies.
            ASSERT_TRUE(set_word("orvik", c.lock_word < 0x6c000 ? 0x5e400 : 0x6c400, c.source));
        }
        ASSERT_EQ(TD_OK, td_diode_configure(obj_, c.diode)) << td_last_error;
        uint32_t address = 0;
        ASSERT_EQ(1, td_diode_address(obj_, c.diode, &address));
        td_a2d_block raw{};
        ASSERT_EQ(TD_OK, td_a2d_read(mf_, obj_->type_id, address, &raw));
        // Orvik has a block layout of its own, so the image is unpacked with it and not with the
        // Halvor4 one.
        orvik_a2d b{};
        orvik_a2d_unpack(&b, raw.raw);
        EXPECT_EQ(c.clock_sel, b.clock_sel) << "diode " << c.diode << " lock " << std::hex << c.lock_word;
        EXPECT_EQ(1u, b.power_up);
        EXPECT_EQ(2u, b.measure_mode);
    }
}

TEST_F(ThermalTest, Halvor2ControlWords)
{
    sim::Device *dev = device("h2");
    const uint32_t base = 0x105e0;
    // The probe word at base + 24 starts as all ones, and the count word with ones above its low
    // ten bits, so bits that an operation should leave alone can be seen to survive.
    const uint32_t words[][2] = {
        {base, 0x11e}, {base + 12, 0}, {base + 24, 0xffffffffu}, {0x10dc0, 0}, {0x10ddc, 0xfffffc00u}};
    for (const auto &w : words) {
        ASSERT_TRUE(set_word("h2", w[0], w[1]));
    }
    ASSERT_NE(nullptr, open("qd6_pciconf0", TD_MODE_HW));

    ASSERT_EQ(TD_OK, td_diode_set_probe(obj_, 0, 5));
    // The probe number occupies bits 3 to 7: 5 << 3 is 0x28, and with the three low bits kept the
    // last byte is 0x2f. With probe 0 it becomes 0x07.
    EXPECT_EQ(0xffffff2fu, word_of(dev, base + 24));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_set_probe(obj_, 2, 1));

    // Configuration powers the block and leaves probe 0 selected.
    ASSERT_EQ(TD_OK, td_diode_configure(obj_, 0)) << td_last_error;
    EXPECT_EQ(0xa1u, word_of(dev, base));
    EXPECT_EQ(0xffffff07u, word_of(dev, base + 24));

    ASSERT_EQ(TD_OK, td_diode_set_threshold(obj_, 0, 1, 90.0f)) << td_last_error;
    EXPECT_EQ(0x40u, word_of(dev, base) & 0x40);
    uint32_t raw = uint32_t(td_celsius_to_adc(obj_, 0, 0xffffffffu, 90.0)) & 0x3ff;
    // Bit 10 of the threshold word switches the protection on, just above the ten-bit value.
    EXPECT_EQ(raw | 1u << 10, word_of(dev, base + 12));
    ASSERT_EQ(TD_OK, td_diode_protection_off(obj_, 0));
    // Switching off drops bit 10 but leaves the threshold value in the word.
    EXPECT_EQ(raw, word_of(dev, base + 12));
    EXPECT_EQ(0u, word_of(dev, base) & 0x40);

    // Restarting diode 1 sets bit 1 of its sampling word and 1 into the count 28 bytes on.
    ASSERT_EQ(TD_OK, td_diode_restart(obj_, 1));
    EXPECT_EQ(0x2u, word_of(dev, 0x10dc0));
    EXPECT_EQ(0xfffffc01u, word_of(dev, 0x10ddc));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_clear_done(obj_, 0));
    EXPECT_EQ(TD_NOT_SUPPORTED, td_diode_is_busy(obj_, 0));
}

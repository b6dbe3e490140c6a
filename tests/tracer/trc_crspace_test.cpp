/*
 * Exercises the tracer's cr-space access on simulated adapters: finding the tracer type of a
 * device, moving words, bit fields and blocks, and reporting failed accesses. One simulator
 * configuration is loaded for the whole suite, and each test opens its nodes from it. Failures are
 * produced by arming faults in the simulator after the device is open, then checking both the
 * return code and the address in the last error text.
 */
#include "tracer/trc_crspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/plat_sim.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

// One device per tracer type the tests identify, each behind a configuration-cycle node.
const char kConfig[] =
    "device hv5 model=Halvor5 pci=0000:03:00\n"
    "node qd0_pciconf0 device=hv5 fn=0\n"
    "device hv6ve model=Halvor6VE pci=0000:04:00\n"
    "node qd1_pciconf0 device=hv6ve fn=0\n"
    "device dravon model=Dravon pci=0000:05:00\n"
    "node qd2_pciconf0 device=dravon fn=0\n"
    "device pellam model=Pellam pci=0000:06:00\n"
    "node qd3_pciconf0 device=pellam fn=0\n"
    "device calvex model=CalvexIV pci=0000:07:00\n"
    "node qd4_pciconf0 device=calvex fn=0\n"
    "device gorland2 model=Gorland2 pci=0000:08:00\n"
    "node qd5_pciconf0 device=gorland2 fn=0\n";

// The field test overwrites this word and the three after it, up to 0x1f00c.
const uint32_t kScratch = 0x1f000;

class TrcCrspace : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new trc_test::TempDir();
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(
            dir_->file("sim.conf"), test_support::sim_config(dir_->file("state"), kConfig), &err))
            << err;
    }
    static void TearDownTestSuite()
    {
        // The configuration is dropped before the directory that its state path points into is
        // deleted.
        plat_sim::load_config(nullptr);
        delete dir_;
    }
    void TearDown() override
    {
        // Faults belong to the simulator and not to the device, so one left armed could reach the
        // next test.
        plat_sim::clear_faults();
        if (dev_ != nullptr) {
            mclose(dev_);
        }
    }
    // Meant for one call per test, since dev_ holds a single device for TearDown to close.
    mfile *open(const char *node)
    {
        dev_ = mopen(node);
        EXPECT_NE(nullptr, dev_) << node;
        return dev_;
    }
    // The driver answers the following word reads of a configuration node with an I/O error.
    static void fail_reads(unsigned count = 1)
    {
        plat_sim::fault_status("NKVTManagementInterface", 20, 3, 0, count);
        plat_sim::fault_status("NKVTManagementInterface", 25, 3, 0, count);
    }
    static trc_test::TempDir *dir_;
    mfile *dev_ = nullptr;
};

trc_test::TempDir *TrcCrspace::dir_;

TEST_F(TrcCrspace, TracerTypeOfEachDevice)
{
    // The unsupported device fails with 4 and still stores 27, the "unknown" type. The output
    // starts at 0, which no row expects, so a call that leaves it unwritten fails.
    const struct {
        const char *node;
        int rc;
        uint32_t type;
        const char *error;
    } cases[] = {
        {"qd0_pciconf0", 0, 17, nullptr}, {"qd1_pciconf0", 0, 22, nullptr},
        {"qd2_pciconf0", 0, 19, nullptr}, {"qd3_pciconf0", 0, 9, nullptr},
        {"qd5_pciconf0", 0, 16, nullptr}, {"qd4_pciconf0", 4, 27, "Unknown/Unsupported device id: 0x8"},
    };
    for (const auto &c : cases) {
        // This bypasses the fixture's open() because the loop closes each device itself; through
        // dev_, TearDown would close the last one again.
        mfile *dev = mopen(c.node);
        ASSERT_NE(nullptr, dev) << c.node;
        uint32_t type = 0;
        EXPECT_EQ(c.rc, trc_kvt_get_qvr_dev_type(dev, &type)) << c.node;
        EXPECT_EQ(c.type, type) << c.node;
        if (c.error != nullptr) {
            EXPECT_STREQ(c.error, trc_get_last_error());
        }
        mclose(dev);
    }
    mfile *dev = open("qd0_pciconf0");
    fail_reads(0);
    uint32_t type = 0;
    EXPECT_EQ(7, trc_kvt_get_qvr_dev_type(dev, &type));
    EXPECT_STREQ("Failed to get quorvane device id, cr-space read error", trc_get_last_error());
}

TEST_F(TrcCrspace, FieldsReadAndWriteOnlyTheirBits)
{
    mfile *dev = open("qd0_pciconf0");
    // With offset 4 and width 4, the read gives (0x12345678 >> 4) & 0xf = 7. Writing 0xab there
    // keeps only its low four bits, so the 7 becomes b and the word 0x123456b8. A width of 0 reads
    // 0 and changes nothing, and a width of 32 covers the whole word.
    const struct {
        uint32_t offset;
        uint32_t width;
        uint32_t value;
        uint32_t read;  /* the field of 0x12345678 */
        uint32_t after; /* the word after writing `value` into 0x12345678 */
    } cases[] = {
        {4, 4, 0xab, 0x7, 0x123456b8},       {0, 32, 0xcafe0001, 0x12345678, 0xcafe0001},
        {0, 0, 0xffffffff, 0, 0x12345678},   {28, 4, 0xf, 0x1, 0xf2345678},
        {31, 1, 1, 0, 0x92345678},           {0, 1, 0, 0, 0x12345678},
        {8, 16, 0xffff, 0x3456, 0x12ffff78},
    };
    for (const auto &c : cases) {
        // Each row starts from the same word, so the result of one write cannot leak into the next
        // row.
        ASSERT_EQ(0, trc_crspace_write4(dev, kScratch, 0x12345678));
        uint32_t value = 0;
        EXPECT_EQ(0, trc_crspace_read_field(dev, kScratch, c.offset, c.width, &value));
        EXPECT_EQ(c.read, value) << c.offset << ":" << c.width;
        EXPECT_EQ(0, trc_hw_write_field(dev, trc_hw_field{kScratch, c.offset, c.width}, c.value));
        uint32_t word = 0;
        EXPECT_EQ(0, trc_crspace_read4(dev, kScratch, &word));
        EXPECT_EQ(c.after, word) << c.offset << ":" << c.width;
        EXPECT_EQ(0, trc_hw_read_field(dev, trc_hw_field{kScratch, c.offset, c.width}, &value));
    }
    uint32_t words[4] = {};
    for (uint32_t i = 0; i < 4; i++) {
        ASSERT_EQ(0, trc_crspace_write4(dev, kScratch + 4 * i, 0x100 + i));
    }
    // The length counts words, not bytes: 4 has to reach words[3], written at kScratch + 12 as
    // 0x103.
    EXPECT_EQ(0, trc_crspace_read_block(dev, kScratch, 4, words));
    EXPECT_EQ(0x103u, words[3]);
}

TEST_F(TrcCrspace, FailuresNameTheAddress)
{
    mfile *dev = open("qd0_pciconf0");
    uint32_t value = 0;
    fail_reads();
    EXPECT_EQ(7, trc_crspace_read4(dev, 0x1234, &value));
    EXPECT_STREQ("Failed to read from crspace addr=0x1234", trc_get_last_error());
    fail_reads();
    EXPECT_EQ(7, trc_crspace_read_field(dev, 0x1234, 0, 4, &value));
    EXPECT_STREQ("Failed to read from crspace addr=0x1234", trc_get_last_error());
    // A field write first reads the word to keep the other bits, so a read fault alone makes it
    // fail, with a message of its own.
    fail_reads();
    EXPECT_EQ(7, trc_crspace_write_field(dev, 0x1234, 0, 4, 1));
    EXPECT_STREQ("Failed to read from crspace addr=0x1234 for read modify write", trc_get_last_error());
    fail_reads(0);
    uint32_t words[2] = {};
    EXPECT_EQ(7, trc_crspace_read_block(dev, 0x1000, 2, words));
    EXPECT_STREQ("Failed to read buffer from crspace addr=0x1000, len=8 bytes", trc_get_last_error());
    // The read faults are removed before the write faults are armed, so the failure below comes
    // from the write.
    plat_sim::clear_faults();
    plat_sim::fault_status("NKVTManagementInterface", 21, 3, 0, 0);
    plat_sim::fault_status("NKVTManagementInterface", 26, 3, 0, 0);
    EXPECT_EQ(7, trc_crspace_write4(dev, 0x1234, 0x55));
    EXPECT_STREQ("Failed to write data=0x55 to crspace addr=0x1234", trc_get_last_error());
}

TEST_F(TrcCrspace, AnUndefinedFieldStopsTheProcess)
{
    mfile *dev = open("qd0_pciconf0");
    uint32_t value = 0;
    trc_hw_field none = {TRC_HW_FIELD_UNDEFINED, 0, 1};
    // An undefined address ends the process instead of returning a code, so callers cannot recover
    // from it. EXPECT_DEATH runs the call in a child process, which leaves this test and its
    // device alive, and matches the pattern against the child's stderr.
    EXPECT_DEATH(trc_hw_read_field(dev, none, &value), "Accessing\\(Read\\) uninitialized hw address");
    EXPECT_DEATH(trc_hw_write_field(dev, none, 1), "Accessing\\(Write\\) uninitialized hw address");
}

}  // namespace

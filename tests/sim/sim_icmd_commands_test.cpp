#include "sim/sim_icmd_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_models.h"
#include "tests/support/temp_dir.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// One adapter's firmware, its ICMD commands run directly on mailbox images.
class IcmdCommandsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.empty());
        sim::DeviceSpec spec;
        spec.model = sim::find_model("Halvor5");
        spec.label = "dev";
        spec.id = {spec.model->hw_id, 0};
        dev_ = std::make_unique<sim::Device>(spec.label, spec.id, dir_ + "/state");
        sim::attach_firmware_units(*dev_, spec);
        fw_ = sim::firmware_of(*dev_);
        ASSERT_NE(nullptr, fw_);
    }
    void TearDown() override { dev_.reset(); }
    uint8_t run(uint16_t opcode, Bytes &mailbox)
    {
        sim::CommandFault fault;
        return fw_->run_icmd(*dev_, opcode, mailbox, fault);
    }

    sim::Firmware *fw_ = nullptr;

  private:
    test_support::TempDir tmp_{"/tmp/qtk-sim-icmd-test-XXXXXX"};
    std::string dir_ = tmp_.path();
    std::unique_ptr<sim::Device> dev_;
};

// A host memory request at the command's own offsets: read flag at byte 256, words at 260,
// address at 264, key at 272, address type in the low nibble of byte 283.
Bytes host_mem_request(bool read, uint32_t dwords, uint64_t addr, uint64_t key, uint8_t type)
{
    Bytes m(0x300);
    m[256] = read ? 0x80 : 0;
    for (int i = 0; i < 4; i++) {
        m[260 + i] = uint8_t(dwords >> (24 - 8 * i));
    }
    for (int i = 0; i < 8; i++) {
        m[264 + i] = uint8_t(addr >> (56 - 8 * i));
        m[272 + i] = uint8_t(key >> (56 - 8 * i));
    }
    m[283] = type;
    return m;
}

TEST_F(IcmdCommandsTest, HostMemoryKeepsWhatIsWrittenPerAddressTypeAndKey)
{
    Bytes write = host_mem_request(false, 2, 0x1000, 7, 1);
    for (int i = 0; i < 8; i++) {
        write[i] = uint8_t(0x10 + i);
    }
    ASSERT_EQ(0, run(0x8002, write));

    Bytes read = host_mem_request(true, 2, 0x1004, 7, 1);
    ASSERT_EQ(0, run(0x8002, read));
    EXPECT_EQ(Bytes({0x14, 0x15, 0x16, 0x17, 0, 0, 0, 0}), Bytes(read.begin(), read.begin() + 8));

    // Another key is another memory; for physical addresses (type 0) the key does not count.
    Bytes other = host_mem_request(true, 1, 0x1000, 8, 1);
    ASSERT_EQ(0, run(0x801e, other));
    EXPECT_EQ(Bytes(4, 0), Bytes(other.begin(), other.begin() + 4));
    fw_->commands().host_memory.write(0, 99, 0x40, write.data(), 4);
    Bytes physical = host_mem_request(true, 1, 0x40, 5, 0);
    ASSERT_EQ(0, run(0x8002, physical));
    EXPECT_EQ(Bytes({0x10, 0x11, 0x12, 0x13}), Bytes(physical.begin(), physical.begin() + 4));

    Bytes too_many = host_mem_request(true, 65, 0, 0, 0);
    EXPECT_EQ(4, run(0x8002, too_many));
}

// Runs that overlap, touch, swallow others or cross the top of the address space read back as a
// plain byte-per-address model of the same writes says.
TEST(HostMemory, ReadsBackWhatAByteModelHolds)
{
    struct Write {
        uint64_t addr;
        size_t len;
    };
    const uint64_t top = UINT64_MAX - 5;
    const std::vector<std::vector<Write>> cases = {
        {{0x100, 64}, {0x140, 64}, {0xc0, 64}},            // touching on both sides: one run
        {{0x100, 16}, {0x200, 16}, {0x108, 0x104}},        // one write joins two runs
        {{0x100, 8}, {0x110, 8}, {0x120, 8}, {0xf0, 64}},  // swallows three
        {{0x1000, 64}, {0x1010, 8}},                       // inside a run
        {{top, 12}, {2, 4}},                               // wraps to address 0
        {{UINT64_MAX, 1}, {UINT64_MAX - 1, 1}, {0, 3}},
    };
    unsigned seed = 44;
    for (size_t c = 0; c < cases.size(); c++) {
        sim::HostMemory mem;
        std::map<uint64_t, uint8_t> model;
        for (const Write &w : cases[c]) {
            Bytes data(w.len);
            for (uint8_t &b : data) {
                b = uint8_t(rand_r(&seed) | 1);
            }
            mem.write(2, 7, w.addr, data.data(), data.size());
            for (size_t i = 0; i < w.len; i++) {
                model[w.addr + i] = data[i];
            }
        }
        for (const auto &probe : model) {
            for (uint64_t from : {probe.first - 3, probe.first}) {
                Bytes got(9, 0xee);
                mem.read(2, 7, from, got.data(), got.size());
                for (size_t i = 0; i < got.size(); i++) {
                    auto b = model.find(from + i);
                    EXPECT_EQ(b == model.end() ? 0 : b->second, got[i]) << "case " << c << " at " << from + i;
                }
            }
        }
        // The same address under another key was never written.
        Bytes other(4, 0xee);
        mem.read(2, 8, cases[c][0].addr, other.data(), other.size());
        EXPECT_EQ(Bytes(4, 0), other) << "case " << c;
    }
}

TEST_F(IcmdCommandsTest, HeartBeatBootStageProbeAndImages)
{
    fw_->commands().alive_processors = 0xfd;  // processor 1 stopped
    Bytes m(0x300);
    uint8_t seen[3];
    for (uint8_t &s : seen) {
        ASSERT_EQ(0, run(0x8004, m));
        s = m[3];
    }
    EXPECT_EQ(0x00, seen[0]);
    EXPECT_EQ(0xfd, seen[1]);
    EXPECT_EQ(0x00, seen[2]);

    fw_->commands().boot_stage = 0x42;
    ASSERT_EQ(0, run(0x8005, m));
    EXPECT_EQ(0x42, m[3]);

    ASSERT_EQ(0, run(0xa099, m));
    EXPECT_EQ(Bytes({0x12, 0x34, 0x56, 0x78}), Bytes(m.begin(), m.begin() + 4));

    // An image answers over the start of the mailbox; the request is kept as it came.
    fw_->commands().images[0x8006] = {0xaa, 0xbb};
    Bytes leds(0x300, 0x01);
    ASSERT_EQ(0, run(0x8006, leds));
    EXPECT_EQ(Bytes({0xaa, 0xbb, 0x01}), Bytes(leds.begin(), leds.begin() + 3));
    EXPECT_EQ(Bytes(0x300, 0x01), fw_->commands().requests[0x8006]);
}

}  // namespace

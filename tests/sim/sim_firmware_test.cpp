/*
 * Drives the simulated firmware the way a tool would, by reading and writing words of a device,
 * and checks what comes back. The fixture builds a device and attaches the firmware units;
 * firmware_of then gives the Firmware object, through which tests set faults, register commands
 * and read logs. Faults and commands are set first, because a write to a control word with the go
 * bit is what starts a command. Register frames skip the mailboxes and go straight to the register
 * engine.
 */
#include "sim/sim_firmware.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_command_word.h"
#include "sim/sim_log.h"
#include "sim/sim_models.h"
#include "tests/support/temp_dir.h"

namespace
{

using Bytes = std::vector<uint8_t>;

class FirmwareTest : public ::testing::Test
{
  protected:
    // With an empty path the devices' state would land in /state at the root, so the test stops
    // here.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    void TearDown() override { devices_.clear(); }
    // The reference stays good when later calls grow devices_, since the vector holds pointers.
    // The label comes from the count so far (dev0, dev1), which keeps the devices' stores apart.
    // The model must be a name find_model knows, as the result is used at once.
    sim::Device &make(const char *model, bool vsec)
    {
        sim::DeviceSpec spec;
        spec.model = sim::find_model(model);
        spec.label = std::string("dev") + std::to_string(devices_.size());
        spec.id = {spec.model->hw_id, 0};
        spec.vsec = vsec;
        devices_.push_back(std::make_unique<sim::Device>(spec.label, spec.id, dir_ + "/state"));
        sim::attach_firmware_units(*devices_.back(), spec);
        return *devices_.back();
    }

  private:
    test_support::TempDir tmp_{"/tmp/qtk-sim-fw-test-XXXXXX"};
    // Initialised from tmp_, so it must stay declared after it.
    std::string dir_ = tmp_.path();
    std::vector<std::unique_ptr<sim::Device>> devices_;
};

// A frame as the library sends it: OperationTlv, reg_tlv, data.
Bytes frame(uint8_t op_type, uint16_t reg_id, uint8_t method, uint8_t cls, uint8_t reg_type,
            const Bytes &data)
{
    Bytes f(20 + data.size() + 8, 0);  // room behind the data, as in a mailbox
    f[0] = uint8_t(op_type << 3);
    // The length counts 4-byte words: 4 words are 16 bytes, which is why the register TLV starts
    // at f[16].
    f[1] = 4;
    f[4] = uint8_t(reg_id >> 8);
    f[5] = uint8_t(reg_id);
    f[6] = method;
    f[7] = cls;
    // The length in words includes the TLV's own 4-byte header: 8 data bytes give (8 + 4) / 4 = 3.
    // Data must be a multiple of 4 bytes, or the division drops the tail.
    size_t len = (data.size() + 4) / 4;
    f[16] = uint8_t(reg_type << 3 | len >> 8);
    f[17] = uint8_t(len);
    std::copy(data.begin(), data.end(), f.begin() + 20);
    return f;
}

TEST_F(FirmwareTest, RegisterEngineAnswersFrames)
{
    sim::Device &dev = make("Halvor5", false);
    sim::RegisterEngine &engine = sim::firmware_of(dev)->registers();
    const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8};
    engine.force_status(0x2222, 0x22);
    // Order matters: the first case stores the value that the second reads back. The other
    // requests send 0xee bytes, so an answer that left the data alone differs from one filled from
    // a register.
    const struct {
        const char *what;
        Bytes frame;
        uint8_t status;
        Bytes data_after;  // the 8 data bytes of the answer
    } cases[] = {
        {"set", frame(1, 0x1111, 2, 1, 3, value), 0, value},
        {"get", frame(1, 0x1111, 1, 1, 3, Bytes(8, 0xee)), 0, value},
        {"get of a register never set", frame(1, 0x1112, 1, 1, 3, Bytes(8, 0xee)), 0, Bytes(8, 0)},
        {"operation TLV of another type", frame(2, 0x1111, 1, 1, 3, Bytes(8, 0xee)), 3, Bytes(8, 0xee)},
        {"register TLV of another type", frame(1, 0x1111, 1, 1, 4, Bytes(8, 0xee)), 3, Bytes(8, 0xee)},
        {"another class", frame(1, 0x1111, 1, 2, 3, Bytes(8, 0xee)), 5, Bytes(8, 0xee)},
        {"another method", frame(1, 0x1111, 3, 1, 3, Bytes(8, 0xee)), 6, Bytes(8, 0xee)},
        {"forced status", frame(1, 0x2222, 1, 1, 3, Bytes(8, 0xee)), 0x22, Bytes(8, 0xee)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = c.frame;
        f[2] = 0x80;  // the dr bit stays as sent
        engine.serve(dev, f.data(), f.size());
        EXPECT_EQ(f[2], 0x80 | c.status);
        EXPECT_EQ(Bytes(f.begin() + 20, f.begin() + 28), c.data_after);
        EXPECT_EQ(Bytes(f.begin() + 28, f.end()), Bytes(8, 0));  // nothing past the announced data
    }
    EXPECT_EQ(engine.image(dev, 0x1111), value);
    // Refused frames are logged too, so all eight cases count.
    ASSERT_EQ(engine.accesses().size(), 8u);
    // The logged length is the announced 8 bytes, without the 8 spare bytes that frame() adds.
    EXPECT_EQ(engine.accesses()[1].data_len, 8u);
}

TEST_F(FirmwareTest, Semaphores)
{
    sim::Device &dev = make("Halvor5", true);
    sim::Firmware &fw = *sim::firmware_of(dev);
    const uint32_t sem = fw.layout().icmd_sem_addr;
    // Starts non-zero so that a read which leaves v alone cannot pass for a free semaphore.
    uint32_t v = 9;
    // Taken by a read of 0.
    ASSERT_TRUE(dev.read(sim::SPACE_CR, sem, v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(dev.read(sim::SPACE_CR, sem, v));
    EXPECT_NE(v, 0u);
    ASSERT_TRUE(dev.write(sim::SPACE_CR, sem, 0));
    ASSERT_TRUE(dev.read(sim::SPACE_CR, sem, v));
    EXPECT_EQ(v, 0u);
    fw.semaphore_read_faults = 1;
    EXPECT_FALSE(dev.read(sim::SPACE_CR, sem, v));
    // The successful read before the fault took the semaphore, so 1 is that hold, unchanged.
    EXPECT_EQ(fw.semaphore(dev, sim::SemaphoreKind::ICMD), 1u);  // a failed read takes nothing

    // Claimed by ticket: the first ticket written while free holds it until 0 is written.
    const struct {
        // Ticket 6 is ignored while 5 holds, then granted once 0 has been written. Reading this
        // semaphore only reports the holder; unlike the one above, it does not take it.
        uint32_t write, holder;
    } steps[] = {{5, 5}, {6, 5}, {0, 0}, {6, 6}, {0, 0}};
    for (const auto &s : steps) {
        ASSERT_TRUE(dev.write(sim::SPACE_SEMAPHORE, sim::ICMD_SEM_VSEC, s.write));
        ASSERT_TRUE(dev.read(sim::SPACE_SEMAPHORE, sim::ICMD_SEM_VSEC, v));
        EXPECT_EQ(v, s.holder) << "after writing " << s.write;
    }
}

// The go bit starts the opcode's command; the firmware clears it at once, after the reads a
// slow command takes, or never; meanwhile a write cannot clear it.
TEST_F(FirmwareTest, ControlWordRunsCommands)
{
    sim::Device &dev = make("Halvor5", false);
    sim::Firmware &fw = *sim::firmware_of(dev);
    uint32_t ptr = 0;
    ASSERT_TRUE(dev.read(sim::SPACE_CR, fw.layout().icmd_ptr_addr, ptr));
    EXPECT_EQ(ptr, 0x01000000u | sim::ICMD_MAILBOX_CR);

    fw.set_icmd_command(0x42, [](sim::Device &, Bytes &mb) {
        mb[0] = 0x5a;
        return uint8_t(0);
    });
    // The fault's values are status, busy polls and stuck, in that order: {7, 0, false} ends at
    // once with status 7, and {0, 3, false} shows the go bit for three reads and clears it on the
    // fourth. For a stuck command, 100 reads stand in for never.
    const struct {
        sim::CommandFault fault;
        uint32_t busy_reads;  // reads that show the go bit before it clears
        uint32_t status;
    } cases[] = {{{0, 0, false}, 0, 0}, {{0, 3, false}, 3, 0}, {{7, 0, false}, 0, 7}, {{0, 0, true}, 100, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "busy " << c.fault.busy_polls << " status " << int(c.fault.status));
        fw.set_icmd_fault(0x42, c.fault);
        // The opcode is in the upper 16 bits and the go bit is bit 0, so this starts command 0x42.
        ASSERT_TRUE(dev.write(sim::SPACE_CR, sim::ICMD_CTRL_CR, 0x00420001));
        uint32_t ctrl = 0;
        for (uint32_t i = 0; i < c.busy_reads; i++) {
            ASSERT_TRUE(dev.read(sim::SPACE_CR, sim::ICMD_CTRL_CR, ctrl));
            ASSERT_EQ(ctrl & 1, 1u) << "read " << i;
            ASSERT_TRUE(dev.write(sim::SPACE_CR, sim::ICMD_CTRL_CR, ctrl & ~1u));
        }
        ASSERT_TRUE(dev.read(sim::SPACE_CR, sim::ICMD_CTRL_CR, ctrl));
        EXPECT_EQ(ctrl & 1, c.fault.stuck ? 1u : 0u);
        EXPECT_EQ((ctrl >> 8) & 0xff, c.status);
        EXPECT_EQ(ctrl >> 16, 0x42u);
    }
    // One entry per case: the writes without the go bit in the busy loop started nothing.
    EXPECT_EQ(fw.icmd_log(), (std::vector<uint16_t>{0x42, 0x42, 0x42, 0x42}));
    uint32_t word = 0;
    ASSERT_TRUE(dev.raw_read(sim::SPACE_CR, sim::ICMD_MAILBOX_CR, word));
    EXPECT_EQ(word >> 24, 0x5au);  // the mailbox holds big-endian words
}

// A long run through one process (the remote server, a collection streaming for hours) keeps the
// latest entries of the command logs and of the register engine's accesses, in order, and no more
// than the limit.
TEST_F(FirmwareTest, LogsKeepTheLatestEntries)
{
    sim::Device &dev = make("Halvor5", false);
    sim::Firmware &fw = *sim::firmware_of(dev);
    const size_t limit = sim::kUnitLogLimit;
    // More than twice the limit, so the logs must drop entries on the way. The limit has to stay
    // small enough for 0x4000 + runs to fit the 16-bit opcodes below.
    const uint16_t runs = uint16_t(2 * limit + 3);
    for (uint16_t opcode = 1; opcode <= runs; opcode++) {
        Bytes mailbox(16, 0);
        sim::CommandFault fault;
        fw.run_icmd(dev, opcode, mailbox, fault);
        sim::Firmware::HcrCall call;
        call.opcode = uint16_t(0x4000 + opcode);
        fw.run_hcr(dev, call, fault);
        Bytes f = frame(1, opcode, 1, 2, 3, Bytes(8, 0));  // another class: answered at once
        fw.registers().serve(dev, f.data(), f.size());
    }
    const std::vector<uint16_t> &icmd = fw.icmd_log();
    const std::vector<sim::Firmware::HcrCall> &hcr = fw.hcr_log();
    ASSERT_LE(icmd.size(), limit);
    // The lower bound leaves a log free to drop old entries in batches, as long as over half the
    // limit remains.
    ASSERT_GT(icmd.size(), limit / 2);
    ASSERT_EQ(hcr.size(), icmd.size());
    const std::vector<sim::RegisterEngine::Access> &regs = fw.registers().accesses();
    ASSERT_EQ(regs.size(), icmd.size());
    for (size_t i = 0; i < icmd.size(); i++) {
        // Counts back from the newest entry: with 11 runs and 4 entries kept, the log must hold 8,
        // 9, 10, 11.
        uint16_t expected = uint16_t(runs - (icmd.size() - 1 - i));
        ASSERT_EQ(icmd[i], expected) << i;
        ASSERT_EQ(hcr[i].opcode, 0x4000 + expected) << i;
        ASSERT_EQ(regs[i].reg_id, expected) << i;
    }
}

TEST_F(FirmwareTest, ToolsHcrMailboxCommands)
{
    sim::Device &dev = make("Halvor3", false);
    sim::Firmware &fw = *sim::firmware_of(dev);
    // Writes the parameters first and the control word last, since its go bit, 0x800000, starts
    // the command. The control word returned has the status in its top byte, so a result equal to
    // the bare opcode means finished with status 0.
    auto run = [&](uint16_t opcode, uint32_t in_h, uint32_t in_l, uint32_t modifier) {
        dev.write(sim::SPACE_CR, sim::HCR_BASE, in_h);
        dev.write(sim::SPACE_CR, sim::HCR_BASE + 4, in_l);
        dev.write(sim::SPACE_CR, sim::HCR_BASE + 8, modifier);
        dev.write(sim::SPACE_CR, sim::HCR_CTRL, 0x800000u | opcode);
        uint32_t ctrl = 0;
        dev.read(sim::SPACE_CR, sim::HCR_CTRL, ctrl);
        return ctrl;
    };
    EXPECT_EQ(run(0x70, 0x55667788, 0x11223344, 4), 0x70u);
    uint32_t w = 0;
    // The modifier counts 4-byte words, so offset 4 is byte 16, where the low half is stored.
    dev.raw_read(sim::SPACE_CR, sim::HCR_MAILBOX + 16, w);
    EXPECT_EQ(w, 0x11223344u);
    // The inputs are zero here, so the values read below can only come from the mailbox.
    EXPECT_EQ(run(0x71, 0, 0, 4), 0x71u);
    uint32_t out_h = 0, out_l = 0;
    dev.read(sim::SPACE_CR, sim::HCR_BASE + 12, out_h);
    dev.read(sim::SPACE_CR, sim::HCR_BASE + 16, out_l);
    EXPECT_EQ(out_h, 0x55667788u);
    EXPECT_EQ(out_l, 0x11223344u);
    EXPECT_EQ(run(0x70, 0, 0, 71) >> 24, 4u);  // past the mailbox
    EXPECT_EQ(run(0x99, 0, 0, 0) >> 24, 2u);   // unknown opcode

    // Direct access reaches the mailbox only when the firmware allows it.
    ASSERT_TRUE(dev.write(sim::SPACE_CR, sim::HCR_MAILBOX, 0xbadb00f));
    ASSERT_TRUE(dev.read(sim::SPACE_CR, sim::HCR_MAILBOX, w));
    EXPECT_EQ(w, 0xbadb00fu);
    fw.hcr_direct_mailbox = false;
    // The write still reports success but is dropped, and the read gives 0; raw_read goes past the
    // units and finds the earlier value in the store.
    ASSERT_TRUE(dev.write(sim::SPACE_CR, sim::HCR_MAILBOX, 1));
    ASSERT_TRUE(dev.read(sim::SPACE_CR, sim::HCR_MAILBOX, w));
    EXPECT_EQ(w, 0u);
    ASSERT_TRUE(dev.raw_read(sim::SPACE_CR, sim::HCR_MAILBOX, w));
    EXPECT_EQ(w, 0xbadb00fu);
}

}  // namespace

/*
 * Runs the HCR command calls against simulated firmware and checks both sides of each exchange. A
 * test installs a command handler or a fault, sends through the open handle, then compares the
 * returned code with the firmware's log, the mailbox and the recorded sleeps. Many checks end on
 * the semaphore, because a call that took it must give it back on failure as well as on success.
 * Handlers, faults and logs belong to the firmware object, so a test that runs several cases
 * clears or replaces them between cases.
 */
#include "device_access/tools_hcr.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw_env.h"
#include "sim/sim_command_word.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using fw_env::FwTest;
using fw_env::Handle;
using sim::Firmware;
using sim::SemaphoreKind;

// Has no handler until a test installs one.
constexpr uint16_t kCmd = 0x123;
constexpr uint16_t kMailboxCmd = 0x20;  // adds one to every mailbox word

// Opens the HCR node for each test and gives direct views of the device's state, so that results
// aren't judged through the calls under test.
class ToolsHcrTest : public FwTest
{
  protected:
    void SetUp() override
    {
        FwTest::SetUp();
        // Changing each word shows that the command ran between the write of the image and the
        // read of the answer: a plain echo of the input would not match.
        firmware("h3").set_hcr_command(kMailboxCmd, [](sim::Device &dev, Firmware::HcrCall &) {
            for (uint32_t a = sim::HCR_MAILBOX; a < sim::HCR_MAILBOX + sim::HCR_MAILBOX_SIZE; a += 4) {
                uint32_t w = 0;
                dev.raw_read(sim::SPACE_CR, a, w);
                dev.raw_write(sim::SPACE_CR, a, w + 1);
            }
            return uint8_t(0);
        });
        h = open(fw_env::HCR_NODE);
    }
    void TearDown() override
    {
        // Released before the base class tears down, the reverse of the order in SetUp.
        h.reset();
        FwTest::TearDown();
    }
    Firmware &fw() { return firmware("h3"); }
    // 0 means free; a held semaphore reads as the value it was taken with, which is 1 in these
    // tests.
    uint32_t semaphore() { return fw().semaphore(device("h3"), SemaphoreKind::TOOLS_HCR); }
    // Keeps the order in which the commands arrived. For 0x70 and 0x71 the modifier is the dword
    // offset of the slice, so the list shows which parts of the mailbox were moved.
    std::vector<uint32_t> modifiers_of(uint16_t opcode)
    {
        std::vector<uint32_t> mods;
        for (const auto &call : fw().hcr_log())
            if (call.opcode == opcode)
                mods.push_back(call.modifier);
        return mods;
    }
    // The device's mailbox as big-endian bytes.
    Bytes mailbox()
    {
        // Reads from the simulated device and not through the handle, so looking at the mailbox
        // adds nothing to the command log.
        return sim::read_mailbox(device("h3"), sim::SPACE_CR, sim::HCR_MAILBOX, sim::HCR_MAILBOX_SIZE);
    }

    Handle h;
};

TEST_F(ToolsHcrTest, StatusBytes)
{
    // Statuses 0 to 4 and 9 have codes of their own. The others tried here, on both sides of 9 and
    // at the top of the byte, fall to the unknown status.
    const struct {
        uint8_t status;
        int expected;
    } cases[] = {
        {0, ME_OK},
        {1, ME_TOOLS_HCR_BUSY},
        {2, ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED},
        {3, ME_TOOLS_HCR_UNKNOWN_TLV},
        {4, ME_TOOLS_HCR_BAD_SYSTEM_STATUS},
        {5, ME_TOOLS_HCR_UNKNOWN_STATUS},
        {8, ME_TOOLS_HCR_UNKNOWN_STATUS},
        {9, ME_TOOLS_HCR_BAD_RESET_STATE},
        {10, ME_TOOLS_HCR_UNKNOWN_STATUS},
        {12, ME_TOOLS_HCR_UNKNOWN_STATUS},
        {0xff, ME_TOOLS_HCR_UNKNOWN_STATUS},
    };
    // A known opcode is needed here: without a handler the firmware would refuse it as
    // unsupported, whatever status the case asks for.
    fw().set_hcr_command(kCmd, [](sim::Device &, Firmware::HcrCall &) { return uint8_t(0); });
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << int(c.status));
        // The fault stays in force after one command, so it answers both the plain and the mailbox
        // call below.
        fw().set_hcr_fault(kCmd, {c.status, 0, false});
        EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, kCmd, 0), c.expected);
        Bytes data(8);
        EXPECT_EQ(tools_hcr_send_mailbox_cmd(h.get(), 0, kCmd, 0, 0, data.data(), 8, 0), c.expected);
        EXPECT_EQ(semaphore(), 0u);
    }
    // An opcode the firmware does not know.
    fw().clear_faults();
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, 0x456, 0), ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED);
}

TEST_F(ToolsHcrTest, CommandWordsCarryParametersAndOutput)
{
    // The output mixes the input halves and the modifier, so a swapped half or a lost modifier
    // shows up. The low half is 0x11223344 ^ 0xabcd = 0x11229889. Opcode modifier 6 makes the same
    // handler answer status 3.
    fw().set_hcr_command(kCmd, [](sim::Device &, Firmware::HcrCall &call) {
        call.out_h = call.in_l;
        call.out_l = call.in_h ^ call.modifier;
        return uint8_t(call.opcode_modifier == 6 ? 3 : 0);
    });
    uint64_t out = 0;
    ASSERT_EQ(tools_hcr_send_cmd(h.get(), 0x1122334455667788ull, &out, 0xabcd, kCmd, 5), ME_OK);
    ASSERT_EQ(fw().hcr_log().size(), 1u);
    const Firmware::HcrCall &call = fw().hcr_log()[0];
    EXPECT_EQ(call.in_h, 0x11223344u);
    EXPECT_EQ(call.in_l, 0x55667788u);
    EXPECT_EQ(call.modifier, 0xabcdu);
    EXPECT_EQ(call.opcode, kCmd);
    EXPECT_EQ(call.opcode_modifier, 5);
    EXPECT_EQ(out, 0x5566778811229889ull);
    // The output is kept when the firmware answers a failure too.
    out = 0;
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0x1122334455667788ull, &out, 0xabcd, kCmd, 6),
              ME_TOOLS_HCR_UNKNOWN_TLV);
    EXPECT_EQ(out, 0x5566778811229889ull);
}

// What the mailbox command above does to an image of big-endian words.
Bytes plus_one_per_word(Bytes image)
{
    // Words are put together and taken apart by shifts, so the result doesn't depend on the host's
    // byte order, and a carry crosses bytes: 00 00 00 ff becomes 00 00 01 00. A tail shorter than
    // a word is left alone.
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        uint32_t w = uint32_t(image[i]) << 24 | uint32_t(image[i + 1]) << 16 | uint32_t(image[i + 2]) << 8 |
                     image[i + 3];
        w++;
        for (size_t k = 0; k < 4; k++)
            image[i + k] = uint8_t(w >> (24 - 8 * k));
    }
    return image;
}

// Without direct access the image goes as 36 slices of 8 bytes (0x70) and the answer comes back
// one slice per 8 bytes read (0x71), from the offset on.
TEST_F(ToolsHcrTest, MailboxSlices)
{
    // Dword offsets 0, 2, ... 70 make 36 slices; the last starts at byte 280 and ends at 288, the
    // mailbox size.
    std::vector<uint32_t> all_slices;
    for (uint32_t d = 0; d <= 70; d += 2)
        all_slices.push_back(d);
    // A size that isn't a multiple of 8 still costs a whole slice: 5 bytes need the one at dword
    // 0. Offset 8 with 16 bytes covers the slices at dwords 2 and 4.
    const struct {
        int offset, size;
        bool skip_write;
        std::vector<uint32_t> read_slices;  // dword offsets of the 0x71 commands
    } cases[] = {
        {0, 5, false, {0}},          {8, 16, false, {2, 4}}, {280, 8, false, {70}},
        {0, 288, false, all_slices}, {16, 8, true, {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        fw().clear_logs();
        // Taken before the command, because the case that skips the write works on what the case
        // before it left in the mailbox.
        Bytes before = mailbox();
        Bytes data(size_t(c.size));
        for (size_t i = 0; i < data.size(); i++)
            data[i] = uint8_t(0xa0 + i);
        // The image written: the data at its offset and zeros all around, or, without the
        // write, what the mailbox held.
        Bytes image(288, 0);
        memcpy(image.data() + c.offset, data.data(), data.size());
        image = plus_one_per_word(c.skip_write ? before : image);

        ASSERT_EQ(tools_hcr_send_mailbox_cmd(h.get(), 0, kMailboxCmd, 0, c.offset, data.data(), c.size,
                                             c.skip_write),
                  ME_OK);
        EXPECT_EQ(modifiers_of(0x70), c.skip_write ? std::vector<uint32_t>{} : all_slices);
        EXPECT_EQ(modifiers_of(0x71), c.read_slices);
        EXPECT_EQ(mailbox(), image);
        // The caller's buffer gets the part from the offset on, after the command's change.
        EXPECT_EQ(data, Bytes(image.begin() + c.offset, image.begin() + c.offset + c.size));
        EXPECT_EQ(semaphore(), 0u);
    }
}

TEST_F(ToolsHcrTest, MailboxBoundsCheckedBeforeTheDevice)
{
    // Offset plus size may reach 288 but not pass it: 8 + 280 is accepted, 8 + 281 and 16 + 280
    // are not. Write and read sizes are each checked, and a negative or unaligned offset or a
    // negative size is refused.
    const struct {
        int offset, write_size, read_size;
        int expected;
    } cases[] = {
        {8, 281, 281, ME_BAD_PARAMS}, {3, 8, 8, ME_BAD_PARAMS},   {-8, 8, 8, ME_BAD_PARAMS},
        {0, 289, 8, ME_BAD_PARAMS},   {0, 8, 289, ME_BAD_PARAMS}, {16, 280, 8, ME_BAD_PARAMS},
        {0, -1, 8, ME_BAD_PARAMS},    {8, 280, 280, ME_OK},       {0, 288, 288, ME_OK},
    };
    // Longer than the mailbox, so the oversized cases still describe memory that the buffer has.
    Bytes data(300);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.write_size << "/" << c.read_size);
        fw().clear_logs();
        EXPECT_EQ(tools_hcr_mailbox_cmd(h.get(), 0, kMailboxCmd, 0, c.offset, data.data(), c.write_size,
                                        c.read_size, 0, 1),
                  c.expected);
        // An accepted call logs just the command itself, with no 0x70 or 0x71 slices, since the
        // mailbox is reached directly here. A refused one logs nothing.
        EXPECT_EQ(fw().hcr_log().size(), c.expected == ME_OK ? 1u : 0u);
    }
    EXPECT_EQ(tools_hcr_mailbox_cmd(h.get(), 0, kMailboxCmd, 0, 0, nullptr, 8, 8, 0, 1), ME_BAD_PARAMS);
}

TEST_F(ToolsHcrTest, Probe)
{
    EXPECT_EQ(tools_hcr_probe(h.get()), ME_OK);
    uint32_t word = 0;
    // The probe's pattern is still in the first mailbox word afterwards, so a probe overwrites
    // what was there.
    device("h3").raw_read(sim::SPACE_CR, sim::HCR_MAILBOX, word);
    EXPECT_EQ(word, 0xbadb00fu);
    EXPECT_EQ(semaphore(), 0u);

    // Without direct access the probe reports the lack of support and still frees the semaphore.
    fw().hcr_direct_mailbox = false;
    EXPECT_EQ(tools_hcr_probe(h.get()), ME_TOOLS_HCR_NOT_SUPPORTED);
    EXPECT_EQ(semaphore(), 0u);

    // One failed read of the semaphore ends the probe with an access error, not with a locked
    // semaphore.
    fw().semaphore_read_faults = 1;
    EXPECT_EQ(tools_hcr_probe(h.get()), ME_CR_ERROR);
}

// The semaphore: taken by a read of 0, given up after 1024 attempts 0 to 4 ms apart.
TEST_F(ToolsHcrTest, SemaphoreHeldElsewhere)
{
    fw().hold_semaphore(device("h3"), SemaphoreKind::TOOLS_HCR, 1);
    Bytes data(8);
    // The calls are wrapped so that four different entry points share the same checks. The missing
    // handler for kCmd doesn't matter, as no command gets past the semaphore.
    const struct {
        const char *what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"command", [&] { return tools_hcr_send_cmd(h.get(), 0, nullptr, 0, kCmd, 0); }, ME_SEMAPHORE_LOCKED},
        {"mailbox command",
         [&] { return tools_hcr_send_mailbox_cmd(h.get(), 0, kMailboxCmd, 0, 0, data.data(), 8, 0); },
         ME_SEMAPHORE_LOCKED},
        {"test", [&] { return tools_hcr_test(h.get()); }, ME_SEMAPHORE_LOCKED},
        {"probe", [&] { return tools_hcr_probe(h.get()); }, ME_SEMAPHORE_LOCKED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each call, so the count below belongs to one round of attempts.
        fw_env::sleeps().clear();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(fw_env::sleeps().size(), 1024u);
        for (uint64_t us : fw_env::sleeps())
            ASSERT_LT(us, 5000u);
        // Giving up must not free a semaphore that someone else holds.
        EXPECT_EQ(semaphore(), 1u);
    }
    EXPECT_TRUE(fw().hcr_log().empty());
    // The way out for a semaphore left taken.
    EXPECT_EQ(tools_hcr_release_semaphore(h.get()), ME_OK);
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, 0x70, 0), ME_OK);
}

// The semaphore word failing its next writes, then serving as before.
class FailingWrites : public sim::Unit
{
  public:
    // The inner unit is borrowed and must outlive this object. It may be null, in which case
    // accesses go to the device's raw storage.
    FailingWrites(sim::Unit *inner, int failures) : inner_(inner), failures_(failures) {}
    const char *name() const override { return "failing_writes"; }
    bool read(sim::Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        return inner_ ? inner_->read(dev, space, addr, value) : dev.raw_read(space, addr, value);
    }
    bool write(sim::Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        // A failing write is dropped before it reaches the inner unit, so the word keeps its
        // value.
        if (failures_ > 0) {
            failures_--;
            return false;
        }
        return inner_ ? inner_->write(dev, space, addr, value) : dev.raw_write(space, addr, value);
    }

  private:
    sim::Unit *inner_;
    int failures_;
};

// One failed release write must not leave the semaphore taken for every later command; a device
// that refuses every write is still reported.
TEST_F(ToolsHcrTest, AReleaseThatFailsOnceIsWrittenAgain)
{
    constexpr uint32_t kSemaphore = 0xf03bc;
    sim::Device &dev = device("h3");
    // Looked up before anything is attached over it. Both wrappers below forward to this unit, so
    // the second doesn't stack on the first.
    sim::Unit *semaphoreUnit = dev.unit_at(sim::SPACE_CR, kSemaphore);
    // Taking the semaphore is a read, so the single failure hits the write that releases it.
    dev.attach(sim::SPACE_CR, kSemaphore, 4, std::make_shared<FailingWrites>(semaphoreUnit, 1));
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, 0x70, 0), ME_OK);
    EXPECT_EQ(semaphore(), 0u);
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, 0x70, 0), ME_OK);

    fw().hold_semaphore(dev, SemaphoreKind::TOOLS_HCR, 1);
    // The count is far above the number of retries, so each attempt fails and the error must reach
    // the caller.
    dev.attach(sim::SPACE_CR, kSemaphore, 4, std::make_shared<FailingWrites>(semaphoreUnit, 1000));
    EXPECT_EQ(tools_hcr_release_semaphore(h.get()), ME_CR_ERROR);
    EXPECT_EQ(semaphore(), 1u);
}

TEST_F(ToolsHcrTest, BusyAndSlowCommands)
{
    fw().set_hcr_command(kCmd, [](sim::Device &, Firmware::HcrCall &) { return uint8_t(0); });
    // A slow command: the back-off starts after the sixth busy read.
    fw().set_hcr_fault(kCmd, {0, 10, false});
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, kCmd, 0), ME_OK);
    // Ten busy reads, the first six without a pause, leave four sleeps, each twice as long as the
    // one before.
    EXPECT_EQ(fw_env::sleeps(), (std::vector<uint64_t>{1000, 2000, 4000, 8000}));

    // The busy reads before the go bit cleared.
    fw().set_hcr_fault(kCmd, {0, 4, false});
    // Starts the command by writing the control word directly, so that the wait below is tested
    // alone and meets all four busy reads.
    ASSERT_EQ(mwrite4(h.get(), sim::HCR_CTRL, 0x800000 | kCmd), 4);
    int busy = -1;
    EXPECT_EQ(tools_hcr_wait_idle(h.get(), &busy), ME_OK);
    EXPECT_EQ(busy, 4);

    // Never done: 2000 reads, then the interface counts as busy.
    fw().set_hcr_fault(kCmd, {0, 0, true});
    fw_env::sleeps().clear();
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, kCmd, 0), ME_TOOLS_HCR_TIMEOUT);
    // No sleep follows the first six reads or the last one, which leaves 1993.
    EXPECT_EQ(fw_env::sleeps().size(), 2000u - 6 - 1);
    EXPECT_EQ(semaphore(), 0u);
    // ... and a command after it finds the interface busy.
    fw().clear_faults();
    EXPECT_EQ(tools_hcr_send_cmd(h.get(), 0, nullptr, 0, kCmd, 0), ME_TOOLS_HCR_BUSY);
    EXPECT_EQ(semaphore(), 0u);
}

TEST_F(ToolsHcrTest, TestCommandAndSupport)
{
    EXPECT_EQ(tools_hcr_test(h.get()), ME_OK);
    ASSERT_EQ(fw().hcr_log().size(), 1u);
    EXPECT_EQ(fw().hcr_log()[0].opcode, 0x70);
    EXPECT_EQ(fw().hcr_log()[0].modifier, 0u);
    EXPECT_EQ(tools_hcr_supported(h.get()), 1);

    // The test call passes on the code for the status, while the support check turns any failure
    // into 0.
    fw().set_hcr_fault(0x70, {9, 0, false});
    EXPECT_EQ(tools_hcr_test(h.get()), ME_TOOLS_HCR_BAD_RESET_STATE);
    EXPECT_EQ(tools_hcr_supported(h.get()), 0);

    // Only the old adapters use it.
    Handle other = open(fw_env::ICMD_NODE);
    EXPECT_EQ(tools_hcr_supported(other.get()), 0);
}

}  // namespace

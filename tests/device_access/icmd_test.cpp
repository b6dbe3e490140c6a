/*
 * Drives firmware commands through simulated devices and checks the answers, status codes, size
 * limits, poll pauses, semaphore ownership and debug text. A test usually arranges the simulated
 * firmware through a device label, opens the same device through its node name, sends a command,
 * and then compares the return code with the firmware's command log and semaphore value. Label and
 * node name must therefore belong to one device. Handlers and faults live in the current set-up,
 * so they are arranged again after each fresh(). Pauses are recorded instead of slept, which lets
 * the polling tests compare exact schedules.
 */
#include "device_access/icmd.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "device_access/mdev_env.h"
#include "fw_env.h"

namespace
{

using fw_env::FwTest;
using fw_env::Handle;
using sim::Firmware;
using sim::SemaphoreKind;

constexpr uint16_t kEcho = 0x1234;   // a command the tests give the firmware
constexpr uint32_t kOther = 0x7777;  // a holder of the semaphore other than this process

// The device a handle reaches, with the semaphore its commands take.
struct Path {
    // The node name opens the handle and the label finds the same device's firmware, so the two
    // must match the pairs in fw_env::config().
    const char *node;
    const char *label;
    SemaphoreKind sem;
};
// Both devices are the same model and differ in PCI address and the vsec setting, so a case run on
// the two compares the two ways to the mailbox.
const Path kPlain = {fw_env::ICMD_NODE, "h5", SemaphoreKind::ICMD};
const Path kVsec = {fw_env::ICMD_VSEC_NODE, "h5v", SemaphoreKind::ICMD_VSEC};

class IcmdTest : public FwTest
{
  protected:
    // The echo command answers each request word plus one, so an answer shows both directions.
    void add_echo(const std::string &label)
    {
        // The handler edits the mailbox bytes in place and returns the firmware status, 0 for
        // success. It belongs to one device of the current set-up, so it has to be added again
        // after fresh().
        firmware(label).set_icmd_command(kEcho, [](sim::Device &, std::vector<uint8_t> &mb) {
            // Byte 3 of each group is the low byte of a big-endian word. The cast drops a carry,
            // so 0xff would become 0 and leave byte 2 alone. The first request word 01 08 0f 16 is
            // answered as 01 08 0f 17.
            for (size_t i = 3; i < mb.size(); i += 4)
                mb[i] = uint8_t(mb[i] + 1);
            return uint8_t(0);
        });
    }
    static std::vector<uint8_t> request(size_t bytes)
    {
        std::vector<uint8_t> data(bytes);
        // The step 7 is odd, so no value repeats within 256 bytes and a swapped, shifted or
        // dropped word shows up in a comparison. The first bytes are 1, 8, 15, 22.
        for (size_t i = 0; i < bytes; i++)
            data[i] = uint8_t(i * 7 + 1);
        return data;
    }
};

TEST_F(IcmdTest, CommandCarriesBigEndianWordsBothWays)
{
    for (const Path &p : {kPlain, kVsec}) {
        SCOPED_TRACE(p.node);
        fresh();
        add_echo(p.label);
        Handle h = open(p.node);
        std::vector<uint8_t> data = request(16), sent = data;
        ASSERT_EQ(icmd_send_command(h.get(), kEcho, data.data(), 16, 0), ME_OK);
        // Only the last byte of each word may differ. If words reached the mailbox byte-reversed,
        // the firmware's byte 3 would be the caller's byte 0 and the increment would appear there.
        for (size_t i = 0; i < 16; i++)
            EXPECT_EQ(data[i], i % 4 == 3 ? uint8_t(sent[i] + 1) : sent[i]) << i;
        EXPECT_EQ(firmware(p.label).icmd_log(), std::vector<uint16_t>{kEcho});
        EXPECT_EQ(firmware(p.label).semaphore(device(p.label), p.sem), 0u);

        // Without the write the firmware works on what the mailbox held: the last answer.
        std::vector<uint8_t> again(16, 0xee);
        // The last argument 1 leaves out the write, so none of the 0xee fill may show. Byte 3 was
        // sent as 0x16, answered as 0x17, and is now raised once more to 0x18.
        ASSERT_EQ(icmd_send_command(h.get(), kEcho, again.data(), 16, 1), ME_OK);
        for (size_t i = 0; i < 16; i++)
            EXPECT_EQ(again[i], i % 4 == 3 ? uint8_t(sent[i] + 2) : sent[i]) << i;

        // A shorter answer than request: the answer's words, then the request's own bytes.
        std::vector<uint8_t> longer = request(32), asked = longer;
        // Writes 32 bytes and reads 8, so bytes 3 and 7 come back raised, while bytes 11, 15 and
        // onward keep what the caller put there whatever the mailbox holds by then.
        ASSERT_EQ(icmd_send_command_sizes(h.get(), kEcho, longer.data(), 32, 8, 0), ME_OK);
        for (size_t i = 0; i < 32; i++)
            EXPECT_EQ(longer[i], i < 8 && i % 4 == 3 ? uint8_t(asked[i] + 1) : asked[i]) << i;
    }
}

// Every failure of a command, and where the semaphore is afterwards: free again, or still with
// the other holder when it never was this process's.
TEST_F(IcmdTest, StatusesReleaseTheSemaphore)
{
    const struct Case {
        const char *what;
        // Called after the handle is open, so the fault meets the command and not the open. Null
        // arranges nothing.
        std::function<void(Firmware &, sim::Device &, SemaphoreKind)> arrange;
        int size;
        int expected;
        uint32_t sem_after;
        // Whether the firmware logged the opcode. A stuck command counts as run, because it was
        // started and only its end is missing.
        bool command_runs;
    } cases[] = {
        {"plain command", nullptr, 16, ME_OK, 0, true},
        {"firmware not ready", [](Firmware &fw, sim::Device &d, SemaphoreKind) { fw.set_not_ready(d, true); },
         16, ME_ICMD_STATUS_ICMD_NOT_READY, 0, false},
        {"go bit already set", [](Firmware &fw, sim::Device &d, SemaphoreKind) { fw.raise_go_bit(d); }, 16,
         ME_ICMD_STATUS_IFC_BUSY, 0, false},
        {"command stuck",
         [](Firmware &fw, sim::Device &, SemaphoreKind) {
             // The fields are the status to answer, the number of reads that still show the go
             // bit, and whether the command never ends.
             fw.set_icmd_fault(kEcho, {0, 0, true});
         },
         16, ME_ICMD_STATUS_EXECUTE_TO, 0, true},
        {"semaphore held elsewhere",
         [](Firmware &fw, sim::Device &d, SemaphoreKind k) { fw.hold_semaphore(d, k, kOther); }, 16,
         ME_ICMD_STATUS_SEMAPHORE_TO, kOther, false},
    };
    for (const Path &p : {kPlain, kVsec})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(p.node) + ": " + c.what);
            // A held semaphore, a raised go bit or a fault would carry over to the next case, so
            // each one starts from new devices.
            fresh();
            add_echo(p.label);
            Handle h = open(p.node);
            if (c.arrange)
                c.arrange(firmware(p.label), device(p.label), p.sem);
            std::vector<uint8_t> data = request(size_t(c.size));
            EXPECT_EQ(icmd_send_command(h.get(), kEcho, data.data(), c.size, 0), c.expected);
            EXPECT_EQ(firmware(p.label).semaphore(device(p.label), p.sem), c.sem_after);
            EXPECT_EQ(firmware(p.label).icmd_log().size(), c.command_runs ? 1u : 0u);
        }
}

TEST_F(IcmdTest, FirmwareStatusesMapToCodes)
{
    // Statuses 1 to 7 have codes of their own. 8, the first value past them, and 0xff, the largest
    // a byte holds, both become the unknown status.
    const struct {
        uint8_t status;
        int expected;
    } cases[] = {
        {1, ME_ICMD_INVALID_OPCODE}, {2, ME_ICMD_INVALID_CMD},    {3, ME_ICMD_OPERATIONAL_ERROR},
        {4, ME_ICMD_BAD_PARAM},      {5, ME_ICMD_BUSY},           {6, ME_ICMD_ICM_NOT_AVAIL},
        {7, ME_ICMD_WRITE_PROTECT},  {8, ME_ICMD_UNKNOWN_STATUS}, {0xff, ME_ICMD_UNKNOWN_STATUS},
    };
    for (const Path &p : {kPlain, kVsec}) {
        fresh();
        Handle h = open(p.node);
        // One handle serves the whole table, so each failure must also leave the interface usable.
        // A semaphore left taken would make the next case time out instead of reporting its own
        // status.
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(p.node) + " status " + std::to_string(c.status));
            // No echo command is added in this test. The fault applies to any opcode and supplies
            // the status by itself.
            firmware(p.label).set_icmd_fault(Firmware::ANY_OPCODE, {c.status, 0, false});
            uint8_t data[8] = {};
            EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), c.expected);
            EXPECT_EQ(firmware(p.label).semaphore(device(p.label), p.sem), 0u);
        }
        // An opcode the firmware does not know is its status 1.
        firmware(p.label).clear_faults();
        uint8_t data[8] = {};
        EXPECT_EQ(icmd_send_command(h.get(), 0x4321, data, 8, 0), ME_ICMD_INVALID_OPCODE);
    }
}

// Sizes are checked against the mailbox before anything reaches the device: 768 bytes without
// VSEC, what the size word says with it.
TEST_F(IcmdTest, MailboxSizeLimits)
{
    // The limits are met exactly and then passed by one byte: 768 against 769, and 0x200 against
    // 0x201. With VSEC 769 is accepted, since the size word allows 0x400, which is 1024. A
    // negative size gets the bad-parameter code, not the size code.
    const struct {
        Path path;
        uint32_t vsec_size;
        int write_size, read_size;
        int expected;
    } cases[] = {
        {kPlain, 0, 768, 768, ME_OK},
        {kPlain, 0, 769, 4, ME_ICMD_SIZE_EXCEEDS_LIMIT},
        {kPlain, 0, 4, 769, ME_ICMD_SIZE_EXCEEDS_LIMIT},
        {kVsec, 0x400, 769, 4, ME_OK},
        {kVsec, 0x200, 0x200, 0x200, ME_OK},
        {kVsec, 0x200, 4, 0x201, ME_ICMD_SIZE_EXCEEDS_LIMIT},
        {kPlain, 0, -4, 4, ME_BAD_PARAMS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path.node) + " " + std::to_string(c.write_size) + "/" +
                     std::to_string(c.read_size));
        fresh();
        add_echo(c.path.label);
        // Set before icmd_open(), which reads the size word. A table value of 0 keeps the size the
        // simulated firmware starts with.
        if (c.vsec_size)
            firmware(c.path.label).vsec_mailbox_size = c.vsec_size;
        Handle h = open(c.path.node);
        // Opened ahead of the trace. The accesses of the open itself would otherwise be recorded
        // and spoil the check that a refused size causes no driver call.
        ASSERT_EQ(icmd_open(h.get()), ME_OK);
        plat_sim::trace(true);
        plat_sim::clear_calls();
        std::vector<uint8_t> data(1024);
        EXPECT_EQ(icmd_send_command_sizes(h.get(), kEcho, data.data(), c.write_size, c.read_size, 0),
                  c.expected);
        if (c.expected != ME_OK) {
            EXPECT_TRUE(plat_sim::calls().empty());
        }
    }
}

TEST_F(IcmdTest, InterfaceVersionMustBeOne)
{
    firmware("h5").icmd_version = 2;
    Handle h = open(kPlain.node);
    EXPECT_EQ(icmd_open(h.get()), ME_ICMD_UNSUPPORTED_ICMD_VERSION);
    // The same handle is tried again, so a refused version must not stick: the second open has to
    // look at the version afresh.
    firmware("h5").icmd_version = 1;
    EXPECT_EQ(icmd_open(h.get()), ME_OK);
}

// The pauses before each poll of the busy bit, with the clock injected.
TEST_F(IcmdTest, PollSchedules)
{
    // With busy_polls at 8 there are 9 polls and 4 pauses, so the first 5 polls run without one;
    // pauses then double from 1000 and stay at 8000. The setting "20" is in milliseconds and puts
    // 20000 ahead of that series after 2 polls. "20ms" is not a plain number and "0" asks for
    // nothing, so both give the unset schedule. A held send pauses 1 before each of its 3 polls.
    const struct {
        const char *setting;  // QTK_CMD_SLEEP, null for unset
        bool slow_poll;
        bool held;
        uint32_t busy_polls;  // reads that still show the go bit; the next one ends the wait
        std::vector<uint64_t> sleeps_us;
    } cases[] = {
        {nullptr, false, false, 8, {1000, 2000, 4000, 8000}},
        {nullptr, false, false, 9, {1000, 2000, 4000, 8000, 8000}},
        {"20", false, false, 6, {20000, 1000, 2000, 4000, 8000}},
        {"20ms", false, false, 8, {1000, 2000, 4000, 8000}},
        {"0", false, false, 6, {1000, 2000}},
        {"20", false, false, 1, {}},
        {nullptr, true, false, 3, {10000, 10000, 10000, 10000, 1000, 10000}},
        {nullptr, false, true, 2, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + (c.slow_poll ? " slow" : "") +
                     (c.held ? " held" : "") + " busy " + std::to_string(c.busy_polls));
        fresh();
        add_echo("h5");
        if (c.setting)
            setenv("QTK_CMD_SLEEP", c.setting, 1);
        else
            unsetenv("QTK_CMD_SLEEP");
        // The reload follows each change of the environment, so that the send works with this
        // case's setting rather than the previous one.
        mdev_env_reload();
        icmd_set_slow_poll(c.slow_poll);
        firmware("h5").set_icmd_fault(kEcho, {0, c.busy_polls, false});
        Handle h = open(kPlain.node);
        uint8_t data[8] = {};
        if (c.held) {
            ASSERT_EQ(icmd_take_semaphore_open(h.get()), ME_OK);
            // Drops any pause made while taking the semaphore, leaving only those of the polls to
            // compare.
            fw_env::sleeps().clear();
            EXPECT_EQ(icmd_send_command_held(h.get(), kEcho, data, 8, 8, 0), ME_OK);
            // The held form leaves the semaphore with the caller, who gives it back with the
            // release below.
            EXPECT_NE(firmware("h5").semaphore(device("h5"), SemaphoreKind::ICMD), 0u);
            EXPECT_EQ(fw_env::sleeps(), c.sleeps_us);
            EXPECT_EQ(icmd_release_semaphore(h.get()), ME_OK);
        } else {
            EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_OK);
            EXPECT_EQ(fw_env::sleeps(), c.sleeps_us);
        }
        // Slow polling takes no handle, so it applies to the whole process and would change the
        // schedules of later cases and tests if left on.
        icmd_set_slow_poll(0);
        unsetenv("QTK_CMD_SLEEP");
        mdev_env_reload();
    }
}

// A command that never ends is given up after 5120 reads of the control word.
TEST_F(IcmdTest, TimeOutAfterBoundedPolls)
{
    // 5119 reads still show the go bit and read 5120 finds it clear, which is the last one
    // allowed. One more busy read, as in the second half, turns success into a time-out.
    firmware("h5").set_icmd_fault(kEcho, {0, 5119, false});
    add_echo("h5");
    Handle h = open(kPlain.node);
    uint8_t data[8] = {};
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_OK);  // done on the last read

    // The handle is closed while the set-up it was opened in still exists, because fresh()
    // replaces the devices.
    h.reset();
    fresh();
    add_echo("h5");
    firmware("h5").set_icmd_fault(kEcho, {0, 5120, false});
    h = open(kPlain.node);
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_ICMD_STATUS_EXECUTE_TO);
    EXPECT_EQ(firmware("h5").semaphore(device("h5"), SemaphoreKind::ICMD), 0u);
}

// A semaphore read that fails is a failed attempt, never a take: without VSEC the ticket is 0.
TEST_F(IcmdTest, FailedSemaphoreReadIsNoTake)
{
    add_echo("h5");
    Handle h = open(kPlain.node);
    uint8_t data[8] = {};
    // Three attempts fail on the read and the fourth takes the semaphore, which accounts for
    // exactly three pauses.
    firmware("h5").semaphore_read_faults = 3;
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_OK);
    ASSERT_EQ(fw_env::sleeps().size(), 3u);  // a random pause after each failed attempt
    for (uint64_t us : fw_env::sleeps())
        EXPECT_LT(us, 20000u);

    firmware("h5").hold_semaphore(device("h5"), SemaphoreKind::ICMD, kOther);
    firmware("h5").semaphore_read_faults = 1;
    fw_env::sleeps().clear();
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_ICMD_STATUS_SEMAPHORE_TO);
    // The failed read uses up one of the 256 attempts. If it were not counted there would be 257
    // pauses.
    EXPECT_EQ(fw_env::sleeps().size(), 256u);
    // The one entry is the first command's. The second gave up before it reached the firmware.
    EXPECT_EQ(firmware("h5").icmd_log().size(), 1u);
    EXPECT_EQ(firmware("h5").semaphore(device("h5"), SemaphoreKind::ICMD), kOther);
}

// With VSEC each process claims the semaphore with its process id. The open of a handle never
// gives away a semaphore another process holds; clearing it does, on request.
TEST_F(IcmdTest, VsecSemaphoreTicketsAndClearing)
{
    add_echo("h5v");
    // The references stay good because this test never calls fresh() after taking them.
    Firmware &fw = firmware("h5v");
    sim::Device &dev = device("h5v");
    Handle h = open(kVsec.node);
    ASSERT_EQ(icmd_take_semaphore_open(h.get()), ME_OK);
    EXPECT_EQ(fw.semaphore(dev, SemaphoreKind::ICMD_VSEC), uint32_t(getpid()));
    h.reset();  // the close gives it back
    EXPECT_EQ(fw.semaphore(dev, SemaphoreKind::ICMD_VSEC), 0u);

    fw.hold_semaphore(dev, SemaphoreKind::ICMD_VSEC, kOther);
    h = open(kVsec.node);
    uint8_t data[8] = {};
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_ICMD_STATUS_SEMAPHORE_TO);
    EXPECT_EQ(fw.semaphore(dev, SemaphoreKind::ICMD_VSEC), kOther);
    h.reset();  // never taken, so not given back
    EXPECT_EQ(fw.semaphore(dev, SemaphoreKind::ICMD_VSEC), kOther);

    h = open(kVsec.node);
    // Frees a semaphore that this handle does not own, so the other holder loses its claim without
    // notice. The command that follows shows that the semaphore can be taken again.
    EXPECT_EQ(icmd_clear_semaphore(h.get()), ME_OK);
    EXPECT_EQ(fw.semaphore(dev, SemaphoreKind::ICMD_VSEC), 0u);
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_OK);
}

TEST_F(IcmdTest, ClearAndCloseWithoutVsec)
{
    // A device whose id has no ICMD: 519 before the semaphore is touched.
    Handle none = open(fw_env::NO_FW_NODE);
    EXPECT_EQ(icmd_clear_semaphore(none.get()), ME_REG_ACCESS_ICMD_NOT_SUPPORTED);

    Firmware &fw = firmware("h5");
    fw.hold_semaphore(device("h5"), SemaphoreKind::ICMD, kOther);
    Handle h = open(kPlain.node);
    ASSERT_EQ(icmd_open(h.get()), ME_OK);
    icmd_close(h.get());  // took nothing, gives nothing back
    EXPECT_EQ(h->icmd.opened, 0u);
    EXPECT_EQ(fw.semaphore(device("h5"), SemaphoreKind::ICMD), kOther);
    // Works on a handle whose command interface was just closed, so clearing needs no icmd_open()
    // by the caller first.
    EXPECT_EQ(icmd_clear_semaphore(h.get()), ME_OK);
    EXPECT_EQ(fw.semaphore(device("h5"), SemaphoreKind::ICMD), 0u);
}

// The switch families keep their command pointer and not-ready word elsewhere.
TEST_F(IcmdTest, SwitchFamilyAddresses)
{
    Handle h = open(fw_env::SWITCH_NODE);
    ASSERT_EQ(icmd_open(h.get()), ME_OK);
    // These addresses are what icmd_open() stored in the handle for this family. The not-ready
    // flag is bit 0 of its word here, while the VSEC device in DebugLines has it at bit 31 of
    // 0xb5e04.
    EXPECT_EQ(h->icmd.sem_addr, 0xa68f8u);
    EXPECT_EQ(h->icmd.stat_cfg_not_done_addr, 0x100010u);
    EXPECT_EQ(h->icmd.stat_cfg_not_done_bit, 0u);
    EXPECT_EQ(h->icmd.ctrl_addr, sim::ICMD_CTRL_CR);
    firmware("sw").set_not_ready(device("sw"), true);
    uint8_t data[8] = {};
    // No command was added to this firmware, yet the answer is not an invalid opcode: the
    // not-ready check comes before the opcode matters.
    EXPECT_EQ(icmd_send_command(h.get(), kEcho, data, 8, 0), ME_ICMD_STATUS_ICMD_NOT_READY);
}

// The debug lines, written only while QTK_DEBUG is set.
TEST_F(IcmdTest, DebugLines)
{
    // The text is compared exactly, including the \r that ends read lines and is absent from write
    // lines.
    const std::string rd = "-D- MREAD4_ICMD: off: 3f3fc, addr_space: 2\r\n";
    const std::string wr = "-D- MWRITE4_ICMD: off: 3f3fc, addr_space: 2\n";
    const struct {
        const Path &path;
        bool command;  // else only the open
        std::string expected;
    } cases[] = {
        {kVsec, false,
         "-D- Getting VCR_CMD_SIZE_ADDR\n"
         "Taking semaphore...\nSemaphore taken successfully...\n"
         "-D- MREAD4_ICMD: off: 1000, addr_space: 3\r\n"
         "Taking semaphore...\nSemaphore taken successfully...\n"
         "-D- iCMD command addr: 0x100000\n"
         "-D- iCMD ctrl addr: 0x0\n"
         "-D- iCMD semaphore addr(semaphore space): 0x0\n"
         "-D- iCMD max mailbox size: 0x400  size 1024\n"
         "-D- iCMD stat_cfg_not_done addr: 0xb5e04:31\n"},
        {kPlain, true,
         "Taking semaphore...\nSemaphore taken successfully...\n" + rd + wr +
             "-D- Writing command to mailbox\n"
             "-D- MWRITE_BUF_ICMD: off: 3f000, addr_space: 2\n"
             "Go()\n" +
             rd + wr +
             "Busy-bit raised. Waiting for command to exec...\n"
             "Waiting for busy-bit to clear (iteration #1)...\n" +
             rd + "Command completed!\n" + rd +
             "-D- Reading command from mailbox"
             "-D- MREAD_BUF_ICMD: off: 3f000, addr_space: 2\n"
             "Clearing semaphore\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.node);
        add_echo(c.path.label);
        Handle h = open(c.path.node);
        // Opened before the capture starts, so that the expected text holds the lines of the
        // command alone.
        if (c.command) {
            ASSERT_EQ(icmd_open(h.get()), ME_OK);
        }
        uint8_t data[8] = {};
        for (bool debug : {false, true}) {
            if (debug)
                setenv("QTK_DEBUG", "1", 1);
            mdev_env_reload();
            testing::internal::CaptureStderr();
            int rc = c.command ? icmd_send_command(h.get(), kEcho, data, 8, 0) : icmd_open(h.get());
            std::string err = testing::internal::GetCapturedStderr();
            unsetenv("QTK_DEBUG");
            mdev_env_reload();
            EXPECT_EQ(rc, ME_OK);
            EXPECT_EQ(err, debug ? c.expected : "");
            // Marks the interface as not opened, so that in the VSEC case the debug pass starts
            // from the same state as the quiet pass and goes through the whole open again.
            h->icmd.opened = 0;
        }
    }
}

}  // namespace

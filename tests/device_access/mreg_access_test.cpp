/*
 * Checks register access from the byte layout of a request up to whole reads and writes against
 * simulated firmware. The frame tests pack, unpack and print the two headers alone. The others
 * open a simulated node or a callback device and call mreg_access or mget_max_reg_size on it, then
 * compare the return code, the status and the data with the firmware's register image, its command
 * logs or the traced driver calls. Logs and traces add up across calls, so a test that counts
 * commands clears them, or starts afresh, just before the calls it measures.
 */
#include "device_access/mreg_access.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "device_access/nkvt.h"
#include "fw_env.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using fw_env::FwTest;
using fw_env::Handle;
using sim::Firmware;

// The two bytes differ, so a swapped register id would show against the 0x90, 0x42 expected in the
// packed request.
constexpr uint16_t kReg = 0x9042;

// Neighbouring bytes differ by 3 (modulo 256), so a shifted, swapped or dropped byte breaks the
// comparison. Seed 0x40 with 16 bytes gives 0x40, 0x43 and so on up to 0x6d.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(seed + 3 * i);
    return b;
}

// Runs a print function against a stream in memory and returns its text. The buffer and its length
// are settled only once fclose has flushed the stream, so the string is built after it; the buffer
// comes from malloc and is freed here.
template <typename Print, typename Record>
std::string printed(Print print, const Record &r)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    print(&r, f);
    fclose(f);
    std::string s(text, len);
    free(text);
    return s;
}

// Multi-byte fields are big-endian apart from the tid. In the answer row, Type 1 sits above an
// 11-bit len of 4, giving 0x08 0x04; dr 1 above status 0x24 gives 0xa4; r 1 above method 2 gives
// 0x82. The request row leaves most fields zero, while the answer row sets neighbouring fields to
// different values so that an overlap shows.
TEST(RegFrame, RecordsPackToTheirWireBytes)
{
    OperationTlv request = {};
    request.Type = 1;
    request.len = 4;
    request.register_id = kReg;
    request.method = REG_ACCESS_METHOD_GET;
    request.class_ = 1;
    OperationTlv answer = {0x5a, 0x24, 1, 4, 1, 0xff, 2, 1, 0xffff, 0x0102030405060708ull};
    Bytes answer_bytes = {0x08, 0x04, 0xa4, 0x5a, 0xff, 0xff, 0x82, 0xff, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(answer_bytes.data() + 8, &answer.tid, 8);  // the tid travels in host order
    const struct {
        OperationTlv tlv;
        Bytes bytes;
    } ops[] = {
        {request, {0x08, 0x04, 0x00, 0x00, 0x90, 0x42, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {answer, answer_bytes},
    };
    for (const auto &c : ops) {
        Bytes buf(16, 0);
        EXPECT_EQ(OperationTlv_pack(&c.tlv, buf.data()), 16);
        EXPECT_EQ(buf, c.bytes);
        OperationTlv back;
        // The 0xcc fill makes a field that unpack leaves unwritten differ from the expected one.
        // Comparing printed text instead of raw memory keeps padding bytes out of it.
        memset(&back, 0xcc, sizeof back);
        OperationTlv_unpack(&back, c.bytes.data());
        EXPECT_EQ(printed(OperationTlv_print, back), printed(OperationTlv_print, c.tlv));
    }

    // The length counts 4-byte words, this 4-byte header included. 1004 data bytes give 1008 / 4 =
    // 252, or 0xfc, and 10 bytes give 14 / 4 = 3 after integer division. The last row fills all 11
    // length bits, which spill into the first byte: 0x18 becomes 0x1f.
    const struct {
        reg_tlv tlv;
        Bytes bytes;
    } regs[] = {
        {{0, (10 + 4) / 4, 3}, {0x18, 0x03, 0x00, 0x00}},
        {{0, (1004 + 4) / 4, 3}, {0x18, 0xfc, 0x00, 0x00}},
        {{0xbeef, 0x7ff, 3}, {0x1f, 0xff, 0xbe, 0xef}},
    };
    for (const auto &c : regs) {
        Bytes buf(4, 0);
        EXPECT_EQ(reg_tlv_pack(&c.tlv, buf.data()), 4);
        EXPECT_EQ(buf, c.bytes);
        reg_tlv back = {1, 1, 1};
        reg_tlv_unpack(&back, c.bytes.data());
        EXPECT_EQ(back.reserved0, c.tlv.reserved0);
        EXPECT_EQ(back.len, c.tlv.len);
        EXPECT_EQ(back.Type, c.tlv.Type);
    }
}

TEST(RegFrame, PrintsOneLinePerField)
{
    // Values print in decimal, so status 0x24 is expected as 36 and register 0x9042 as 36930. The
    // initialiser follows the same field order as the printed lines.
    OperationTlv op = {0, 0x24, 1, 4, 1, 1, 2, 0, 0x9042, 7};
    EXPECT_EQ(printed(OperationTlv_print, op),
              "OperationTlv::reserved0: 0\n"
              "OperationTlv::status: 36\n"
              "OperationTlv::dr: 1\n"
              "OperationTlv::len: 4\n"
              "OperationTlv::Type: 1\n"
              "OperationTlv::class: 1\n"
              "OperationTlv::method: 2\n"
              "OperationTlv::r: 0\n"
              "OperationTlv::register_id: 36930\n"
              "OperationTlv::tid: 7\n");
    reg_tlv reg = {0, 5, 3};
    EXPECT_EQ(printed(reg_tlv_print, reg), "reg_tlv::reserved0: 0\nreg_tlv::len: 5\nreg_tlv::Type: 3\n");
}

class RegAccessTest : public FwTest
{
  protected:
    // Passes the size of data for all three sizes, so request and answer both carry the full
    // register. Tests that need the sizes to differ call mreg_access directly.
    static int access(mfile *mf, int method, Bytes &data, int *status, uint16_t reg = kReg)
    {
        uint32_t n = uint32_t(data.size());
        return mreg_access(mf, reg, method, data.data(), n, n, n, status);
    }
};

// Each register status the firmware can answer, and the code the caller gets.
TEST_F(RegAccessTest, RegisterStatusTable)
{
    const struct {
        uint8_t status;
        int expected;
    } cases[] = {
        {0x0, ME_OK},
        {0x1, ME_REG_ACCESS_DEVICE_BUSY},
        {0x2, ME_REG_ACCESS_VERSION_NOT_SUPPORTED},
        {0x3, ME_REG_ACCESS_UNKNOWN_TLV},
        {0x4, ME_REG_ACCESS_REGISTER_NOT_SUPPORTED},
        {0x5, ME_REG_ACCESS_CLASS_NOT_SUPPORTED},
        {0x6, ME_REG_ACCESS_METHOD_NOT_SUPPORTED},
        {0x7, ME_REG_ACCESS_BAD_PARAMETER},
        {0x8, ME_REG_ACCESS_RESOURCE_UNAVAILABLE},
        {0x9, ME_REG_ACCESS_MESSAGE_RECEIPT_ACK},
        {0x20, ME_REG_ACCESS_CONFIG_REJECTED},
        {0x21, ME_REG_ACCESS_ERASE_COUNT_EXCEEDED},
        {0x22, ME_REG_ACCESS_CONFIG_CORRUPTED},
        {0x23, ME_REG_ACCESS_UNKNOWN_ERROR},
        {0x24, ME_REG_ACCESS_LENGTH_TOO_SMALL},
        {0x70, ME_REG_ACCESS_FW_INTERNAL_ERROR},
        {0x0a, ME_REG_ACCESS_UNKNOWN_ERROR},
        {0x7f, ME_REG_ACCESS_UNKNOWN_ERROR},
    };
    Handle h = open(fw_env::ICMD_VSEC_NODE);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "register status " << int(c.status));
        firmware("h5v").registers().force_status(kReg, c.status);
        Bytes data(16);
        // Starts at a value no row expects, so a status that was never written cannot pass. The
        // raw status is reported even where the return code folds several into
        // ME_REG_ACCESS_UNKNOWN_ERROR, as for 0x0a, 0x23 and 0x7f.
        int status = -1;
        EXPECT_EQ(access(h.get(), REG_ACCESS_METHOD_GET, data, &status), c.expected);
        EXPECT_EQ(status, c.status);
    }
}

// A set lands in the device's image of the register and a get answers it, on each transport.
TEST_F(RegAccessTest, ReadsAndWritesEndToEnd)
{
    const struct {
        const char *node;
        const char *label;
        bool hcr_direct;
    } cases[] = {
        {fw_env::ICMD_NODE, "h5", true},   {fw_env::ICMD_VSEC_NODE, "h5v", true},
        {fw_env::SWITCH_NODE, "sw", true}, {fw_env::HCR_NODE, "h3", true},
        {fw_env::HCR_NODE, "h3", false},   {"qd2_pci_cr0", "h3", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.node) + (c.hcr_direct ? "" : " (mailbox commands)"));
        // The counts below are exact for one set and one get, so nothing from the previous case
        // may remain.
        fresh();
        Firmware &fw = firmware(c.label);
        fw.hcr_direct_mailbox = c.hcr_direct;
        Handle h = open(c.node);
        Bytes sent = pattern(16, 0x40), data = sent;
        int status = -1;
        ASSERT_EQ(access(h.get(), REG_ACCESS_METHOD_SET, data, &status), ME_OK);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fw.registers().image(device(c.label), kReg), sent);
        EXPECT_EQ(data, sent);

        Bytes stored = pattern(16, 0x90);
        // The get reads a different register from the one just set, with other contents, so data
        // left over from the set cannot satisfy it. The 0xee fill does not occur in the stored
        // pattern either.
        fw.registers().set_image(device(c.label), kReg + 1, stored);
        Bytes got(16, 0xee);
        ASSERT_EQ(access(h.get(), REG_ACCESS_METHOD_GET, got, &status, kReg + 1), ME_OK);
        EXPECT_EQ(got, stored);

        const auto &regs = fw.registers().accesses();
        ASSERT_EQ(regs.size(), 2u);
        EXPECT_EQ(regs[0].reg_id, kReg);
        EXPECT_EQ(regs[0].method, REG_ACCESS_METHOD_SET);
        EXPECT_EQ(regs[1].method, REG_ACCESS_METHOD_GET);
        EXPECT_EQ(regs[1].data_len, 16u);
        if (std::string(c.label) != "h3") {
            // On the ICMD transports each access is exactly one command, and the HCR counts
            // further down do not apply.
            EXPECT_EQ(fw.icmd_log(), (std::vector<uint16_t>{0x9001, 0x9001}));
            continue;
        }
        // The register goes as opcode 0x3b: in the mailbox directly (modifier 1), or through
        // 36 mailbox writes and one read per 8 answer bytes (modifier 0).
        size_t reg_commands = 0, writes8 = 0, reads8 = 0;
        for (const auto &call : fw.hcr_log()) {
            reg_commands += call.opcode == 0x3b;
            writes8 += call.opcode == 0x70;
            reads8 += call.opcode == 0x71;
            if (call.opcode == 0x3b) {
                EXPECT_EQ(call.modifier, c.hcr_direct ? 1u : 0u);
            }
        }
        EXPECT_EQ(reg_commands, 2u);
        // An answer is 16 bytes of operation header, 4 of register header and 16 of data. Those 36
        // bytes take five 8-byte reads, for each of the two accesses.
        EXPECT_EQ(reads8, c.hcr_direct ? 0u : 2u * 5);
        // Besides the mailbox images, each access (the first of its method) asks three times
        // whether the HCR works: for the size limit, the transport check and the transport.
        EXPECT_EQ(writes8, c.hcr_direct ? 2u * 3 : 2u * 36 + 2 * 3);
    }
}

TEST_F(RegAccessTest, LargestRegisterPerTransport)
{
    int context = 0;
    auto cb = [](void *, int, unsigned int, void *, int) { return 0; };
    Handle callback(mcreate_callback_dev(&context, cb, nullptr, &context));
    const struct {
        const char *node;  // null: the callback device
        int method;
        int expected;
    } cases[] = {
        {fw_env::ICMD_NODE, REG_ACCESS_METHOD_GET, 748},
        {fw_env::ICMD_VSEC_NODE, REG_ACCESS_METHOD_SET, 748},
        {fw_env::SWITCH_NODE, REG_ACCESS_METHOD_GET, 748},
        {fw_env::HCR_NODE, REG_ACCESS_METHOD_GET, 268},
        {fw_env::NO_FW_NODE, REG_ACCESS_METHOD_GET, 0},
        {fw_env::PPC_NODE, REG_ACCESS_METHOD_GET, 16},
        {nullptr, REG_ACCESS_METHOD_GET, 44},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node ? c.node : "callback device");
        // The callback device is shared by the whole test and stays owned by its own handle; h is
        // left empty for that row so that it is not closed twice.
        Handle h = c.node ? open(c.node) : nullptr;
        mfile *mf = c.node ? h.get() : callback.get();
        EXPECT_EQ(mget_max_reg_size(mf, c.method), c.expected);
        // A size found is kept; none found is asked for again.
        plat_sim::trace(true);
        plat_sim::clear_calls();
        EXPECT_EQ(mget_max_reg_size(mf, c.method), c.expected);
        EXPECT_EQ(plat_sim::calls().empty(), c.expected != 0);
        plat_sim::trace(false);
    }

    // An old adapter whose HCR test command fails has no transport, and each call tests again.
    firmware("h3").set_hcr_fault(0x70, {2, 0, false});
    firmware("h3").clear_logs();
    Handle h = open(fw_env::HCR_NODE);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(mget_max_reg_size(h.get(), REG_ACCESS_METHOD_GET), 0);
        EXPECT_EQ(firmware("h3").hcr_log().size(), size_t(i));
    }
    Bytes data(4);
    int status;
    // With a limit of 0, even 4 bytes exceed it, so the caller sees a size error and not a missing
    // transport. TransportLostAfterSizing covers the other outcome.
    EXPECT_EQ(access(h.get(), REG_ACCESS_METHOD_GET, data, &status), ME_REG_ACCESS_REGISTER_TOO_LARGE);
}

// Requests refused before anything is framed or sent, and transports that cannot carry one.
TEST_F(RegAccessTest, Refusals)
{
    // With 2048 bytes of mailbox, the refusal of 749 bytes comes from the register size limit and
    // not from a lack of room in the mailbox.
    firmware("h5v").vsec_mailbox_size = 0x800;  // a mailbox larger than the frame
    Handle h = open(fw_env::ICMD_VSEC_NODE);
    Bytes data(1024);
    int status = 0;
    // r_size sizes the answer's data and w_size the request's, and each is checked apart from
    // size. The limit for both is 1004: 1005 is refused on either side, while 1004 is accepted
    // with a register size of 16. Only the accepted row may leave a command in the firmware's log.
    const struct {
        uint32_t size, r_size, w_size;
        int expected;
    } cases[] = {
        {0, 0, 0, ME_BAD_PARAMS},      {749, 749, 749, ME_REG_ACCESS_REGISTER_TOO_LARGE},
        {16, 1005, 16, ME_BAD_PARAMS}, {16, 16, 1005, ME_BAD_PARAMS},
        {16, 1004, 16, ME_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.r_size << "/" << c.w_size);
        firmware("h5v").clear_logs();
        EXPECT_EQ(mreg_access(h.get(), kReg, 1, data.data(), c.size, c.r_size, c.w_size, &status),
                  c.expected);
        EXPECT_EQ(firmware("h5v").icmd_log().size(), c.expected == ME_OK ? 1u : 0u);
    }
    EXPECT_EQ(mreg_access(h.get(), kReg, 1, nullptr, 4, 4, 4, &status), ME_BAD_PARAMS);
    EXPECT_EQ(mreg_access(h.get(), kReg, 1, data.data(), 4, 4, 4, nullptr), ME_BAD_PARAMS);
    EXPECT_EQ(mreg_access(nullptr, kReg, 1, data.data(), 4, 4, 4, &status), ME_BAD_PARAMS);

    // This device reports a largest register of 16 bytes, so 4 bytes pass the size check and the
    // refusal comes from the access itself.
    Handle ppc = open(fw_env::PPC_NODE);
    EXPECT_EQ(mreg_access(ppc.get(), kReg, 1, data.data(), 4, 4, 4, &status), ME_NOT_IMPLEMENTED);

    int context = 0;
    auto cb = [](void *, int, unsigned int, void *, int) { return 0; };
    Handle callback(mcreate_callback_dev(&context, cb, nullptr, &context));
    // Cleared first, so that ENOSYS can only come from this call, which returns a plain -1 instead
    // of an ME_ code.
    errno = 0;
    EXPECT_EQ(mreg_access(callback.get(), kReg, 1, data.data(), 4, 4, 4, &status), -1);
    EXPECT_EQ(errno, ENOSYS);
}

// A transport found once but failing later: the old adapter's HCR stops answering.
TEST_F(RegAccessTest, TransportLostAfterSizing)
{
    Handle h = open(fw_env::HCR_NODE);
    // This call stores the size of 268 while the HCR still works. The 16-byte access then passes
    // the size check on the stored value and fails at the transport check instead.
    ASSERT_EQ(mget_max_reg_size(h.get(), REG_ACCESS_METHOD_GET), 268);
    firmware("h3").set_hcr_fault(0x70, {2, 0, false});
    Bytes data(16);
    int status;
    EXPECT_EQ(access(h.get(), REG_ACCESS_METHOD_GET, data, &status), ME_REG_ACCESS_NOT_SUPPORTED);
}

// The mailbox moves the request's and the answer's own sizes, the frame header included.
TEST_F(RegAccessTest, MailboxLengthsFollowTheRegisterSizes)
{
    Handle h = open(fw_env::ICMD_VSEC_NODE);
    // Sizing runs before the trace starts, so its own driver calls are not counted below.
    ASSERT_EQ(mget_max_reg_size(h.get(), REG_ACCESS_METHOD_GET), 748);
    plat_sim::trace(true);
    plat_sim::clear_calls();
    Bytes data(16);
    int status;
    ASSERT_EQ(mreg_access(h.get(), kReg, 1, data.data(), 16, 16, 0, &status), ME_OK);
    uint32_t written = 0, read = 0;
    for (const auto &call : plat_sim::calls()) {
        uint32_t block[3];
        memcpy(block, call.params[1].data(), sizeof block);  // space, offset, size
        // Keeps only transfers inside the command mailbox; accesses to other spaces, or to offsets
        // below the mailbox, are not part of the frame.
        if (block[0] != sim::SPACE_ICMD || block[1] < sim::ICMD_MAILBOX_VSEC)
            continue;
        (call.id == NKVT_CB_SPACE_WRITE ? written : read) += block[2];
    }
    // Both frames carry 16 + 4 header bytes. The request adds w_size 0 to make 20, and the answer
    // adds r_size 16 to make 36.
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(read, 36u);
}

}  // namespace

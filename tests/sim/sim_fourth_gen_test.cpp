// A fourth-generation adapter's configuration side alone: MNVA keyed by type and port and kept in
// the state directory, MNVIA, the answers of tools commands 3 and 115, faults and the lines that
// configure them.
#include "sim/sim_fourth_gen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "tests/support/sim_model.h"
#include "tests/support/temp_dir.h"
#include "wire/reg_access_defs.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using test_support::TempDir;

// Drives the fourth-generation configuration model directly, with frames and mailboxes built in
// memory. The fixture parses a one-device configuration plus a test's extra lines, and its helpers
// wrap data in register frames for the MNVA get and set methods. Tests must call start() before
// they use a helper, since that fills the device and model pointers. Calling it again rebuilds the
// model over the same state directory, which is how persistence is checked. The last test needs no
// device and only feeds bad lines to the parser.
class FourthGenTest : public ::testing::Test
{
  protected:
    void start(const std::string &extra = "")
    {
        std::string err;
        ASSERT_TRUE(test_support::make_sim_model(
            dir.path() + "/state", "device old model=Halvor3 pci=0000:05:00\n" + extra, setup, &err))
            << err;
        // Both raw pointers belong to the current set-up, so a second start() has to fetch them
        // again.
        dev = setup->device(0);
        ASSERT_NE(dev, nullptr);
        fg = sim::fourth_gen_of(*dev);
        ASSERT_NE(fg, nullptr);
    }

    // An MNVA frame's data area: type (bits 16..31), length in words (bits 2..13) and port (bits
    // 40..47), then the data.
    static Bytes mnva(uint16_t type, uint8_t port, const Bytes &data, size_t words)
    {
        // The data area is fixed at 128 bytes, and the copy below does not check that `data` fits.
        Bytes area(8 + 128, 0);
        // Bits are numbered from the most significant end, so a length ending at bit 13 is shifted
        // left by 18. One word of type 18 gives 0x00040012, sent as 00 04 00 12.
        uint32_t word0 = uint32_t(words & 0xfff) << 18 | type;
        for (int i = 0; i < 4; i++)
            area[size_t(i)] = uint8_t(word0 >> (24 - 8 * i));
        area[5] = port;
        std::copy(data.begin(), data.end(), area.begin() + 8);
        return area;
    }

    // The size of `data` on entry sets the length asked for, so callers size it first, in
    // multiples of 4. It is overwritten from the frame whatever the status, so its content means
    // something only after REG_STATUS_OK.
    uint8_t get(uint16_t type, uint8_t port, Bytes &data)
    {
        Bytes area = mnva(type, port, {}, data.size() / 4);
        uint8_t status =
            fg->serve_register(*dev, sim::REG_ID_MNVA, REG_ACCESS_METHOD_GET, area.data(), area.size());
        data.assign(area.begin() + 8, area.begin() + 8 + long(data.size()));
        return status;
    }

    // The length in the header is counted in whole words, so `data` should be a multiple of 4
    // bytes.
    uint8_t set(uint16_t type, uint8_t port, const Bytes &data)
    {
        Bytes area = mnva(type, port, data, data.size() / 4);
        return fg->serve_register(*dev, sim::REG_ID_MNVA, REG_ACCESS_METHOD_SET, area.data(), area.size());
    }

    // Declared before `setup`, so it is destroyed after it and the directory outlasts the model
    // using it.
    TempDir dir;
    std::unique_ptr<sim::Setup> setup;
    sim::Device *dev = nullptr;
    sim::FourthGenConfig *fg = nullptr;
};

TEST_F(FourthGenTest, TlvsAreKeyedByTypeAndPortAndPersist)
{
    start();
    Bytes data(4);
    EXPECT_EQ(get(18, 1, data), REG_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(set(18, 1, {0x11, 0x22, 0x33, 0x44}), REG_STATUS_OK);
    // Same type on another port: the read of port 1 below must still give the first value.
    EXPECT_EQ(set(18, 2, {0x55, 0x66, 0x77, 0x88}), REG_STATUS_OK);
    EXPECT_EQ(get(18, 1, data), REG_STATUS_OK);
    EXPECT_EQ(data, (Bytes{0x11, 0x22, 0x33, 0x44}));
    // A read answers as many words as its header asks for, and no more.
    EXPECT_EQ(set(20, 0, {1, 2, 3, 4, 5, 6, 7, 8}), REG_STATUS_OK);
    Bytes area = mnva(20, 0, {}, 1);
    ASSERT_EQ(fg->serve_register(*dev, sim::REG_ID_MNVA, REG_ACCESS_METHOD_GET, area.data(), area.size()),
              REG_STATUS_OK);
    // Eight bytes are stored but one word was asked for, so the second word keeps the zeros the
    // frame was built with.
    EXPECT_EQ(Bytes(area.begin() + 8, area.begin() + 16), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));

    // A second set-up on the same state directory is another process's view.
    start();
    EXPECT_EQ(get(18, 2, data), REG_STATUS_OK);
    EXPECT_EQ(data, (Bytes{0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(get(17, 0, data), REG_STATUS_RESOURCE_UNAVAILABLE);

    // MNVI takes one TLV back.
    Bytes one = mnva(18, 2, {}, 0);
    // Only the 8 header bytes are passed, as the type and port alone pick the TLV.
    EXPECT_EQ(fg->serve_register(*dev, sim::REG_ID_MNVI, REG_ACCESS_METHOD_SET, one.data(), 8),
              REG_STATUS_OK);
    EXPECT_EQ(get(18, 2, data), REG_STATUS_RESOURCE_UNAVAILABLE);
    // Port 1 must survive the removal of port 2, which also leaves MNVIA something to clear below.
    EXPECT_EQ(get(18, 1, data), REG_STATUS_OK);

    Bytes none(8, 0);
    EXPECT_EQ(fg->serve_register(*dev, sim::REG_ID_MNVIA, REG_ACCESS_METHOD_SET, none.data(), none.size()),
              REG_STATUS_OK);
    EXPECT_EQ(get(18, 1, data), REG_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(fg->serve_register(*dev, sim::REG_ID_MNVIA, REG_ACCESS_METHOD_GET, none.data(), none.size()),
              REG_STATUS_METHOD_NOT_SUPPORTED);
}

TEST_F(FourthGenTest, SeededTlvsAndFaults)
{
    start(
        "fg_tlv old 0x2021 port=2 data=deadbeef\n"
        "fg_fault old mnva status=0x70 method=set type=19 skip=1\n");
    Bytes data(4);
    EXPECT_EQ(get(0x2021, 2, data), REG_STATUS_OK);
    EXPECT_EQ(data, (Bytes{0xde, 0xad, 0xbe, 0xef}));
    // The fault lets one set pass, then hits one; sets of other types pass.
    EXPECT_EQ(set(19, 0, {0, 0, 0, 3}), REG_STATUS_OK);
    // A set of type 17 neither uses up the skip nor takes the hit; otherwise the next set of type
    // 19 would pass.
    EXPECT_EQ(set(17, 0, {0, 0, 0, 3}), REG_STATUS_OK);
    EXPECT_EQ(set(19, 0, {0, 0, 0, 4}), REG_STATUS_FW_INTERNAL_ERROR);
    EXPECT_EQ(set(19, 0, {0, 0, 0, 5}), REG_STATUS_OK);
}

TEST_F(FourthGenTest, CommandAnswers)
{
    start(
        "fg_cap old 56 0x21 0x5\n"
        "fg_default old port2 default_boot_vlan=0xabc default_boot_pkey=0x1234 default_vpi_force_mode=1\n"
        "fg_default old global num_vfs=0x42 sriov_en=0\n"
        "fg_fault old cmd115 status=4 skip=3\n");
    // Filled with 0xff so that the zeros expected below must have been written by the command.
    Bytes mailbox(288, 0xff);
    ASSERT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEV_CAP, 0, mailbox), 0);
    // The two values of the fg_cap line land as big-endian 32-bit words at offsets 56 and 60.
    EXPECT_EQ(Bytes(mailbox.begin() + 56, mailbox.begin() + 64), (Bytes{0, 0, 0, 0x21, 0, 0, 0, 5}));
    // The built-in capabilities: every group, at most 16 VFs, log2 BAR size at most 7 and by default 3.
    EXPECT_EQ(Bytes(mailbox.begin() + 192, mailbox.begin() + 196), (Bytes{0, 0, 0, 0x3f}));
    EXPECT_EQ(Bytes(mailbox.begin() + 200, mailbox.begin() + 204), (Bytes{0, 0, 0, 0x38}));
    EXPECT_EQ(Bytes(mailbox.begin() + 72, mailbox.begin() + 76), (Bytes{0, 2, 0, 0}));

    // The third argument picks the port, with 0 for the global settings.
    ASSERT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEF_PARAMS, 2, mailbox), 0);
    EXPECT_EQ(mailbox[6], 0x0a);  // default_boot_vlan: the low 12 bits of word 1
    EXPECT_EQ(mailbox[7], 0xbc);
    EXPECT_EQ(mailbox[10], 0x12);  // default_boot_pkey: the low half of word 2
    EXPECT_EQ(mailbox[11], 0x34);
    // Bit 118 is byte 14, bit 6 from the top, hence the mask 0x02.
    EXPECT_EQ(mailbox[14] & 0x02, 0x02);  // default_vpi_force_mode, bit 118
    ASSERT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEF_PARAMS, 0, mailbox), 0);
    EXPECT_EQ(mailbox[7], 0x42);
    EXPECT_EQ(mailbox[4] & 0x80, 0);
    // There is no port 3, so this answers 4 without the fault, yet it still counts towards skip=3.
    // Ports 2, 0 and 3 are the three calls let through, the next call takes the fault's status 4,
    // and the one after succeeds. QUERY_DEV_CAP does not count, as the fault names cmd115.
    EXPECT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEF_PARAMS, 3, mailbox), 4);
    EXPECT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEF_PARAMS, 1, mailbox), 4);
    EXPECT_EQ(fg->serve_command(*dev, sim::HCR_OPCODE_QUERY_DEF_PARAMS, 1, mailbox), 0);
}

TEST(FourthGenConfigLines, BadLinesNameTheirFault)
{
    struct Case {
        const char *line;
        const char *error;
    };
    // Values sit just past a limit where there is one: 57 is not a multiple of 8, 288 is the first
    // offset out of range, and 4096 needs 13 bits where the VLAN has 12. Others are valid words in
    // the wrong place, such as a port setting under global or a type filter on cmd3.
    const Case cases[] = {
        {"fg_cap old 57 1", "line 2: fg_cap needs a device, a mailbox offset (a multiple of 8 below 288)"},
        {"fg_cap old 288 1", "line 2: fg_cap needs a device, a mailbox offset (a multiple of 8 below 288)"},
        {"fg_default old port3 num_vfs=1", "line 2: fg_default needs a device and global, port1 or port2"},
        {"fg_default old global default_boot_vlan=1", "line 2: bad fg_default setting default_boot_vlan=1"},
        {"fg_default old port1 default_boot_vlan=4096",
         "line 2: bad fg_default setting default_boot_vlan=4096"},
        {"fg_tlv old 0x2021 port=1 data=abc",
         "line 2: fg_tlv needs a device, a 16-bit type, port=N and data=HEX"},
        {"fg_tlv old 0x2021 port=1", "line 2: fg_tlv needs a device, a 16-bit type, port=N and data=HEX"},
        {"fg_fault old nvda status=4",
         "line 2: fg_fault needs a device and one of mnva, mnvi, mnvia, cmd3, cmd115"},
        {"fg_fault old mnva status=0x55", "line 2: bad fg_fault setting status=0x55 for mnva"},
        {"fg_fault old cmd3 type=3 status=1", "line 2: bad fg_fault setting type=3 for cmd3"},
        {"fg_fault old cmd3", "line 2: fg_fault needs status=N"},
        {"fg_cap nobody 56 1", "line 2: fg_cap needs the label of an earlier device line"},
    };
    for (const Case &c : cases) {
        sim::Config cfg;
        std::string err;
        EXPECT_FALSE(
            sim::parse_config(std::string("device old model=Halvor3 pci=0000:05:00\n") + c.line, cfg, err))
            << c.line;
        // Only the start of the message is compared, so the parser may add more text after it.
        EXPECT_EQ(err.compare(0, strlen(c.error), c.error), 0) << c.line << ": " << err;
    }
}

}  // namespace

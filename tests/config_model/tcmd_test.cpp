// Tool command requests against the simulated fourth-generation adapter: what each request sends
// through the tools HCR and how it hands back the answer.
#include "config_model/tcmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sim/sim_firmware.h"
#include "tests/config_tool/sormat_test_support.h"

using sormat_test::SimSetup;

namespace
{

// Each test calls start() with the extra simulator lines it needs, sends requests through mf, then
// checks both the answer and what the firmware logged. mf is opened on a node that setup
// describes, so it must be closed before setup is replaced or reset.
class TcmdTest : public ::testing::Test
{
  protected:
    void start(const std::string &lines = "")
    {
        // Lets a test start again: the old handle is gone before its setup is replaced.
        close();
        setup = std::make_unique<SimSetup>(
            "device old0 model=Halvor3 pci=0000:05:00\nnode qd3_pciconf0 device=old0 fn=0\n" + lines, false);
        mf = mopen("qd3_pciconf0");
        ASSERT_NE(mf, nullptr);
        // Drops whatever the open itself sent, so the log holds only the test's own requests.
        firmware()->clear_logs();
    }
    void close()
    {
        if (mf != nullptr) {
            mclose(mf);
            // Makes a repeated call harmless, as start() and TearDown() both close.
            mf = nullptr;
        }
    }
    void TearDown() override
    {
        close();
        setup.reset();
    }
    sim::Firmware *firmware()
    {
        sim::Device *dev = setup->device("old0");
        return dev != nullptr ? sim::firmware_of(*dev) : nullptr;
    }
    // The last command that was not a mailbox move.
    const sim::Firmware::HcrCall *lastCommand()
    {
        const auto &log = firmware()->hcr_log();
        // Searched from the newest entry back, because mailbox moves are logged as calls too and
        // can follow the command they serve. The result is null when only such moves, or nothing,
        // were logged.
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->opcode != sim::HCR_OPCODE_MAILBOX_WRITE8 && it->opcode != sim::HCR_OPCODE_MAILBOX_READ8) {
                return &*it;
            }
        }
        return nullptr;
    }

    std::unique_ptr<SimSetup> setup;
    mfile *mf = nullptr;
};

TEST_F(TcmdTest, DeviceCapabilities)
{
    start("fg_cap old0 56 0x11223344 0x55667788\n");
    uint32_t words[2] = {0, 0};
    ASSERT_EQ(tcmd_query_dev_cap(mf, 56, words), ME_OK);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x55667788u);
    const sim::Firmware::HcrCall *call = lastCommand();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->opcode, TCMD_OPCODE_QUERY_DEV_CAP);
    EXPECT_EQ(call->opcode_modifier, 0);
    // The offset 56 shows in neither modifier: it only picks which two words of the answer are
    // handed back.
    EXPECT_EQ(call->modifier, 0u);

    // Offsets the mailbox cannot serve are refused before the device is touched; the words stay.
    firmware()->clear_logs();
    // 57 is odd, -8 is negative, and 284 and 288 are too high.
    for (int offset : {57, 284, 288, -8}) {
        EXPECT_EQ(tcmd_query_dev_cap(mf, offset, words), ME_BAD_PARAMS) << offset;
    }
    // The whole log is checked, since lastCommand() would pass over a mailbox move.
    EXPECT_TRUE(firmware()->hcr_log().empty());
    EXPECT_EQ(words[0], 0x11223344u);
}

TEST_F(TcmdTest, DefaultParameters)
{
    start(
        "fg_default old0 port2 default_boot_vlan=0xabc default_boot_pkey=0x1234 nv_config_vpi_force_mode=1\n"
        "fg_default old0 global num_vfs=0x42 boot_ip_ver=1\n");
    tools_open_query_def_params_per_port port;
    memset(&port, 0, sizeof(port));
    ASSERT_EQ(tcmd_query_def_params_per_port(mf, 2, &port), ME_OK);
    EXPECT_EQ(port.default_boot_vlan, 0xabc);
    EXPECT_EQ(port.default_boot_pkey, 0x1234);
    EXPECT_EQ(port.nv_config_vpi_force_mode, 1);
    ASSERT_NE(lastCommand(), nullptr);
    EXPECT_EQ(lastCommand()->opcode, TCMD_OPCODE_QUERY_DEF_PARAMS);
    // The opcode modifier selects the record: the port number here, 0 for the global one below.
    EXPECT_EQ(lastCommand()->opcode_modifier, 2);

    tools_open_query_def_params_global global;
    memset(&global, 0, sizeof(global));
    ASSERT_EQ(tcmd_query_def_params_global(mf, &global), ME_OK);
    EXPECT_EQ(global.num_vfs, 0x42);
    EXPECT_EQ(global.boot_ip_ver, 1);
    EXPECT_EQ(lastCommand()->opcode_modifier, 0);
}

TEST_F(TcmdTest, FailuresLeaveTheAnswerAlone)
{
    start("fg_fault old0 cmd115 status=2 count=0\nfg_fault old0 cmd3 status=4\n");
    tools_open_query_def_params_per_port port;
    // The fill turns a 16-bit field into 0xabab, so even an answer zeroed on failure would be
    // noticed.
    memset(&port, 0xab, sizeof(port));
    EXPECT_EQ(tcmd_query_def_params_per_port(mf, 1, &port), ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(port.default_boot_vlan, 0xabab);
    uint32_t words[2] = {7, 7};
    EXPECT_EQ(tcmd_query_dev_cap(mf, 192, words), ME_TOOLS_HCR_BAD_SYSTEM_STATUS);
    EXPECT_EQ(words[0], 7u);
    EXPECT_STREQ(tcmd_err_str(ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED), "Operation not supported");
}

TEST_F(TcmdTest, OtherCommands)
{
    start();
    uint8_t data[8] = {};
    // The simulated firmware knows no opcode 103, 105 or 96; what counts is what was sent.
    EXPECT_EQ(tcmd_mailbox_read(mf, 0x12345678, 1, data, sizeof(data)), ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED);
    ASSERT_NE(lastCommand(), nullptr);
    EXPECT_EQ(lastCommand()->opcode, TCMD_OPCODE_MAILBOX_READ);
    // The low 24 bits of the address are kept and the next argument goes in the top byte:
    // 0x12345678 loses its 0x12, and 1 gives 0x01345678.
    EXPECT_EQ(lastCommand()->modifier, 0x01345678u);
    EXPECT_EQ(tcmd_mailbox_write(mf, 0xabcdef, 0x20, data, sizeof(data)),
              ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(lastCommand()->opcode, TCMD_OPCODE_MAILBOX_WRITE);
    EXPECT_EQ(lastCommand()->modifier, 0x20abcdefu);
    EXPECT_EQ(tcmd_send_cmd96(mf, 0x0102030405060708ull, 3), ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(lastCommand()->opcode, TCMD_OPCODE_SEND_CMD96);
    EXPECT_EQ(lastCommand()->opcode_modifier, 3);
    // The 64-bit parameter is split, upper half in in_h and lower half in in_l.
    EXPECT_EQ(lastCommand()->in_h, 0x01020304u);
    EXPECT_EQ(lastCommand()->in_l, 0x05060708u);

    EXPECT_EQ(tcmd_is_supported(mf), ME_OK);
    // The handle stays open across the change, so the second check must notice the new state
    // rather than repeat its earlier result.
    firmware()->hcr_direct_mailbox = false;
    EXPECT_EQ(tcmd_is_supported(mf), ME_TOOLS_HCR_NOT_SUPPORTED);
}

}  // namespace

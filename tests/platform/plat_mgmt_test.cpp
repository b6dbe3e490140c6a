#include "platform/plat_mgmt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/plat_io.h"
#include "platform/plat_sim.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tests/support/temp_dir.h"

namespace
{

constexpr uint32_t I = PLAT_MGMT_PARAM_IN, O = PLAT_MGMT_PARAM_OUT, IO = PLAT_MGMT_PARAM_INOUT;

// The records as the drivers publish them: (id, sizes and directions of the parameters).
struct Decl {
    uint64_t id;
    std::vector<std::pair<uint32_t, uint32_t>> params;
};

const std::vector<Decl> kNkvt = {
    {16, {{4, O}, {2048, O}, {4, O}}}, {17, {{32, I}, {4, O}, {4, O}}},   {18, {{4, I}, {4, O}}},
    {19, {{4, I}, {36, O}, {4, O}}},   {20, {{4, I}, {8, IO}, {4, O}}},   {21, {{4, I}, {8, IO}, {4, O}}},
    {22, {{4, I}, {4, IO}, {4, O}}},   {23, {{4, I}, {12, IO}, {4, O}}},  {24, {{4, I}, {12, I}, {4, O}}},
    {25, {{4, I}, {268, IO}, {4, O}}}, {26, {{4, I}, {268, IO}, {4, O}}}, {27, {{4, I}, {4, IO}, {4, O}}},
};

const std::vector<Decl> kNic = {
    {16, {{36, IO}, {128, O}}}, {17, {{36, IO}, {6, O}}},     {18, {{36, IO}, {4, O}}},
    {19, {{36, IO}, {804, O}}}, {20, {{36, IO}, {24, O}}},    {21, {{36, IO}, {64, O}}},
    {22, {{36, IO}, {4, O}}},   {23, {{36, IO}, {32772, O}}}, {24, {{36, IO}, {4100, O}}},
    {25, {{5, I}, {69, O}}},    {26, {{36, IO}, {5, O}}},
};

// A signature record built from a table, owning its callbacks.
struct Record {
    Record(const char *name, uint32_t version, const std::vector<Decl> &decls)
    {
        for (const Decl &d : decls) {
            plat_mgmt_callback cb = {};
            cb.location = PLAT_MGMT_CB_IN_DRIVER;
            cb.flags = 1;
            cb.id = d.id;
            cb.param_count = uint32_t(d.params.size());
            for (size_t i = 0; i < d.params.size(); i++) {
                cb.param_sizes[i] = d.params[i].first;
                cb.param_dirs[i] = d.params[i].second;
            }
            callbacks.push_back(cb);
        }
        sig.version = version;
        snprintf(sig.name, sizeof sig.name, "%s", name);
        snprintf(sig.vendor, sizeof sig.vendor, "%s", "Quorvane");
        sig.callback_count = uint32_t(callbacks.size());
        sig.callbacks = callbacks.data();
    }
    std::vector<plat_mgmt_callback> callbacks;
    plat_mgmt_signature sig = {};
};

class Platform : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        load("");
    }
    void TearDown() override
    {
        for (plat_mgmt_handle h : handles)
            vmk_MgmtUserDestroy(h);
        plat_sim::trace(false);
        plat_sim::clear_calls();
        plat_sim::load_config(nullptr);
    }
    void load(const std::string &extra)
    {
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(
            dir + "/sim.conf",
            test_support::sim_config(dir + "/state",
                                     "device a model=Halvor5 pci=0000:03:00\n"
                                     "node qd0_pciconf0 device=a uplinks=vmnic0\n"
                                     "node qd0_lpc0 device=a\n" +
                                         extra),
            &err))
            << err;
    }
    plat_mgmt_handle init(const Record &r, int expect = PLAT_RC_OK)
    {
        plat_mgmt_handle h = 0;
        EXPECT_EQ(vmk_MgmtUserInit(&r.sig, 0, &h), expect) << r.sig.name;
        if (expect == PLAT_RC_OK)
            handles.push_back(h);
        return h;
    }
    int open_node(plat_mgmt_handle h, const char *name)
    {
        char node[32] = {};
        snprintf(node, sizeof node, "%s", name);
        uint32_t fd = 0, status = 7;
        void *p[3] = {node, &fd, &status};
        EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 17, 3, p), PLAT_RC_OK);
        return status == 0 ? int(fd) : -1;
    }
    test_support::TempDir tmp{"/tmp/qtk-plat-test-XXXXXX"};
    std::string dir = tmp.path();
    std::vector<plat_mgmt_handle> handles;
    Record nkvt{"NKVTManagementInterface", 0x01000000, kNkvt};
};

TEST_F(Platform, AcceptsExactlyThePublishedRecords)
{
    init(nkvt);
    init(Record("nqvr4_en_mgmtIF", 0x01010000, kNic));
    init(Record("nqvr5_en_mgmtIF", 0x01010000, kNic));
    EXPECT_EQ(plat_sim::live_handles("NKVTManagementInterface"), 1u);
    init(Record("nqvr6_en_mgmtIF", 0x01010000, kNic), PLAT_RC_NOT_FOUND);

    const std::vector<std::function<void(Record &)>> changes = {
        [](Record &r) { r.sig.version = 0x01010000; },
        [](Record &r) { snprintf(r.sig.vendor, sizeof r.sig.vendor, "Other"); },
        [](Record &r) { r.sig.callback_count = 11; },
        [](Record &r) { r.callbacks[3].location = 2; },
        [](Record &r) { r.callbacks[3].user_fn = reinterpret_cast<void (*)()>(&abort); },
        [](Record &r) { r.callbacks[3].flags = 0; },
        [](Record &r) { r.callbacks[3].param_count = 2; },
        [](Record &r) { r.callbacks[9].param_sizes[1] = 264; },
        [](Record &r) { r.callbacks[8].param_dirs[1] = IO; },
        [](Record &r) { r.callbacks[0].id = 15; },
        [](Record &r) { r.sig.callbacks = nullptr; },
    };
    for (size_t i = 0; i < changes.size(); i++) {
        Record r("NKVTManagementInterface", 0x01000000, kNkvt);
        changes[i](r);
        plat_mgmt_handle h = 0;
        EXPECT_EQ(vmk_MgmtUserInit(&r.sig, 0, &h), PLAT_RC_BAD_SIGNATURE) << "change " << i;
    }
}

TEST_F(Platform, CopiesParametersByDeclaredSizeAndDirection)
{
    plat_mgmt_handle h = init(nkvt);
    int fd = open_node(h, "qd0_pciconf0");
    ASSERT_GE(fd, 0);
    plat_sim::trace(true);
    uint32_t fd32 = uint32_t(fd), status = 0xdeadbeef;
    uint32_t block[3] = {0xf0014, 0x5555, 0xcccccccc};  // a word beyond the declared 8 bytes
    void *p[3] = {&fd32, block, &status};
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 3, p), PLAT_RC_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(block[1] & 0xffff, 0x020du);  // in/out: the driver's answer came back
    EXPECT_EQ(block[2], 0xccccccccu);       // nothing beyond the declared size
    auto calls = plat_sim::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params[1].size(), 8u);
    EXPECT_EQ(calls[0].params[2], std::vector<uint8_t>(4, 0));  // an out parameter starts zeroed

    // An in-only parameter is not written back.
    uint32_t vpd[3] = {0x10, 0, 0x77};
    status = 0xdeadbeef;
    p[1] = vpd;
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 24, 3, p), PLAT_RC_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(vpd[2], 0x77u);

    // The node list's table, larger than most calls, by the same rules.
    uint32_t count = 0xdeadbeef;
    std::vector<char> table(2048 + 4, 'x');
    status = 0xdeadbeef;
    void *list[3] = {&count, table.data(), &status};
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 16, 3, list), PLAT_RC_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_GT(count, 0u);
    EXPECT_STREQ(table.data(), "qd0_pciconf0");
    EXPECT_EQ(table[2047], '\0');                            // zeroed, as every out parameter
    EXPECT_EQ(std::string(table.data() + 2048, 4), "xxxx");  // nothing beyond the declared size
}

TEST_F(Platform, RefusesCallsTheSignatureDoesNotCarry)
{
    plat_mgmt_handle h = init(nkvt);
    uint32_t a = 0, b[8] = {}, c = 0;
    void *p[3] = {&a, b, &c};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h + 999, 0, 20, 3, p), PLAT_RC_BAD_HANDLE);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 1800, 3, p), PLAT_RC_NO_CALLBACK);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 5, 3, p), PLAT_RC_NO_CALLBACK);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 2, p), PLAT_RC_BAD_PARAMS);
    p[1] = nullptr;
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 3, p), PLAT_RC_BAD_PARAMS);
    EXPECT_EQ(vmk_MgmtUserDestroy(h), PLAT_RC_OK);
    EXPECT_EQ(vmk_MgmtUserDestroy(h), PLAT_RC_BAD_HANDLE);
    handles.clear();
}

TEST_F(Platform, ServesBusCallsOfManagementNodes)
{
    plat_mgmt_handle h = init(nkvt);
    int fd = open_node(h, "qd0_pciconf0");
    ASSERT_GE(fd, 0);
    uint32_t value = 0x1234, fd32 = uint32_t(fd), status = 1;
    struct {
        uint32_t opcode, width, secondary, length, reserved, offset;
        void *data;
    } bus = {3, 0, 0x48, 4, 0, 0x100, &value};
    void *p[3] = {&fd32, &bus, &status};
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 3, 3, p), PLAT_RC_OK);
    EXPECT_EQ(status, 0u);
    value = 0;
    bus.opcode = 2;
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 2, 3, p), PLAT_RC_OK);
    EXPECT_EQ(value, 0x1234u);
}

TEST_F(Platform, InjectedFaults)
{
    plat_mgmt_handle h = init(nkvt);
    int fd = open_node(h, "qd0_pciconf0");
    uint32_t fd32 = uint32_t(fd), block[2] = {0, 0}, status = 0;
    void *p[3] = {&fd32, block, &status};
    plat_sim::fault_rc("NKVTManagementInterface", 20, 0x99, 1, 2);
    std::vector<int> rcs;
    for (int i = 0; i < 4; i++)
        rcs.push_back(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 3, p));
    EXPECT_EQ(rcs, (std::vector<int>{0, 0x99, 0x99, 0}));
    plat_sim::fault_status("NKVTManagementInterface", 20, 6, 0, 0);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 3, p), PLAT_RC_OK);
        EXPECT_EQ(status, 6u);
    }
    plat_sim::clear_faults();
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 20, 3, p), PLAT_RC_OK);
    EXPECT_EQ(status, 0u);
    plat_sim::refuse_signature("NKVTManagementInterface", 0x42);
    init(nkvt, 0x42);
}

TEST_F(Platform, FaultsFromTheConfigurationFile)
{
    load("refuse_sig nqvr5_en_mgmtIF rc=0x77\nfault NKVTManagementInterface 17 status=1 skip=1 count=1\n");
    init(Record("nqvr5_en_mgmtIF", 0x01010000, kNic), 0x77);
    plat_mgmt_handle h = init(nkvt);
    EXPECT_GE(open_node(h, "qd0_pciconf0"), 0);
    EXPECT_EQ(open_node(h, "qd0_pciconf0"), -1);
    EXPECT_GE(open_node(h, "qd0_pciconf0"), 0);

    const char *bad[] = {"fault nkvt 17 status=1\n", "fault NKVTManagementInterface status=1\n",
                         "fault NKVTManagementInterface 17\n", "refuse_sig nqvr4_en_mgmtIF count=2\n",
                         "bogus\n"};
    for (const char *line : bad) {
        std::ofstream(dir + "/bad.conf") << "device a model=Halvor5\n" << line;
        std::string err;
        EXPECT_FALSE(plat_sim::load_config((dir + "/bad.conf").c_str(), &err)) << line;
        EXPECT_EQ(err.rfind("line 2: ", 0), 0u) << err;
    }
}

TEST_F(Platform, NicDriverAnswersUplinks)
{
    plat_mgmt_handle h = init(Record("nqvr4_en_mgmtIF", 0x01010000, kNic));
    uint8_t addr[5] = {0, 0, 3, 0, 0};
    uint8_t ans[69];
    memset(ans, 0xff, sizeof ans);
    void *p[2] = {addr, ans};
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 25, 2, p), PLAT_RC_OK);
    EXPECT_STREQ(reinterpret_cast<char *>(ans), "vmnic0");
    EXPECT_EQ(ans[64], 1);
    uint32_t status;
    memcpy(&status, ans + 65, 4);
    EXPECT_EQ(status, 0u);
    addr[2] = 9;
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 25, 2, p), PLAT_RC_OK);
    memcpy(&status, ans + 65, 4);
    EXPECT_EQ(status, 1u);  // no such function
}

TEST_F(Platform, PortsBelongToTheLpcNodesDevice)
{
    EXPECT_EQ(plat_iopl(1), -1);
    EXPECT_EQ(plat_inb(0x80), 0xff);  // no privilege: the bus floats
    ASSERT_EQ(plat_iopl(3), 0);
    plat_outl(0x44332211, 0x80);
    plat_outb(0xaa, 0x81);
    EXPECT_EQ(plat_inl(0x80), 0x4433aa11u);
    EXPECT_EQ(plat_inw(0x82), 0x4433);
    plat_outw(0xbeef, 0x83);  // across a word boundary
    EXPECT_EQ(plat_inb(0x83), 0xef);
    EXPECT_EQ(plat_inb(0x84), 0xbe);
    ASSERT_EQ(plat_iopl(0), 0);
}

}  // namespace

// The firmware component manager against the simulated component update unit: support checks, the
// state machine's waits, busy answers and error codes, component transfer through MCDA, reading
// components back, the handle given back on every error path and on a signal, and the tool resource
// semaphores. Waits go through a sleeper that records them instead of sleeping.
#include "config_model/fw_comps_mgr.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config_base/sormat_signals.h"
#include "config_model/fw_clock.h"
#include "config_model/fw_comp_access.h"
#include "config_model/tools_res_mgmt.h"
#include "device_access/icmd.h"
#include "device_services/reg_access.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fw_update.h"
#include "tests/config_tool/sormat_test_support.h"

namespace
{

std::vector<unsigned> g_sleeps;

void recordSleep(unsigned ms)
{
    g_sleeps.push_back(ms);
}

unsigned countOf(const std::vector<unsigned> &sleeps, unsigned ms)
{
    unsigned n = 0;
    for (unsigned s : sleeps) {
        n += s == ms;
    }
    return n;
}

const char kUnit[] = "fw_update adapter0 init_polls=1\nfw_component adapter0 1\nfw_component adapter0 5\n";

class FwCompsMgrTest : public testing::Test
{
  protected:
    void open(const std::string &lines)
    {
        handle.reset();
        setup.reset();  // its end unloads the set-up, so before the next one is loaded
        setup = std::make_unique<sormat_test::SimSetup>(lines);
        handle.reset(mopen("qd0_pciconf0"));
        ASSERT_NE(handle, nullptr);
        g_sleeps.clear();
    }
    void SetUp() override { fwSetSleeper(recordSleep); }
    void TearDown() override
    {
        fwSetSleeper(nullptr);
        handle.reset();
        setup.reset();
    }
    sim::FwUpdateUnit &unit() { return *sim::fw_update_of(*setup->device("adapter0")); }
    std::vector<uint8_t> commands() const
    {
        return sim::fw_update_of(*setup->device("adapter0"))->commands();
    }
    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; i++) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        return bytes;
    }
    static FwComponent component(uint32_t type, const std::vector<uint8_t> &bytes)
    {
        FwComponent c;
        c.init(bytes, static_cast<uint32_t>(bytes.size()), type, -1);
        return c;
    }

    std::unique_ptr<sormat_test::SimSetup> setup;
    std::unique_ptr<mfile, int (*)(mfile *)> handle{nullptr, mclose};
};

struct Progress {
    std::vector<std::pair<int, int>> calls;  // (percent, phase)
    std::vector<std::string> texts;
    int abortAt = -1;
    static int report(int percent, const char *text, int phase, void *user)
    {
        auto *self = static_cast<Progress *>(user);
        self->calls.push_back({percent, phase});
        self->texts.push_back(text);
        return static_cast<int>(self->calls.size()) == self->abortAt ? 1 : 0;
    }
    FwProgress hook() { return FwProgress{report, this}; }
};

}  // namespace

TEST_F(FwCompsMgrTest, FirmwareSupport)
{
    open("");
    {
        FwCompsMgr plain(handle.get());
        EXPECT_FALSE(plain.getFwSupport());
        EXPECT_EQ(plain.getLastError(), FWCOMPS_UNSUPPORTED_DEVICE);
        EXPECT_STREQ(plain.getLastErrMsg(), "Unsupported device");
    }
    setenv("FW_CTRL", "1", 1);
    {
        FwCompsMgr forced(handle.get());
        EXPECT_TRUE(forced.getFwSupport());
        EXPECT_FALSE(forced.dmaCapable());
        EXPECT_FALSE(forced.mircCapable());
    }
    unsetenv("FW_CTRL");

    open(std::string(kUnit) + "fw_update adapter0 mcdd=1 mirc=1\n");
    FwCompsMgr manager(handle.get());
    EXPECT_TRUE(manager.getFwSupport());
    EXPECT_TRUE(manager.dmaCapable());
    EXPECT_TRUE(manager.mircCapable());
    EXPECT_EQ(manager.updateHandle(), 0x5a5au);
    // No DMA pages can be had, so the register path moves the data.
    EXPECT_NE(dynamic_cast<const DirectComponentAccess *>(manager.componentAccess()), nullptr);
}

// An empty component (an empty file) has no data to copy: the transfer goes through with nothing
// sent and the device holds an empty component.
TEST_F(FwCompsMgrTest, BurnOfAnEmptyComponent)
{
    open(kUnit);
    std::vector<FwComponent> list = {component(FW_COMP_QRVN_NVCONFIG, {})};
    {
        FwCompsMgr manager(handle.get());
        EXPECT_TRUE(manager.burnComponents(list)) << manager.getLastErrMsg();
    }
    std::string received = "unchanged";
    ASSERT_TRUE(setup->device("adapter0")->load_blob(sim::fw_component_blob(5), received));
    EXPECT_EQ(received, "");
    EXPECT_EQ(unit().state(), 0);
}

// A component goes through lock, update (INITIALIZE polls at 240 ms), MCDA chunks of 128 bytes,
// verify, activate and release; the device holds exactly its bytes. The progress sees each chunk's
// share before it is counted, then the end of the transfer.
TEST_F(FwCompsMgrTest, BurnDeliversTheComponent)
{
    open(kUnit);
    std::vector<uint8_t> bytes = pattern(300);
    std::vector<FwComponent> list = {component(FW_COMP_QRVN_NVCONFIG, bytes)};
    Progress progress;
    FwProgress hook = progress.hook();
    {
        FwCompsMgr manager(handle.get());
        ASSERT_TRUE(manager.burnComponents(list, &hook)) << manager.getLastErrMsg();
    }
    std::string received;
    ASSERT_TRUE(setup->device("adapter0")->load_blob(sim::fw_component_blob(5), received));
    EXPECT_EQ(received, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(unit().state(), 0);
    EXPECT_EQ(countOf(g_sleeps, 240), 1u);
    std::vector<std::pair<int, int>> expected = {
        {0, FW_PROGRESS_WAIT},  {0, FW_PROGRESS_WAIT},  {100, FW_PROGRESS_DONE}, {0, FW_PROGRESS_DATA},
        {42, FW_PROGRESS_DATA}, {85, FW_PROGRESS_DATA}, {0, FW_PROGRESS_DONE}};
    EXPECT_EQ(progress.calls, expected);
    EXPECT_EQ(progress.texts.front(), "Initializing image partition");
    EXPECT_EQ(progress.texts.back(), "Writing QRVN_NVCONFIG component");
    // Queries (0) squeezed: set-up, lock, update, the INITIALIZE polls, verify, activate, release.
    std::vector<uint8_t> seen;
    for (uint8_t c : commands()) {
        if (seen.empty() || c != 0 || seen.back() != 0) {
            seen.push_back(c);
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + 3), std::vector<uint8_t>({0, 1, 3}));
    EXPECT_EQ(std::vector<uint8_t>(seen.end() - 3, seen.end()), std::vector<uint8_t>({4, 6, 2}));
}

// FW_COMPS_DEBUG: each debug line after the clear-line prefix; the counter of a 300-byte transfer
// takes the full chunk off the last one too.
TEST_F(FwCompsMgrTest, DebugLines)
{
    open(kUnit);
    std::vector<FwComponent> list = {component(5, pattern(300))};
    setenv("FW_COMPS_DEBUG", "1", 1);
    testing::internal::CaptureStdout();
    {
        FwCompsMgr manager(handle.get());
        EXPECT_TRUE(manager.burnComponents(list));
    }
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("FW_COMPS_DEBUG");
    const std::string prefix = "\033[2K\r[FW_COMPS_DEBUG]: -D- ";
    for (const char *line :
         {"0xac bytes left to burn", "0x2c bytes left to burn", "0xffffffac bytes left to burn",
          "-D- Found component: 0x5\n", "controlFsm : command 3 current 2 expected 3\n",
          "getFwSupport _mircCaps = 0 mcdaCaps = 31 mcddCaps = 0 mgirCaps = 1\n"}) {
        EXPECT_NE(out.find(prefix + line), std::string::npos) << line;
    }
}

// The device id word refuses the older adapters and the switches.
TEST_F(FwCompsMgrTest, RefusedDeviceId)
{
    open(kUnit);
    ASSERT_EQ(mwrite4(handle.get(), 0xf0014, 0x000001f7), 4);
    FwCompsMgr manager(handle.get());
    EXPECT_FALSE(manager.getFwSupport());
    EXPECT_STREQ(manager.getLastErrMsg(), "Unsupported device");
}

// Waits: a lock found busy is retried every 80 ms up to 1000 times; INITIALIZE is polled up to
// 1000 times. An empty list still activates and releases.
TEST_F(FwCompsMgrTest, BusyAnswersAndWaits)
{
    std::vector<FwComponent> none;
    open(std::string(kUnit) + "fw_update adapter0 lock_busy=4\n");
    {
        FwCompsMgr manager(handle.get());
        EXPECT_TRUE(manager.burnComponents(none));
        EXPECT_EQ(countOf(g_sleeps, 80), 4u);
        std::vector<uint8_t> c = commands();
        EXPECT_EQ(std::vector<uint8_t>(c.end() - 2, c.end()), std::vector<uint8_t>({6, 2}));
    }
    open(std::string(kUnit) + "fw_update adapter0 lock_busy=1001\n");
    {
        FwCompsMgr manager(handle.get());
        EXPECT_FALSE(manager.burnComponents(none));
        EXPECT_EQ(manager.getLastError(), 522);
        EXPECT_STREQ(manager.getLastErrMsg(), reg_access_status_text(ME_REG_ACCESS_RESOURCE_UNAVAILABLE));
        EXPECT_EQ(countOf(g_sleeps, 80), 1000u);
        EXPECT_EQ(commands().back(), 10);  // the lock that never came is forced free
    }
    open(std::string(kUnit) + "fw_update adapter0 init_polls=5000\n");
    {
        std::vector<FwComponent> list = {component(FW_COMP_QRVN_NVCONFIG, pattern(8))};
        FwCompsMgr manager(handle.get());
        EXPECT_FALSE(manager.burnComponents(list));
        EXPECT_EQ(manager.getLastError(), FWCOMPS_FSM_TIMEOUT);
        EXPECT_STREQ(manager.getLastErrMsg(), "Time-out reached while waiting for the FSM to be updated");
        EXPECT_EQ(countOf(g_sleeps, 240), 999u);
    }
    EXPECT_EQ(unit().state(), 0);
}

// The device's error codes and refusals: each ends the burn with its text, and the manager gives the
// update handle back (cancel, then release) when it goes.
TEST_F(FwCompsMgrTest, DeviceErrorsReleaseTheHandle)
{
    const struct {
        std::string lines;
        std::vector<FwComponent> list;
        int error;
        std::string text;
    } cases[] = {
        {"fw_fault adapter0 3 error=2\n",
         {component(5, pattern(8))},
         258,
         "The Digest in the signature is wrong"},
        {"fw_fault adapter0 4 error=10\n",
         {component(5, pattern(8))},
         267,
         "The firmware image is not secured"},
        {"fw_fault adapter0 3 error=18\n", {component(5, pattern(8))}, 12, "GENERAL ERROR"},
        {"fw_fault adapter0 3 status=4\n",
         {component(5, pattern(8))},
         518,
         reg_access_status_text(ME_REG_ACCESS_REGISTER_NOT_SUPPORTED)},
        {"fw_fault adapter0 mcda status=7\n",
         {component(5, pattern(8))},
         521,
         reg_access_status_text(ME_REG_ACCESS_BAD_PARAMETER)},
        {"", {component(6, pattern(8))}, FWCOMPS_COMP_NOT_SUPPORTED, "Component not supported"},
    };
    for (const auto &c : cases) {
        open(kUnit + c.lines);
        std::vector<FwComponent> list = c.list;
        {
            FwCompsMgr manager(handle.get());
            EXPECT_FALSE(manager.burnComponents(list)) << c.lines;
            EXPECT_EQ(manager.getLastError(), c.error) << c.lines;
            EXPECT_EQ(manager.getLastErrMsg(), c.text) << c.lines;
        }
        std::vector<uint8_t> seen = commands();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(std::vector<uint8_t>(seen.end() - 2, seen.end()), std::vector<uint8_t>({8, 2})) << c.lines;
        EXPECT_EQ(unit().state(), 0) << c.lines;
        std::string received;
        EXPECT_FALSE(setup->device("adapter0")->load_blob(sim::fw_component_blob(5), received)) << c.lines;
    }
}

// A progress report that asks to stop ends the transfer after the chunk it saw.
TEST_F(FwCompsMgrTest, ProgressAbort)
{
    open(kUnit);
    std::vector<FwComponent> list = {component(5, pattern(300))};
    Progress progress;
    progress.abortAt = 4;  // two waits, the end of the wait, then the first chunk
    FwProgress hook = progress.hook();
    FwCompsMgr manager(handle.get());
    EXPECT_FALSE(manager.burnComponents(list, &hook));
    EXPECT_EQ(manager.getLastError(), FWCOMPS_ABORTED);
    EXPECT_STREQ(manager.getLastErrMsg(), "Aborting ... received interrupt signal");
}

// A signal recorded during an access gives the handle back before it ends the program. The child
// holds the signal blocked once it is recorded, so that it can look at the device when it comes.
TEST_F(FwCompsMgrTest, SignalReleasesTheHandle)
{
    open(kUnit);
    EXPECT_EXIT(
        {
            FwCompsMgr manager(handle.get());
            if (!manager.controlFsm(MCC_LOCK_UPDATE_HANDLE, MCC_STATE_LOCKED, 0, MCC_STATE_ANY, nullptr)) {
                _exit(3);
            }
            deferSignals(1);
            raise(SIGTERM);
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
            manager.leaveSignalDeferral();
            const std::vector<uint8_t> &c = unit().commands();
            bool released = unit().state() == 0 && c.size() >= 2 && c[c.size() - 2] == 8 && c.back() == 2;
            sigset_t pending;
            sigpending(&pending);
            _exit(released && sigismember(&pending, SIGTERM) ? 42 : 1);
        },
        testing::ExitedWithCode(42), "");
}

// Reading back: the verified component, a part of it, its version; refusals before any MCC command.
TEST_F(FwCompsMgrTest, ReadingComponents)
{
    open(std::string(kUnit) + "fw_component adapter0 6 rd=0\n");
    std::vector<uint8_t> bytes = pattern(200);
    std::vector<FwComponent> list = {component(5, bytes)};
    FwCompsMgr manager(handle.get());
    ASSERT_TRUE(manager.burnComponents(list));

    FwComponent back;
    ASSERT_TRUE(manager.readComponent(5, back, false, nullptr)) << manager.getLastErrMsg();
    EXPECT_EQ(back.data, bytes);
    EXPECT_EQ(back.size, 200u);
    std::vector<uint8_t> part;
    ASSERT_TRUE(manager.readComponentData(5, 64, 100, part));
    EXPECT_EQ(part, std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 164));
    EXPECT_FALSE(manager.readComponentData(5, 100, 101, part));
    EXPECT_EQ(manager.getLastError(), FWCOMPS_READ_OUTSIDE);

    size_t before = commands().size();
    EXPECT_FALSE(manager.readComponent(6, back, false, nullptr));
    EXPECT_STREQ(manager.getLastErrMsg(), "Reading component is not supported");
    EXPECT_EQ(commands().size(), before);

    FwCompVersion version;
    ASSERT_TRUE(manager.queryComponentVersion(1, false, &version));
    EXPECT_EQ(version.version, 1u);
    EXPECT_EQ(manager.versionText(), "sim-1.0");
    EXPECT_FALSE(manager.queryComponentVersion(1, false, nullptr));
    EXPECT_EQ(manager.getLastError(), FWCOMPS_BAD_PARAM);

    std::vector<FwComponent> all;
    ASSERT_TRUE(manager.readAllComponents(all, false));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].type, 5u);
    EXPECT_EQ(all[1].size, 200u);
    EXPECT_EQ(unit().state(), 0);
}

// The MQIS texts come 8 bytes a read and end with a zero byte.
TEST_F(FwCompsMgrTest, MqisText)
{
    open(std::string(kUnit) + "nv_info adapter0 name Twenty byte model n\n");
    FwCompsMgr manager(handle.get());
    std::vector<uint8_t> text;
    ASSERT_TRUE(manager.queryMqisString(1, text));
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string("Twenty byte model n") + '\0');
    EXPECT_FALSE(manager.queryMqisString(2, text));  // no description: length 0
    EXPECT_FALSE(manager.queryMqisString(6, text));
}

// The firmware information record: versions through MCQI, the MGIR fields with the expansion ROMs
// from the last to the first, the MQIS texts; and the image re-activation only where MIRC is offered.
TEST_F(FwCompsMgrTest, FirmwareInformation)
{
    open(std::string(kUnit) + "fw_update adapter0 mirc=1\nnv_info adapter0 name Model X\n");
    reg_access_hca_mgir mgir = {};
    mgir.hw_info.device_id = 0x20d;
    mgir.hw_info.manufacturing_base_mac_47_32 = 0x1122;
    mgir.hw_info.manufacturing_base_mac_31_0 = 0x33445566;
    mgir.fw_info.secured = 1;
    mgir.fw_info.sec_boot = 1;
    memcpy(mgir.fw_info.psid, "QRV0000000017", 13);
    mgir.sw_info.rom3_type = 1;
    mgir.sw_info.rom1_type = 2;
    mgir.sw_info.rom1_arch = 3;
    mgir.sw_info.rom1_version.major = 4;
    std::vector<uint8_t> image(reg_access_hca_mgir_SIZE);
    reg_access_hca_mgir_pack(&mgir, image.data());
    ASSERT_TRUE(sim::firmware_of(*setup->device("adapter0"))
                    ->registers()
                    .set_image(*setup->device("adapter0"), 0x9020, image));
    FwCompsMgr manager(handle.get());
    auto info = std::make_unique<FwInfo>();
    ASSERT_TRUE(manager.queryFwInfo(info.get(), false)) << manager.getLastErrMsg();
    EXPECT_EQ(info->pendingVersionValid, 1);
    EXPECT_STREQ(info->versionText, "sim-1.0");
    EXPECT_EQ(info->deviceId, 0x20d);
    EXPECT_EQ(info->manufacturingBaseMac, 0x112233445566ull);
    EXPECT_EQ(info->secured, 1);
    EXPECT_TRUE(info->secureBoot);
    EXPECT_STREQ(info->psid, "QRV0000000017");
    ASSERT_EQ(info->romCount, 2);
    EXPECT_EQ(info->roms[0].type, 16);
    EXPECT_EQ(info->roms[1].type, 17);
    EXPECT_EQ(info->roms[1].arch, 3);
    EXPECT_EQ(info->roms[1].version, 0x04000000u);
    EXPECT_STREQ(info->modelName, "Model X");
    EXPECT_FALSE(manager.queryFwInfo(nullptr, true));
    EXPECT_EQ(manager.getLastError(), FWCOMPS_BAD_PARAM);

    EXPECT_TRUE(manager.reactivateImage());
    open(kUnit);
    FwCompsMgr without(handle.get());
    EXPECT_FALSE(without.reactivateImage());
    EXPECT_EQ(without.getLastError(), FWCOMPS_MIRC_NOT_SUPPORTED);
}

TEST(FwCompsMgrTables, CodesAndNames)
{
    const int regs[][2] = {{0, 0},     {256, 512}, {257, 512}, {258, 514}, {266, 522}, {269, 525},
                           {270, 526}, {271, 526}, {272, 528}, {274, 530}, {275, 12},  {1, 12}};
    for (const auto &r : regs) {
        EXPECT_EQ(FwCompsMgr::mapRegStatus(r[0]), r[1]) << r[0];
    }
    const int mcc[][2] = {{0, 0}, {1, 257}, {2, 258}, {9, 265}, {10, 267}, {17, 274}, {18, 12}};
    for (const auto &m : mcc) {
        EXPECT_EQ(FwCompsMgr::mapMccErrorCode(m[0]), m[1]) << m[0];
    }
    EXPECT_STREQ(FwCompsMgr::componentName(1), "Boot image");
    EXPECT_STREQ(FwCompsMgr::componentName(11), "CONGESTION_CONTROL");
    EXPECT_STREQ(FwCompsMgr::componentName(3), "UNKNOWN_COMPONENT");
    EXPECT_STREQ(FwCompsMgr::commandProgressText(4), "Verifying component");
    EXPECT_STREQ(FwCompsMgr::stateProgressText(3), "Progress");
    FwComponent c;
    EXPECT_TRUE(c.init({1, 2}, 2, 5, -1));
    EXPECT_FALSE(c.init({3}, 1, 6, 0));
    EXPECT_EQ(c.type, 5u);
    EXPECT_EQ(c.status, 255u);
}

// The tool resource semaphores on a fifth-generation adapter: the flash semaphore in the semaphore
// space, cr-space words taken by reading them, no second cr-space word.
TEST_F(FwCompsMgrTest, ToolResourceSemaphores)
{
    open("");
    trm_context *ctx = nullptr;
    ASSERT_EQ(trm_create_context(&ctx, handle.get()), TRM_STS_OK);
    EXPECT_EQ(trm_lock(ctx, TRM_RES_SECOND_CR_SEM, 3), TRM_STS_RES_NOT_SUPPORTED);
    // The flash semaphore of a new-generation device in the semaphore space: the process id at 16.
    ASSERT_TRUE(mis_vsec_supported(handle.get()));
    EXPECT_EQ(trm_lock(ctx, TRM_RES_FLASH_PROGRAMING, 3), TRM_STS_OK);
    uint32_t ticket = 0;
    ASSERT_EQ(mread4_semaphore(handle.get(), 16, &ticket), 0);
    EXPECT_EQ(ticket, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(trm_unlock(ctx, TRM_RES_FLASH_PROGRAMING), TRM_STS_OK);
    ASSERT_EQ(mread4_semaphore(handle.get(), 16, &ticket), 0);
    EXPECT_EQ(ticket, 0u);
    EXPECT_EQ(trm_lock(ctx, 5, 3), TRM_STS_RES_NOT_SUPPORTED);
    EXPECT_EQ(trm_lock(ctx, TRM_RES_HW_TRACER, 3), TRM_STS_OK);
    EXPECT_EQ(trm_unlock(ctx, TRM_RES_HW_TRACER), TRM_STS_OK);

    const struct {
        uint32_t word;
        int status;
        unsigned sleeps;
    } cases[] = {{0, TRM_STS_OK, 0}, {1, TRM_STS_RES_BUSY, 3}, {2, TRM_STS_RES_BUSY, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(mwrite4(handle.get(), 0xe74e0, c.word), 4);
        g_sleeps.clear();
        EXPECT_EQ(trm_lock_cr_sem(handle.get(), 0xe74e0, 3, 0), c.status) << c.word;
        EXPECT_EQ(g_sleeps.size(), c.sleeps) << c.word;
    }
    EXPECT_EQ(trm_destroy_context(ctx), 0);
    EXPECT_STREQ(trm_status_text(9), "Unknown status code");
    EXPECT_STREQ(trm_status_text(TRM_STS_RES_BUSY), "Resource is busy");

    // The manager's flash lock, given back when it goes.
    {
        FwCompsMgr manager(handle.get());
        EXPECT_TRUE(manager.lockFlashSemaphore());
        ASSERT_EQ(mread4_semaphore(handle.get(), 16, &ticket), 0);
        EXPECT_EQ(ticket, static_cast<uint32_t>(getpid()));
    }
    ASSERT_EQ(mread4_semaphore(handle.get(), 16, &ticket), 0);
    EXPECT_EQ(ticket, 0u);
}

// A device whose cr-space cannot be read while it is identified: a cr-space access error, not an
// unsupported device.
TEST_F(FwCompsMgrTest, IdentificationReadFailure)
{
    open("access_fault adapter0 at=1 kind=cr then=stop\n");
    trm_context *ctx = nullptr;
    EXPECT_EQ(trm_create_context(&ctx, handle.get()), TRM_STS_CR_ACCESS_ERR);
    EXPECT_EQ(ctx, nullptr);
}

#include "device_access/mdev_pci_direct.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mreg_access.h"
#include "device_access/nkvt.h"
#include "pci_tree.h"
#include "platform/plat_pci.h"
#include "sim/sim_device.h"
#include "sim_env.h"
#include "tests/support/handle_of_kind.h"
#include "tests/support/sim_config_text.h"
#include "wire/dev_hw_ids.h"

namespace
{

using test_env::PciTree;
using test_env::SimTest;
using test_env::write_file;

struct DirectCloser {
    void operator()(mfile *mf) const { mclose_pci_direct(mf); }
};
using Direct = std::unique_ptr<mfile, DirectCloser>;

struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

constexpr char kAdapterCfg[] = "/sys/bus/pci/devices/0000:03:00.0/config";

// Devices with configuration spaces of each kind the tests need; a test adds its own lines.
std::string config_with(const std::string &state, const std::string &extra)
{
    return test_support::sim_config(state,
                                    "device adapter0 model=Halvor5 pci=0000:03:00\n"
                                    "node qd0_pciconf0 device=adapter0 fn=0\n"
                                    "device old0 model=Halvor3 pci=0000:05:00\n"
                                    "device old1 model=Halvor3 pci=0000:06:00\n" +
                                        extra);
}

// A handle around a configuration file, as the configuration road makes it.
mfile *new_direct()
{
    auto *ctx = static_cast<pci_direct_ctx *>(calloc(1, sizeof(pci_direct_ctx)));
    ctx->lockfile_fd = ctx->alt_lockfile_fd = -1;
    return test_support::handle_of({.address_space = 2, .direct_ctx = ctx, .row = &mdev_pci_direct_ops})
        .release();
}

class DirectTest : public SimTest
{
  protected:
    void SetUp() override
    {
        saved_locks_ = mdev_lockfile_dir;
        saved_nodes_ = mdev_node_dir;
        locks_ = dir.file("locks");
        nodes_ = dir.file("dev");
        mkdir(nodes_.c_str(), 0755);
        mdev_lockfile_dir = locks_.c_str();
        mdev_node_dir = nodes_.c_str();
        use("pci_config adapter0\n");
    }
    void TearDown() override
    {
        mdev_lockfile_dir = saved_locks_;
        mdev_node_dir = saved_nodes_;
        SimTest::TearDown();
    }
    void use(const std::string &extra) { load(config_with(dir.file("state"), extra)); }
    Direct conf_open(const char *path, int force = 0)
    {
        Direct mf(new_direct());
        errno = 0;
        if (pci_conf_open(mf.get(), path, force) != 0)
            return nullptr;
        return mf;
    }
    sim::Device &device(size_t i) { return *plat_sim::setup().device(i); }
    uint32_t cr(size_t i, uint32_t addr)
    {
        uint32_t v = 0;
        EXPECT_TRUE(device(i).raw_read(sim::SPACE_CR, addr, v));
        return v;
    }
    pci_direct_ctx *ctx(mfile *mf) { return direct_ctx_of(mf); }
    uint32_t cfg_word(mfile *mf, off_t off)
    {
        uint32_t v = 0;
        EXPECT_EQ(plat_pci_pread(mf->fd, &v, 4, off), 4);
        return v;
    }

    std::string locks_, nodes_;

  private:
    const char *saved_locks_ = nullptr, *saved_nodes_ = nullptr;
};

TEST_F(DirectTest, VsecOpenProbesSpacesAndNeedsTheMask)
{
    const struct {
        const char *line;
        bool vsec_ops;
        uint32_t spaces;
    } cases[] = {
        {"pci_config adapter0\n", true, 0x10f},  // spaces 1, 2, 3 and 10
        {"pci_config adapter0 spaces=0x40e\n", true, 0x10f},
        {"pci_config adapter0 spaces=0x8406\n", true, 0x307},  // 1, 2, 10 and 15
        {"pci_config adapter0 spaces=0x00e\n", false, 0x00f},  // no space 10: legacy gateway
        {"pci_config adapter0 spaces=0x40c\n", false, 0x10d},  // no space 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load(config_with(dir.file("state-" + std::to_string(&c - cases)), c.line));
        Direct mf = conf_open(kAdapterCfg);
        ASSERT_NE(mf, nullptr) << strerror(errno);
        EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCICONF));
        EXPECT_EQ(mf->vsec_supported, 1u);
        EXPECT_EQ(mf->vsec_cap_offset, 0xc0u);
        EXPECT_EQ(mf->supported_spaces, c.spaces);
        EXPECT_EQ(ctx(mf.get())->op_read4 == legacy_read4, !c.vsec_ops);
        // Either gateway reaches cr-space.
        ASSERT_EQ(mwrite4(mf.get(), 0x1000, 0xa5a5f00d), 4);
        EXPECT_EQ(cr(0, 0x1000), 0xa5a5f00du);
        uint32_t id = 0;
        ASSERT_EQ(mread4(mf.get(), HW_ID_ADDR, &id), 4);
        EXPECT_EQ(id & 0xffff, uint32_t(HW_ID_HALVOR5));
    }
}

// The space-to-bit table: spaces 1 to 7 keep their bit, 10 is bit 8, 15 bit 9, the rest bit 0.
TEST(VsecSpaceBit, EachSpaceMapsToItsBit)
{
    const int bits[17] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 8, 0, 0, 0, 0, 9, 0};
    for (int space = 0; space <= 16; space++) {
        EXPECT_EQ(vsec_space_bit(space), 1u << bits[space]) << space;
    }
    EXPECT_EQ(vsec_space_bit(-1), 1u);
}

TEST_F(DirectTest, SemaphoreTicketReleaseAndLimit)
{
    Direct mf = conf_open(kAdapterCfg);
    ASSERT_NE(mf, nullptr);
    const uint32_t sem = mf->vsec_cap_offset + 0x0c, counter_reads_before = cfg_word(mf.get(), sem);
    EXPECT_EQ(counter_reads_before, 0u);  // the open's probe released it
    ASSERT_EQ(vsec_semaphore(mf.get(), 1), 0);
    uint32_t ticket = cfg_word(mf.get(), sem);
    EXPECT_NE(ticket, 0u);
    // Held by this ticket, a second claim waits out its 2049 attempts and gives up.
    EXPECT_EQ(vsec_semaphore(mf.get(), 1), 5);
    EXPECT_EQ(cfg_word(mf.get(), sem), ticket);
    EXPECT_EQ(vsec_semaphore(mf.get(), 0), 0);
    EXPECT_EQ(cfg_word(mf.get(), sem), 0u);
    // Each access claims and releases: nothing stays held.
    uint32_t v;
    ASSERT_EQ(mread4(mf.get(), 0, &v), 4);
    EXPECT_EQ(cfg_word(mf.get(), sem), 0u);
}

TEST_F(DirectTest, SemaphoreHeldElsewhereRefusesTheOpenUnlessForced)
{
    use("pci_config adapter0 sem_held=0x77\n");
    EXPECT_EQ(conf_open(kAdapterCfg), nullptr);
    EXPECT_EQ(errno, EBUSY);
    Direct forced = conf_open(kAdapterCfg, 1);
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(ctx(forced.get())->op_read4 == legacy_read4, false);
}

// What the device semaphore held when SIGINT arrived; read from the device's state file, as a
// handler may.
volatile sig_atomic_t semaphore_at_signal = -1;
int semaphore_fd = -1;
void note_semaphore(int)
{
    uint32_t v = 0;
    semaphore_at_signal = pread(semaphore_fd, &v, 4, 0xc0 + 0x0c) == 4 ? sig_atomic_t(v) : -2;
}

// An interrupt that comes while a word or a block access holds the device semaphore arrives once
// the access has released it: a program that ends on it leaves the semaphore free for the next.
TEST_F(DirectTest, AnInterruptDuringAnAccessArrivesWithTheSemaphoreFree)
{
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block" : "word");
        unlink(dir.file("state/access_fault.adapter0.count").c_str());
        use("pci_config adapter0\naccess_fault adapter0 at=1 kind=cr then=signal=2\n");
        Direct mf = conf_open(kAdapterCfg);
        ASSERT_NE(mf, nullptr);
        semaphore_fd = open(dir.file("state/adapter0/space-272.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(semaphore_fd, 0);
        struct sigaction act, old;
        memset(&act, 0, sizeof act);
        act.sa_handler = note_semaphore;
        sigemptyset(&act.sa_mask);
        ASSERT_EQ(sigaction(SIGINT, &act, &old), 0);
        semaphore_at_signal = -1;
        uint32_t words[2] = {};
        int moved =
            block ? mread4_block(mf.get(), HW_ID_ADDR, words, 8) : mread4(mf.get(), HW_ID_ADDR, words);
        sigaction(SIGINT, &old, nullptr);
        close(semaphore_fd);
        EXPECT_EQ(moved, block ? 8 : 4);
        EXPECT_EQ(words[0] & 0xffff, uint32_t(HW_ID_HALVOR5));
        EXPECT_EQ(semaphore_at_signal, 0) << "the handler ran with the semaphore held";
        EXPECT_EQ(cfg_word(mf.get(), mf->vsec_cap_offset + 0x0c), 0u);
    }
}

TEST_F(DirectTest, WordAccessLimitsAndFlagTimeOut)
{
    Direct mf = conf_open(kAdapterCfg);
    ASSERT_NE(mf, nullptr);
    uint32_t w = 0;
    EXPECT_EQ(vsec_rw_word(mf.get(), 0x40000000, &w, 0), 2);
    EXPECT_EQ(vsec_rw_word(mf.get(), 0x80000000, &w, 1), 2);
    uint8_t buf[16];
    EXPECT_EQ(mread4_block(mf.get(), 0, buf, 10), -1);  // not whole words
    EXPECT_EQ(errno, EINVAL);

    use("pci_config adapter0 flag_stuck=1\n");
    Direct stuck = conf_open(kAdapterCfg);
    ASSERT_NE(stuck, nullptr);
    ASSERT_TRUE(device(0).raw_write(sim::SPACE_CR, 0x20, 0x1234));
    // The data register is still read, but the word fails on the flag.
    EXPECT_EQ(vsec_rw_word(stuck.get(), 0x20, &w, 0), 15);
    EXPECT_EQ(mread4(stuck.get(), 0x20, &w), -1);
    EXPECT_EQ(mwrite4(stuck.get(), 0x20, 1), -1);
    EXPECT_EQ(cr(0, 0x20), 0x1234u);
}

TEST_F(DirectTest, VsecBlockClaimsOnceAndCountsWordsDone)
{
    use("pci_config adapter0 stuck_addr=0x108\n");
    Direct mf = conf_open(kAdapterCfg);
    ASSERT_NE(mf, nullptr);
    uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    ASSERT_TRUE(device(0).raw_write_block(sim::SPACE_CR, 0x100, words, sizeof words));
    uint32_t got[4] = {};
    EXPECT_EQ(mread4_block(mf.get(), 0x100, got, 16), 8);  // the third word never completes
    EXPECT_EQ(got[0], words[0]);
    EXPECT_EQ(got[1], words[1]);
    EXPECT_EQ(cfg_word(mf.get(), mf->vsec_cap_offset + 0x0c), 0u);  // released on the failure
    EXPECT_EQ(mread4_block(mf.get(), 0x108, got, 8), -1);           // nothing moved
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(mread4_block(mf.get(), 0x200, got, 16), 16);
    uint32_t put[2] = {0xdead0001, 0xdead0002};
    EXPECT_EQ(mwrite4_block(mf.get(), 0x300, put, 8), 8);
    EXPECT_EQ(cr(0, 0x304), 0xdead0002u);
}

TEST_F(DirectTest, LegacyGatewayOrder)
{
    const struct {
        const char *line;
        size_t device;
        const char *path;
        uint32_t data_first;
    } cases[] = {
        {"pci_config old0 gateway=addr_first\n", 1, "/sys/bus/pci/devices/0000:05:00.0/config", 0},
        {"pci_config old1 gateway=data_first\n", 2, "/proc/bus/pci/06/00.0", 1},
        {"pci_config old1 gateway=data_first\n", 2, "/proc/bus/pci/0000:06/00.0", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        use(c.line);
        Direct mf = conf_open(c.path);
        ASSERT_NE(mf, nullptr) << strerror(errno);
        EXPECT_EQ(mf->vsec_supported, 0u);
        EXPECT_EQ(ctx(mf.get())->legacy_data_first, c.data_first);
        // The model moves a word only when the registers come in the device's own order.
        ASSERT_EQ(mwrite4(mf.get(), 0x2000, 0xc0ffee01), 4);
        EXPECT_EQ(cr(c.device, 0x2000), 0xc0ffee01u);
        ASSERT_TRUE(device(c.device).raw_write(sim::SPACE_CR, 0x2004, 0x5eed));
        uint32_t v = 0;
        ASSERT_EQ(mread4(mf.get(), 0x2004, &v), 4);
        EXPECT_EQ(v, 0x5eedu);
        uint32_t block[2] = {};
        EXPECT_EQ(mread4_block(mf.get(), 0x2000, block, 8), 8);
        EXPECT_EQ(block[1], 0x5eedu);
        EXPECT_EQ(mread4_block(mf.get(), 0x2000, block, 6), -1);
    }
}

TEST_F(DirectTest, CapabilityWalk)
{
    const struct {
        const char *line;
        uint32_t vsec;
    } cases[] = {
        {"pci_config adapter0\n", 0xc0},
        {"pci_config adapter0 caps=1@0x40,9@0x70\n", 0x70},
        {"pci_config adapter0 caps=1@0x40,0x10@0x60,0x11@0x80 last_next=0x60\n", 0},  // a loop
        {"pci_config adapter0 caps=1@0x40,9@0x30\n", 0},                              // below 0x40
        {"pci_config adapter0 cap_ptr=0x20\n", 0},
        {"pci_config adapter0 caps=9@0x40 cap_ptr=0\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load(config_with(dir.file("state-" + std::to_string(&c - cases)), c.line));
        Direct mf = conf_open(kAdapterCfg);
        ASSERT_NE(mf, nullptr);
        EXPECT_EQ(mf->vsec_cap_offset, c.vsec);
        EXPECT_EQ(vsec_find_capability(mf.get(), 9), c.vsec);
        // A device without the capability gets the legacy gateway.
        EXPECT_EQ(ctx(mf.get())->op_read4 == legacy_read4, c.vsec == 0);
    }
}

TEST_F(DirectTest, RoadSelection)
{
    use("pci_config adapter0\npci_config old0\n");
    write_file(nodes_ + "/0000:0a:00.0_kvtcr", "");
    write_file(nodes_ + "/0000:0a:00.0_kvtconf", "");
    write_file(nodes_ + "/0000:0b:00.1_kvtconf", "");
    const struct {
        const char *name;
        int road, is_path;
        unsigned bus, dev, fn;
    } cases[] = {
        {"/sys/bus/pci/devices/0000:03:00.0/config", PCI_ROAD_CONF, 1, 0, 0, 0},
        {"/sys/bus/pci/devices/0000:03:00.0/resource0", PCI_ROAD_MEM, 1, 0, 0, 0},
        {"/proc/bus/pci/03/00.0", PCI_ROAD_CONF, 1, 0, 0, 0},
        {"lid-5", PCI_ROAD_INBAND, 1, 0, 0, 0},
        {"ibdr-0,qdhca0,1", PCI_ROAD_INBAND, 1, 0, 0, 0},
        {"3:0.0", PCI_ROAD_CONF, 0, 3, 0, 0},        // header readable, not a Halvor3
        {"0000:05:00.0", PCI_ROAD_MEM, 0, 5, 0, 0},  // a Halvor3 goes by its window
        {"e:1.2", PCI_ROAD_MEM, 0, 0xe, 1, 2},       // header unreadable
        {"pciconf-e:1.2", PCI_ROAD_CONF, 0, 0xe, 1, 2},
        {"pciconf-0000:05:00.0", PCI_ROAD_CONF, 0, 5, 0, 0},
        {"a:0.0", PCI_ROAD_CR_NODE, 0, 0xa, 0, 0},
        {"b:0.1", PCI_ROAD_CONF_NODE, 0, 0xb, 0, 1},
    };
    for (const auto &c : cases) {
        int is_path = -1;
        unsigned d = 9, b = 9, s = 9, f = 9;
        EXPECT_EQ(pci_direct_name_kind(c.name, &is_path, &d, &b, &s, &f), c.road) << c.name;
        EXPECT_EQ(is_path, c.is_path) << c.name;
        if (!c.is_path) {
            EXPECT_EQ(b, c.bus) << c.name;
            EXPECT_EQ(s, c.dev) << c.name;
            EXPECT_EQ(f, c.fn) << c.name;
        }
    }
    for (const char *bad : {"qd0_pciconf0", "3:0", "3:0.0 ", "pciconf-", "1:2:3:4.5", "3:20.0", "3:0.8"}) {
        int is_path;
        unsigned d, b, s, f;
        errno = 0;
        EXPECT_EQ(pci_direct_name_kind(bad, &is_path, &d, &b, &s, &f), 0) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
}

TEST_F(DirectTest, WindowRoadOnAFile)
{
    const struct {
        uint32_t id_word;
        const char *flush_env;
        int rc;
        uint32_t flush_required;
    } cases[] = {
        {0x0000020d, nullptr, 0, 0},  // Halvor5: no workaround
        {0x000001f5, nullptr, 0, 1},  // Halvor3
        {0x00a00190, nullptr, 0, 1},  // Halvor2 of revision 0xa0
        {0x00a00190, "0", 0, 0},     {0x00a00190, "00", 0, 1},
        {0xbad0cafe, nullptr, 0, 0}, {0xffffffff, nullptr, 1, 0},  // the window does not reach the device
        {0xbadacce5, nullptr, 1, 0},
    };
    std::string win = dir.file("bar0");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id_word << " " << (c.flush_env ? c.flush_env : "-"));
        std::string bytes(0x100000, '\0');
        uint32_t be = __builtin_bswap32(c.id_word);
        memcpy(&bytes[HW_ID_ADDR], &be, 4);
        write_file(win, bytes);
        if (c.flush_env)
            setenv("HALVOR_FLUSH", c.flush_env, 1);
        else
            unsetenv("HALVOR_FLUSH");
        Direct mf(new_direct());
        EXPECT_EQ(pci_bar_map(mf.get(), win.c_str(), nullptr, 0, 0, 0), c.rc);
        unsetenv("HALVOR_FLUSH");
        if (c.rc != 0) {
            EXPECT_EQ(mf->map, nullptr);
            EXPECT_EQ(mf->fd, -1);
            continue;
        }
        EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCI_MEM));
        EXPECT_EQ(ctx(mf.get())->flush_required, c.flush_required);
        uint32_t v = 0;
        ASSERT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 4);
        EXPECT_EQ(v, c.id_word);
        ASSERT_EQ(mwrite4(mf.get(), 0x40, 0x01020304), 4);
        EXPECT_EQ(ctx(mf.get())->flush_pending, c.flush_required);
        ASSERT_EQ(mread4(mf.get(), 0x44, &v), 4);
        EXPECT_EQ(ctx(mf.get())->flush_pending, 0u);
        // The window holds words big-endian, as the device's BAR does.
        EXPECT_EQ(test_env::read_file(win).substr(0x40, 4), std::string("\x01\x02\x03\x04", 4));
        // A word past the window is 0, with EINVAL.
        errno = 0;
        EXPECT_EQ(mread4(mf.get(), 0x100000, &v), 0);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(mwrite4(mf.get(), 0x100000, 0), 0);
        EXPECT_EQ(errno, EINVAL);
        uint32_t two[2];
        EXPECT_EQ(mread4_block(mf.get(), HW_ID_ADDR - 4, two, 8), 8);
        EXPECT_EQ(two[1], c.id_word);
    }
}

TEST_F(DirectTest, LockFilesRefuseLinksAndOtherFiles)
{
    int fd = direct_lockfile_open(0, 3, 0, 0, "config");
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    // The file stays for the next process; a second open takes the same one.
    fd = direct_lockfile_open(0, 3, 0, 0, "config");
    EXPECT_GE(fd, 0);
    close(fd);

    std::string target = dir.file("victim");
    write_file(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (locks_ + "/0000:03:00.0_mem").c_str()), 0);
    ASSERT_EQ(mkdir((locks_ + "/0000:03:00.1_mem").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((locks_ + "/0000:03:00.2_mem").c_str(), 0600), 0);
    write_file(locks_ + "/0000:03:00.3_mem", "");
    ASSERT_EQ(chown((locks_ + "/0000:03:00.3_mem").c_str(), 65534, 65534), 0);  // another user's
    for (unsigned fn : {0u, 1u, 2u, 3u}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(direct_lockfile_open(0, 3, 0, fn, "mem"), -1) << fn;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Warrning: Failed to create lockfile: "),
                  std::string::npos);
    }
    EXPECT_EQ(test_env::read_file(target), "keep");

    // A lock directory that is a symbolic link is not used.
    std::string real = dir.file("elsewhere"), link = dir.file("linked");
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    mdev_lockfile_dir = link.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(direct_lockfile_open(0, 3, 0, 0, "config"), -1);
    testing::internal::GetCapturedStderr();
    mdev_lockfile_dir = locks_.c_str();
    struct stat none;
    EXPECT_NE(stat((real + "/0000:03:00.0_config").c_str(), &none), 0);

    // A folder of root's serves whatever its mode; one of another user's does not.
    const struct {
        mode_t mode;
        uid_t owner;
        bool used;
    } folders[] = {{0777, 0, true}, {01777, 0, true}, {0755, 65534, false}};
    for (const auto &f : folders) {
        ASSERT_EQ(chmod(locks_.c_str(), f.mode), 0);
        ASSERT_EQ(chown(locks_.c_str(), f.owner, f.owner), 0);
        testing::internal::CaptureStderr();
        fd = direct_lockfile_open(0, 3, 0, 0, "config");
        EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), f.used) << std::oct << f.mode;
        EXPECT_EQ(fd >= 0, f.used) << std::oct << f.mode;
        if (fd >= 0)
            close(fd);
    }
    ASSERT_EQ(chown(locks_.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(locks_.c_str(), 0755), 0);
}

// A window word behind a pending flush whose lock another holder keeps is 0, and stays pending.
TEST_F(DirectTest, WindowReadWhoseFlushCannotLockIsZero)
{
    std::string win = dir.file("bar0");
    std::string bytes(0x100000, '\0');
    uint32_t be = __builtin_bswap32(0x0000020d);
    memcpy(&bytes[HW_ID_ADDR], &be, 4);
    write_file(win, bytes);
    Direct mf(new_direct());
    ASSERT_EQ(pci_bar_map(mf.get(), win.c_str(), nullptr, 0, 0, 0), 0);
    ctx(mf.get())->lockfile_fd = direct_lockfile_open(0, 7, 0, 0, "mem");
    ASSERT_GE(ctx(mf.get())->lockfile_fd, 0);
    ctx(mf.get())->flush_pending = 1;
    int other = open((locks_ + "/0000:07:00.0_mem").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    uint32_t v = 0;
    EXPECT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 0);
    EXPECT_EQ(ctx(mf.get())->flush_pending, 1u);
    close(other);
    EXPECT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 4);
    EXPECT_EQ(v, 0x0000020du);
    EXPECT_EQ(ctx(mf.get())->flush_pending, 0u);
}

// The legacy gateway's words: a short address write is 0, and so is a short data read; a short
// second write of a word write is that write's count; a file error is the file call's negative
// result. A short transfer leaves no error number of its own: each says EIO. A file-size limit
// cuts the register writes short.
TEST_F(DirectTest, LegacyShortTransfers)
{
    std::string conf = dir.file("config");
    write_file(conf, std::string(0x100, '\0'));
    Direct mf = conf_open(conf.c_str());
    ASSERT_NE(mf, nullptr) << strerror(errno);
    ASSERT_EQ(ctx(mf.get())->op_read4 == legacy_read4, true);
    ASSERT_EQ(ctx(mf.get())->legacy_data_first, 0u);
    const struct {
        rlim_t limit;     // file-size limit while the word moves (0: none)
        size_t size;      // the configuration file's size
        int read, write;  // results
        const char *says;
    } cases[] = {
        {0x5a, 0x100, 0, 0, ""},  // the address register takes 2 of its 4 bytes
        {0x5c, 0x100, 4, -1, "write value: File too large\n"},
        {0x5e, 0x100, 4, 2, ""},  // the data register takes 2
        {0x5f, 0x100, 4, 3, ""},
        {0, 0x5e, 0, 4, ""},  // the data register reads 2 bytes
        {0, 0x100, 4, 4, ""},
    };
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    sighandler_t old = signal(SIGXFSZ, SIG_IGN);
    for (const auto &c : cases) {
        ASSERT_EQ(truncate(conf.c_str(), off_t(c.size)), 0);
        struct rlimit lim = saved;
        if (c.limit)
            lim.rlim_cur = c.limit;
        uint32_t v = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        errno = 0;
        int read = legacy_read4(mf.get(), 0x10, &v);
        int read_errno = errno;
        errno = 0;
        int write = legacy_write4(mf.get(), 0x10, 1);
        int write_errno = errno;
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says) << c.limit << " " << c.size;
        EXPECT_EQ(read, c.read) << c.limit << " " << c.size;
        EXPECT_EQ(write, c.write) << c.limit << " " << c.size;
        if (c.read >= 0 && c.read < 4) {
            EXPECT_EQ(read_errno, EIO) << "read " << c.limit << " " << c.size;
        }
        if (c.write >= 0 && c.write < 4) {
            EXPECT_EQ(write_errno, EIO) << "write " << c.limit << " " << c.size;
        }
        if (c.write < 0) {
            EXPECT_EQ(write_errno, EFBIG) << c.limit << " " << c.size;
        }
    }
    signal(SIGXFSZ, old);
}

// A cr node that refuses the write request is 0.
TEST_F(DirectTest, NodeWriteTheNodeRefusesIsZero)
{
    write_file(nodes_ + "/0000:0a:00.0_kvtcr", "");
    Direct mf(new_direct());
    mf->fd = open((nodes_ + "/0000:0a:00.0_kvtcr").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mf->fd, 0);
    ctx(mf.get())->flush_required = 1;
    EXPECT_EQ(node_write4_flush(mf.get(), 0x10, 1), 0);
    EXPECT_EQ(ctx(mf.get())->flush_pending, 0u) << "nothing was written to flush";
    close(mf->fd);  // the bare handle has no road to close it
    mf->fd = -1;
}

TEST_F(DirectTest, LegacyAccessTakesTheLockFile)
{
    use("pci_config old0\n");
    Direct mf = conf_open("/sys/bus/pci/devices/0000:05:00.0/config");
    ASSERT_NE(mf, nullptr);
    ctx(mf.get())->lockfile_fd = direct_lockfile_open(0, 5, 0, 0, "config");
    ASSERT_GE(ctx(mf.get())->lockfile_fd, 0);
    // Another holder of the lock keeps the gateway: the access fails without touching it.
    int other = open((locks_ + "/0000:05:00.0_config").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mwrite4(mf.get(), 0x3000, 7), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cr(1, 0x3000), 0u);
    close(other);
    EXPECT_EQ(mwrite4(mf.get(), 0x3000, 7), 4);
    EXPECT_EQ(cr(1, 0x3000), 7u);
}

TEST_F(DirectTest, NodeRoadWithoutTheDriverFailsCleanly)
{
    // Node files that are not the maker's nodes refuse its requests.
    write_file(nodes_ + "/0000:0b:00.1_kvtconf", "");
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(mopen_pci_direct("b:0.1", 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("-E- Failed to get Device PARAMS!\n"),
              std::string::npos);
    EXPECT_NE(errno, 0);
    uint64_t page[2] = {1, 2};
    EXPECT_EQ(mget_dma_page(nullptr, page), -1);
    EXPECT_EQ(page[0], 1u);
}

// A cr node that does not answer (a file that cannot be opened for writing, or one that is not
// the maker's node) leaves the configuration node as the road: the open goes on to it, whose
// own request then fails here. Without a configuration node there is no road at all.
TEST_F(DirectTest, CrNodeThatDoesNotAnswerFallsBackToTheConfigurationNode)
{
    const std::string cr = nodes_ + "/0000:0a:00.0_kvtcr", conf = nodes_ + "/0000:0a:00.0_kvtconf";
    const struct {
        bool cr_is_folder;  // else a plain file, which refuses the node's requests
        bool conf;          // the configuration node is there
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cr_is_folder ? "folder" : "file") + (c.conf ? " with" : " without"));
        if (c.cr_is_folder) {
            ASSERT_EQ(mkdir(cr.c_str(), 0755), 0);
        } else {
            write_file(cr, "");
        }
        if (c.conf) {
            write_file(conf, "");
        }
        testing::internal::CaptureStderr();
        errno = 0;
        EXPECT_EQ(mopen_pci_direct("a:0.0", 0), nullptr);
        int err = errno;
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("-E- Failed to get Device PARAMS!\n") != std::string::npos, c.conf) << said;
        EXPECT_NE(err, 0);
        if (!c.conf) {
            EXPECT_EQ(err, ENOENT);
        }
        EXPECT_EQ(c.cr_is_folder ? rmdir(cr.c_str()) : unlink(cr.c_str()), 0);
        EXPECT_EQ(unlink(conf.c_str()), c.conf ? 0 : -1);
    }
}

// Tests on fixture trees bound over the host's PCI trees in a private mount namespace.
class DirectTreeTest : public DirectTest
{
  protected:
    void SetUp() override
    {
        DirectTest::SetUp();
        mkdir(dir.file("tree").c_str(), 0755);
        tree = std::make_unique<PciTree>(dir.file("tree"));
        std::string why = tree->bind();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        tree.reset();
        DirectTest::TearDown();
    }
    std::unique_ptr<PciTree> tree;
};

TEST_F(DirectTreeTest, OpenThroughConfigurationCycles)
{
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    for (const char *name :
         {"3:0.0", "0000:03:00.0", "pciconf-3:0.0", "/sys/bus/pci/devices/0000:03:00.0/config"}) {
        SCOPED_TRACE(name);
        Direct mf(mopen_pci_direct(name, 0));
        ASSERT_NE(mf, nullptr) << strerror(errno);
        EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCICONF));
        EXPECT_EQ(mf->dev_flags, uint32_t(DEVF_PCI_CR));
        ASSERT_NE(mf->dinfo, nullptr);
        EXPECT_STREQ(mf->dinfo->name, name);  // the name the open was given
        EXPECT_EQ(mf->dinfo->device_id, PCI_ID_HALVOR5);
        EXPECT_GE(ctx(mf.get())->lockfile_fd, 0);
        uint32_t v = 0;
        ASSERT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 4);
        EXPECT_EQ(v & 0xffff, uint32_t(HW_ID_HALVOR5));
    }
    struct stat st;
    EXPECT_EQ(stat((locks_ + "/0000:03:00.0_config").c_str(), &st), 0);
}

TEST_F(DirectTreeTest, OfferedExtras)
{
    use("pci_config adapter0\npci_config old0\n");
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    tree->function("0000:05:00.0", "0x1c1d\n", "0x5013\n");
    write_file(tree->sys("0000:03:00.0/vpd"), std::string("\x82\x10\x00VPD-TEXT", 11));
    EXPECT_EQ(direct_open_test("3:0.0"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(direct_open_test("nonsense"), 1);
    testing::internal::GetCapturedStderr();

    Direct mf(mopen_pci_direct("3:0.0", 0));
    ASSERT_NE(mf, nullptr);
    uint32_t v = 0;
    ASSERT_EQ(sysfs_vpd_read4(mf.get(), 4, &v), 0);
    EXPECT_EQ(memcmp(&v, "PD-T", 4), 0);
    ASSERT_EQ(sysfs_vpd_read4_unaligned(mf.get(), 2, &v), 0);
    EXPECT_EQ(memcmp(&v, "\x00VPD", 4), 0);
    EXPECT_EQ(sysfs_vpd_read4(mf.get(), 8, &v), EIO);  // past the end
    test_support::KindHandle bare = test_support::handle_of({});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(sysfs_vpd_read4(bare.get(), 0, &v), -1);
    EXPECT_EQ(errno, EPERM);

    ASSERT_TRUE(device(0).raw_write(sim::SPACE_CR, 0x600, 0x11223344));
    uint32_t w = 0;
    ASSERT_EQ(direct_read4_block_swapped(mf.get(), 0x600, &w, 4), 4);
    EXPECT_EQ(w, 0x44332211u);
    // A swapped write leaves the caller's words reversed, so the same buffer a second time
    // writes them in their first order.
    w = 0xaabbccdd;
    ASSERT_EQ(direct_write4_block_swapped(mf.get(), 0x604, &w, 4), 4);
    EXPECT_EQ(cr(0, 0x604), 0xddccbbaau);
    EXPECT_EQ(w, 0xddccbbaau);
    ASSERT_EQ(direct_write4_block_swapped(mf.get(), 0x604, &w, 4), 4);
    EXPECT_EQ(cr(0, 0x604), 0xaabbccddu);
    // A swapped read reverses the whole words of the buffer whatever the read did.
    uint32_t two[2] = {0x11223344, 0x55667788};
    EXPECT_EQ(direct_read4_block_swapped(mf.get(), 0x600, two, 6), -1);
    EXPECT_EQ(two[0], 0x44332211u);
    EXPECT_EQ(two[1], 0x55667788u);
    EXPECT_EQ(direct_icmd_capable(mf.get()), 1);
    EXPECT_EQ(direct_swreset(mf.get()), -1);
    EXPECT_EQ(errno, EPERM);
    Direct old(mopen_pci_direct("pciconf-5:0.0", 0));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(direct_icmd_capable(old.get()), 0);  // a Halvor3
}

// Register access of direct handles: ICMD on the adapter (756 bytes at most), the tools HCR on
// the old adapter (276), with the register's status mapped; the in-band form needs the
// function's RDMA device.
TEST_F(DirectTreeTest, RegisterAccessOfDirectHandles)
{
    use("pci_config adapter0\npci_config old0\n");
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    tree->function("0000:05:00.0", "0x1c1d\n", "0x5013\n");
    Direct mf(mopen_pci_direct("3:0.0", 0));
    Direct old(mopen_pci_direct("pciconf-5:0.0", 0));
    ASSERT_NE(mf, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(direct_hcr_capable(mf.get()), 0);  // only the oldest adapters have the tools HCR
    EXPECT_EQ(direct_hcr_capable(old.get()), 1);
    EXPECT_EQ(direct_max_reg_size(mf.get()), 756);
    EXPECT_EQ(direct_max_reg_size(old.get()), 276);
    const struct {
        mfile *handle;
        uint32_t size;
    } cases[] = {{mf.get(), 756}, {old.get(), 276}};
    for (const auto &c : cases) {
        std::vector<uint8_t> data(c.size + 1);
        int status = -1;
        // MGIR: the device answers it through either transport.
        int rc = direct_reg_access(c.handle, 0x9020, 1, data.data(), 16, 16, 16, &status);
        EXPECT_EQ(rc, reg_status_to_me_status(uint32_t(status))) << c.size;
        EXPECT_NE(status, -1) << "the frame came back";
        EXPECT_EQ(direct_reg_access(c.handle, 0x9020, 1, data.data(), c.size + 1, 16, 16, &status),
                  ME_REG_ACCESS_REGISTER_TOO_LARGE);
        EXPECT_EQ(direct_reg_access(c.handle, 0x9020, 1, nullptr, 16, 16, 16, &status), ME_BAD_PARAMS);
    }

    uint8_t frame[REG_ACCESS_FRAME_SIZE] = {};
    EXPECT_EQ(direct_inband_reg_access(nullptr, frame), ME_BAD_PARAMS);
    EXPECT_EQ(direct_inband_reg_access(mf.get(), nullptr), ME_BAD_PARAMS);
    errno = 0;
    EXPECT_EQ(direct_inband_reg_access(mf.get(), frame), ME_REG_ACCESS_UNKNOWN_ERROR);  // no RDMA device
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCICONF)) << "the handle stays on its road";
    // With one, the handle moves to the in-band road of that device, named after it.
    mkdir(tree->sys("0000:03:00.0/infiniband").c_str(), 0755);
    mkdir(tree->sys("0000:03:00.0/infiniband/qdhca0").c_str(), 0755);
    testing::internal::CaptureStderr();
    direct_inband_reg_access(mf.get(), frame);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(mf->dev_name, "ibdr-0,qdhca0,1");
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_INBAND));
    // The in-band road has no I2C bus of its own here.
    uint8_t byte = 0, found[128];
    errno = 0;
    EXPECT_EQ(i2c_read_block(mf.get(), 0x50, 1, 0, &byte, 1), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(mi2c_scan(mf.get(), found), -1);
    EXPECT_EQ(errno, ENOSYS);
}

TEST_F(DirectTreeTest, OpenRefusals)
{
    tree->function("0000:03:00.0", "0x1c1d\n", "0x1234\n");  // not a known device id
    errno = 0;
    EXPECT_EQ(mopen_pci_direct("3:0.0", 0), nullptr);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // A function whose id cannot be read is not taken as supported.
    tree->function("0000:04:00.0", "0x1c1d\n", "");
    errno = 0;
    EXPECT_EQ(mopen_pci_direct("pciconf-4:0.0", 0), nullptr);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // A function the tree does not list cannot be attached: the open fails, the handle goes.
    tree->function("0000:04:00.1", "0x1234\n", "0x5040\n");
    errno = 0;
    EXPECT_EQ(mopen_pci_direct("pciconf-4:0.1", 0), nullptr);
    EXPECT_EQ(errno, ENODEV);
    // None of them leaves a lock file in the shared directory.
    struct stat st;
    for (const char *lock : {"/0000:03:00.0_config", "/0000:04:00.0_config", "/0000:04:00.1_config"})
        EXPECT_NE(stat((locks_ + lock).c_str(), &st), 0) << lock;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mopen_pci_direct("nonsense", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to parse device name nonsense\n");
}

TEST_F(DirectTreeTest, ConfigurationFileThatCannotBeOpenedIsNoDevice)
{
    // Listed and supported, but no simulated configuration space and no file to open.
    use("");
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    unlink(tree->sys("0000:03:00.0/config").c_str());
    errno = 0;
    EXPECT_EQ(mopen_pci_direct("pciconf-3:0.0", 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(DirectTreeTest, MemoryRoadFallsBackToConfigurationCycles)
{
    // Halvor3 goes by its window first; its resource0 is a file whose id word reads all ones.
    use("pci_config old0\n");
    tree->function("0000:05:00.0", "0x1c1d\n", "0x5013\n");
    std::string bytes(0x100000, '\xff');
    write_file(tree->sys("0000:05:00.0/resource0"), bytes);
    Direct mf(mopen_pci_direct("5:0.0", 0));
    ASSERT_NE(mf, nullptr) << strerror(errno);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mf->map, nullptr);
    EXPECT_EQ(ctx(mf.get())->op_read4 == legacy_read4, true);
}

TEST_F(DirectTreeTest, WindowWithConfigurationTwinAndTheSwitch)
{
    use("pci_config old0\n");
    tree->function("0000:05:00.0", "0x1c1d\n", "0x5013\n");
    std::string bytes(0x100000, '\0');
    uint32_t be = __builtin_bswap32(0x020d);  // reads as a device without the flush
    memcpy(&bytes[HW_ID_ADDR], &be, 4);
    write_file(tree->sys("0000:05:00.0/resource0"), bytes);
    Direct mf(mopen_pci_direct("5:0.0", 0));
    ASSERT_NE(mf, nullptr) << strerror(errno);
    ASSERT_EQ(mf->dev_type, uint32_t(MDEV_PCI_MEM));
    ASSERT_NE(mf->map, nullptr);
    EXPECT_EQ(mf->interface_kind, uint32_t(MDEV_PCICONF));
    EXPECT_GE(mf->conf_fd, 0);
    pci_direct_ctx *c = ctx(mf.get());
    const int fd = mf->fd, conf_fd = mf->conf_fd, lock = c->lockfile_fd, alt_lock = c->alt_lockfile_fd;
    EXPECT_GE(alt_lock, 0);
    uint32_t v = 0;
    ASSERT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 4);
    EXPECT_EQ(v, 0x020du);  // the window
    mswitch_pci_access(mf.get());
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mf->fd, conf_fd);
    EXPECT_EQ(c->lockfile_fd, alt_lock);
    ASSERT_EQ(mread4(mf.get(), HW_ID_ADDR, &v), 4);
    EXPECT_EQ(v & 0xffff, uint32_t(HW_ID_HALVOR3));  // configuration cycles
    mswitch_pci_access(mf.get());
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_PCI_MEM));
    EXPECT_EQ(mf->fd, fd);
    EXPECT_EQ(mf->conf_fd, conf_fd);
    EXPECT_EQ(c->lockfile_fd, lock);
    EXPECT_EQ(c->alt_lockfile_fd, alt_lock);
    EXPECT_EQ(c->op_read4 == legacy_read4, false);
}

TEST_F(DirectTreeTest, BlockFallbackOfAConfigurationNode)
{
    use("pci_config adapter0\n");
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    Handle conf(mopen("qd0_pciconf0"));
    ASSERT_NE(conf, nullptr) << strerror(errno);
    ASSERT_NE(conf->dinfo, nullptr);
    std::vector<uint32_t> want(256);
    for (size_t i = 0; i < want.size(); i++)
        want[i] = 0x5a000000u + uint32_t(i);
    ASSERT_TRUE(device(0).raw_write_block(sim::SPACE_CR, 0x4000, want.data(), want.size() * 4));
    // The first 256-byte chunk comes from the driver; the second fails twice and the rest is
    // read through the direct handle, at its own position.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 1, 2);
    std::vector<uint32_t> got(256, 0);
    EXPECT_EQ(mread4_block(conf.get(), 0x4000, got.data(), 1024), 1024);
    EXPECT_EQ(got, want);
    ASSERT_NE(conf->secondary, nullptr);
    EXPECT_EQ(conf->secondary->dev_type, uint32_t(MDEV_PCICONF));
    // Kept for the next failure, released with the handle.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 0, 2);
    std::fill(got.begin(), got.end(), 0);
    EXPECT_EQ(mread4_block(conf.get(), 0x4000, got.data(), 512), 512);
    EXPECT_EQ(got[127], want[127]);
}

// A fall-back whose direct handle cannot be opened is -22, also after a first chunk that came.
TEST_F(DirectTreeTest, FallbackThatCannotOpenIsMinus22)
{
    use("");  // the function has no configuration file to fall back on
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    unlink(tree->sys("0000:03:00.0/config").c_str());
    Handle conf(mopen("qd0_pciconf0"));
    ASSERT_NE(conf, nullptr);
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 1, 2);
    uint8_t buf[512];
    EXPECT_EQ(mread4_block(conf.get(), 0, buf, 512), -22);
    EXPECT_EQ(conf->secondary, nullptr);
}

}  // namespace

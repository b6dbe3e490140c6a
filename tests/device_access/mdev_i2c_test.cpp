// I2C block transfers: the common checks, the remote form against the tests' server (its bus
// holds byte memories), the local dispatch by kind, the "mif" request and the I2C restrictions
// of the PCI kinds.
#include "device_access/mdev_i2c.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "device_access/mdev_env.h"
#include "device_access/mdev_sleep.h"
#include "device_access/nkvt.h"
#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "sim/sim_i2c_bus.h"
#include "tests/device_access/sim_env.h"
#include "tests/remote_server/remote_server.h"
#include "tests/support/handle_of_kind.h"

namespace
{

struct Closer {
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

class I2cTest : public test_env::SimTest
{
  protected:
    void TearDown() override
    {
        h.reset();
        server.reset();
        unsetenv("FORCE_I2C");
        unsetenv("FORCE_SMBUS");
        mdev_env_reload();
        SimTest::TearDown();
    }
    // A remote handle on a server whose bus has a memory at 0x50; hook answers "r" when set.
    void remote(const std::string &read_answer = "")
    {
        h.reset();
        remote_server::Options opt;
        opt.i2c_secondaries = {0x50};
        if (!read_answer.empty())
            opt.hook = [read_answer](const std::string &cmd, std::string &ans) {
                if (cmd[0] != 'r')
                    return false;
                ans = read_answer;
                return true;
            };
        server.reset(new remote_server::Server(opt));
        std::string err;
        ASSERT_TRUE(server->start(&err)) << err;
        h.reset(mopen(("127.0.0.1:" + std::to_string(server->port()) + ",qd0_pci_cr0").c_str()));
        ASSERT_TRUE(h) << strerror(errno);
    }
    std::vector<std::string> seen(char op) const
    {
        std::vector<std::string> out;
        for (auto &c : server->commands())
            if (c[0] == op)
                out.push_back(c);
        return out;
    }
    std::unique_ptr<remote_server::Server> server;
    Handle h;
};

TEST_F(I2cTest, LengthAndAddressWidthAreCheckedBeforeAnythingIsSent)
{
    remote();
    uint8_t buf[65] = {};
    for (int addr_len : {3, 5, -1}) {
        errno = 0;
        EXPECT_EQ(i2c_read_block(h.get(), 0x50, addr_len, 0, buf, 4), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(i2c_write_block(h.get(), 0x50, 1, 0, buf, 65), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(seen('r').empty() && seen('w').empty());
}

TEST_F(I2cTest, RemoteTransfersForEachAddressWidth)
{
    remote();
    const struct {
        int addr_len;
        uint32_t width;  // the handle's mode afterwards
    } cases[] = {{0, I2C_ADDR_NONE}, {1, I2C_ADDR_1_BYTE}, {2, I2C_ADDR_2_BYTES}, {4, I2C_ADDR_4_BYTES}};
    for (const auto &c : cases) {
        uint8_t data[64], back[64] = {};
        for (int i = 0; i < 64; i++)
            data[i] = uint8_t(i * 3 + c.addr_len);
        ASSERT_EQ(i2c_write_block(h.get(), 0x50, c.addr_len, 0x10, data, 64), 64) << c.addr_len;
        EXPECT_EQ(h->i2c_addr_width, c.width);
        EXPECT_EQ(h->i2c_secondary, 0x50);
        ASSERT_EQ(i2c_read_block(h.get(), 0x50, c.addr_len, 0x10, back, 64), 64) << c.addr_len;
        EXPECT_EQ(memcmp(data, back, 64), 0) << c.addr_len;
        EXPECT_EQ(seen('r').back(), "r " + std::to_string(c.addr_len) + " 0x50 0x40 0x10");
    }
    uint8_t two[2] = {0xab, 0x05};
    ASSERT_EQ(i2c_write_block(h.get(), 0x50, 2, 0x1234, two, 2), 2);
    EXPECT_EQ(seen('w').back(), "w 2 0x50 0x2 0x1234 ab05");
    // The table wrappers take the handle's secondary and width.
    uint8_t got[2] = {};
    ASSERT_EQ(i2c_read_block_table(h.get(), 0x1234, got, 2), 2);
    EXPECT_EQ(seen('r').back(), "r 2 0x50 0x2 0x1234");
    EXPECT_EQ(got[0], 0xab);
    // A secondary that does not answer.
    errno = 0;
    EXPECT_EQ(i2c_read_block(h.get(), 0x51, 1, 0, got, 2), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(i2c_write_block(h.get(), 0x51, 1, 0, got, 2), -1);
    EXPECT_EQ(errno, EIO);
}

// The answer comes from outside: it may not pass the request nor miscount its digits; one
// without a number is the count 0.
TEST_F(I2cTest, RemoteReadAnswersAreCheckedBeforeTheyAreCopied)
{
    const struct {
        const char *answer;
        int rc, err;
    } cases[] = {
        {"O 4 0102030405", -1, EBADMSG},  // 10 digits for 4 bytes
        {"O 4 010203040", -1, EBADMSG},   // 9 digits
        {"O 5 0102030405", -1, EBADMSG},  // more than was asked
        {"O 100 01", -1, EBADMSG},
        {"O 4", -1, EBADMSG},  // no space, no digits
        {"O 4,01020304", -1, EBADMSG},
        {"O 2 zz11", -1, EBADMSG},
        {"O", 0, 0},  // no count: the count 0
        {"O ", 0, 0},
        {"O 0", 0, 0},
        {"O -3 ", -3, 0},  // a count below 1 comes back as it is
        {"E nack", -1, EIO},
        {"O 0x2 a0b1", 2, 0},
    };
    for (const auto &c : cases) {
        remote(c.answer);
        uint8_t buf[8];
        memset(buf, 0xee, sizeof buf);
        errno = 0;
        EXPECT_EQ(i2c_read_block(h.get(), 0x50, 1, 0, buf, 4), c.rc) << c.answer;
        if (c.err) {
            EXPECT_EQ(errno, c.err) << c.answer;
        }
        for (int i = c.rc > 0 ? c.rc : 0; i < 8; i++)
            EXPECT_EQ(buf[i], 0xee) << c.answer << " byte " << i;
    }
}

TEST_F(I2cTest, LocalKindsDispatch)
{
    const struct {
        uint32_t kind;
        int err;
    } cases[] = {
        {MDEV_SWITCH_DRV, EOPNOTSUPP}, {MDEV_USB_I2C, EOPNOTSUPP}, {MDEV_PPC, ECANCELED},
        {MDEV_INBAND, EPERM},          {MDEV_CABLE, EPERM},
    };
    for (const auto &c : cases) {
        test_support::KindHandle bare = test_support::handle_of_kind(c.kind);
        ASSERT_NE(bare, nullptr);
        uint8_t buf[4] = {};
        errno = 0;
        EXPECT_EQ(i2c_read_block(bare.get(), 0x50, 1, 0, buf, 4), -1) << c.kind;
        EXPECT_EQ(errno, c.err) << c.kind;
        errno = 0;
        EXPECT_EQ(i2c_write_block(bare.get(), 0x50, 1, 0, buf, 4), -1) << c.kind;
        EXPECT_EQ(errno, c.err) << c.kind;
    }
}

TEST_F(I2cTest, MifReadCarriesTheRequestBlock)
{
    Handle mif(mopen("qd3_mif0"));
    ASSERT_TRUE(mif);
    plat_sim::clear_calls();
    uint8_t buf[8] = {};
    i2c_read_block(mif.get(), 0x48, 2, 0x1a2b, buf, 8);
    auto calls = calls_of(NKVT_CB_BUS_READ_BLOCK);
    ASSERT_EQ(calls.size(), 1u);
    uint32_t w[6];
    ASSERT_GE(calls[0].params[1].size(), sizeof w);
    memcpy(w, calls[0].params[1].data(), sizeof w);
    EXPECT_EQ(w[0], 4u);  // the command, as the request number
    EXPECT_EQ(w[1], uint32_t(I2C_ADDR_2_BYTES));
    EXPECT_EQ(w[2], 0x48u);
    EXPECT_EQ(w[3], 8u);
    EXPECT_EQ(w[5], 0x1a2bu);
    uint64_t ptr;
    memcpy(&ptr, calls[0].params[1].data() + 24, 8);
    EXPECT_EQ(ptr, uint64_t(uintptr_t(buf)));
}

// Restricted devices take I2C only in their recovery state or under FORCE_I2C; the id decides
// between byte-wise I2C and SMBus.
TEST_F(I2cTest, RestrictedDevicesAndTheirBusMode)
{
    load(test_env::standard_config(dir.file("state")) +
         "device sw2 model=Marlow pci=0000:0b:00\n"
         "node qd4_pci_cr0 device=sw2\n");
    const struct {
        const char *node;
        int restricted;
        uint32_t smbus;         // smbus_mode without FORCE_SMBUS
        uint32_t forced_smbus;  // and with it
        int livefish;
    } cases[] = {
        {"qd0_pci_cr0", 1, 1, 1, 0},    // Halvor5
        {"qd4_pci_cr0", 1, 0, 1, 0},    // Marlow: byte-wise unless forced
        {"qd2_pci_cr0", 0, 0, 0, 0},    // Halvor3: not restricted
        {"qd3_livefish0", 1, 0, 1, 1},  // Halvor4 in recovery: byte-wise unless forced
    };
    for (const auto &c : cases) {
        Handle d(mopen(c.node));
        ASSERT_TRUE(d) << c.node;
        d->smbus_mode = 0;
        EXPECT_EQ(i2c_check_smbus_dev(d.get()), c.restricted) << c.node;
        EXPECT_EQ(d->smbus_mode, c.smbus) << c.node;
        setenv("FORCE_SMBUS", "1", 1);
        mdev_env_reload();
        d->smbus_mode = 0;
        i2c_check_smbus_dev(d.get());
        EXPECT_EQ(d->smbus_mode, c.forced_smbus) << c.node;
        EXPECT_EQ(d->force_smbus, c.restricted && c.smbus == 0 ? 1u : 0u) << c.node;
        unsetenv("FORCE_SMBUS");
        mdev_env_reload();
        EXPECT_EQ(i2c_is_livefish(d.get()), c.livefish) << c.node;

        uint8_t buf[4];
        errno = 0;
        EXPECT_EQ(i2c_read_block(d.get(), 0x50, 1, 0, buf, 4), -1) << c.node;
        if (c.restricted && !c.livefish) {
            EXPECT_EQ(errno, EPERM) << c.node;
        }
        setenv("FORCE_I2C", "1", 1);
        mdev_env_reload();
        errno = 0;
        i2c_read_block(d.get(), 0x50, 1, 0, buf, 4);
        EXPECT_NE(errno, EPERM) << c.node;
        unsetenv("FORCE_I2C");
        mdev_env_reload();
    }
}

TEST_F(I2cTest, BusScan)
{
    remote();
    uint8_t found[128];
    memset(found, 7, sizeof found);
    ASSERT_EQ(mi2c_scan(h.get(), found), 0);
    EXPECT_EQ(seen('S').size(), 1u);
    for (int n = 0; n < 128; n++)
        EXPECT_EQ(found[n], n == 0x50 ? 1 : 0) << n;
    EXPECT_EQ(mi2c_scan(h.get(), nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mi2c_scan(nullptr, found), -1);

    // The addresses come from outside: one past the bus, or text that is no list, is refused.
    const struct {
        const char *answer;
        int rc, err;
    } cases[] = {
        {"O", 0, 0},           {"O 0x7f 0 012", 0, 0}, {"O 128", -1, EBADMSG},  {"O 0x1ff", -1, EBADMSG},
        {"O -1", -1, EBADMSG}, {"O 1,2", -1, EBADMSG}, {"O 1  2", -1, EBADMSG}, {"E", -1, EIO},
    };
    for (const auto &c : cases) {
        h.reset();
        remote_server::Options opt;
        std::string text = c.answer;
        opt.hook = [text](const std::string &cmd, std::string &ans) {
            if (cmd != "S")
                return false;
            ans = text;
            return true;
        };
        server.reset(new remote_server::Server(opt));
        std::string err;
        ASSERT_TRUE(server->start(&err)) << err;
        h.reset(mopen(("127.0.0.1:" + std::to_string(server->port()) + ",qd0_pci_cr0").c_str()));
        ASSERT_TRUE(h);
        errno = 0;
        EXPECT_EQ(mi2c_scan(h.get(), found), c.rc) << c.answer;
        if (c.err) {
            EXPECT_EQ(errno, c.err) << c.answer;
        }
    }
    EXPECT_EQ(found[0x7f] + found[0] + found[012], 0);  // a refused answer marks nothing

    // A restricted device refuses the scan; the kinds without a bus have no scan.
    Handle pci(mopen("qd0_pci_cr0"));
    ASSERT_TRUE(pci);
    EXPECT_EQ(mi2c_scan(pci.get(), found), -1);
    EXPECT_EQ(errno, EPERM);
    test_support::KindHandle bare = test_support::handle_of_kind(MDEV_CABLE);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(mi2c_scan(bare.get(), found), -1);
    EXPECT_EQ(errno, ENOSYS);
}

// The bus semaphore is a lock on the caller's descriptor: a second holder gives up after its
// tries (-2), a descriptor that cannot be locked fails (-1), and VDRA_I2C_SEM=0 turns it off.
TEST_F(I2cTest, BusSemaphore)
{
    static int sleeps;
    sleeps = 0;
    mdev_set_sleep_hook([](uint64_t) { sleeps++; });
    test_env::write_file(dir.file("bus.lock"), "");
    int fd1 = open(dir.file("bus.lock").c_str(), O_RDONLY),
        fd2 = open(dir.file("bus.lock").c_str(), O_RDONLY);
    ASSERT_GE(fd1, 0);
    ASSERT_GE(fd2, 0);
    i2c_sem_ctx a = {fd1, 7}, b = {fd2, 7}, bad = {-1, 7};
    const struct {
        const char *value;  // VDRA_I2C_SEM, or none
        int use;
    } settings[] = {{nullptr, 1}, {"00", 1}, {"", 1}, {"0", 0}};  // the last one stays for the lock below
    for (const auto &c : settings) {
        if (c.value)
            setenv("VDRA_I2C_SEM", c.value, 1);
        else
            unsetenv("VDRA_I2C_SEM");
        EXPECT_EQ(i2c_sem_init(&bad), 0);
        EXPECT_EQ(bad.use_sem, c.use) << (c.value ? c.value : "unset");
    }
    EXPECT_EQ(i2c_sem_lock(&bad), 0);  // off: nothing is locked
    unsetenv("VDRA_I2C_SEM");
    i2c_sem_init(&a);
    i2c_sem_init(&b);
    i2c_sem_init(&bad);
    EXPECT_EQ(i2c_sem_lock(&bad), -1);
    EXPECT_EQ(i2c_sem_lock(&a), 0);
    EXPECT_EQ(i2c_sem_lock(&b), -2);
    EXPECT_EQ(sleeps, 500000);
    EXPECT_EQ(i2c_sem_unlock(&a), 0);
    EXPECT_EQ(i2c_sem_lock(&b), 0);
    EXPECT_EQ(i2c_sem_unlock(&b), 0);
    EXPECT_EQ(i2c_sem_unlock(&bad), -1);
    mdev_set_sleep_hook(nullptr);
    close(fd1);
    close(fd2);
}

// The device's own masters over the simulated bus: a switch whose I2C is byte-wise and an
// adapter whose I2C is SMBus, each with memories of every address width and one that nacks.
class I2cMasterTest : public I2cTest
{
  protected:
    void SetUp() override
    {
        std::string bus;
        for (const char *dev : {"adapter0", "sw2"})
            bus += std::string("i2c_secondary ") + dev + " 0x50 addr_bytes=1\n" + "i2c_secondary " + dev +
                   " 0x51 addr_bytes=2\n" + "i2c_secondary " + dev + " 0x53 addr_bytes=4\n" +
                   "i2c_secondary " + dev + " 0x52 addr_bytes=0\n" + "i2c_secondary " + dev + " 0x54 nack\n";
        for (const char *mem : {"0x50 addr_bytes=1", "0x53 addr_bytes=4", "0x54 nack"})
            bus += std::string("i2c_secondary misc ") + mem + "\n";
        load(test_env::standard_config(dir.file("state")) +
             "device sw2 model=Marlow pci=0000:0b:00\nnode qd4_pci_cr0 device=sw2\n" + bus);
        setenv("FORCE_I2C", "1", 1);
        mdev_env_reload();
    }
    void TearDown() override
    {
        unsetenv("VDRA_I2C_GW");
        unsetenv("VDRA_SMBUS_READ_IN_SINGLE_TRANS");
        mdev_env_reload();
        I2cTest::TearDown();
    }
};

TEST_F(I2cMasterTest, BlocksRoundTripOverEachController)
{
    const struct {
        const char *node, *env;  // env: a variable set for the case
        uint32_t smbus;
    } paths[] = {
        {"qd4_pci_cr0", nullptr, 0},                            // classic master
        {"qd4_pci_cr0", "FORCE_SMBUS", 1},                      // the same switch, forced to SMBus
        {"qd0_pci_cr0", nullptr, 1},                            // SMBus master
        {"qd0_pci_cr0", "VDRA_SMBUS_READ_IN_SINGLE_TRANS", 1},  // address and read in one
    };
    for (const auto &p : paths) {
        if (p.env)
            setenv(p.env, "1", 1);
        mdev_env_reload();
        for (int addr_len : {1, 2, 4}) {
            Handle d(mopen(p.node));
            ASSERT_TRUE(d) << p.node;
            uint8_t sec = uint8_t(addr_len == 1 ? 0x50 : addr_len == 2 ? 0x51 : 0x53);
            for (int len : {64, 7, 1}) {
                uint8_t data[64], back[64] = {};
                for (int i = 0; i < len; i++)
                    data[i] = uint8_t(i * 5 + addr_len + len);
                std::string what = std::string(p.node) + (p.env ? std::string(" ") + p.env : "") + " width " +
                                   std::to_string(addr_len) + " len " + std::to_string(len);
                ASSERT_EQ(i2c_write_block(d.get(), sec, addr_len, 0x20, data, len), len) << what;
                EXPECT_EQ(d->smbus_mode, p.smbus) << what;
                ASSERT_EQ(i2c_read_block(d.get(), sec, addr_len, 0x20, back, len), len) << what;
                EXPECT_EQ(memcmp(data, back, size_t(len)), 0) << what;
            }
            // A secondary that does not acknowledge, and an address nobody has.
            uint8_t b[4] = {1, 2, 3, 4};
            for (uint8_t gone : {uint8_t(0x54), uint8_t(0x77)}) {
                errno = 0;
                EXPECT_LT(i2c_write_block(d.get(), gone, addr_len, 0, b, 4), 0) << p.node << " " << int(gone);
                EXPECT_LT(i2c_read_block(d.get(), gone, addr_len, 0, b, 4), 0) << p.node << " " << int(gone);
            }
        }
        if (p.env)
            unsetenv(p.env);
        mdev_env_reload();
    }
}

// A device behind another's cr-space gateway: its words and blocks are I2C transfers.
TEST_F(I2cMasterTest, GatewayWordsAndBlocks)
{
    Handle gw(mopen("Pqdusb0"));
    ASSERT_TRUE(gw);
    ASSERT_EQ(gw->use_gateway, 1u);
    gw->i2c_secondary = 0x53;
    gw->i2c_addr_width = I2C_ADDR_4_BYTES;
    uint32_t v = 0;
    ASSERT_EQ(mwrite4(gw.get(), 0x1000, 0x11223344), 4);
    ASSERT_EQ(mread4(gw.get(), 0x1000, &v), 4);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(gw->use_gateway, 1u);

    uint8_t data[16], back[16] = {};
    for (int i = 0; i < 16; i++)
        data[i] = uint8_t(0xc0 + i);
    ASSERT_EQ(i2c_write_block(gw.get(), 0x50, 1, 0x30, data, 16), 16);
    ASSERT_EQ(i2c_read_block(gw.get(), 0x50, 1, 0x30, back, 16), 16);
    EXPECT_EQ(memcmp(data, back, 16), 0);
    EXPECT_EQ(i2c_write_block(gw.get(), 0x50, 1, 0x30, data, 0), 0);
    errno = 0;
    EXPECT_EQ(i2c_read_block(gw.get(), 0x54, 1, 0, back, 4), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(crgw_write(gw.get(), 0, data, 4), -1);  // the handle's secondary is 0x54 now
    EXPECT_EQ(errno, EIO);
}

// crgw_open opens a device by name and holds its gateway until crgw_close releases it.
TEST_F(I2cMasterTest, GatewayOpenHoldsTheGateway)
{
    crgw_ctx ctx;
    ASSERT_EQ(crgw_open(&ctx, "Pqdusb0"), 0);
    ASSERT_NE(ctx.mf, nullptr);
    EXPECT_EQ(ctx.opened, 1);
    EXPECT_EQ(ctx.dir, -1);
    uint32_t lock = 0;
    ASSERT_EQ(i2c_reg_read(ctx.mf, 0xf01e0, &lock), 0);
    EXPECT_NE(lock & 0x80000000u, 0u);
    EXPECT_EQ(crgw_close(&ctx), 0);
    ASSERT_EQ(i2c_reg_read(ctx.mf, 0xf01e0, &lock), 0);
    EXPECT_EQ(lock & 0x80000000u, 0u);
    mclose(ctx.mf);

    EXPECT_EQ(crgw_open(&ctx, "qd9_nosuch0"), -1);
    EXPECT_EQ(ctx.mf, nullptr);
    EXPECT_EQ(crgw_close(&ctx), -1);  // nothing was opened
}

// The driver's I2C bus: words and blocks are combined transfers (call 1799) to the handle's
// secondary, a read as the address written then the bytes read, a write as one message.
TEST_F(I2cMasterTest, DevI2cWordsAndBlocks)
{
    Handle bus(mopen("qd3_dev-i2c0"));
    ASSERT_TRUE(bus);
    bus->i2c_secondary = 0x53;
    bus->i2c_addr_width = I2C_ADDR_4_BYTES;
    plat_sim::clear_calls();
    uint32_t v = 0;
    ASSERT_EQ(mwrite4(bus.get(), 0x1000, 0x11223344), 4) << strerror(errno);
    ASSERT_EQ(mread4(bus.get(), 0x1000, &v), 4) << strerror(errno);
    EXPECT_EQ(v, 0x11223344u);
    auto calls = calls_of(NKVT_CB_I2C_TRANSFER);
    ASSERT_EQ(calls.size(), 2u);
    uint32_t count[2];
    for (int i = 0; i < 2; i++)
        memcpy(&count[i], calls[size_t(i)].params[1].data() + 8, 4);
    EXPECT_EQ(count[0], 1u);
    EXPECT_EQ(count[1], 2u);
    // The bus holds the word most significant byte first, as the block path reads it.
    sim::I2cBus *sim_bus = sim::i2c_bus_of(*plat_sim::setup().device(3));  // "misc"
    ASSERT_NE(sim_bus, nullptr);
    auto &memory = sim_bus->memory(0x53);
    EXPECT_EQ((std::vector<uint8_t>{memory[0x1000], memory[0x1001], memory[0x1002], memory[0x1003]}),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    uint32_t words[2] = {0xa1a2a3a4, 0xb1b2b3b4}, back[2] = {};
    ASSERT_EQ(mwrite4_block(bus.get(), 0x2000, words, 8), 8);
    ASSERT_EQ(mread4(bus.get(), 0x2004, &v), 4);
    EXPECT_EQ(v, 0xb1b2b3b4u);
    ASSERT_EQ(mwrite4(bus.get(), 0x2000, 0xc1c2c3c4), 4);
    ASSERT_EQ(mread4_block(bus.get(), 0x2000, back, 8), 8);
    EXPECT_EQ(back[0], 0xc1c2c3c4u);
    EXPECT_EQ(back[1], 0xb1b2b3b4u);
    // Without a register address a read is the read message alone.
    bus->i2c_secondary = 0x50;
    bus->i2c_addr_width = I2C_ADDR_NONE;
    plat_sim::clear_calls();
    ASSERT_EQ(mread4(bus.get(), 0, &v), 4);
    calls = calls_of(NKVT_CB_I2C_TRANSFER);
    ASSERT_EQ(calls.size(), 1u);
    memcpy(&count[0], calls[0].params[1].data() + 8, 4);
    EXPECT_EQ(count[0], 1u);
    // A secondary that does not acknowledge fails the word.
    bus->i2c_secondary = 0x54;
    EXPECT_EQ(mread4(bus.get(), 0, &v), -1);
    EXPECT_EQ(mwrite4(bus.get(), 0, 1), -1);
}

// The offered forms around the classic master: a read of 3 bytes, and the session set-up that
// takes over the master's word at base + 12 and gives it back.
TEST_F(I2cMasterTest, ClassicMasterSessionAndThreeByteReads)
{
    Handle d(mopen("qd4_pci_cr0"));  // Marlow: the classic master at 0xf0800
    ASSERT_TRUE(d);
    d->i2c_secondary = 0x53;
    d->i2c_addr_width = I2C_ADDR_4_BYTES;
    ASSERT_EQ(mwrite4(d.get(), 0xf080c, 0xabcd1234), 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(i2c_master_prepare(d.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    uint32_t word = 0;
    ASSERT_EQ(mread4(d.get(), 0xf080c, &word), 4);
    EXPECT_EQ(word, 0xabcd0100u);
    EXPECT_EQ(i2c_master_base(d.get()), 0xf0800u) << "the base stays chosen";
    EXPECT_EQ(i2c_master_restore(d.get()), 0);
    ASSERT_EQ(mread4(d.get(), 0xf080c, &word), 4);
    EXPECT_EQ(word, 0xabcd1234u);

    uint8_t data[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(i2c_write_block(d.get(), 0x53, 4, 0x40, data, 3), 3);
    uint32_t value = 0;
    EXPECT_EQ(i2c_master_read_any(d.get(), &value, 0x40, 3), 3);
    EXPECT_EQ(value, 0x112233u);  // in host order
    errno = 0;
    EXPECT_EQ(i2c_master_read(d.get(), &value, 0x40, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(i2c_master_read_any(d.get(), &value, 0x40, 5), -1);

    // Not a local device: nothing to take over.
    test_support::KindHandle far = test_support::handle_of({.local_device = 0});
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(i2c_master_prepare(far.get()), 0);
    EXPECT_EQ(i2c_master_restore(far.get()), 0);
}

TEST_F(I2cMasterTest, MasterBases)
{
    testing::internal::CaptureStderr();
    const struct {
        const char *node, *gw;
        uint32_t classic, smbus;
        bool warns;
    } cases[] = {
        {"qd4_pci_cr0", nullptr, 0xf0800, 0xf4200, false}, {"qd4_pci_cr0", "5", 0xf08e0, 0xf6a00, false},
        {"qd4_pci_cr0", "0x2", 0xf0850, 0xf5200, false},   {"qd4_pci_cr0", "6", 0xf0800, 0xf7200, true},
        {"qd4_pci_cr0", "abc", 0xf0800, 0xf4200, true},    {"qd0_pci_cr0", nullptr, 0xf0180, 0xf4200, false},
        {"qd0_pci_cr0", "7", 0xf0180, 0xf4200, true},
    };
    for (const auto &c : cases) {
        if (c.gw)
            setenv("VDRA_I2C_GW", c.gw, 1);
        else
            unsetenv("VDRA_I2C_GW");
        Handle a(mopen(c.node)), b(mopen(c.node));
        ASSERT_TRUE(a && b);
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(i2c_master_base(a.get()), c.classic) << c.node << " " << (c.gw ? c.gw : "-");
        EXPECT_EQ(smbus_base(b.get()), c.smbus) << c.node << " " << (c.gw ? c.gw : "-");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("-W- Bad") != std::string::npos, c.warns)
            << c.node << " " << (c.gw ? c.gw : "-") << err;
        testing::internal::CaptureStderr();
        // Chosen once per handle.
        setenv("VDRA_I2C_GW", "1", 1);
        EXPECT_EQ(i2c_master_base(a.get()), c.classic);
    }
    testing::internal::GetCapturedStderr();
    test_support::KindHandle remote = test_support::handle_of({.local_device = 0});
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(i2c_master_base(remote.get()), 0x3180u);
}

}  // namespace

/*
 * Runs the USB I2C dongle code against a simulated dongle and checks the exact command bytes it
 * sends. The fixture installs serve as the usbfs handler, and serve passes the requests to the
 * current test's dongle and watches the signal mask. A test sets a status, a scan reply or a short
 * answer on the dongle, makes a call, then looks at the return value, errno and the recorded
 * commands. The first tests call the transfer functions directly; later ones go through handles
 * with their own try count and address width.
 */
#include "device_access/mdev_usb.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <vector>

#include "device_access/mdev_env.h"
#include "device_access/mdev_i2c.h"
#include "device_access/mdev_sleep.h"
#include "platform/plat_usb.h"
#include "sim/sim_usb_dongle.h"
#include "tests/support/handle_of_kind.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// serve is a free function without a context argument, so it finds the running test's dongle here;
// SetUp must set this before it installs the handler.
sim::UsbDongle *g_dongle;
std::vector<uint64_t> g_sleeps;
// Starts true and is only cleared, never set again, so one bulk transfer with SIGINT deliverable
// also fails the teardown of the tests that follow in the process.
bool g_signals_held = true;

int serve(int, unsigned long request, void *arg)
{
    // Every bulk transfer runs with all signals held back.
    sigset_t now;
    // With a null set this changes nothing and only reads the calling thread's mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    if (request == PLAT_USBFS_BULK && !sigismember(&now, SIGINT))
        g_signals_held = false;
    return g_dongle->request(request, arg);
}

class UsbTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_dongle = &dongle;
        g_sleeps.clear();
        plat_usb_set_handler(serve);
        mdev_set_sleep_hook([](uint64_t usec) { g_sleeps.push_back(usec); });
    }
    void TearDown() override
    {
        plat_usb_set_handler(nullptr);
        mdev_set_sleep_hook(nullptr);
        // Unset before the reload, so that the reload sees it gone and a delay set by one test
        // does not reach the next.
        unsetenv("VDRA_QDUSB_SLEEP");
        mdev_env_reload();
        EXPECT_EQ(dongle.claimed, 0);  // every claim released
        EXPECT_TRUE(g_signals_held);
    }
    // A request for bus address 0x50 (8-bit 0xa0) with the given register address bytes.
    static Bytes request(const Bytes &address)
    {
        // Byte 1 is the 8-bit bus address, bytes 8 to 11 the number of address bytes in host
        // order, and the address bytes start at USB_REQUEST_DATA, which is 12. Data to write
        // follows them directly: at 14 after two address bytes, at 12 after none.
        Bytes r(USB_REQUEST_SIZE, 0);
        r[1] = 0xa0;
        uint32_t n = uint32_t(address.size());
        memcpy(&r[8], &n, 4);
        std::copy(address.begin(), address.end(), r.begin() + USB_REQUEST_DATA);
        return r;
    }
    sim::UsbDongle dongle;
};

TEST_F(UsbTest, CommandBytes)
{
    for (uint32_t i = 0; i < 8; i++)
        dongle.bus[0x50][0x1234 + i] = uint8_t(0x10 + i);
    Bytes r = request({0x12, 0x34});
    EXPECT_EQ(usb_i2c_read_xfer(3, r.data(), 4), 0);
    // A read sends 1, the address byte count, the bus address for writing (0xa0), the register
    // address, the bus address with its read bit set (0xa1), and the length.
    EXPECT_EQ(dongle.commands.back(), (Bytes{1, 2, 0xa0, 0x12, 0x34, 0xa1, 4}));
    // The answer lands at offset 12, over the address bytes. The fifth byte is still 0, so nothing
    // past the four bytes asked for was written.
    EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 17), (Bytes{0x10, 0x11, 0x12, 0x13, 0}));

    Bytes r0 = request({});
    EXPECT_EQ(usb_i2c_read_xfer(3, r0.data(), 2), 0);
    // With no register address there is no write phase, so 0xa0 drops out and 0xa1 follows the
    // zero count.
    EXPECT_EQ(dongle.commands.back(), (Bytes{1, 0, 0xa1, 2}));

    Bytes w = request({0x00, 0x08});
    w[14] = 0xaa;
    w[15] = 0xbb;
    EXPECT_EQ(usb_i2c_write_xfer(3, w.data(), 2), 0);
    EXPECT_EQ(dongle.commands.back(), (Bytes{2, 2, 0xa0, 0x00, 0x08, 2, 0xaa, 0xbb}));
    EXPECT_EQ(dongle.bus[0x50][8], 0xaa);

    Bytes w0 = request({});
    w0[12] = 0x77;
    EXPECT_EQ(usb_i2c_write_xfer(3, w0.data(), 1), 0);
    EXPECT_EQ(dongle.commands.back(), (Bytes{2, 0, 0xa0, 1, 0x77}));

    EXPECT_EQ(usb_query_byte(3), 0x5a);
    EXPECT_EQ(dongle.commands.back(), Bytes{11});

    // A request that names more address bytes than the dongle carries, or overflows the request.
    Bytes bad = request({1, 2, 3, 4, 5});
    EXPECT_EQ(usb_i2c_read_xfer(3, bad.data(), 4), EINVAL);
    Bytes big = request({1});
    EXPECT_EQ(usb_i2c_write_xfer(3, big.data(), 252), EINVAL);
}

TEST_F(UsbTest, StatusesAndShortAnswers)
{
    Bytes r = request({0x10});
    dongle.status = 3;
    // A dongle status comes back with 200 added, 3 as 203 here and 1 as 201 in the retry test,
    // which keeps it apart from small errno values such as EINVAL.
    EXPECT_EQ(usb_i2c_read_xfer(3, r.data(), 4), 203);
    EXPECT_EQ(usb_i2c_write_xfer(3, r.data(), 1), 203);
    EXPECT_EQ(usb_query_byte(3), 0);
    dongle.status = 0;

    dongle.scan_reply = {0x50, 0x51, 0x52, 0x53, 0x60, 0x70};
    uint8_t buf[128] = {};
    int got = 0;
    EXPECT_EQ(usb_i2c_scan_xfer(3, buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(buf[5], 0x70);

    // A short answer is a failure for every command but the scan.
    dongle.short_answer = 2;
    errno = 0;
    EXPECT_NE(usb_i2c_read_xfer(3, r.data(), 4), 0);
    dongle.short_answer = 0;
    EXPECT_EQ(usb_i2c_read_xfer(3, r.data(), 4), ETIMEDOUT);
    plat_usb_set_handler(nullptr);
    EXPECT_EQ(usb_i2c_read_xfer(3, r.data(), 4), ENODEV);  // the interface cannot be claimed
}

TEST_F(UsbTest, RetriesFollowTheHandlesTryCount)
{
    test_support::KindHandle none = test_support::handle_of({.tries = 0});
    ASSERT_NE(none, nullptr);
    Bytes r = request({0x10});
    // With zero tries no transfer is started, and the result is the success value although r
    // received nothing.
    EXPECT_EQ(usb_i2c_read(none.get(), 3, r.data(), 4), 0);
    EXPECT_TRUE(dongle.commands.empty());

    test_support::KindHandle handle = test_support::handle_of({.tries = 3});
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    dongle.status = 1;
    setenv("VDRA_QDUSB_SLEEP", "7", 1);
    mdev_env_reload();
    EXPECT_EQ(usb_i2c_write(mf, 3, r.data(), 1), 201);
    EXPECT_EQ(dongle.commands.size(), 3u);
    // The variable counts milliseconds and the hook gets microseconds: 7 becomes 7000. Three
    // failed tries give three sleeps, so the wait comes after the last failure too; the successful
    // read below sleeps not at all.
    EXPECT_EQ(g_sleeps, (std::vector<uint64_t>{7000, 7000, 7000}));

    dongle.status = 0;
    g_sleeps.clear();
    EXPECT_EQ(usb_i2c_read(mf, 3, r.data(), 4), 0);
    EXPECT_TRUE(g_sleeps.empty());
    dongle.scan_reply = {0x50};
    uint8_t buf[16];
    int got = 0;
    EXPECT_EQ(usb_i2c_scan(mf, 3, buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, 1);
}

// A handle of the dongle kind (no device name opens one): bus address 0x50, two-byte register
// addresses, two tries unless given.
test_support::KindHandle dongle_handle(uint32_t kind = MDEV_USB_I2C2, uint32_t tries = 2)
{
    test_support::KindHandle mf = test_support::handle_of(
        {.kind = kind, .fd = 3, .i2c_secondary = 0x50, .i2c_addr_width = I2C_ADDR_2_BYTES, .tries = tries});
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // handle, so the callers assert on the result themselves.
    EXPECT_NE(mf, nullptr);
    return mf;
}

TEST_F(UsbTest, WordsAndBlocksGoThroughTheDongle)
{
    test_support::KindHandle plain = test_support::handle_of({});
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(mget_block_chunk_size(plain.get()), 4);  // the process's probe runs here, on no dongle
    test_support::KindHandle handle = dongle_handle();
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    ASSERT_EQ(mget_block_chunk_size(mf), 128);

    const Bytes stored = {0x12, 0x34, 0x56, 0x78};
    for (uint32_t i = 0; i < 4; i++)
        dongle.bus[0x50][0x10 + i] = stored[i];
    uint32_t value = 0;
    EXPECT_EQ(mread4(mf, 0x10, &value), 4);
    EXPECT_EQ(value, 0x12345678u);  // the register's first byte is the most significant
    EXPECT_EQ(dongle.commands.back(), (Bytes{1, 2, 0xa0, 0x00, 0x10, 0xa1, 4}));
    EXPECT_EQ(mwrite4(mf, 0x20, 0xa1b2c3d4), 4);
    EXPECT_EQ(dongle.commands.back(), (Bytes{2, 2, 0xa0, 0x00, 0x20, 4, 0xa1, 0xb2, 0xc3, 0xd4}));

    // Blocks move as the words do: written in pieces of 64 bytes, read in pieces of 128.
    std::vector<uint32_t> words(50), back(50, 0);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = 0x01020304u * uint32_t(i + 1);
    // The write gets a copy, so words remains the reference for the comparison even if the call
    // changes the buffer it was given.
    std::vector<uint32_t> sent = words;
    dongle.commands.clear();
    EXPECT_EQ(mwrite4_block(mf, 0x100, sent.data(), 200), 200);
    // 200 bytes in pieces of 64 are 64 + 64 + 64 + 8, hence four commands, the last with length 8.
    // The length stands at index 5, after the command, the count, the bus address and two address
    // bytes.
    ASSERT_EQ(dongle.commands.size(), 4u);
    EXPECT_EQ(dongle.commands[0].size(), 5u + 1 + 64);
    EXPECT_EQ(dongle.commands[3][5], 8);
    dongle.commands.clear();
    EXPECT_EQ(mread4_block(mf, 0x100, back.data(), 200), 200);
    EXPECT_EQ(back, words);
    // Reading the same 200 bytes takes 128 + 72, and the length is the last byte of a read
    // command.
    ASSERT_EQ(dongle.commands.size(), 2u);
    EXPECT_EQ(dongle.commands[0].back(), 128);
    EXPECT_EQ(dongle.commands[1].back(), 72);
    EXPECT_EQ(mread4(mf, 0x104, &value), 4);
    EXPECT_EQ(value, words[1]);
}

TEST_F(UsbTest, DongleFailuresAndRefusals)
{
    test_support::KindHandle handle = dongle_handle();
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    uint32_t value = 0;
    uint32_t block[4] = {};
    dongle.status = 3;
    errno = 0;
    EXPECT_EQ(mread4(mf, 0x10, &value), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(dongle.commands.size(), 2u);  // the handle's two tries
    errno = 0;
    EXPECT_EQ(mwrite4(mf, 0x10, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(mread4_block(mf, 0, block, sizeof block), int(sizeof block));
    EXPECT_EQ(errno, EIO);

    // No tries: nothing reaches the dongle and the call counts as done.
    dongle.commands.clear();
    test_support::KindHandle no_tries = dongle_handle(MDEV_USB_I2C2, 0);
    ASSERT_NE(no_tries, nullptr);
    EXPECT_EQ(mwrite4(no_tries.get(), 0x10, 1), 4);
    EXPECT_TRUE(dongle.commands.empty());

    // The first-generation dongle moves neither words nor blocks.
    test_support::KindHandle first = dongle_handle(MDEV_USB_I2C);
    ASSERT_NE(first, nullptr);
    errno = 0;
    EXPECT_EQ(mread4(first.get(), 0x10, &value), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    errno = 0;
    // The refusal differs by call: a word read returns -1, a block read returns 0 bytes, and both
    // leave EOPNOTSUPP in errno.
    EXPECT_EQ(mread4_block(first.get(), 0, block, sizeof block), 0);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_TRUE(dongle.commands.empty());
}

// I2C blocks and the bus scan of the dongle kind, through the simulated dongle.
TEST_F(UsbTest, I2cBlocksAndBusScanThroughTheDongle)
{
    test_support::KindHandle handle = dongle_handle();
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, back[10] = {};
    ASSERT_EQ(i2c_write_block(mf, 0x51, 2, 0x1234, data, 10), 10);
    // The caller gives the 7-bit address 0x51; the dongle gets it shifted left by one, 0xa2, and
    // 0xa3 for the read below.
    EXPECT_EQ(dongle.commands.back(), (Bytes{2, 2, 0xa2, 0x12, 0x34, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(i2c_read_block(mf, 0x51, 2, 0x1234, back, 10), 10);
    EXPECT_EQ(dongle.commands.back(), (Bytes{1, 2, 0xa2, 0x12, 0x34, 0xa3, 10}));
    EXPECT_EQ(Bytes(back, back + 10), Bytes(data, data + 10));
    ASSERT_EQ(i2c_read_block(mf, 0x51, 0, 0, back, 1), 1);  // no register address
    EXPECT_EQ(dongle.commands.back(), (Bytes{1, 0, 0xa3, 1}));
    // Through the handle's own secondary and width, as the block access calls it.
    mset_i2c_secondary(mf, 0x50);
    ASSERT_EQ(i2c_mode_by_addr_len(mf, 1), 0);
    ASSERT_EQ(i2c_write_block_table(mf, 0x40, data, 3), 3);
    EXPECT_EQ(dongle.commands.back(), (Bytes{2, 1, 0xa0, 0x40, 3, 9, 8, 7}));

    dongle.status = 3;
    dongle.commands.clear();
    errno = 0;
    EXPECT_EQ(i2c_read_block(mf, 0x51, 2, 0, back, 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(i2c_write_block(mf, 0x51, 2, 0, data, 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(dongle.commands.size(), 4u);  // two tries each

    // The scan answer lists 8-bit addresses before its status byte.
    uint8_t found[128];
    dongle.status = 0;
    dongle.scan_reply = {0xa0, 0xa3, 0x90, 0};
    for (uint32_t kind : {uint32_t(MDEV_USB_I2C2), uint32_t(MDEV_USB_I2C)}) {
        test_support::KindHandle h = dongle_handle(kind);
        ASSERT_NE(h, nullptr);
        // Filled with a value that is neither 0 nor 1, so the loop below also proves that the scan
        // writes all 128 entries.
        memset(found, 7, sizeof found);
        ASSERT_EQ(mi2c_scan(h.get(), found), 0) << kind;
        EXPECT_EQ(dongle.commands.back(), Bytes{3});
        // An answer byte is halved to give the index: 0xa0 is 0x50, 0xa3 is 0x51 with its lowest
        // bit dropped, and 0x90 is 0x48. The closing 0 is the status and must not mark address 0.
        for (int n = 0; n < 128; n++)
            EXPECT_EQ(found[n], n == 0x50 || n == 0x51 || n == 0x48 ? 1 : 0) << n;
    }
    dongle.short_answer = 0;  // no answer at all: the transfer's error comes back
    EXPECT_EQ(mi2c_scan(mf, found), ETIMEDOUT);
}

}  // namespace

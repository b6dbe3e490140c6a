/*
 * Checks how words, blocks, VPD, address spaces and register access behave for each kind of device
 * handle, using simulated nodes opened by name and bare handles for kinds that no name opens here.
 * The simulator records driver calls, and many checks read that record to see which call was made,
 * with what offset or size, or that none was made. The fixture's open() clears the record, so a
 * check covers the calls since the latest open. A second fixture covers the flush that some
 * adapters need between writes and reads, and follows it through counters kept in the handle.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "device_access/mreg_access.h"
#include "device_access/nkvt.h"
#include "sim_env.h"
#include "tests/support/handle_of_kind.h"

namespace
{

using test_env::SimTest;

struct Closer {
    // unique_ptr skips its deleter for a null pointer, so a failed mopen() never leads to
    // mclose(). An ASSERT that leaves a test early still closes the handle.
    void operator()(mfile *mf) const { mclose(mf); }
};
using Handle = std::unique_ptr<mfile, Closer>;

// The index counts 4-byte words, not bytes, and the caller must keep it inside the buffer. The
// copy avoids an unaligned access, and the value is in host byte order.
uint32_t u32_at(const std::vector<uint8_t> &b, size_t word)
{
    uint32_t v;
    memcpy(&v, b.data() + 4 * word, 4);
    return v;
}

class AccessTest : public SimTest
{
  protected:
    Handle open(const std::string &name)
    {
        Handle h(mopen(name.c_str()));
        // ASSERT cannot be used in a function that returns a value, so a failed open is reported
        // here and the caller still receives a null handle.
        EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
        // The open makes driver calls of its own. Clearing them lets tests count only what they
        // ask for.
        plat_sim::clear_calls();
        return h;
    }
    // Sizes of the address-space blocks of the traced calls of one id.
    std::vector<uint32_t> space_sizes(uint64_t id)
    {
        std::vector<uint32_t> sizes;
        // The second parameter block of an address-space call holds the space number in word 0 and
        // the byte count in word 2.
        for (auto &c : calls_of(id))
            sizes.push_back(u32_at(c.params[1], 2));
        return sizes;
    }
    // Meant for the ids of word calls, whose parameter block starts with the offset. Used on an
    // address-space call it would return space numbers instead.
    std::vector<uint32_t> word_offsets(uint64_t id)
    {
        std::vector<uint32_t> offs;
        for (auto &c : calls_of(id))
            offs.push_back(u32_at(c.params[1], 0));
        return offs;
    }
};

TEST_F(AccessTest, UnalignedWordsFailBeforeTheDevice)
{
    Handle h = open("qd0_pciconf0");
    uint32_t v;
    // 0x1006 leaves 2 when divided by 4, so a large, even offset is refused like the small ones.
    for (unsigned off : {1u, 2u, 3u, 0x1006u}) {
        errno = 0;
        EXPECT_EQ(mread4(h.get(), off, &v), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(mwrite4(h.get(), off, 1), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // The eight refused accesses left no driver call behind, so alignment is checked before
    // anything is sent.
    EXPECT_TRUE(plat_sim::calls().empty());
}

// Each local kind moves words through its own driver call, and all reach the same device.
TEST_F(AccessTest, WordsOfEachKindReachTheDevice)
{
    const struct {
        const char *name;
        uint64_t read_id, write_id;  // 0: not through a driver call
    } cases[] = {
        {"qd0_pciconf0", NKVT_CB_SPACE_READ, NKVT_CB_SPACE_WRITE},
        {"qd0_pci_cr0", NKVT_CB_READ4, NKVT_CB_WRITE4},
        {"qd2_pciconf0", NKVT_CB_READ4, NKVT_CB_WRITE4},
        {"qd3_mif0", NKVT_CB_BUS_READ4, NKVT_CB_BUS_WRITE4},
        {"qd3_ppc0", NKVT_CB_READ4, NKVT_CB_WRITE4},
        {"qd3_livefish0", 0, 0},
    };
    // Changed after each case. Several nodes share one device, and with a constant value a write
    // that got lost would go unnoticed behind the previous node's.
    uint32_t value = 0x11223344;
    for (const auto &c : cases) {
        Handle h = open(c.name);
        ASSERT_EQ(mwrite4(h.get(), 0x1000, value), 4) << c.name;
        uint32_t back = 0;
        ASSERT_EQ(mread4(h.get(), 0x1000, &back), 4) << c.name;
        EXPECT_EQ(back, value) << c.name;
        // Reads a word that this test never writes, to show that the handle reaches a device with
        // contents of its own. It is also the second of the two read calls counted below.
        ASSERT_EQ(mread4(h.get(), 0xf0014, &back), 4) << c.name;
        EXPECT_NE(back & 0xffff, 0u) << c.name;
        if (c.read_id) {
            EXPECT_EQ(calls_of(c.read_id).size(), 2u) << c.name;
            EXPECT_EQ(calls_of(c.write_id).size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(plat_sim::calls().empty()) << c.name;
        }
        value += 0x01010101;
    }
    // The livefish, MIF and PPC nodes share one device.
    Handle mif = open("qd3_mif0");
    uint32_t v = 0;
    ASSERT_EQ(mread4(mif.get(), 0x1000, &v), 4);
    // The value was advanced once more after the last write. The livefish node, sixth in the
    // table, wrote 0x11223344 plus five steps, 0x16273849, and the MIF node must read that back.
    EXPECT_EQ(v, value - 0x01010101);
}

TEST_F(AccessTest, ChunkSizeByKind)
{
    test_env::write_file(dir.file("qd3_lpc0"), "IO regions num: 1\nIO region 0: 100-1ff\n");
    // Two nodes of the same kind of name differ here: qd0_pciconf0 moves up to 256 bytes in one
    // address-space call, while qd2_pciconf0 has no VSEC and goes word by word.
    const struct {
        std::string name;
        int chunk;
    } cases[] = {
        {"qd0_pciconf0", 256}, {"qd2_pciconf0", 4}, {"qd0_pci_cr0", 256}, {"qd3_mif0", 64},
        {"qd3_dev-i2c0", 32},  {"qd3_ppc0", 4},     {"qd3_lpc0", 256},    {"qd3_livefish0", 4},
    };
    for (const auto &c : cases) {
        Handle h = open(c.name);
        // The open chose the row of the kind it found, and the handle keeps it.
        uint32_t kind = 0;
        ASSERT_EQ(mget_dev_type(h.get(), &kind), 0) << c.name;
        EXPECT_EQ(test_support::row_kind(h.get()), kind) << c.name;
        // A chunk is not always one driver call. The memory node reports 256, yet its blocks go
        // out as single words, as BlocksAreCutIntoChunks shows.
        EXPECT_EQ(mget_block_chunk_size(h.get()), c.chunk) << c.name;
    }
    // Kinds no name opens here: bare handles carry the kind the chunk size goes by. The dongle
    // probe of the process ran above, on a handle of another kind, so it found the dongle.
    const struct {
        uint32_t kind;
        int remote_socket;
        int chunk;
    } bare[] = {
        {MDEV_REMOTE, 5, 512},    {MDEV_PCI_BAR_GW, -1, 256}, {MDEV_USB_I2C, -1, 64},
        {MDEV_USB_I2C2, -1, 128}, {MDEV_FPGA, -1, 16},        {MDEV_FPGA_DRV, -1, 16},
        {MDEV_CABLE, -1, 48},     {MDEV_CABLE_CHIP, -1, 4},   {MDEV_SWITCH_DRV, -1, 4},
        {MDEV_CALLBACK, -1, 4},
    };
    for (const auto &c : bare) {
        test_support::KindHandle mf =
            test_support::handle_of({.kind = c.kind, .remote_socket = c.remote_socket});
        ASSERT_NE(mf, nullptr);
        EXPECT_EQ(mget_block_chunk_size(mf.get()), c.chunk) << std::hex << "kind 0x" << c.kind;
    }
}

// The I2C, dongle and switch-driver paths reverse each word of a write chunk before sending it;
// the back-ends fail here, so what is seen is the caller's buffer reversed up to the first chunk.
// The second dongle kind with a try count of 0 sends nothing and counts the write as done.
TEST_F(AccessTest, ByteReversedBusesReverseWriteChunks)
{
    Handle i2c = open("qd3_dev-i2c0");
    const struct {
        uint32_t kind;
        // The I2C and dongle chunks of 32, 64 and 128 bytes each hold both words, so both are
        // reversed before the send. A caller that needs its data afterwards must keep a copy.
        std::vector<uint32_t> after;  // the caller's two words after the write
        int result;
    } cases[] = {
        {MDEV_DEV_I2C, {0x44332211, 0x88776655}, 0},
        {MDEV_USB_I2C, {0x44332211, 0x88776655}, 0},
        {MDEV_USB_I2C2, {0x44332211, 0x88776655}, 8},
        {MDEV_SWITCH_DRV, {0x44332211, 0x55667788}, 0},  // 4-byte chunks: the first one fails
    };
    for (const auto &c : cases) {
        test_support::KindHandle bare = test_support::handle_of_kind(c.kind);
        ASSERT_NE(bare, nullptr);
        // The I2C case uses the node opened by name. Its bare handle is created like the others
        // but not used.
        mfile *mf = c.kind == MDEV_DEV_I2C ? i2c.get() : bare.get();
        std::vector<uint32_t> buf = {0x11223344, 0x55667788};
        EXPECT_EQ(mwrite4_block(mf, 0x100, buf.data(), 8), c.result) << std::hex << "kind 0x" << c.kind;
        EXPECT_EQ(buf, c.after) << std::hex << "kind 0x" << c.kind;
    }
}

TEST_F(AccessTest, BlocksAreCutIntoChunks)
{
    const struct {
        const char *name;
        int bytes;
        uint64_t id;
        // A length of exactly 256 gives one piece with no empty one after it, and 300 gives 256
        // and then 44.
        std::vector<uint32_t> pieces;  // block sizes, or word offsets for word-by-word paths
    } cases[] = {
        {"qd0_pciconf0", 12, NKVT_CB_SPACE_READ, {12}},
        {"qd0_pciconf0", 300, NKVT_CB_SPACE_READ, {256, 44}},
        {"qd0_pciconf0", 256, NKVT_CB_SPACE_READ, {256}},
        {"qd2_pciconf0", 12, NKVT_CB_READ4, {0x2000, 0x2004, 0x2008}},
        {"qd0_pci_cr0", 12, NKVT_CB_READ4, {0x2000, 0x2004, 0x2008}},
    };
    for (const auto &c : cases) {
        Handle h = open(c.name);
        std::vector<uint8_t> buf(size_t(c.bytes));
        ASSERT_EQ(mread4_block(h.get(), 0x2000, buf.data(), c.bytes), c.bytes) << c.name;
        // The two groups of calls lay out their parameters differently, so the id decides whether
        // sizes or offsets are read.
        auto got = c.id == NKVT_CB_SPACE_READ ? space_sizes(c.id) : word_offsets(c.id);
        EXPECT_EQ(got, c.pieces) << c.name << " " << c.bytes;
    }
    Handle h = open("qd0_pciconf0");
    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), uint8_t(1));
    ASSERT_EQ(mwrite4_block(h.get(), 0x3000, data.data(), 300), 300);
    EXPECT_EQ(space_sizes(NKVT_CB_SPACE_WRITE), (std::vector<uint32_t>{256, 44}));
    Handle old = open("qd2_pciconf0");
    ASSERT_EQ(mwrite4_block(old.get(), 0x3000, data.data(), 8), 8);
    EXPECT_EQ(word_offsets(NKVT_CB_WRITE4), (std::vector<uint32_t>{0x3000, 0x3004}));
}

TEST_F(AccessTest, BlockDataRoundTripsAcrossPaths)
{
    Handle conf = open("qd0_pciconf0");
    Handle mem = open("qd0_pci_cr0");
    // 520 bytes make chunks of 256, 256 and 8, so the data crosses two chunk borders and ends in a
    // short one. The write goes through one node and the read through the other node of the same
    // device.
    std::vector<uint8_t> data(520), back(520, 0);
    std::iota(data.begin(), data.end(), uint8_t(7));
    ASSERT_EQ(mwrite4_block(conf.get(), 0x4000, data.data(), 520), 520);
    ASSERT_EQ(mread4_block(mem.get(), 0x4000, back.data(), 520), 520);
    EXPECT_EQ(back, data);
    uint32_t w;
    // Offset 516 is word 129, the last of the data, and lies in the short third chunk.
    ASSERT_EQ(mread4(conf.get(), 0x4000 + 516, &w), 4);
    EXPECT_EQ(w, u32_at(data, 129));
    // A length of 0 is no error: it reports 0 bytes done.
    EXPECT_EQ(mwrite4_block(conf.get(), 0x4000, data.data(), 0), 0);
}

TEST_F(AccessTest, SwappedFormsReverseEveryWord)
{
    Handle h = open("qd0_pciconf0");
    uint32_t buf[2] = {0x11223344, 0xaabbccdd};
    ASSERT_EQ(mwrite4_block_swapped(h.get(), 0x5000, buf, 8), 8);
    // The words are reversed in place before they are sent, so the caller's buffer now holds what
    // the device received.
    EXPECT_EQ(buf[0], 0x44332211u);  // the caller's buffer is left reversed
    uint32_t w;
    ASSERT_EQ(mread4(h.get(), 0x5004, &w), 4);
    EXPECT_EQ(w, 0xddccbbaau);
    // Sending the same buffer again reverses it back, so this time the device gets the original
    // 0x11223344. The swapped read that follows turns it into 0x44332211 in the caller's buffer.
    ASSERT_EQ(mwrite4_block_swapped(h.get(), 0x5000, buf, 8), 8);
    ASSERT_EQ(mread4(h.get(), 0x5000, &w), 4);
    EXPECT_EQ(w, 0x11223344u);
    uint32_t in[2] = {};
    ASSERT_EQ(mread4_block_swapped(h.get(), 0x5000, in, 8), 8);
    EXPECT_EQ(in[0], 0x44332211u);
    EXPECT_EQ(in[1], 0xddccbbaau);
}

TEST_F(AccessTest, AddressSpaces)
{
    Handle h = open("qd0_pciconf0");
    const struct {
        int space;
        // This node accepts spaces 0, 2, 3, 10 and 11. Numbers in between, such as 1, 4 and 15,
        // are refused just like -1 and 16.
        int rc;
    } cases[] = {{16, -1}, {-1, -1}, {1, -1}, {4, -1}, {15, -1}, {2, 0}, {3, 0}, {10, 0}, {0, 0}, {11, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(mset_addr_space(h.get(), c.space), c.rc) << "space " << c.space;
    // The table above ends with space 11 selected, and the choice stays with the handle, so the
    // space is set again before it is used.
    ASSERT_EQ(mset_addr_space(h.get(), 3), 0);
    EXPECT_EQ(mget_addr_space(h.get()), 3);
    plat_sim::clear_calls();
    ASSERT_EQ(mwrite4(h.get(), 0x10, 0xabcd), 4);
    ASSERT_EQ(u32_at(calls_of(NKVT_CB_SPACE_WRITE).at(0).params[1], 0), 3u);
    ASSERT_EQ(mset_addr_space(h.get(), 2), 0);
    // Starts at 1 so that the expected 0 must come from the read and cannot be a leftover.
    uint32_t w = 1;
    ASSERT_EQ(mread4(h.get(), 0x10, &w), 4);
    EXPECT_EQ(w, 0u);  // space 3 is another store
    Handle old = open("qd2_pciconf0");
    // Space 2 was accepted by qd0_pciconf0. Without VSEC the same request fails.
    EXPECT_EQ(mset_addr_space(old.get(), 2), -1);
    EXPECT_EQ(mis_vsec_supported(old.get()), 0);
    EXPECT_EQ(mis_vsec_supported(h.get()), 1);
}

TEST_F(AccessTest, FailuresReportErrnoAndBytesDone)
{
    Handle conf = open("qd0_pciconf0");
    // A driver status of 3 reaches the caller as EIO. Status 8, used further down, becomes ENOLCK.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3);
    uint32_t w;
    EXPECT_EQ(mread4(conf.get(), 0, &w), -1);
    EXPECT_EQ(errno, EIO);
    // A failing block read of a configuration node falls back on a direct handle, which this
    // host's PCI tree cannot give (the function is not listed there): -22.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 0, 2);
    uint8_t buf[128];
    const char *lock_dir = mdev_lockfile_dir;
    std::string locks = dir.file("locks");
    // The global keeps only the pointer, so the string must outlive its use and the old directory
    // is put back before the string goes out of scope.
    mdev_lockfile_dir = locks.c_str();
    EXPECT_EQ(mread4_block(conf.get(), 0, buf, 16), -22);
    mdev_lockfile_dir = lock_dir;
    // A handle without its device's record has no function to fall back on either.
    mdev_info *info = conf->dinfo;
    // The record is only detached for this check. It has to be back in place before the handle is
    // closed.
    conf->dinfo = nullptr;
    // Two failures use up both the first call and its single repeat, which forces the fall-back.
    // With one failure, as in the last read on this node, the repeat succeeds and all 16 bytes
    // arrive.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 0, 2);
    errno = 0;
    EXPECT_EQ(mread4_block(conf.get(), 0, buf, 16), -22);
    EXPECT_EQ(errno, ENODEV);
    conf->dinfo = info;
    // The first failing retry is issued once more and may succeed.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_SPACE_READ, 3, 0, 1);
    EXPECT_EQ(mread4_block(conf.get(), 0, buf, 16), 16);

    Handle mif = open("qd3_mif0");
    // One call passes and the next fails. With 64-byte chunks, a 128-byte read stops after the
    // first and returns 64 rather than -1. The fault is then spent, so the second read completes.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_BUS_READ_BLOCK, 3, 1, 1);
    EXPECT_EQ(mread4_block(mif.get(), 0, buf, 128), 64);
    EXPECT_EQ(mread4_block(mif.get(), 0, buf, 128), 128);

    Handle mem = open("qd0_pci_cr0");
    // The first word is written and the second fails, yet the result is 0 and not 4. Progress is
    // counted in chunks, and both words belong to one chunk of 256 bytes, so 0 does not mean that
    // the device is unchanged.
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_WRITE4, 8, 1, 1);
    EXPECT_EQ(mwrite4_block(mem.get(), 0, buf, 8), 0);
    EXPECT_EQ(errno, ENOLCK);
    EXPECT_EQ(mwrite4_block(mem.get(), 0, buf, 6), 0);  // not whole words
    EXPECT_EQ(errno, EINVAL);
}

// What a kind means to its callers is its row's: for the kinds that names open here, and for bare
// handles of the kinds no name opens here.
TEST_F(AccessTest, AccessInfoByKind)
{
    const struct {
        const char *name;
        uint32_t traits;
    } opened[] = {
        {"qd0_pciconf0", MDEV_TRAIT_PCI_NODE},
        {"qd0_pci_cr0", MDEV_TRAIT_PCI_NODE},
        {"Pqdusb0", MDEV_TRAIT_PCI_NODE},
        {"qd3_mif0", 0},
        {"qd3_dev-i2c0", 0},
        {"qd3_ppc0", 0},
        {"qd3_livefish0", 0},
    };
    for (const auto &c : opened) {
        Handle h = open(c.name);
        // The 9 in each field makes one that the call leaves unset differ from the expected
        // values.
        mdev_access_info info = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(mget_access_info(h.get(), &info), 0) << c.name;
        EXPECT_EQ(info.reaches, uint32_t(MDEV_REACHES_DEVICE)) << c.name;
        EXPECT_EQ(info.traits, c.traits) << c.name;
        EXPECT_EQ(info.reg_size_limit, 0u) << c.name;
    }
    const struct {
        uint32_t kind;
        uint32_t reaches, traits, reg_size_limit;
    } bare[] = {
        {MDEV_INBAND, MDEV_REACHES_DEVICE, MDEV_TRAIT_MAD, 44},
        {MDEV_SWITCH_DRV, MDEV_REACHES_DEVICE, 0, 44},
        {MDEV_USB_I2C, MDEV_REACHES_DEVICE, MDEV_TRAIT_USB_DONGLE, 0},
        {MDEV_USB_I2C2, MDEV_REACHES_DEVICE, MDEV_TRAIT_USB_DONGLE, 0},
        {MDEV_FPGA, MDEV_REACHES_FPGA, 0, 0},
        {MDEV_FPGA_DRV, MDEV_REACHES_FPGA, 0, 0},
        {MDEV_CABLE, MDEV_REACHES_CABLE, 0, 0},
        {MDEV_CABLE_CHIP, MDEV_REACHES_CABLE_CHIP, 0, 0},
        {MDEV_REMOTE, MDEV_REACHES_DEVICE, 0, 0},
        {MDEV_PCI_BAR_GW, MDEV_REACHES_DEVICE, 0, 0},
        {MDEV_CALLBACK, MDEV_REACHES_DEVICE, 0, 0},
        {0x1, MDEV_REACHES_DEVICE, 0, 0},  // no row: nothing special
    };
    for (const auto &c : bare) {
        test_support::KindHandle mf = test_support::handle_of_kind(c.kind);
        ASSERT_NE(mf, nullptr);
        mdev_access_info info = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(mget_access_info(mf.get(), &info), 0);
        EXPECT_EQ(info.reaches, c.reaches) << std::hex << "kind 0x" << c.kind;
        EXPECT_EQ(info.traits, c.traits) << std::hex << "kind 0x" << c.kind;
        EXPECT_EQ(info.reg_size_limit, c.reg_size_limit) << std::hex << "kind 0x" << c.kind;
    }
    mdev_access_info info;
    errno = 0;
    // A missing handle gives the positive code 1, not -1, so a caller has to test for nonzero.
    EXPECT_EQ(mget_access_info(nullptr, &info), 1);
    EXPECT_EQ(errno, EINVAL);
}

// The access switch of a memory node trades places with its configuration twin, whose row then
// serves (the VPD words are the configuration node's), while the handle keeps the row its open
// chose; switching again gives the memory node back.
TEST_F(AccessTest, AccessSwitchServesTheTwinsRow)
{
    Handle mem = open("qd0_pci_cr0");
    // The memory node also holds its configuration twin open. Without that descriptor there would
    // be nothing to switch to.
    ASSERT_GE(mem->conf_fd, 0);
    const mdev_backend *row = mem->backend;
    uint32_t v = 0;
    EXPECT_EQ(mvpd_read4(mem.get(), 0, &v), -1);
    EXPECT_EQ(errno, EPERM);
    mswitch_pci_access(mem.get());
    // The switch exchanges dev_type and interface_kind, which is why a second switch restores
    // both.
    EXPECT_EQ(mem->dev_type, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mem->interface_kind, uint32_t(MDEV_PCI_MEM));
    // The stored row is the one the open chose and does not follow the switch. mdev_backend_of()
    // goes by the current state, so code that wants the row now in service has to ask it.
    EXPECT_EQ(mem->backend, row);
    EXPECT_EQ(mdev_backend_of(mem.get()), &mdev_pciconf_ops);
    EXPECT_EQ(mvpd_read4(mem.get(), 0, &v), 0);
    mswitch_pci_access(mem.get());
    EXPECT_EQ(mem->dev_type, uint32_t(MDEV_PCI_MEM));
    EXPECT_EQ(mdev_backend_of(mem.get()), &mdev_pci_mem_ops);
    EXPECT_EQ(mvpd_read4(mem.get(), 0, &v), -1);

    // A configuration node opened as such has no twin to move to.
    Handle conf = open("qd0_pciconf0");
    // The call does nothing here: the kind and the row in service stay those of the configuration
    // node.
    mswitch_pci_access(conf.get());
    EXPECT_EQ(conf->dev_type, uint32_t(MDEV_PCICONF));
    EXPECT_EQ(mdev_backend_of(conf.get()), &mdev_pciconf_ops);
}

TEST_F(AccessTest, KindsWithoutAPathHere)
{
    test_support::KindHandle gw_handle = test_support::handle_of_kind(MDEV_PCI_BAR_GW);
    ASSERT_NE(gw_handle, nullptr);
    uint32_t w;
    EXPECT_EQ(mread4(gw_handle.get(), 0, &w), -1);
    EXPECT_EQ(errno, EFAULT);  // no mapped window
    // The answer goes by the kind of the handle, so it is 1 even with no mapped window and every
    // access failing.
    EXPECT_EQ(mis_vsec_supported(gw_handle.get()), 1);

    Handle gate = open("Pqdusb0");  // no device answers behind the gateway here
    EXPECT_EQ(mread4(gate.get(), 0, &w), -1);
    EXPECT_EQ(errno, EIO);
    Handle i2c = open("qd3_dev-i2c0");  // nor on this bus
    EXPECT_EQ(mread4(i2c.get(), 0, &w), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(mswreset(i2c.get()), -1);
    EXPECT_EQ(errno, EPERM);

    int ctx, extra;
    // The stub callback reads none of its arguments, so any two valid addresses will do for the
    // context and the extra pointer.
    Handle cb(mcreate_callback_dev(
        &ctx, [](void *, int, unsigned, void *, int) { return 0; }, nullptr, &extra));
    EXPECT_EQ(mwrite4(cb.get(), 0, 1), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    uint8_t buf[8];
    // Unlike the word write, which returns -1, a refused block read reports 0 bytes done and
    // leaves the reason in errno.
    EXPECT_EQ(mread4_block(cb.get(), 0, buf, 8), 0);
    EXPECT_EQ(errno, EPERM);
}

// The switch driver is not on this platform: its open, words, blocks, register access, close and
// auxiliary request all refuse with ENOSYS, the auxiliary request checking its arguments first.
TEST_F(AccessTest, SwitchDriverRefusesEverything)
{
    errno = 0;
    EXPECT_EQ(mopen("qrvnsw-0"), nullptr);
    EXPECT_EQ(errno, ENOSYS);
    test_support::KindHandle handle = test_support::handle_of_kind(MDEV_SWITCH_DRV, DEVF_SWITCH_DRV);
    ASSERT_NE(handle, nullptr);
    mfile *sw = handle.get();
    uint32_t w = 0, buf[2] = {};
    int status = 0;
    const struct {
        const char *what;
        // Gives -1 for a refusal. Reads and word writes report a byte count, so their wrappers
        // turn a missing count into -1 to fit the common check.
        std::function<int()> call;
    } refusals[] = {
        {"open", [&] { return msw_drv_open("qrvnsw-0", sw); }},
        {"close", [&] { return msw_drv_close(sw); }},
        {"word read", [&] { return mread4(sw, 0, &w) == 4 ? 0 : -1; }},  // a 4-byte block, none done
        {"word write", [&] { return mwrite4(sw, 0, 1) == 4 ? 0 : -1; }},
        {"block read", [&] { return mread4_block(sw, 0, buf, 8) == 0 ? -1 : 0; }},
        {"block write", [&] { return msw_drv_write4_block(sw, 0, buf, 8); }},
        {"register access", [&] { return mreg_access(sw, 0x9001, 1, buf, 8, 8, 8, &status); }},
        {"aux", [&] { return mswitch_drv_aux(sw, 7, &w); }},
    };
    for (const auto &r : refusals) {
        // Cleared for each call, so that ENOSYS has to come from this call and not from the one
        // before it.
        errno = 0;
        EXPECT_EQ(r.call(), -1) << r.what;
        EXPECT_EQ(errno, ENOSYS) << r.what;
    }
    errno = 0;
    // With a null handle or a null argument the error is EINVAL, which shows that the arguments
    // are looked at before the platform refusal.
    EXPECT_EQ(mswitch_drv_aux(nullptr, 7, &w), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mswitch_drv_aux(sw, 7, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(AccessTest, LpcPortsInsideTheRegions)
{
    test_env::write_file(dir.file("qd3_lpc0"), "IO regions num: 1\nIO region 0: 100-1ff\n");
    Handle h = open("qd3_lpc0");
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Lengths 1, 2, 3 and 6 show that this path, unlike the memory node in
    // FailuresReportErrnoAndBytesDone, also takes blocks that are not whole words.
    for (int n : {1, 2, 3, 4, 6, 8}) {
        // Zeroed for each length, so bytes read in an earlier round cannot make a short read look
        // complete.
        uint8_t back[8] = {};
        ASSERT_EQ(mwrite4_block(h.get(), 0x120, data, n), n);
        ASSERT_EQ(mread4_block(h.get(), 0x120, back, n), n);
        EXPECT_EQ(memcmp(back, data, size_t(n)), 0) << n << " bytes";
    }
    uint32_t w;
    ASSERT_EQ(mread4(h.get(), 0x120, &w), 4);
    // The last round wrote all eight bytes, and the first four, 1 2 3 4, form a little-endian
    // word.
    EXPECT_EQ(w, 0x04030201u);
    // Eight bytes from 0x1fc would end at 0x203, past the region's last port 0x1ff. The request is
    // refused as a whole: the result is 0, not the 4 bytes that would fit.
    EXPECT_EQ(mread4_block(h.get(), 0x1fc, data, 8), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(AccessTest, Vpd)
{
    Handle h = open("qd0_pciconf0");
    uint32_t v = 0xa1b2c3d4, w = 0;
    ASSERT_EQ(mvpd_write4(h.get(), 0x10, &v), 0);
    v = 0x00112233;
    ASSERT_EQ(mvpd_write4(h.get(), 0x14, &v), 0);
    ASSERT_EQ(mvpd_read4(h.get(), 0x10, &w), 0);
    EXPECT_EQ(w, 0xa1b2c3d4u);
    ASSERT_EQ(mvpd_read4_unaligned(h.get(), 0x12, &w), 0);
    // The upper half of the first word, 0xa1b2, becomes the low half, and the lower half of the
    // next, 0x2233, becomes the high half.
    EXPECT_EQ(w, 0x2233a1b2u);
    // A null pointer for the result or the handle gives 2, while a refused or failed access gives
    // -1.
    EXPECT_EQ(mvpd_read4(h.get(), 0x10, nullptr), 2);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mvpd_read4(nullptr, 0x10, &w), 2);
    Handle mem = open("qd0_pci_cr0");
    EXPECT_EQ(mvpd_read4(mem.get(), 0x10, &w), -1);
    EXPECT_EQ(errno, EPERM);
    plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_VPD_READ4, 3);
    EXPECT_EQ(mvpd_read4(h.get(), 0x10, &w), -1);
    EXPECT_EQ(errno, EIO);
}

// Adds adapters whose revision or wa_index decides whether, and at which address, a read must be
// preceded by a flush. VDRA_HALVOR_WA is cleared before and after each test, so neither the
// caller's environment nor a previous test changes the outcome.
class WriteWorkaround : public SimTest
{
  protected:
    void SetUp() override
    {
        load(test_env::standard_config(dir.file("state")) +
             "device h2a model=Halvor2 rev=0xa0 pci=0000:11:00\n"
             "node qd5_pci_cr0 device=h2a\n"
             "device h2b model=Halvor2 pci=0000:12:00\n"
             "node qd6_pci_cr0 device=h2b\n"
             "device h3p model=Halvor3Plus pci=0000:13:00 wa_index=1\n"
             "node qd7_pci_cr0 device=h3p\n");
        unsetenv("VDRA_HALVOR_WA");
    }
    void TearDown() override
    {
        unsetenv("VDRA_HALVOR_WA");
        SimTest::TearDown();
    }
};

TEST_F(WriteWorkaround, OnlyTheOldAdaptersFlush)
{
    const struct {
        const char *name;
        // 0 means that no flush is needed. qd7 was given wa_index=1 and flushes at 0xf0384 + 4,
        // which is 0xf0388. qd5 and qd6 are the same model, but only qd5 has rev=0xa0, so qd6 gets
        // no address.
        uint32_t wa_addr;
    } cases[] = {
        {"qd2_pci_cr0", 0xf0384 + 8}, {"qd5_pci_cr0", 0xf0384}, {"qd6_pci_cr0", 0},
        {"qd7_pci_cr0", 0xf0384 + 4}, {"qd0_pci_cr0", 0},
    };
    for (const auto &c : cases) {
        Handle h(mopen(c.name));
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(h->wa_addr, c.wa_addr) << c.name;
        EXPECT_EQ(h->write_flushes, c.wa_addr ? 1u : 0u) << c.name;  // the open's own flush
    }
}

TEST_F(WriteWorkaround, OneFlushBeforeTheFirstReadAfterWrites)
{
    Handle h(mopen("qd2_pci_cr0"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->retry_flushes, 1u);  // the flush word stays busy for 3 polls after each write
    EXPECT_EQ(h->max_retries, 3u);
    uint32_t w;
    ASSERT_EQ(mread4(h.get(), 0x100, &w), 4);
    // The open's own flush is still the only one, since a read with no write before it has nothing
    // to flush.
    EXPECT_EQ(h->write_flushes, 1u);
    ASSERT_EQ(mwrite4(h.get(), 0x100, 5), 4);
    ASSERT_EQ(mwrite4(h.get(), 0x104, 6), 4);
    // Writes only note that a flush is due. Two in a row still cost one flush, paid by the next
    // read.
    EXPECT_EQ(h->write_flushes, 1u);
    ASSERT_EQ(mread4(h.get(), 0x100, &w), 4);
    ASSERT_EQ(mread4(h.get(), 0x104, &w), 4);
    EXPECT_EQ(w, 6u);
    // The first read flushed and cleared the pending mark, so the second went straight through and
    // the total rises by one, not two.
    EXPECT_EQ(h->write_flushes, 2u);
    EXPECT_EQ(h->retry_flushes, 2u);
    EXPECT_EQ(h->wa_pending, 0u);
    // The driver's block calls bypass the workaround; word-by-word blocks do not.
    uint8_t buf[8] = {};
    ASSERT_EQ(mwrite4_block(h.get(), 0x200, buf, 8), 8);
    ASSERT_EQ(mread4_block(h.get(), 0x200, buf, 8), 8);
    // The memory node moves blocks word by word, so the block write leaves a flush pending and the
    // block read performs it.
    EXPECT_EQ(h->write_flushes, 3u);
}

TEST_F(WriteWorkaround, EnvironmentSwitchAndCloseStatistics)
{
    const struct {
        // The text is compared, not its numeric value: "0" turns the workaround off, while "00"
        // leaves it on.
        const char *value;
        bool enabled;
    } cases[] = {{"0", false}, {"00", true}, {"1", true}};
    for (const auto &c : cases) {
        setenv("VDRA_HALVOR_WA", c.value, 1);
        // A plain pointer, because the result of mclose() is checked and its output has to fall
        // inside the capture.
        mfile *mf = mopen("qd2_pci_cr0");
        ASSERT_NE(mf, nullptr);
        EXPECT_EQ(mf->wa_addr != 0, c.enabled) << c.value;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mclose(mf), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.enabled ? "-D- Halvor WA stats:\n"
                                   "-D- : num of write flushes: 1\n"
                                   "-D- : num of retry flushes: 1\n"
                                   "-D- : max_retries:          3\n"
                                 : "")
            << c.value;
    }
    unsetenv("VDRA_HALVOR_WA");
    mfile *mf = mopen("qd2_pci_cr0");
    ASSERT_NE(mf, nullptr);
    // With the variable unset the workaround is still active on this adapter, as
    // OnlyTheOldAdaptersFlush shows. Only the printed statistics depend on the variable being set.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mclose(mf), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // statistics only when asked for
}

}  // namespace

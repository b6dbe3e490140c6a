#include "device_access/mdev_fpga.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fw_env.h"
#include "platform/plat_node.h"
#include "sim/sim_fpga.h"

namespace
{

using fw_env::Handle;

class FpgaTest : public fw_env::FwTest
{
  protected:
    void SetUp() override
    {
        FwTest::SetUp();
        load(fw_env::config(dir.file("fpga-state")) + "node qd0_pciconf0_fpga device=h5\n");
        plat_sim::trace(false);
        fpga = sim::FpgaModel::attach(firmware("h5"));
    }
    Handle open_fpga()
    {
        Handle h(mopen_ext("qd0_pciconf0_fpga", I2C_ADDR_4_BYTES));
        EXPECT_NE(h, nullptr) << strerror(errno);
        if (h) {
            EXPECT_EQ(h->dev_type, uint32_t(MDEV_FPGA));
        }
        return h;
    }
    std::shared_ptr<sim::FpgaModel> fpga;
};

TEST(FpgaRecord, PacksBigEndianFieldsAndDataFromByte16)
{
    fpga_record rec = {4, 0x01020304, 0x05060708, {0xa1, 0xa2, 0xa3, 0xa4}};
    uint8_t buf[20] = {};
    fpga_record_pack(&rec, buf);
    const uint8_t want[20] = {0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 0xa1, 0xa2, 0xa3, 0xa4};
    EXPECT_EQ(memcmp(buf, want, sizeof want), 0);
    fpga_record back = {};
    fpga_record_unpack(&back, buf);
    EXPECT_EQ(back.size, 4);
    EXPECT_EQ(back.address_high, 0x01020304u);
    EXPECT_EQ(back.address_low, 0x05060708u);
    EXPECT_EQ(memcmp(back.data, rec.data, 4), 0);
}

// A block goes one record per word, address + 4 each; the caller's words keep their wire form.
TEST_F(FpgaTest, BlockWriteSendsOneRecordPerWord)
{
    Handle h = open_fpga();
    ASSERT_NE(h, nullptr);
    uint32_t words[3] = {0x11223344, 0x55667788, 0x99aabbcc};
    EXPECT_EQ(mwrite4_block(h.get(), 0x40, words, 12), 12);
    ASSERT_EQ(fpga->records.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(fpga->records[i].method, REG_ACCESS_METHOD_SET);
        EXPECT_EQ(fpga->records[i].size, 4);
        EXPECT_EQ(fpga->records[i].address, 0x40u + 4 * i);
    }
    EXPECT_EQ(fpga->records[0].data, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(words[0], htonl(0x11223344));
    EXPECT_EQ(words[2], htonl(0x99aabbcc));
    EXPECT_EQ(h->dev_type, uint32_t(MDEV_FPGA));  // the adapter's kind only for the command

    uint32_t back[3] = {};
    EXPECT_EQ(mread4_block(h.get(), 0x40, back, 12), 12);
    EXPECT_EQ(back[1], 0x55667788u);
    uint32_t v = 0;
    EXPECT_EQ(mwrite4(h.get(), 0x80, 0xcafe0001), 4);
    EXPECT_EQ(mread4(h.get(), 0x80, &v), 4);
    EXPECT_EQ(v, 0xcafe0001u);
}

TEST_F(FpgaTest, HighAddressesAndRefusals)
{
    Handle h = open_fpga();
    ASSERT_NE(h, nullptr);
    fpga->memory[0x100000004] = 0xde;
    uint32_t v = 0;
    EXPECT_EQ(fpga_reg_read_block(h.get(), 0x100000004ULL, &v, 4), 4);
    ASSERT_EQ(fpga->records.size(), 1u);
    EXPECT_EQ(fpga->records[0].address, 0x100000004ULL);
    EXPECT_EQ(v, 0xde000000u);

    // A count that is not whole words would reach past the caller's buffer.
    for (int bytes : {3, 6}) {
        errno = 0;
        EXPECT_EQ(fpga_reg_write_block(h.get(), 0, &v, bytes), -1) << bytes;
        EXPECT_EQ(errno, EINVAL) << bytes;
    }
}

// A block count below 1 comes back unchanged, with no record sent, through the dispatcher as from
// the register path; a word's count moves the word.
TEST_F(FpgaTest, BlockCountsBelowOneComeBackUnchanged)
{
    Handle h = open_fpga();
    ASSERT_NE(h, nullptr);
    using Block = int (*)(mfile *, uint64_t, void *, int);
    const struct {
        const char *what;
        Block block;
    } paths[] = {
        {"mread4_block",
         [](mfile *mf, uint64_t a, void *d, int n) { return mread4_block(mf, unsigned(a), d, n); }},
        {"mwrite4_block",
         [](mfile *mf, uint64_t a, void *d, int n) { return mwrite4_block(mf, unsigned(a), d, n); }},
        {"fpga_reg_read_block", fpga_reg_read_block},
        {"fpga_reg_write_block", fpga_reg_write_block},
    };
    for (const auto &p : paths) {
        for (int bytes : {-8, 0, 4}) {
            fpga->records.clear();
            uint32_t v = 0x01020304;
            errno = 0;
            EXPECT_EQ(p.block(h.get(), 0x40, &v, bytes), bytes) << p.what << " " << bytes;
            EXPECT_EQ(errno, 0) << p.what << " " << bytes;
            EXPECT_EQ(fpga->records.size(), bytes == 4 ? 1u : 0u) << p.what << " " << bytes;
        }
    }
}

// A register failure is the access's code, for words and blocks alike, unless the code would read
// as the count asked for; a block is the register path's whole, in no chunks: a failing word ends
// it with that code, wherever the word stands, and a block of more than 16 bytes that fails
// nowhere moves every word.
TEST_F(FpgaTest, RegisterFailuresGiveTheirCodeForWordsAndWholeBlocks)
{
    Handle h = open_fpga();
    ASSERT_NE(h, nullptr);
    auto model = fpga;
    size_t fail_at = 0;  // the record that fails, counted from 1 (0: none)
    size_t seen = 0;
    firmware("h5").registers().set_handler(
        sim::FpgaModel::kRegId, [&, model](sim::Device &, uint8_t method, uint8_t *data, size_t len) {
            return ++seen == fail_at ? uint8_t(REG_STATUS_BAD_PARAMETER) : model->serve(method, data, len);
        });
    const int failed = int(ME_REG_ACCESS_BAD_PARAMETER);
    const struct {
        size_t fail_at;  // record of a 40-byte block of ten records
        int result;
        size_t records;  // records sent
    } blocks[] = {{0, 40, 10},    {1, failed, 1}, {4, failed, 4},
                  {5, failed, 5}, {6, failed, 6}, {10, failed, 10}};
    for (const auto &c : blocks) {
        uint32_t buf[10] = {};
        fail_at = c.fail_at, seen = 0;
        EXPECT_EQ(mread4_block(h.get(), 0, buf, 40), c.result) << "read, failing " << c.fail_at;
        EXPECT_EQ(seen, c.records) << "read, failing " << c.fail_at;
        fail_at = c.fail_at, seen = 0;
        EXPECT_EQ(mwrite4_block(h.get(), 0, buf, 40), c.result) << "write, failing " << c.fail_at;
        EXPECT_EQ(seen, c.records) << "write, failing " << c.fail_at;
    }

    uint32_t v = 0, words[4] = {};
    fail_at = 2, seen = 0;
    EXPECT_EQ(fpga_reg_read_block(h.get(), 0, words, 16), int(ME_REG_ACCESS_BAD_PARAMETER));
    fail_at = 1, seen = 0;
    errno = 0;
    EXPECT_EQ(mread4(h.get(), 0, &v), int(ME_REG_ACCESS_BAD_PARAMETER));
    EXPECT_EQ(errno, EIO);
    fail_at = 1, seen = 0;
    EXPECT_EQ(mwrite4(h.get(), 0, 1), int(ME_REG_ACCESS_BAD_PARAMETER));
    fail_at = 0;
    EXPECT_EQ(mread4(h.get(), 0, &v), 4);

    // A route that cannot carry the register answers ME_NOT_IMPLEMENTED, the 4 a word's success is.
    h->dev_flags |= DEVF_PPC;
    v = 0x5a5a5a5a;
    EXPECT_EQ(mread4(h.get(), 0, &v), -1);
    EXPECT_EQ(v, 0x5a5a5a5au);
    EXPECT_EQ(mwrite4(h.get(), 0, 1), -1);
    EXPECT_EQ(fpga_reg_read_block(h.get(), 0, words, 16), int(ME_NOT_IMPLEMENTED));
    EXPECT_EQ(mread4_block(h.get(), 0, words, 16), int(ME_NOT_IMPLEMENTED));
    errno = 0;
    EXPECT_EQ(fpga_reg_read_block(h.get(), 0, words, 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(mread4_block(h.get(), 0, words, 4), -1);
    EXPECT_EQ(mwrite4_block(h.get(), 0, words, 4), -1);
    fpga = sim::FpgaModel::attach(firmware("h5"));  // no handler left to this test's counters
}

// The driver node: the access type from the name, then big-endian words at their offsets.
TEST_F(FpgaTest, DriverNodeAccessTypeAndWords)
{
    const struct {
        const char *link;
        int type;
    } cases[] = {{"pciconf0_fpga_i2c", 0}, {"pciconf0_fpga_rdma", 1}, {"pciconf0_fpga_i2c_fpga_rdma", 0}};
    for (const auto &c : cases) {
        std::string link = dir.file(c.link);
        ASSERT_EQ(symlink("qd0_pciconf0", link.c_str()), 0);
        Handle h(mopen_ext(link.c_str(), I2C_ADDR_4_BYTES));
        ASSERT_NE(h, nullptr) << c.link << ": " << strerror(errno);
        EXPECT_EQ(h->dev_type, uint32_t(MDEV_FPGA_DRV));
        EXPECT_EQ(plat_node_fpga_access_type(h->fd), c.type) << c.link;
    }
    Handle h(mopen_ext(dir.file("pciconf0_fpga_rdma").c_str(), I2C_ADDR_4_BYTES));
    ASSERT_NE(h, nullptr);
    uint32_t v = 0;
    EXPECT_EQ(mwrite4(h.get(), 8, 0x11223344), 4);
    ASSERT_TRUE(device("h5").raw_read(sim::SPACE_CR, 8, v));
    EXPECT_EQ(v, htonl(0x11223344));  // the node holds the word big-endian
    EXPECT_EQ(mread4(h.get(), 8, &v), 4);
    EXPECT_EQ(v, 0x11223344u);
    // No block path on the node: the first chunk is refused, none done.
    uint32_t buf[2];
    errno = 0;
    EXPECT_EQ(mread4_block(h.get(), 0, buf, 8), 0);
    EXPECT_EQ(errno, EPERM);
    errno = 0;
    EXPECT_EQ(mwrite4_block(h.get(), 0, buf, 8), 0);
    EXPECT_EQ(errno, EPERM);
    // A seek, read or write that fails is 1 with EIO.
    int fd = h->fd;
    h->fd = -1;
    errno = 0;
    EXPECT_EQ(mread4(h.get(), 8, &v), 1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(mwrite4(h.get(), 8, 1), 1);
    EXPECT_EQ(errno, EIO);
    h->fd = fd;
}

}  // namespace

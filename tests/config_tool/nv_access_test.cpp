// The NV register transactions and the device information read, over recording stand-ins for the
// register accesses; the device information read opens a device of the simulated set-up.
#include "config_tool/nv_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config_tool/sormat_signals.h"
#include "platform/plat_sim.h"

namespace
{

// What the stand-ins saw and how they answer.
struct Recorder {
    // Zero after a call shows that the code under test gave up before it reached a register
    // access.
    int calls = 0;
    int method = 0;
    bool guarded = false;
    int status = ME_OK;
    tools_open_nvda nvda;
    tools_open_nvqc nvqc;
    tools_open_nvdi nvdi;
    // Requests in order of arrival, each copied before the answer is written into the record.
    std::vector<reg_access_hca_mqis_reg> mqis;
    std::string infoText;
    // Zero-based index of the MQIS request to refuse. The index compared with it is at least 0, so
    // -1 refuses none.
    int failMqisCall = -1;
};
Recorder rec;

// Passing a null new action makes sigaction report the current SIGINT handler without changing it.
bool insideGuard()
{
    struct sigaction current;
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler == recordSignal;
}

template <typename Record>
int seen(int method, Record *record, Record &copy)
{
    rec.calls++;
    rec.method = method;
    rec.guarded = insideGuard();
    // Copied before the caller fills in its answer, so the tests see the record as it was sent.
    copy = *record;
    return rec.status;
}

int fakeNvda(mfile *, int method, tools_open_nvda *record)
{
    int status = seen(method, record, rec.nvda);
    // The answer fills the whole data area, even when the status is a failure, so a copy that is
    // too long or made after an error shows up in the caller's buffer. Values wrap at a byte:
    // index 96 gives 0x00.
    for (size_t i = 0; i < sizeof(record->data); i++) {
        record->data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return status;
}

int fakeNvqc(mfile *, int method, tools_open_nvqc *record)
{
    int status = seen(method, record, rec.nvqc);
    // The two flags differ so that swapping them would be noticed.
    record->support_rd = 1;
    record->support_wr = 0;
    record->version = 3;
    return status;
}

int fakeNvdi(mfile *, int method, tools_open_nvdi *record)
{
    return seen(method, record, rec.nvdi);
}

int fakeMqis(mfile *, int method, reg_access_hca_mqis_reg *record)
{
    rec.calls++;
    rec.mqis.push_back(*record);
    // The request is already in the list, so its index is the size less one. With failMqisCall 1,
    // the first request passes (index 0) and the second is refused.
    if (rec.failMqisCall == static_cast<int>(rec.mqis.size()) - 1) {
        return ME_REG_ACCESS_BAD_PARAMETER;
    }
    // This is the length of the whole text, not of the piece, which is how the reader learns what
    // is left: 19 characters lead to reads of 8, 8 and 3.
    record->info_length = static_cast<uint16_t>(rec.infoText.size());
    memset(record->info_string, 0, sizeof(record->info_string));
    size_t offset = record->read_offset;
    // Stops at the end of the piece or of the text, whichever comes first; the bytes after the
    // text stay zero from the memset.
    for (size_t i = 0; i < record->read_length && offset + i < rec.infoText.size(); i++) {
        record->info_string[i] = static_cast<uint8_t>(rec.infoText[offset + i]);
    }
    return ME_OK;
}

class NvAccessTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        rec = Recorder();
        saved = getSormatRegAccess();
        setSormatRegAccess({fakeNvda, fakeNvqc, fakeNvdi, fakeMqis});
        memset(&pci, 0, sizeof(pci));
        pci.dev_type = MDEV_PCICONF;
        memset(&inband, 0, sizeof(inband));
        inband.dev_type = MDEV_INBAND;
    }
    void TearDown() override { setSormatRegAccess(saved); }

    SormatRegAccess saved;
    mfile pci;
    mfile inband;
};

}  // namespace

TEST_F(NvAccessTest, DataReadHeaderAndCopyBack)
{
    struct Case {
        mfile *mf;
        int method;
        int kind;
        uint16_t headerLength;
        uint8_t readCurrent, defaultFlag;
    };
    // Length 256 is expected only for a get on the PCI configuration device; a get in-band, or a
    // set on either, carries the caller's 8. The last row shows that a set with kind 7 leaves both
    // read flags at 0.
    const Case cases[] = {
        {&pci, REG_ACCESS_GET, NV_READ_NEXT, 256, 0, 0},
        {&pci, REG_ACCESS_GET, NV_READ_CURRENT, 256, 1, 0},
        {&pci, REG_ACCESS_GET, NV_READ_DEFAULT, 256, 0, 1},
        {&inband, REG_ACCESS_GET, NV_READ_NEXT, 8, 0, 0},
        {&pci, REG_ACCESS_SET, NV_READ_NEXT, 8, 0, 0},
        {&inband, REG_ACCESS_SET, 7, 8, 0, 0},
    };
    for (const Case &c : cases) {
        rec = Recorder();
        // The two 0xEE bytes lie past the length of 8 passed below and must survive the copy back.
        std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE};
        EXPECT_EQ(nvAccessData(c.mf, buffer.data(), 8, 0x01020010, c.method, c.kind), ME_OK);
        EXPECT_EQ(rec.calls, 1);
        EXPECT_TRUE(rec.guarded);
        EXPECT_EQ(rec.method, c.method);
        EXPECT_EQ(rec.nvda.nv_hdr.length, c.headerLength);
        EXPECT_EQ(rec.nvda.nv_hdr.writer_id, 9);
        EXPECT_EQ(rec.nvda.nv_hdr.over_en, 1);
        EXPECT_EQ(rec.nvda.nv_hdr.rd_en, 0);
        EXPECT_EQ(rec.nvda.nv_hdr.read_current, c.readCurrent);
        EXPECT_EQ(rec.nvda.nv_hdr.default_, c.defaultFlag);
        EXPECT_EQ(rec.nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw, 0x01020010u);
        // The ninth byte is compared too: it must be 0, not the caller's 0xEE, so nothing past the
        // given length is sent.
        EXPECT_EQ(std::vector<uint8_t>(rec.nvda.data, rec.nvda.data + 9),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
        // Only the caller's length comes back, however much the device answered.
        EXPECT_EQ(buffer, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xEE, 0xEE}));
    }
    EXPECT_FALSE(insideGuard());
}

TEST_F(NvAccessTest, DataFailuresLeaveTheBuffer)
{
    rec.status = ME_REG_ACCESS_RESOURCE_UNAVAILABLE;
    std::vector<uint8_t> buffer(4, 0x11);
    EXPECT_EQ(nvAccessData(&pci, buffer.data(), 4, 0, REG_ACCESS_GET, NV_READ_NEXT),
              ME_REG_ACCESS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0x11));

    rec = Recorder();
    // Tries both sides of the limit: 257 bytes are refused without a register access, 256 are
    // sent.
    std::vector<uint8_t> large(300, 0);
    EXPECT_EQ(nvAccessData(&pci, large.data(), 257, 0, REG_ACCESS_SET, NV_READ_NEXT), ME_BAD_PARAMS);
    EXPECT_EQ(rec.calls, 0);
    EXPECT_EQ(nvAccessData(&pci, large.data(), 256, 0, REG_ACCESS_SET, NV_READ_NEXT), ME_OK);
    EXPECT_EQ(rec.nvda.nv_hdr.length, 256);
    // A null buffer is accepted when the length is zero.
    EXPECT_EQ(nvAccessData(&pci, nullptr, 0, 0, REG_ACCESS_GET, NV_READ_NEXT), ME_OK);
}

TEST_F(NvAccessTest, QueryCapsAndInvalidate)
{
    bool rd = false, wr = true;
    uint32_t version = 0;
    EXPECT_EQ(nvQueryCaps(&pci, 0x83000810, rd, wr, version), ME_OK);
    EXPECT_EQ(rec.method, REG_ACCESS_GET);
    EXPECT_TRUE(rec.guarded);
    EXPECT_EQ(rec.nvqc.type.tlv_type_dw.tlv_type_dw, 0x83000810u);
    EXPECT_TRUE(rd);
    EXPECT_FALSE(wr);
    EXPECT_EQ(version, 3u);

    rec.status = ME_REG_ACCESS_NOT_SUPPORTED;
    // Starting values again differ from the answer (1, 0 and version 3), so any output written
    // despite the error would show.
    bool rd2 = false, wr2 = true;
    uint32_t version2 = 77;
    EXPECT_EQ(nvQueryCaps(&pci, 1, rd2, wr2, version2), ME_REG_ACCESS_NOT_SUPPORTED);
    EXPECT_FALSE(rd2);
    EXPECT_TRUE(wr2);
    EXPECT_EQ(version2, 77u);

    rec = Recorder();
    EXPECT_EQ(nvInvalidate(&pci, 0x00000080), ME_OK);
    EXPECT_EQ(rec.method, REG_ACCESS_SET);
    EXPECT_TRUE(rec.guarded);
    EXPECT_EQ(rec.nvdi.nv_hdr.over_en, 1);
    // Unlike a data access, which sends writer id 9, an invalidate sends 0.
    EXPECT_EQ(rec.nvdi.nv_hdr.writer_id, 0);
    EXPECT_EQ(rec.nvdi.nv_hdr.type.tlv_type_dw.tlv_type_dw, 0x80u);
}

TEST_F(NvAccessTest, WithoutRegisterAccessNothingIsSent)
{
    // Puts back the accesses found before SetUp, with which each call is expected to report that
    // it is not implemented.
    setSormatRegAccess(saved);
    std::vector<uint8_t> buffer(4, 0x11);
    bool rd, wr;
    uint32_t version;
    EXPECT_EQ(nvAccessData(&pci, buffer.data(), 4, 0, REG_ACCESS_GET, NV_READ_NEXT), ME_NOT_IMPLEMENTED);
    EXPECT_EQ(nvQueryCaps(&pci, 0, rd, wr, version), ME_NOT_IMPLEMENTED);
    EXPECT_EQ(nvInvalidate(&pci, 0), ME_NOT_IMPLEMENTED);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0x11));
}

TEST_F(NvAccessTest, DeviceInfoStrings)
{
    // An array rather than a pointer to a literal, since mkdtemp writes the final name into it.
    char dirTemplate[] = "/tmp/sormat-nv-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_config reads it.
    std::ofstream(dir + "/sim.conf") << "state_dir " << dir << "/state\n"
                                     << "device adapter0 model=Halvor5 pci=0000:03:00\n"
                                     << "node qd0_pciconf0 device=adapter0 fn=0\n";
    std::string error;
    ASSERT_TRUE(plat_sim::load_config((dir + "/sim.conf").c_str(), &error)) << error;
    // Made of the PCI address of adapter0 and the function number of its node in the configuration
    // above.
    const char *device = "pciconf-0000:03:00.0";

    struct Case {
        const char *what;
        int kind;
        std::string text;
        int failCall;
        bool ok;
        std::string expected;
        // Offset and length of each MQIS read.
        std::vector<std::pair<uint16_t, uint16_t>> reads;
    };
    // The first read asks for 8 bytes whatever the text; later ones ask for at most 8 of what
    // remains, so 9 characters take reads of 8 and 1, and exactly 8 take no second read. An empty
    // text counts as a failure, and an unknown kind sends no request.
    const Case cases[] = {
        {"model name in three pieces",
         0,
         "QRVN-ADAPTER-X200-A",
         -1,
         true,
         "QRVN-ADAPTER-X200-A",
         {{0, 8}, {8, 8}, {16, 3}}},
        {"short description", 1, "Dual port", -1, true, "Dual port", {{0, 8}, {8, 1}}},
        {"exactly one piece", 0, "ABCDEFGH", -1, true, "ABCDEFGH", {{0, 8}}},
        {"text ends at its first zero byte", 0, std::string("AB\0CD", 5), -1, true, "AB", {{0, 8}}},
        {"empty text", 0, "", -1, false, "", {{0, 8}}},
        {"a later piece fails", 0, "0123456789ABCDEF0", 1, false, "", {{0, 8}, {8, 8}}},
        {"first read fails", 1, "abc", 0, false, "", {{0, 8}}},
        {"unknown kind", 2, "abc", -1, false, "", {}},
    };
    for (const Case &c : cases) {
        rec = Recorder();
        rec.infoText = c.text;
        rec.failMqisCall = c.failCall;
        std::string text = "unchanged";
        EXPECT_EQ(readDeviceInfoString(device, c.kind, text), c.ok) << c.what;
        // After a failure only the return value and the reads are compared, not what the text
        // holds.
        if (c.ok) {
            EXPECT_EQ(text, c.expected) << c.what;
        }
        std::vector<std::pair<uint16_t, uint16_t>> reads;
        for (const auto &request : rec.mqis) {
            reads.emplace_back(request.read_offset, request.read_length);
            // Kind 0 is sent as info type 1 and kind 1 as type 2; the unknown kind has no request
            // to check.
            EXPECT_EQ(request.info_type, c.kind == 0 ? 1 : 2) << c.what;
        }
        EXPECT_EQ(reads, c.reads) << c.what;
    }
    std::string text;
    // No device at this address is in the configuration, so the read fails at opening.
    EXPECT_FALSE(readDeviceInfoString("pciconf-0000:04:00.0", 0, text));
    plat_sim::load_config(nullptr);
    system(("rm -rf '" + dir + "'").c_str());
}

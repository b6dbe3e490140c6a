// The NV register transactions and the device information read against the simulated adapter's NV
// store, through the register wrappers and the library's register access. A spy in front of the
// store records each request as the device received it and whether the signal guard was up.
#include "config_base/nv_access.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "config_base/sormat_signals.h"
#include "sim_nv_fixture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

const uint32_t kPortTlv = 0x01020010;
const uint32_t kReadOnlyTlv = 0x03000810;

bool insideGuard()
{
    struct sigaction current;
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler == recordSignal;
}

struct Request {
    uint16_t reg;
    uint8_t method;
    Bytes data;  // the data area as the frame announced it
    bool guarded;
};

class NvAccessTest : public SimNvTest
{
  protected:
    void SetUp() override
    {
        load(
            "nv_tlv adapter0 0x01020010 default=0102030405060708 current=1112131415161718\n"
            "nv_tlv adapter0 0x03000810 wr=0 version=3\n");
        for (uint16_t reg : {sim::REG_ID_NVDA, sim::REG_ID_NVQC, sim::REG_ID_NVDI, sim::REG_ID_MQIS}) {
            engine().set_handler(reg, [this, reg](sim::Device &d, uint8_t method, uint8_t *data, size_t len) {
                requests.push_back({reg, method, Bytes(data, data + len), insideGuard()});
                return store->serve(d, reg, method, data, len);
            });
        }
    }

    tools_open_nvda nvdaRequest(size_t i) const
    {
        Bytes wire = requests.at(i).data;
        wire.resize(tools_open_nvda_SIZE);
        tools_open_nvda rec;
        tools_open_nvda_unpack(&rec, wire.data());
        return rec;
    }

    std::vector<Request> requests;
};

}  // namespace

TEST_F(NvAccessTest, DataTransactionsByKind)
{
    const Bytes def = {1, 2, 3, 4, 5, 6, 7, 8}, cur = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    const Bytes written = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    struct Case {
        const char *what;
        int method;
        int kind;
        Bytes expected;  // the caller's 8 bytes afterwards
        size_t frameData;
        uint16_t headerLength;
        uint8_t readCurrent, defaultFlag;
    };
    const Case cases[] = {
        {"next boot", REG_ACCESS_GET, NV_READ_NEXT, def, 268, 256, 0, 0},
        {"current", REG_ACCESS_GET, NV_READ_CURRENT, cur, 268, 256, 1, 0},
        {"default", REG_ACCESS_GET, NV_READ_DEFAULT, def, 268, 256, 0, 1},
        {"set", REG_ACCESS_SET, NV_READ_NEXT, written, 20, 8, 0, 0},
        {"next boot after the set", REG_ACCESS_GET, NV_READ_NEXT, written, 268, 256, 0, 0},
        {"a set takes no read kind", REG_ACCESS_SET, 7, written, 20, 8, 0, 0},
    };
    for (const Case &c : cases) {
        requests.clear();
        Bytes buffer = c.method == REG_ACCESS_SET ? written : Bytes(8, 0x55);
        buffer.insert(buffer.end(), {0xEE, 0xEE});
        EXPECT_EQ(nvAccessData(mf, buffer.data(), 8, kPortTlv, c.method, c.kind), ME_OK) << c.what;
        ASSERT_EQ(requests.size(), 1u) << c.what;
        const Request &r = requests[0];
        EXPECT_EQ(r.reg, sim::REG_ID_NVDA);
        EXPECT_EQ(r.method, c.method) << c.what;
        EXPECT_TRUE(r.guarded) << c.what;
        EXPECT_EQ(r.data.size(), c.frameData) << c.what;
        tools_open_nvda sent = nvdaRequest(0);
        EXPECT_EQ(sent.nv_hdr.length, c.headerLength) << c.what;
        EXPECT_EQ(sent.nv_hdr.writer_id, 9) << c.what;
        EXPECT_EQ(sent.nv_hdr.over_en, 1) << c.what;
        EXPECT_EQ(sent.nv_hdr.rd_en, 0) << c.what;
        EXPECT_EQ(sent.nv_hdr.read_current, c.readCurrent) << c.what;
        EXPECT_EQ(sent.nv_hdr.default_, c.defaultFlag) << c.what;
        EXPECT_EQ(sent.nv_hdr.type.tlv_type_dw.tlv_type_dw, kPortTlv) << c.what;
        // Only the caller's length comes back, however much the device answered.
        Bytes expected = c.expected;
        expected.insert(expected.end(), {0xEE, 0xEE});
        EXPECT_EQ(buffer, expected) << c.what;
    }
    EXPECT_FALSE(insideGuard());
    std::vector<sim::NvEntry> stored = store->stored(*dev);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].tlv.data, written);
    EXPECT_EQ(stored[0].tlv.writer_id, 9);
    EXPECT_TRUE(stored[0].tlv.over_en);
}

TEST_F(NvAccessTest, DataFailuresLeaveTheBuffer)
{
    std::vector<uint8_t> buffer(4, 0x11);
    fault(sim::REG_ID_NVDA, REG_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(nvAccessData(mf, buffer.data(), 4, kPortTlv, REG_ACCESS_GET, NV_READ_NEXT),
              ME_REG_ACCESS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0x11));
    EXPECT_EQ(nvAccessData(mf, buffer.data(), 4, 0x00000099, REG_ACCESS_GET, NV_READ_DEFAULT),
              ME_REG_ACCESS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0x11));

    requests.clear();
    std::vector<uint8_t> large(300, 0x33);
    EXPECT_EQ(nvAccessData(mf, large.data(), 257, kPortTlv, REG_ACCESS_SET, NV_READ_NEXT), ME_BAD_PARAMS);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(nvAccessData(mf, large.data(), 256, kPortTlv, REG_ACCESS_SET, NV_READ_NEXT), ME_OK);
    EXPECT_EQ(nvdaRequest(0).nv_hdr.length, 256);
    EXPECT_EQ(store->stored(*dev).at(0).tlv.data, Bytes(256, 0x33));
    EXPECT_EQ(nvAccessData(mf, nullptr, 0, kPortTlv, REG_ACCESS_GET, NV_READ_NEXT), ME_OK);
}

TEST_F(NvAccessTest, QueryCapsAndInvalidate)
{
    bool rd = false, wr = true;
    uint32_t version = 0;
    EXPECT_EQ(nvQueryCaps(mf, kReadOnlyTlv, rd, wr, version), ME_OK);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reg, sim::REG_ID_NVQC);
    EXPECT_EQ(requests[0].method, REG_ACCESS_GET);
    EXPECT_TRUE(requests[0].guarded);
    tools_open_nvqc sent;
    tools_open_nvqc_unpack(&sent, requests[0].data.data());
    EXPECT_EQ(sent.type.tlv_type_dw.tlv_type_dw, kReadOnlyTlv);
    EXPECT_TRUE(rd);
    EXPECT_FALSE(wr);
    EXPECT_EQ(version, 3u);

    fault(sim::REG_ID_NVQC, REG_STATUS_REGISTER_NOT_SUPPORTED);
    bool rd2 = false, wr2 = true;
    uint32_t version2 = 77;
    EXPECT_EQ(nvQueryCaps(mf, kPortTlv, rd2, wr2, version2), ME_REG_ACCESS_REGISTER_NOT_SUPPORTED);
    EXPECT_FALSE(rd2);
    EXPECT_TRUE(wr2);
    EXPECT_EQ(version2, 77u);

    std::vector<uint8_t> buffer(8, 0x42);
    ASSERT_EQ(nvAccessData(mf, buffer.data(), 8, kPortTlv, REG_ACCESS_SET, NV_READ_NEXT), ME_OK);
    requests.clear();
    EXPECT_EQ(nvInvalidate(mf, kPortTlv), ME_OK);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reg, sim::REG_ID_NVDI);
    EXPECT_EQ(requests[0].method, REG_ACCESS_SET);
    EXPECT_TRUE(requests[0].guarded);
    tools_open_nvdi reset;
    tools_open_nvdi_unpack(&reset, requests[0].data.data());
    EXPECT_EQ(reset.nv_hdr.over_en, 1);
    EXPECT_EQ(reset.nv_hdr.writer_id, 0);
    EXPECT_EQ(reset.nv_hdr.type.tlv_type_dw.tlv_type_dw, kPortTlv);
    EXPECT_TRUE(store->stored(*dev).empty());
}

TEST_F(NvAccessTest, DeviceInfoStrings)
{
    const std::string name = "QRVN-ADAPTER-X200-A";
    struct Case {
        const char *what;
        int kind;
        std::string text;
        // What the device does: fail the read after `skip` good ones with `status`, or report
        // `readLength` bytes read from the `skip`th read on (-1: neither).
        unsigned status;
        int readLength;
        unsigned skip;
        bool ok;
        std::string expected;
        // Offset and length of each MQIS read.
        std::vector<std::pair<uint16_t, uint16_t>> reads;
    };
    const Case cases[] = {
        {"model name in three pieces", 0, name, 0, -1, 0, true, name, {{0, 8}, {8, 8}, {16, 3}}},
        {"short description", 1, "Dual port", 0, -1, 0, true, "Dual port", {{0, 8}, {8, 1}}},
        {"exactly one piece", 0, "ABCDEFGH", 0, -1, 0, true, "ABCDEFGH", {{0, 8}}},
        {"text ends at its first zero byte", 0, std::string("AB\0CD", 5), 0, -1, 0, true, "AB", {{0, 8}}},
        {"empty text", 0, "", 0, -1, 0, false, "", {{0, 8}}},
        {"a later piece fails",
         0,
         "0123456789ABCDEF0",
         REG_STATUS_BAD_PARAMETER,
         -1,
         1,
         false,
         "",
         {{0, 8}, {8, 8}}},
        {"first read fails", 1, "abc", REG_STATUS_BAD_PARAMETER, -1, 0, false, "", {{0, 8}}},
        {"unknown kind", 2, "abc", 0, -1, 0, false, "", {}},
        {"the device reports more than asked", 0, name, 0, 200, 0, true, name, {{0, 8}, {8, 8}, {16, 3}}},
        {"the device reports fewer bytes", 0, name, 0, 5, 0, true, name, {{0, 8}, {5, 8}, {10, 8}, {15, 4}}},
        {"the device reports none", 0, name, 0, 0, 1, false, "", {{0, 8}, {8, 8}}},
        {"the device reports none at first", 1, name, 0, 0, 0, false, "", {{0, 8}}},
    };
    for (const Case &c : cases) {
        requests.clear();
        store->setup().faults.clear();
        (c.kind == 1 ? store->setup().description : store->setup().model_name) = c.text;
        sim::NvFault f;
        f.reg_id = sim::REG_ID_MQIS;
        f.status = c.status;
        f.skip = c.skip;
        f.count = 0;
        if (c.readLength >= 0) {
            f.read_length = uint16_t(c.readLength);
        }
        if (c.status != 0 || c.readLength >= 0) {
            ASSERT_TRUE(store->add_fault(f));
        }
        std::string text = "unchanged";
        EXPECT_EQ(readDeviceInfoString(kNode, c.kind, text), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(text, c.expected) << c.what;
        }
        std::vector<std::pair<uint16_t, uint16_t>> reads;
        for (const Request &r : requests) {
            reg_access_hca_mqis_reg sent;
            reg_access_hca_mqis_reg_unpack(&sent, r.data.data());
            reads.emplace_back(sent.read_offset, sent.read_length);
            EXPECT_EQ(sent.info_type, c.kind == 0 ? 1 : 2) << c.what;
            EXPECT_TRUE(r.guarded) << c.what;
        }
        EXPECT_EQ(reads, c.reads) << c.what;
    }
    std::string text;
    EXPECT_FALSE(readDeviceInfoString("qd9_pciconf0", 0, text));
}

// A configuration on the simulated adapter: support query, reads by kind with the default re-read,
// write, reset and their failures, through the NV transactions, the register wrappers and the
// library's register access, with statuses injected by the NV store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "config_model/tlv_config.h"
#include "model_test_support.h"
#include "tests/config_base/sim_nv_fixture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

const uint32_t kGlobalType = 0x00000010;  // class 0, index 16: tlvRow's TLV

// The TLV's 8 bytes: en (the top bit of byte 0) is the valid bit of speed (byte 1) and of mode
// (byte 2, no tool name); level (byte 4) is supported from version 2; depth (byte 5) has a
// dependency.
const char kSimLines[] =
    "nv_tlv adapter0 0x10 default=000a0b0004050000 current=0014150006070000 version=2\n"
    "nv_tlv adapter0 0x01010010 default=8001000000000000\n"
    "nv_tlv adapter0 0x01020010 default=8003000000000000\n"
    "nv_tlv adapter0 0x20 wr=0 version=1\n"
    "nv_tlv adapter0 0x30 rd=0\n";

class TlvDeviceTest : public SimNvTest
{
  protected:
    void SetUp() override
    {
        load(kSimLines);
        engine().clear_accesses();
    }

    size_t accessesOf(uint16_t reg)
    {
        size_t n = 0;
        for (const auto &a : engine().accesses()) {
            n += a.reg_id == reg;
        }
        return n;
    }
};

// The global TLV with its five parameters.
struct FiveParams : TlvFixture {
    explicit FiveParams(const Row &row = tlvRow()) : TlvFixture(row)
    {
        add(paramRow("en", "EN").set("type", "BOOL").set("offset", "0x0.31").set("size", "0x0.1"));
        add(paramRow("speed", "SPEED").set("offset", "0x0.16").set("valid_bit", "en"));
        add(paramRow("mode", "").set("offset", "0x0.8").set("valid_bit", "en"));
        add(paramRow("level", "LEVEL").set("offset", "0x4.24").set("supported_from_version", "2"));
        add(paramRow("depth", "DEPTH").set("offset", "0x4.16").set("dependency", "$en == 1"));
    }
};

// "NAME=value" per entry, the dependency after a colon when there is one.
std::vector<std::string> described(const std::vector<ParamQueryEntry> &entries)
{
    std::vector<std::string> out;
    for (const ParamQueryEntry &e : entries) {
        out.push_back(e.record.toolName + "=" + e.record.valueText +
                      (e.dependency.empty() ? "" : ":" + e.dependency));
    }
    return out;
}

}  // namespace

TEST_F(TlvDeviceTest, SupportQuery)
{
    struct Case {
        const char *what;
        Row row;
        bool writeNeeded;
        std::string outcome;  // "true", "false" or the message
        uint32_t version;     // afterwards, from 7
        size_t queries;       // NVQC accesses
    };
    const Case cases[] = {
        {"readable and writable", tlvRow(), true, "true", 2, 1},
        {"read only, write needed", tlvRow().set("id", "32"), true, "false", 1, 1},
        {"read only, read asked", tlvRow().set("id", "32"), false, "true", 1, 1},
        {"not readable", tlvRow().set("id", "48"), false, "false", 0, 1},
        {"unknown to the firmware", tlvRow().set("id", "99"), false, "false", 0, 1},
        {"EXP_ROM", tlvRow().set("id", "99").set("target", "EXP_ROM"), true, "true", 7, 0},
        {"class 2 for EXP_ROM", tlvRow("t", "2").set("target", "EXP_ROM"), true, "true", 7, 0},
        {"class 2", tlvRow("t", "2"), false, "The tlv t has unknown class 2", 7, 0},
    };
    for (const Case &c : cases) {
        engine().clear_accesses();
        TlvConfig tlv = c.row.build<TlvConfig>();
        tlv.fwVersion = 7;
        std::string result;
        std::string message =
            outcome([&] { result = tlv.isFwSupported(mf, c.writeNeeded) ? "true" : "false"; });
        EXPECT_EQ(message == "ok" ? result : message, c.outcome) << c.what;
        EXPECT_EQ(tlv.fwVersion, c.version) << c.what;
        EXPECT_EQ(accessesOf(sim::REG_ID_NVQC), c.queries) << c.what;
    }

    // A firmware that does not know the register or the TLV says "no"; a busy device is a failed
    // access with its status text, never a "no". The version stays either way.
    struct Failure {
        unsigned status;
        std::string outcome;
    };
    const Failure failures[] = {
        {REG_STATUS_BAD_PARAMETER, "false"},
        {REG_STATUS_REGISTER_NOT_SUPPORTED, "false"},
        {REG_STATUS_UNKNOWN_TLV, "false"},
        {REG_STATUS_DEVICE_BUSY,
         std::string("Failed to query the support of t: ") + merror_text(ME_REG_ACCESS_DEVICE_BUSY)},
    };
    for (const Failure &f : failures) {
        fault(sim::REG_ID_NVQC, f.status);
        TlvConfig tlv = tlvRow().build<TlvConfig>();
        tlv.fwVersion = 7;
        std::string result;
        std::string message = outcome([&] { result = tlv.isFwSupported(mf, false) ? "true" : "false"; });
        EXPECT_EQ(message == "ok" ? result : message, f.outcome) << f.status;
        EXPECT_EQ(tlv.fwVersion, 7u);
    }
}

TEST_F(TlvDeviceTest, ReadsByKindWithTheDefaultReadOnce)
{
    struct Case {
        NvReadKind kind;
        std::vector<std::string> entries;
        uint32_t mode;  // unpacked although it gives no entry
        size_t reads;
    };
    // The current value has en 0, so speed and mode show their defaults; the next boot value is
    // the default, also with en 0.
    const Case cases[] = {
        {NV_READ_DEFAULT, {"EN=False", "SPEED=10", "LEVEL=4", "DEPTH=5:$en == 1"}, 11, 1},
        {NV_READ_CURRENT, {"EN=False", "SPEED=10", "LEVEL=6", "DEPTH=7:$en == 1"}, 11, 2},
        {NV_READ_NEXT, {"EN=False", "SPEED=10", "LEVEL=4", "DEPTH=5:$en == 1"}, 11, 2},
    };
    for (const Case &c : cases) {
        FiveParams f;
        ASSERT_TRUE(f.tlv.isFwSupported(mf, true));
        engine().clear_accesses();
        std::vector<ParamQueryEntry> entries = f.tlv.query(mf, c.kind);
        EXPECT_EQ(described(entries), c.entries) << c.kind;
        EXPECT_EQ(f.tlv.getParamValue("mode"), c.mode) << c.kind;
        EXPECT_EQ(accessesOf(sim::REG_ID_NVDA), c.reads) << c.kind;
    }

    // Written with en set (an update sets its valid bit), every parameter is in force and one read
    // does; the parameters not updated are written as the object held them.
    FiveParams f;
    f.tlv.updateParamByToolName("SPEED", "30");
    f.tlv.setOnDevice(mf);
    FiveParams again;
    engine().clear_accesses();
    EXPECT_EQ(described(again.tlv.query(mf, NV_READ_NEXT)),
              (std::vector<std::string>{"EN=True", "SPEED=30", "DEPTH=0:$en == 1"}));
    EXPECT_EQ(accessesOf(sim::REG_ID_NVDA), 1u);
    EXPECT_EQ(again.tlv.data, (Bytes{0x80, 30, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TlvDeviceTest, WriteAndReset)
{
    FiveParams f;
    f.tlv.updateParamByToolName("SPEED", "40");
    f.tlv.setOnDevice(mf);
    std::vector<sim::NvEntry> stored = store->stored(*dev);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, kGlobalType);
    EXPECT_EQ(stored[0].tlv.data, (Bytes{0x80, 40, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stored[0].tlv.writer_id, 9);
    EXPECT_EQ(f.tlv.data, stored[0].tlv.data);

    f.tlv.invalidate(mf);
    EXPECT_TRUE(store->stored(*dev).empty());
    FiveParams after;
    after.tlv.query(mf, NV_READ_NEXT);
    EXPECT_EQ(after.tlv.getParamValue("speed"), 10u);

    struct Failure {
        const char *what;
        uint16_t reg;
        unsigned status;
        std::function<void(TlvConfig &)> call;
        std::string message;
    };
    const std::vector<Failure> failures = {
        {"write", sim::REG_ID_NVDA, REG_STATUS_RESOURCE_UNAVAILABLE,
         [this](TlvConfig &t) { t.setOnDevice(mf); }, "Failed to set t settings Resource unavailable"},
        {"write", sim::REG_ID_NVDA, REG_STATUS_DEVICE_BUSY, [this](TlvConfig &t) { t.setOnDevice(mf); },
         std::string("Failed to set t settings ") + merror_text(ME_REG_ACCESS_DEVICE_BUSY)},
        {"reset", sim::REG_ID_NVDI, REG_STATUS_FW_INTERNAL_ERROR, [this](TlvConfig &t) { t.invalidate(mf); },
         std::string("Failed to reset t settings ") + merror_text(ME_REG_ACCESS_FW_INTERNAL_ERROR)},
    };
    for (const Failure &c : failures) {
        fault(c.reg, c.status);
        FiveParams g;
        EXPECT_EQ(outcome([&] { c.call(g.tlv); }), c.message) << c.what;
    }
    EXPECT_TRUE(store->stored(*dev).empty());

    // A configuration without a type value packs its data but never reaches the device.
    FiveParams odd(tlvRow("t", "2"));
    odd.tlv.updateParamByToolName("SPEED", "50");
    engine().clear_accesses();
    EXPECT_EQ(outcome([&] { odd.tlv.setOnDevice(mf); }), "The tlv t has unknown class 2");
    EXPECT_EQ(outcome([&] { odd.tlv.invalidate(mf); }), "The tlv t has unknown class 2");
    EXPECT_EQ(outcome([&] { odd.tlv.query(mf, NV_READ_NEXT); }), "The tlv t has unknown class 2");
    EXPECT_EQ(odd.tlv.data, (Bytes{0x80, 50, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(engine().accesses().empty());
}

TEST_F(TlvDeviceTest, ReadFailuresKeepWhatTheyHad)
{
    // Nothing on the device for this TLV: the read succeeds with what the buffer held.
    FiveParams unknown(tlvRow().set("id", "99"));
    EXPECT_EQ(described(unknown.tlv.query(mf, NV_READ_CURRENT)),
              (std::vector<std::string>{"EN=False", "SPEED=0", "DEPTH=0:$en == 1"}));
    EXPECT_EQ(unknown.tlv.data, Bytes(8, 0));

    // A failing read leaves the buffer and the parameters.
    FiveParams f;
    f.tlv.updateParamByToolName("SPEED", "77");
    fault(sim::REG_ID_NVDA, REG_STATUS_BAD_PARAMETER);
    EXPECT_EQ(outcome([&] { f.tlv.query(mf, NV_READ_NEXT); }),
              std::string("Failed to get t settings ") + merror_text(ME_REG_ACCESS_BAD_PARAMETER));
    EXPECT_EQ(f.tlv.getParamValue("speed"), 77u);
    EXPECT_EQ(f.tlv.data, Bytes(8, 0));

    // A failing default read leaves every parameter as the first read unpacked it.
    fault(sim::REG_ID_NVDA, REG_STATUS_FW_INTERNAL_ERROR, 1);
    EXPECT_EQ(outcome([&] { f.tlv.query(mf, NV_READ_CURRENT); }),
              std::string("Failed to get t settings ") + merror_text(ME_REG_ACCESS_FW_INTERNAL_ERROR));
    EXPECT_EQ(f.tlv.getParamValue("speed"), 20u);
    EXPECT_EQ(f.tlv.getParamValue("level"), 6u);
}

TEST_F(TlvDeviceTest, AttributesTakeEffectAtTheNextOperation)
{
    TlvFixture f(tlvRow("p", "1").set("port", "1"));
    f.add(paramRow("speed", "SPEED").set("offset", "0x0.16"));
    f.tlv.query(mf, NV_READ_NEXT);
    EXPECT_EQ(f.tlv.getParamValue("speed"), 1u);
    f.tlv.setAttribute("port", "all");
    // Read for all ports, the TLV is what both ports hold alike.
    sim::NvTlv both;
    both.data = {0x80, 0x02, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(store->store(*dev, 0x01010010, both) && store->store(*dev, 0x01020010, both));
    f.tlv.query(mf, NV_READ_NEXT);
    EXPECT_EQ(f.tlv.getParamValue("speed"), 2u);
    // The write for all ports is kept as each port's TLV.
    f.tlv.setOnDevice(mf);
    ASSERT_EQ(store->stored(*dev).size(), 2u);
    EXPECT_EQ(store->stored(*dev)[0].type, 0x01010010u);
    EXPECT_EQ(store->stored(*dev)[1].type, 0x01020010u);
}

TEST_F(TlvDeviceTest, AWriteIsReadByTheNextProcess)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        mfile *child = mopen(kNode);
        FiveParams f;
        bool ok = child != nullptr;
        try {
            f.tlv.updateParamByToolName("EN", "True");
            f.tlv.updateParamByToolName("SPEED", "99");
            f.tlv.setOnDevice(child);
        } catch (const QvrcfgException &) {
            ok = false;
        }
        mclose(child);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FiveParams f;
    ASSERT_TRUE(f.tlv.isFwSupported(mf, true));
    EXPECT_EQ(described(f.tlv.query(mf, NV_READ_NEXT)),
              (std::vector<std::string>{"EN=True", "SPEED=99", "LEVEL=0", "DEPTH=0:$en == 1"}));
    EXPECT_EQ(described(f.tlv.query(mf, NV_READ_CURRENT)),
              (std::vector<std::string>{"EN=False", "SPEED=10", "LEVEL=6", "DEPTH=7:$en == 1"}));
}

#include "device_services/hme.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device_services/hme_internal.h"
#include "sim/sim_mem_gateway.h"
#include "sim_fixture.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// An old adapter, a switch and a new adapter, each with its memory gateways.
const char kConfig[] =
    "device old model=Halvor3 pci=0000:03:00\n"
    "node qd0_pciconf0 device=old fn=0\n"
    "device switch model=Gorland pci=0000:04:00\n"
    "node qd1_pciconf0 device=switch fn=0\n"
    "device new model=Halvor5 pci=0000:05:00 vsec=1\n"
    "node qd2_pciconf0 device=new fn=0\n";

struct Route {
    const char *label;
    const char *node;
    bool force_gw;  // new adapters: the PXT/TPT gateways instead of ICMD
};
const Route kOld{"old", "qd0_pciconf0", false};
const Route kSwitch{"switch", "qd1_pciconf0", false};
const Route kNewIcmd{"new", "qd2_pciconf0", false};
const Route kNewGw{"new", "qd2_pciconf0", true};
const Route kAllRoutes[] = {kOld, kSwitch, kNewIcmd, kNewGw};

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

class HmeTest : public SimFixture
{
  protected:
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    void TearDown() override
    {
        for (hme_ctx *ctx : contexts_) {
            hme_destroy(ctx);
        }
        contexts_.clear();
        for (const char *label : {"old", "switch", "new"}) {
            sim::MemGatewayState &s = *gw(label);
            s.memory->clear();
            s.log.clear();
            s.foreign_hold_reads = s.busy_polls = s.syndrome = s.size_skew = s.takes = 0;
            s.stuck = false;
        }
        for (const std::string &path : files_) {
            unlink(path.c_str());
        }
        SimFixture::TearDown();
    }

    static sim::MemGatewayState *gw(const std::string &label) { return sim::mem_gateway_of(*device(label)); }

    // A context over the route's device, closed by destroy.
    hme_ctx *open(const Route &r, int method = HME_METHOD_GATEWAY)
    {
        hme_ctx *ctx = nullptr;
        EXPECT_EQ(HME_OK, hme_open(&ctx, r.node, method)) << r.label;
        if (ctx != nullptr) {
            contexts_.push_back(ctx);
            hme_set_attr(ctx, HME_ATTR_FORCE_GW, r.force_gw ? 1 : 0);
        }
        return ctx;
    }

    // The switch in virtual mode over a page list in its memory: virtual 0 to 0xfff lies at
    // 0x50000, 0x1000 to 0x1fff at 0x30000.
    hme_ctx *switch_with_two_pages()
    {
        hme_ctx *ctx = open(kSwitch);
        if (ctx == nullptr) {
            return nullptr;
        }
        hme_set_attr(ctx, HME_ATTR_VIRTUAL, 1);
        const uint8_t list[16] = {0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0};
        gw("switch")->memory->write(0, 0, 0x700000, list, sizeof(list));
        EXPECT_EQ(HME_OK, hme_map_pages(ctx, 0x700000, 0x2000));
        return ctx;
    }

    Bytes memory(const Route &r, uint64_t addr, size_t n)
    {
        Bytes b(n);
        gw(r.label)->memory->read(0, 0, addr, b.data(), n);
        return b;
    }

    // A temporary file of `size` zero bytes.
    std::string temp_file(size_t size)
    {
        std::string path = dir_ + "/mem.XXXXXX";
        int fd = mkstemp(&path[0]);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ftruncate(fd, off_t(size)));
        close(fd);
        files_.push_back(path);
        return path;
    }

    std::vector<hme_ctx *> contexts_;
    std::vector<std::string> files_;
};

TEST_F(HmeTest, StatusNamesAndIcmdMapping)
{
    EXPECT_STREQ("HME_OK", hme_status_name(0));
    EXPECT_STREQ("HME_ILLEGAL_ACCESS_METHOD", hme_status_name(14));
    EXPECT_EQ(nullptr, hme_status_name(15));
    EXPECT_EQ(nullptr, hme_status_name(-1));
    const int from_icmd[][2] = {{0, 0}, {1, 4}, {2, 4}, {3, 3}, {4, 1},
                                {5, 2}, {6, 4}, {7, 7}, {8, 8}, {21, 8}};
    for (const auto &c : from_icmd) {
        EXPECT_EQ(c[1], hme_status_from_icmd(c[0])) << c[0];
    }
}

TEST_F(HmeTest, AttributesAndGatewayBases)
{
    hme_ctx *ctx = open(kOld);
    ASSERT_NE(nullptr, ctx);
    uint64_t v = 0;
    EXPECT_EQ(0, hme_get_attr(ctx, HME_ATTR_LOCK_TRIES, &v));
    EXPECT_EQ(1000000u, v);
    EXPECT_EQ(0, hme_get_attr(ctx, HME_ATTR_GW_BASE, &v));
    EXPECT_EQ(0x41c00u, v);
    EXPECT_EQ(1, hme_set_attr(ctx, 22, 5));
    EXPECT_EQ(1, hme_get_attr(ctx, 22, &v));
    EXPECT_EQ(1, hme_get_attr(ctx, 0, nullptr));
    EXPECT_EQ(0, hme_set_attr(ctx, 21, 0x1234));
    EXPECT_EQ(0, hme_get_attr(ctx, 21, &v));
    EXPECT_EQ(0x1234u, v);
    EXPECT_EQ(1, hme_set_attr(nullptr, 0, 0));

    hme_ctx *sw = open(kSwitch);
    ASSERT_NE(nullptr, sw);
    EXPECT_EQ(0, hme_get_attr(sw, HME_ATTR_GW_BASE, &v));
    EXPECT_EQ(0xa1000u, v);
}

// Every row of the device-type table gets its type's gateway base: the old adapters, Pellam and
// the two switch groups have one each, every other type none.
TEST_F(HmeTest, GatewayBaseOfEveryModel)
{
    const struct {
        device_type_id type;
        uint64_t base;
    } bases[] = {
        {DeviceHalvor2, 0x41c00},  {DeviceHalvor3, 0x41c00}, {DeviceHalvor3Plus, 0x41c00},
        {DevicePellam, 0x40800},   {DeviceGorland, 0xa1000}, {DeviceMarlow, 0xa1000},
        {DeviceGorland2, 0xa1000}, {DeviceDravon, 0xa3c00},  {DeviceMarlow2, 0xa3c00},
        {DeviceMarlow3, 0xa3c00},
    };
    mfile *mf = open_node(kOld.node);
    ASSERT_NE(nullptr, mf);
    uint32_t id_word = 0;
    ASSERT_EQ(4, mread4(mf, 0xf0014, &id_word));
    size_t checked = 0;
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        uint32_t revision = row->revision == DEVTYPE_ANY_REVISION ? 0 : row->revision;
        device_type_id found = DeviceEndOfTable;
        if (devtype_lookup(row->hw_dev_id, revision, &found) != DEVTYPE_OK || found != row->type) {
            continue;  // a row that another of the same id shadows
        }
        ASSERT_TRUE(set_word("old", 0xf0014, revision << 16 | row->hw_dev_id));
        uint64_t want = 0;
        for (const auto &b : bases) {
            want = b.type == row->type ? b.base : want;
        }
        hme_ctx *ctx = nullptr;
        ASSERT_EQ(HME_OK, hme_init(&ctx, mf, HME_METHOD_GATEWAY)) << row->name;
        uint64_t base = 1;
        EXPECT_EQ(0, hme_get_attr(ctx, HME_ATTR_GW_BASE, &base));
        EXPECT_EQ(want, base) << row->name;
        hme_destroy(ctx);
        checked++;
    }
    EXPECT_GT(checked, sizeof bases / sizeof bases[0]);
    ASSERT_TRUE(set_word("old", 0xf0014, id_word));
    mclose(mf);
}

// Every row of the device-type table (and the ids without one) is of the family its type's group
// names; only Orvik lets HMA_FORCE_GW move its route onto the gateways.
TEST(HmeModels, FamilyOfEveryModel)
{
    const struct {
        hme_family family;
        std::set<uint32_t> types;
    } groups[] = {
        {HME_FAMILY_OLD_ADAPTER, {7, 11, 13}},
        {HME_FAMILY_NEW_ADAPTER, {12, 17, 18, 19, 20, 21, 22, 38, 39, 40}},
        {HME_FAMILY_SWITCH, {10, 14, 15, 16, 24, 35, 41}},
    };
    std::vector<uint32_t> types = {23, 26, 42, 99};
    for (const device_type_row *row = device_type_table; row->type != DeviceEndOfTable; row++) {
        types.push_back(row->type);
    }
    for (uint32_t type : types) {
        hme_family want = HME_FAMILY_NONE;
        for (const auto &g : groups) {
            want = g.types.count(type) != 0 ? g.family : want;
        }
        const hme_model *model = hme_model_of(device_type_id(type));
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(want, model->family) << "type " << type;
        EXPECT_EQ(type == DeviceOrvik, model->force_gw_setting) << "type " << type;
        EXPECT_TRUE(model->family == HME_FAMILY_NONE || model->type == device_type_id(type))
            << "type " << type;
    }
}

TEST_F(HmeTest, OldAdapterGatewayFromEnvironment)
{
    struct Case {
        const Route *route;
        const char *value;
        uint64_t base;
        bool warns;
    };
    const Case cases[] = {
        {&kOld, "TPT", 0x81c00, false}, {&kOld, "LDB", 0x36000, false}, {&kOld, "SXD", 0x1e800, false},
        {&kOld, "tpt", 0x41c00, true},  {&kNewIcmd, "TPT", 0, false},
    };
    for (const Case &c : cases) {
        setenv("HMA_OB_GW", c.value, 1);
        testing::internal::CaptureStderr();
        hme_ctx *ctx = open(*c.route);
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("HMA_OB_GW");
        ASSERT_NE(nullptr, ctx);
        uint64_t base = 0;
        hme_get_attr(ctx, HME_ATTR_GW_BASE, &base);
        EXPECT_EQ(c.base, base) << c.value;
        EXPECT_EQ(c.warns ? "-W- Bad value in env var HMA_OB_GW (" + std::string(c.value) +
                                ") expecting LDB|TCU|TPT|SXD. Ignoring.\n"
                          : "",
                  err);
    }
}

// Each route moves a transfer of several chunks both ways, with one gateway hold per access.
TEST_F(HmeTest, ReadAndWriteThroughEachRoute)
{
    struct Case {
        const Route *route;
        std::vector<uint32_t> chunks;
    };
    const Case cases[] = {
        {&kOld, {512, 512, 276}},
        {&kSwitch, {512, 512, 276}},
        {&kNewIcmd, {}},
        {&kNewGw, {256, 256, 256, 256, 256, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route->label) + (c.route->force_gw ? " gateways" : ""));
        hme_ctx *ctx = open(*c.route);
        ASSERT_NE(nullptr, ctx);
        Bytes data = pattern(1300, 3);
        sim::MemGatewayState &s = *gw(c.route->label);
        ASSERT_EQ(HME_OK, hme_write(ctx, 0x10000, uint32_t(data.size()), data.data()));
        EXPECT_EQ(data, memory(*c.route, 0x10000, data.size()));
        s.log.clear();
        s.takes = 0;
        Bytes back(data.size());
        ASSERT_EQ(HME_OK, hme_read(ctx, 0x10000, uint32_t(back.size()), back.data()));
        EXPECT_EQ(data, back);
        std::vector<uint32_t> sizes;
        for (const sim::MemGatewayOp &op : s.log) {
            sizes.push_back(op.size);
        }
        EXPECT_EQ(c.chunks, sizes);
        EXPECT_EQ(c.chunks.empty() ? 0u : (c.route->force_gw ? 2u : 1u), s.takes);
    }
}

TEST_F(HmeTest, FillCoversTheRangeThroughEachRoute)
{
    for (const Route &r : kAllRoutes) {
        SCOPED_TRACE(std::string(r.label) + (r.force_gw ? " gateways" : ""));
        hme_ctx *ctx = open(r);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(HME_OK, hme_fill(ctx, 0x20000, 4096, 0xff));
        EXPECT_EQ(Bytes(4096, 0xff), memory(r, 0x20000, 4096));
        EXPECT_EQ(Bytes(4, 0), memory(r, 0x20000 + 4096, 4));
    }
}

// The cr-space gateway refuses an unaligned address only with an unaligned size; the new
// adapters' route refuses either one, before anything moves.
TEST_F(HmeTest, UnalignedTransfersAreRefused)
{
    struct Case {
        uint64_t addr;
        uint32_t size;
        bool cr_refused;
        hme_status new_write;
    };
    const Case cases[] = {
        {0x1000, 8, false, HME_OK},
        {0x1002, 8, false, HME_BAD_ALIGN},
        {0x1000, 6, false, HME_BAD_ALIGN},
        {0x1002, 6, true, HME_BAD_ALIGN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addr + c.size);
        Bytes buf(8, 0x5a);
        for (const Route *r : {&kOld, &kSwitch}) {
            hme_status rc = hme_write(open(*r), c.addr, c.size, buf.data());
            EXPECT_EQ(c.cr_refused, rc == HME_BAD_ALIGN) << r->label << " " << rc;
            if (c.size % 4 == 0) {
                EXPECT_EQ(HME_OK, rc) << r->label;
                EXPECT_EQ(buf, memory(*r, c.addr, c.size)) << r->label;
            }
        }
        for (const Route *r : {&kNewIcmd, &kNewGw}) {
            EXPECT_EQ(c.new_write, hme_write(open(*r), c.addr, c.size, buf.data()));
        }
    }
    // New adapters read only from 64-byte boundaries; a write there is fine.
    Bytes buf(8);
    for (const Route *r : {&kNewIcmd, &kNewGw}) {
        hme_ctx *ctx = open(*r);
        EXPECT_EQ(HME_BAD_ALIGN, hme_read(ctx, 0x1004, 8, buf.data()));
        EXPECT_EQ(HME_OK, hme_write(ctx, 0x1004, 8, buf.data()));
    }
}

TEST_F(HmeTest, GatewaySemaphoreRetries)
{
    struct Case {
        const Route *route;
        uint64_t tries;
        uint32_t foreign;
        hme_status rc;
        const char *says;
    };
    const Case cases[] = {
        {&kOld, 5, 3, HME_OK, ""},
        {&kOld, 0, 1, HME_GW_LOCKED, ""},
        {&kOld, 2, 10, HME_TIMEOUT, "Still locked, calling timeout error\n"},
        {&kNewGw, 2, 3, HME_OK, ""},
        {&kNewGw, 2, 10, HME_TIMEOUT, ""},
        {&kNewGw, 0, 1, HME_GW_LOCKED, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route->label) + " tries " + std::to_string(c.tries));
        hme_ctx *ctx = open(*c.route);
        ASSERT_NE(nullptr, ctx);
        hme_set_attr(ctx, HME_ATTR_LOCK_TRIES, c.tries);
        sim::MemGatewayState &s = *gw(c.route->label);
        s.foreign_hold_reads = c.foreign;
        uint32_t before = c.foreign;
        testing::internal::CaptureStdout();
        Bytes buf(64);
        EXPECT_EQ(c.rc, hme_write(ctx, 0x3000, 64, buf.data()));
        EXPECT_EQ(c.says, testing::internal::GetCapturedStdout());
        if (c.rc == HME_GW_LOCKED) {
            EXPECT_EQ(before - 1, s.foreign_hold_reads) << "one read only";
        }
        if (c.route == &kOld && c.rc == HME_TIMEOUT) {
            EXPECT_EQ(before - 3, s.foreign_hold_reads) << "tries + 1 reads";
        }
        if (c.route == &kNewGw && c.rc == HME_TIMEOUT) {
            EXPECT_EQ(before - 4, s.foreign_hold_reads) << "tries + 2 reads";
        }
        s.foreign_hold_reads = 0;
    }
}

// A caller that holds the gateway keeps it: the access gives back only what it took.
TEST_F(HmeTest, LockHeldByTheCallerStaysHeld)
{
    mfile *mf = open_node(kOld.node);
    ASSERT_NE(nullptr, mf);
    hme_ctx *ctx = nullptr;
    ASSERT_EQ(HME_OK, hme_init(&ctx, mf, HME_METHOD_GATEWAY));
    contexts_.push_back(ctx);
    hme_set_attr(ctx, HME_ATTR_CLOSE_DEVICE, 1);
    uint32_t ctrl = 0x41c00 + 512, v = 0;
    ASSERT_EQ(4, mread4(mf, ctrl, &v));
    ASSERT_EQ(0u, v & 0x80000000u) << "the test takes the gateway";
    hme_set_attr(ctx, HME_ATTR_GW_LOCK_HELD, 1);
    Bytes data = pattern(600, 9), back(600);
    ASSERT_EQ(HME_OK, hme_write(ctx, 0x4000, 600, data.data()));
    ASSERT_EQ(HME_OK, hme_read(ctx, 0x4000, 600, back.data()));
    EXPECT_EQ(data, back);
    ASSERT_EQ(4, mread4(mf, ctrl, &v));
    EXPECT_NE(0u, v & 0x80000000u) << "still the caller's";
    ASSERT_EQ(HME_OK, hme_gw_release(ctx));

    // Without the attribute the access takes and gives back the gateway itself.
    hme_set_attr(ctx, HME_ATTR_GW_LOCK_HELD, 0);
    ASSERT_EQ(HME_OK, hme_read(ctx, 0x4000, 64, back.data()));
    ASSERT_EQ(4, mread4(mf, ctrl, &v));
    EXPECT_EQ(0u, v & 0x80000000u);
    mwrite4(mf, ctrl, 0);
}

TEST_F(HmeTest, BusyAndSyndromeFailures)
{
    struct Case {
        const Route *route;
        bool stuck;
        uint32_t busy, syndrome;
        hme_status rc;
        const char *says;
    };
    const Case cases[] = {
        {&kOld, false, 20, 0, HME_OK, ""},
        {&kOld, true, 0, 0, HME_TIMEOUT, "timeout waiting for busy..\n"},
        {&kOld, false, 0, 2, HME_HW_SYNDROM, ""},
        {&kSwitch, false, 0, 0x10, HME_HW_SYNDROM, ""},
        {&kNewGw, false, 20, 0, HME_OK, ""},
        {&kNewGw, false, 21, 0, HME_TIMEOUT, ""},
        {&kNewGw, false, 0, 0x33, HME_HW_SYNDROM, "PXT GW returned syndrome 0x33\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route->label) + " busy " + std::to_string(c.busy));
        hme_ctx *ctx = open(*c.route);
        ASSERT_NE(nullptr, ctx);
        sim::MemGatewayState &s = *gw(c.route->label);
        s.stuck = c.stuck;
        s.busy_polls = c.busy;
        s.syndrome = c.syndrome;
        Bytes buf(64);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.rc, hme_read(ctx, 0x5000, 64, buf.data()));
        EXPECT_EQ(c.says, testing::internal::GetCapturedStdout());
        s.stuck = false;
        s.busy_polls = s.syndrome = 0;
        // Every failure gave the gateway back: the next access runs.
        EXPECT_EQ(HME_OK, hme_read(ctx, 0x5000, 64, buf.data()));
    }
}

TEST_F(HmeTest, SwitchRefusesTranslation)
{
    hme_ctx *ctx = open(kSwitch);
    ASSERT_NE(nullptr, ctx);
    uint64_t out = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HME_BAD_PARAMS, hme_cr_gateway(ctx, 0x1000, 4096, nullptr, HME_OP_TRANSLATE, &out));
    EXPECT_EQ("-E- not implemented CMD 8\n", testing::internal::GetCapturedStdout());
}

// Virtual addresses of new adapters: the ICMD route hands the device the address and the key
// for reads and writes alike, and never a target read out of the buffer.
TEST_F(HmeTest, IcmdWriteUsesTheReadAddressing)
{
    hme_ctx *ctx = open(kNewIcmd);
    ASSERT_NE(nullptr, ctx);
    hme_set_attr(ctx, HME_ATTR_VIRTUAL, 1);
    hme_set_attr(ctx, HME_ATTR_USE_KEY, 1);
    hme_set_attr(ctx, HME_ATTR_KEY, 0x77);
    sim::HostMemory &mem = *gw("new")->memory;
    // The buffer's first words, read as a translation, would point at 0x9000.
    const uint8_t looks_like_address[8] = {0, 0, 0, 0, 0, 0, 0x90, 0};
    mem.write(2, 0x77, 0x8000, looks_like_address, 8);
    Bytes data = pattern(320, 1), back(320);
    ASSERT_EQ(HME_OK, hme_write(ctx, 0x8000, 320, data.data()));
    ASSERT_EQ(HME_OK, hme_read(ctx, 0x8000, 320, back.data()));
    EXPECT_EQ(data, back);
    Bytes stray(320);
    mem.read(0, 0, 0x9000, stray.data(), stray.size());
    EXPECT_EQ(Bytes(320, 0), stray);
    mem.read(2, 0x77, 0x8000, back.data(), back.size());
    EXPECT_EQ(data, back);
}

// The PXT gateway translates virtual addresses; a write lands where a read finds it.
TEST_F(HmeTest, NewAdapterGatewaysTranslate)
{
    hme_ctx *ctx = open(kNewGw);
    ASSERT_NE(nullptr, ctx);
    hme_set_attr(ctx, HME_ATTR_VIRTUAL, 1);
    hme_set_attr(ctx, HME_ATTR_USE_KEY, 1);
    sim::MemGatewayState &s = *gw("new");
    Bytes data = pattern(512, 4), back(512);
    ASSERT_EQ(HME_OK, hme_write(ctx, 0x6000, 512, data.data()));
    EXPECT_EQ(data, memory(kNewGw, 0x6000 + s.virtual_offset, 512));
    ASSERT_EQ(HME_OK, hme_read(ctx, 0x6000, 512, back.data()));
    EXPECT_EQ(data, back);
    // A translation that answers for another size is refused.
    s.size_skew = 4;
    EXPECT_EQ(HME_NOT_IMPLEMENTED, hme_write(ctx, 0x6000, 64, data.data()));
    hme_set_attr(ctx, HME_ATTR_CMD_BIT6, 1);
    EXPECT_EQ(HME_BAD_PARAMS, hme_read(ctx, 0x6000, 64, back.data()));
}

TEST_F(HmeTest, FileImage)
{
    std::string path = temp_file(0);
    Bytes image = pattern(1000, 0);
    {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(ssize_t(image.size()), write(fd, image.data(), image.size()));
        close(fd);
    }
    hme_ctx *ctx = nullptr;
    ASSERT_EQ(HME_OK, hme_open(&ctx, path.c_str(), HME_METHOD_FILE_IMAGE));
    contexts_.push_back(ctx);
    hme_set_attr(ctx, HME_ATTR_IMAGE_OFFSET, 100);
    Bytes got(16);
    ASSERT_EQ(HME_OK, hme_read(ctx, 10, 16, got.data()));
    EXPECT_EQ(Bytes(image.begin() + 110, image.begin() + 126), got);
    ASSERT_EQ(HME_OK, hme_fill(ctx, 0, 8, 0xee));
    ASSERT_EQ(HME_OK, hme_read(ctx, 0, 8, got.data()));
    EXPECT_EQ(Bytes(8, 0xee), Bytes(got.begin(), got.begin() + 8));
    // The image bounds every access, including a huge offset that wraps.
    EXPECT_EQ(HME_OK, hme_read(ctx, 884, 16, got.data()));
    EXPECT_EQ(HME_INVAL, hme_read(ctx, 885, 16, got.data()));
    EXPECT_EQ(HME_INVAL, hme_write(ctx, 2000, 4, got.data()));
    hme_set_attr(ctx, HME_ATTR_IMAGE_OFFSET, ~uint64_t(0));
    EXPECT_EQ(HME_INVAL, hme_read(ctx, 2, 16, got.data()));
    EXPECT_EQ(HME_ILLEGAL_ACCESS_METHOD, hme_map_pages(ctx, 0, 4096));

    hme_ctx *none = nullptr;
    EXPECT_EQ(HME_FILE_ERROR, hme_open(&none, (dir_ + "/missing").c_str(), HME_METHOD_FILE_IMAGE));
    EXPECT_EQ(HME_FILE_ERROR, hme_open(&none, temp_file(0).c_str(), HME_METHOD_FILE_IMAGE));
}

// The page routes on a regular file standing in for physical memory.
TEST_F(HmeTest, PageMethodsOnAFile)
{
    for (int method : {HME_METHOD_DEV_MEM_MAPPED, HME_METHOD_DEV_MEM_RW, HME_METHOD_EMMAP_RW}) {
        SCOPED_TRACE(method);
        std::string path = temp_file(0x10000);
        hme_ctx *ctx = open(kNewIcmd, method);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(HME_OK, hme_set_memory_file(ctx, path.c_str()));
        ASSERT_EQ(HME_OK, hme_map_pages(ctx, 0x2100, 0x2000));
        Bytes data = pattern(6000, 2), back(6000);
        ASSERT_EQ(HME_OK, hme_write(ctx, 0x2100, uint32_t(data.size()), data.data()));
        ASSERT_EQ(HME_OK, hme_read(ctx, 0x2100, uint32_t(back.size()), back.data()));
        EXPECT_EQ(data, back);
        int fd = ::open(path.c_str(), O_RDONLY);
        Bytes in_file(data.size());
        ASSERT_EQ(ssize_t(in_file.size()), pread(fd, in_file.data(), in_file.size(), 0x2100));
        close(fd);
        EXPECT_EQ(data, in_file);
        // Two bytes into a word read from the word's start.
        Bytes word(4);
        ASSERT_EQ(HME_OK, hme_read(ctx, 0x2102, 4, word.data()));
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), word);
        ASSERT_EQ(HME_OK, hme_fill(ctx, 0x2000, 4096, 0xff));
        ASSERT_EQ(HME_OK, hme_read(ctx, 0x2000, 4096, back.data()));
        EXPECT_EQ(Bytes(4096, 0xff), Bytes(back.begin(), back.begin() + 4096));
        // The mapped range bounds every access.
        EXPECT_EQ(HME_INVAL, hme_read(ctx, 0x1ffc, 8, back.data()));
        EXPECT_EQ(HME_INVAL, hme_read(ctx, 0x5000, 8, back.data()));
        EXPECT_EQ(HME_INVAL, hme_write(ctx, 0x4ff8, 16, data.data()));
        // Pages past the end of the file are refused before anything is mapped or read.
        EXPECT_EQ(HME_MEMACCESS, hme_map_pages(ctx, 0xf000, 0x2000));
    }
    hme_ctx *ctx = open(kNewIcmd, HME_METHOD_DEV_MEM_RW);
    ASSERT_EQ(HME_OK, hme_set_memory_file(ctx, (dir_ + "/missing").c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(HME_MEMACCESS, hme_map_pages(ctx, 0, 4096));
    EXPECT_EQ("can not access /dev/mem\n", testing::internal::GetCapturedStdout());
}

// Translations through the device that lead past the memory file are refused.
TEST_F(HmeTest, TranslatedPagesAreChecked)
{
    std::string path = temp_file(0x10000);
    hme_ctx *ctx = open(kNewGw, HME_METHOD_DEV_MEM_RW);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(HME_OK, hme_set_memory_file(ctx, path.c_str()));
    hme_set_attr(ctx, HME_ATTR_VIRTUAL, 1);
    hme_set_attr(ctx, HME_ATTR_USE_KEY, 1);
    sim::MemGatewayState &s = *gw("new");
    s.virtual_offset = 0x8000;
    EXPECT_EQ(HME_OK, hme_map_pages(ctx, 0x1000, 0x2000));
    Bytes data = pattern(64, 5), in_file(64);
    ASSERT_EQ(HME_OK, hme_write(ctx, 0x1000, 64, data.data()));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(64, pread(fd, in_file.data(), 64, 0x9000));
    close(fd);
    EXPECT_EQ(data, in_file);
    EXPECT_EQ(HME_MEMACCESS, hme_map_pages(ctx, 0x7000, 0x2000));
    s.virtual_offset = 0x100000000ull;
}

// A switch's page list lies in its memory as big-endian entries.
TEST_F(HmeTest, SwitchPageList)
{
    hme_ctx *ctx = switch_with_two_pages();
    ASSERT_NE(nullptr, ctx);
    sim::HostMemory &mem = *gw("switch")->memory;
    // A transfer across the page boundary splits where the pages part.
    Bytes data = pattern(64, 8), back(64);
    ASSERT_EQ(HME_OK, hme_write(ctx, 0xfe0, 64, data.data()));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 32), memory(kSwitch, 0x50fe0, 32));
    EXPECT_EQ(Bytes(data.begin() + 32, data.end()), memory(kSwitch, 0x30000, 32));
    ASSERT_EQ(HME_OK, hme_read(ctx, 0xfe0, 64, back.data()));
    EXPECT_EQ(data, back);
    EXPECT_EQ(HME_INVAL, hme_read(ctx, 0x2000, 4, back.data()));
    // An entry whose page would wrap the address space is refused.
    const uint8_t bad[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf8, 0};
    mem.write(0, 0, 0x700008, bad, sizeof(bad));
    EXPECT_EQ(HME_MEMACCESS, hme_map_pages(ctx, 0x700000, 0x2000));
    EXPECT_EQ(HME_INVAL, hme_read(ctx, 0, 4, back.data()));
}

// A fill that starts near a page's end still loads the whole pattern into the window,
// so the later chunks do not repeat what an earlier read left there.
TEST_F(HmeTest, SwitchFillAcrossAPageLoadsTheWholePattern)
{
    hme_ctx *ctx = switch_with_two_pages();
    ASSERT_NE(nullptr, ctx);
    sim::HostMemory &mem = *gw("switch")->memory;
    Bytes stale(512, 0xab), back(512);
    mem.write(0, 0, 0x31000 - 512, stale.data(), stale.size());
    ASSERT_EQ(HME_OK, hme_read(ctx, 0x2000 - 512, 512, back.data()));
    ASSERT_EQ(stale, back);
    ASSERT_EQ(HME_OK, hme_fill(ctx, 0x1000 - 100, 600, 0xff));
    EXPECT_EQ(Bytes(100, 0xff), memory(kSwitch, 0x51000 - 100, 100));
    EXPECT_EQ(Bytes(500, 0xff), memory(kSwitch, 0x30000, 500));
    EXPECT_EQ(Bytes(4, 0), memory(kSwitch, 0x30000 + 500, 4));
}

TEST_F(HmeTest, NoContextOrBuffer)
{
    uint8_t b[4];
    EXPECT_EQ(HME_BAD_PARAMS, hme_init(nullptr, nullptr, 0));
    EXPECT_EQ(HME_BAD_PARAMS, hme_read(nullptr, 0, 4, b));
    EXPECT_EQ(HME_BAD_PARAMS, hme_write(open(kOld), 0, 4, nullptr));
    EXPECT_EQ(HME_BAD_PARAMS, hme_fill(nullptr, 0, 4, 0));
    EXPECT_EQ(HME_BAD_PARAMS, hme_destroy(nullptr));
    EXPECT_EQ(HME_BAD_PARAMS, hme_map_pages(nullptr, 0, 0));
    EXPECT_EQ(HME_ILLEGAL_DEV_ID, hme_map_switch_pages(open(kOld), 0, 4096));
    hme_ctx *ctx = nullptr;
    EXPECT_EQ(HME_DEVICE_ERROR, hme_open(&ctx, "qd9_none", HME_METHOD_GATEWAY));
}

}  // namespace

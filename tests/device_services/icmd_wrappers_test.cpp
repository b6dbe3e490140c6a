#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device_access/mdev_sleep.h"
#include "device_services/icmd_dravon.h"
#include "device_services/icmd_gorland.h"
#include "device_services/icmd_halvor4.h"
#include "device_services/icmd_halvor4_slots.h"
#include "device_services/icmd_halvor5.h"
#include "device_services/icmd_halvor6.h"
#include "device_services/icmd_halvor6ve.h"
#include "device_services/icmd_marlow.h"
#include "device_services/icmd_orvik.h"
#include "device_services/icmd_status.h"
#include "layouts/dravon/dravon_layouts.h"
#include "layouts/gorland/gorland_layouts.h"
#include "layouts/halvor4/halvor4_layouts.h"
#include "layouts/halvor5/halvor5_layouts.h"
#include "layouts/halvor6/halvor6_layouts.h"
#include "layouts/halvor6ve/halvor6ve_layouts.h"
#include "layouts/orvik/orvik_layouts.h"
#include "layouts/switch_icmd/switch_icmd_layouts.h"
#include "sim/sim_firmware.h"
#include "sim_fixture.h"

#define H6VE(name) \
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_##name

namespace
{

using Bytes = std::vector<uint8_t>;

// An adapter whose ICMD mailbox (in space 3) has the size the test gives it.
const char kConfig[] =
    "device adapter model=Halvor5 pci=0000:03:00 vsec=1\n"
    "node qd0_pciconf0 device=adapter fn=0\n";

void no_sleep(uint64_t) {}

// The simulated firmware of the suite's adapter, for the cases' checks.
sim::Firmware *g_fw = nullptr;
const Bytes &fw_request(uint16_t opcode)
{
    return g_fw->commands().requests[opcode];
}
void *no_memory(size_t, size_t)
{
    return nullptr;
}

class IcmdTest : public SimFixture
{
  protected:
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    void SetUp() override
    {
        mdev_set_sleep_hook(no_sleep);
        g_fw = &fw();
        fw().commands().boot_stage = 0x5c;
        reopen(0x400);
    }
    void TearDown() override
    {
        icmd_set_alloc_hook(nullptr);
        close();
        fw().commands().images.clear();
        fw().commands().requests.clear();
        fw().commands().host_memory.clear();
        mdev_set_sleep_hook(nullptr);
        SimFixture::TearDown();
    }

    // A fresh handle that learns a mailbox of `mailbox` bytes.
    void reopen(uint32_t mailbox)
    {
        close();
        fw().vsec_mailbox_size = mailbox;
        fw().commands().requests.clear();
        mf_ = open_node("qd0_pciconf0");
        ASSERT_NE(nullptr, mf_);
        fw().clear_logs();
    }
    void close()
    {
        if (mf_ != nullptr) {
            mclose(mf_);
            mf_ = nullptr;
        }
    }

    static sim::Firmware &fw() { return *sim::firmware_of(*device("adapter")); }
    static Bytes &request(uint16_t opcode) { return fw().commands().requests[opcode]; }

    mfile *mf_ = nullptr;
};

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b) {
        x = uint8_t(rng());
    }
    return b;
}

// One wrapper: its opcode and mailbox size, the answer the device gives (empty: the simulated
// device's own behaviour answers) and a run that reports the status and whether the record
// holds that answer.
struct WrapperCase {
    const char *name;
    uint16_t opcode;
    uint32_t size;
    std::function<Bytes(std::mt19937 &)> answer;
    std::function<icmd_cmd_status(mfile *, const Bytes &answer, bool *holds)> run;
};

// The common form: a reply made canonical by the family's own unpack and pack (and `fix`, for
// the entries whose unions decode by a field), and the record packed again after the call.
template <typename T>
WrapperCase common(const char *name, uint16_t opcode, uint32_t size, void (*pack)(const T *, uint8_t *),
                   void (*unpack)(T *, const uint8_t *), icmd_cmd_status (*call)(mfile *, T *),
                   void (*fix)(T *) = nullptr)
{
    WrapperCase c{name, opcode, size, nullptr, nullptr};
    c.answer = [=](std::mt19937 &rng) {
        auto t = std::make_unique<T>();
        Bytes raw = random_bytes(rng, size);
        unpack(t.get(), raw.data());
        if (fix != nullptr) {
            fix(t.get());
        }
        Bytes b(size);
        pack(t.get(), b.data());
        return b;
    };
    c.run = [=](mfile *mf, const Bytes &answer, bool *holds) {
        auto t = std::make_unique<T>();
        icmd_cmd_status rc = call(mf, t.get());
        Bytes b(size);
        pack(t.get(), b.data());
        *holds = b == answer;
        return rc;
    };
    return c;
}

#define COMMON(fam, cmd, opcode, ...)                                                                 \
    common<fam##_icmd_##cmd>(#fam "_" #cmd, opcode, fam##_icmd_##cmd##_SIZE, fam##_icmd_##cmd##_pack, \
                             fam##_icmd_##cmd##_unpack, icmd_##fam##_##cmd, ##__VA_ARGS__)

icmd_cmd_status fte_without_slots(mfile *mf, halvor4_icmd_get_fte *r)
{
    return icmd_halvor4_get_fte(mf, r, nullptr);
}
icmd_cmd_status link_leds_of_port_7(mfile *mf, orvik_icmd_get_link_leds *r)
{
    return icmd_orvik_get_link_leds(mf, 7, r);
}
void halvor4_plain_entry(halvor4_icmd_access_ste *r)
{
    r->data.entry_type = 0;
}
void halvor4_plain_root(halvor4_icmd_access_steering_root *r)
{
    r->data.entry_type = 0;
}
void halvor6ve_plain_entry(halvor6ve_icmd_access_ste *r)
{
    r->data.se.entry_format_rx_rss.entry_format = 7;
}
void halvor6ve_plain_root(halvor6ve_icmd_access_steering_root *r)
{
    r->data.se.entry_format_rx_rss.entry_format = 7;
}
void port_7(orvik_icmd_get_link_leds *r)
{
    r->port_number = 7;
    r->physical_link = 1;
    r->logical_link = 1;
}

// Host memory: 64 words written at 0x1000 and read back through the wrapper.
WrapperCase host_mem(const char *name, uint16_t opcode,
                     icmd_cmd_status (*call)(mfile *, halvor5_icmd_access_host_mem *, void *, int, uint8_t))
{
    WrapperCase c{name, opcode, halvor5_icmd_access_host_mem_SIZE, nullptr, nullptr};
    c.run = [=](mfile *mf, const Bytes &, bool *holds) {
        auto r = std::make_unique<halvor5_icmd_access_host_mem>();
        r->addr = 0x1000;
        r->num_dwords = 64;
        Bytes written(256), read(256);
        for (size_t i = 0; i < written.size(); i++) {
            written[i] = uint8_t(i * 7 + 1);
        }
        for (size_t i = 0; i < 64; i++) {
            r->data[i] = uint32_t(written[4 * i]) << 24 | uint32_t(written[4 * i + 1]) << 16 |
                         uint32_t(written[4 * i + 2]) << 8 | written[4 * i + 3];
        }
        Bytes echo(256);
        icmd_cmd_status rc = call(mf, r.get(), echo.data(), 0, 0);
        if (rc == ICMD_STATUS_OK) {
            rc = call(mf, r.get(), read.data(), 1, 0);
        }
        *holds = read == written;
        return rc;
    };
    return c;
}

// An ICM context read of the whole mailbox: the data gets the answer's bytes.
WrapperCase icm_ctx()
{
    WrapperCase c{"orvik_access_icm_ctx", 0x8001, ICMD_ORVIK_ICM_CTX_BYTES, nullptr, nullptr};
    c.answer = [](std::mt19937 &rng) { return random_bytes(rng, ICMD_ORVIK_ICM_CTX_BYTES); };
    c.run = [](mfile *mf, const Bytes &answer, bool *holds) {
        Bytes data(ICMD_ORVIK_ICM_CTX_BYTES);
        icmd_cmd_status rc = icmd_orvik_read_icm_ctx(mf, 3, 0x12, 9, ICMD_ORVIK_ICM_CTX_BYTES, data.data());
        *holds = data == answer;
        return rc;
    };
    return c;
}

// The halvor4 context answer: the command's own fields, then its context area read as a TOC
// over the HCA contexts.
WrapperCase halvor4_icm_ctx()
{
    const uint32_t size = halvor4_icmd_access_icm_ctx_SIZE;
    WrapperCase c{"halvor4_access_icm_ctx", 0x8001, size, nullptr, nullptr};
    c.answer = [=](std::mt19937 &rng) { return random_bytes(rng, size); };
    c.run = [=](mfile *mf, const Bytes &answer, bool *holds) {
        auto got = std::make_unique<halvor4_icmd_access_icm_ctx>();
        icmd_cmd_status rc = icmd_halvor4_access_icm_ctx(mf, got.get());
        auto want = std::make_unique<halvor4_icmd_access_icm_ctx>();
        halvor4_icmd_access_icm_ctx_unpack(want.get(), answer.data());
        halvor4_hw_toc toc{};
        halvor4_hw_toc_unpack(&toc, answer.data());
        *holds = got->gvmi == want->gvmi && got->ctx_type == want->ctx_type &&
                 got->ctx_num == want->ctx_num &&
                 got->ctx.hw_ctx.toc.doorbell_record == toc.doorbell_record &&
                 got->ctx.hw_ctx.toc.cmdq_phy_addr == toc.cmdq_phy_addr &&
                 got->ctx.hw_ctx.toc.hca_state == toc.hca_state;
        return rc;
    };
    return c;
}

// The tracer address goes out in the request; the answer is dropped.
WrapperCase toolpf_tracer()
{
    WrapperCase c{"halvor4_set_toolpf_tracer", 0xf01c, halvor4_icmd_set_toolpf_tracer_SIZE, nullptr, nullptr};
    c.run = [](mfile *mf, const Bytes &, bool *holds) {
        icmd_cmd_status rc = icmd_halvor4_set_toolpf_tracer(mf, 0x0123456789abcdefull);
        const Bytes &req = fw_request(0xf01c);
        const Bytes pa = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
        *holds = req.size() >= 8 && std::equal(pa.begin(), pa.end(), req.begin());
        return rc;
    };
    return c;
}

// The heart beat and boot stage answer from the device's own state.
WrapperCase heart_beat()
{
    WrapperCase c{"orvik_get_irisc_heart_beat", 0x8004, orvik_icmd_get_irisc_heart_beat_SIZE, nullptr,
                  nullptr};
    c.run = [](mfile *mf, const Bytes &, bool *holds) {
        orvik_icmd_get_irisc_heart_beat first{}, second{};
        icmd_cmd_status rc = icmd_orvik_get_irisc_heart_beat(mf, &first);
        if (rc == ICMD_STATUS_OK) {
            rc = icmd_orvik_get_irisc_heart_beat(mf, &second);
        }
        *holds = uint8_t(first.irisc_heart_beat ^ second.irisc_heart_beat) == 0xff;
        return rc;
    };
    return c;
}

WrapperCase boot_stage()
{
    WrapperCase c{"orvik_get_boot_stage", 0x8005, orvik_icmd_get_boot_stage_SIZE, nullptr, nullptr};
    c.run = [](mfile *mf, const Bytes &, bool *holds) {
        orvik_icmd_get_boot_stage r{};
        icmd_cmd_status rc = icmd_orvik_get_boot_stage(mf, &r);
        *holds = r.boot_stage == 0x5c;
        return rc;
    };
    return c;
}

// The probe answers that the firmware reports temperatures.
WrapperCase thermal_probe()
{
    WrapperCase c{"gorland_thermal_prot_en", 0xa099, gorland_icmd_thermal_prot_en_SIZE, nullptr, nullptr};
    c.run = [](mfile *mf, const Bytes &, bool *holds) {
        gorland_icmd_thermal_prot_en r{};
        icmd_cmd_status rc = icmd_gorland_thermal_prot_en(mf, &r);
        *holds = r.val == 0x12345678;
        return rc;
    };
    return c;
}

const std::vector<WrapperCase> &all_wrappers()
{
    static const std::vector<WrapperCase> cases = {
        COMMON(orvik, access_icm_line, 0x8000),
        icm_ctx(),
        host_mem("halvor5_access_host_mem", 0x8002, icmd_halvor5_access_host_mem),
        COMMON(orvik, read_q_entry, 0x8003),
        heart_beat(),
        boot_stage(),
        common("orvik_get_link_leds", 0x8006, orvik_icmd_get_link_leds_SIZE, orvik_icmd_get_link_leds_pack,
               orvik_icmd_get_link_leds_unpack, link_leds_of_port_7, port_7),
        COMMON(orvik, read_rx_slice_packet, 0x8008),
        COMMON(orvik, read_g_rse_slice_desc, 0x8009),
        COMMON(orvik, read_icm_dummy_addr, 0x8012),
        COMMON(orvik, get_icm_res_prop, 0x8015),
        host_mem("halvor5_access_host_mem_alt", 0x801e, icmd_halvor5_access_host_mem_alt),
        COMMON(gorland, phy_uc_set_get_data, 0x6004),
        COMMON(dravon, phy_uc_set_get_data, 0x6004),
        COMMON(gorland, phy_uc_get_array_prop, 0x6005),
        COMMON(dravon, phy_uc_get_array_prop, 0x6005),
        COMMON(halvor5, phy_uc_get_array_prop_px, 0x601f),
        COMMON(halvor6, phy_uc_get_array_prop_px, 0x601f),
        COMMON(halvor4, get_ft_list, 0x8300),
        COMMON(halvor4, get_ft_info, 0x8301),
        COMMON(halvor4, get_fg_list, 0x8302),
        COMMON(halvor4, get_fg, 0x8303),
        COMMON(halvor4, get_fte_list, 0x8304),
        common("halvor4_get_fte", 0x8305, halvor4_icmd_get_fte_SIZE, halvor4_icmd_get_fte_pack,
               halvor4_icmd_get_fte_unpack, fte_without_slots),
        COMMON(halvor4, get_ste_open_resources, 0x8306),
        COMMON(halvor4, get_ste_resources_list, 0x8307),
        COMMON(halvor6ve, get_ste_open_resources, 0x8306),
        COMMON(halvor6ve, get_ste_resources_list, 0x8307),
        COMMON(halvor4, access_ste, 0x8308, halvor4_plain_entry),
        COMMON(halvor6ve, access_ste, 0x8308, halvor6ve_plain_entry),
        COMMON(halvor4, access_steering_root, 0xf016, halvor4_plain_root),
        COMMON(halvor6ve, access_steering_root, 0xf016, halvor6ve_plain_root),
        halvor4_icm_ctx(),
        COMMON(halvor4, get_pi_ci, 0x8202),
        toolpf_tracer(),
        COMMON(orvik, set_port_sniffer, 0xc002),
        thermal_probe(),
        COMMON(marlow, mdio_test, 0x1004),
    };
    return cases;
}

// Every wrapper: its opcode goes out once with the layout's size (a mailbox one byte smaller
// refuses it), the answer lands in the record, and without memory nothing is sent.
TEST_F(IcmdTest, EveryWrapperSendsItsOpcodeWithItsSizeAndUnpacksTheAnswer)
{
    EXPECT_EQ(38u, all_wrappers().size());
    std::mt19937 rng(24);
    for (const WrapperCase &c : all_wrappers()) {
        SCOPED_TRACE(c.name);
        Bytes answer = c.answer ? c.answer(rng) : Bytes();
        fw().commands().images[c.opcode] = answer;
        bool holds = false;

        reopen(c.size);
        EXPECT_EQ(ICMD_STATUS_OK, c.run(mf_, answer, &holds));
        EXPECT_TRUE(holds);
        ASSERT_FALSE(fw().icmd_log().empty());
        EXPECT_EQ(c.opcode, fw().icmd_log().front());

        reopen(c.size - 1);
        EXPECT_EQ(ICMD_STATUS_SIZE_EXCEEDS_LIMIT, c.run(mf_, answer, &holds));
        EXPECT_FALSE(holds);
        EXPECT_TRUE(fw().icmd_log().empty());

        reopen(c.size);
        icmd_set_alloc_hook(no_memory);
        EXPECT_EQ(ICMD_STATUS_NO_MEMORY, c.run(mf_, answer, &holds));
        icmd_set_alloc_hook(nullptr);
        EXPECT_TRUE(fw().icmd_log().empty());
    }
}

}  // namespace

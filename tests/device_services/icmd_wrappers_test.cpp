/*
 * Runs the ICMD command wrappers of several device families against a simulated adapter and
 * compares what they send and return with the layouts' own pack and unpack functions. The fixture
 * builds one simulated device for the suite and gives each test a fresh handle whose mailbox size
 * the test can choose. A table of cases drives one large test over the plain wrappers: each case
 * makes an answer, the test plants it in the simulated firmware, and the case's run calls the
 * wrapper and reports whether the answer arrived. Later tests cover status mapping, steering entry
 * decoding, flow entry slots and the readers and writers that split, limit or check their
 * transfers. The simulated firmware, the sleep hook and the allocation hook are shared state, so
 * they are set up and put back around the cases.
 */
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

// Pastes a short name onto the long layout prefix, so H6VE(match_mask_dws_pack) names the pack
// function of the format whose identifier ends in match_mask_dws.
#define H6VE(name) \
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_##name

namespace
{

using Bytes = std::vector<uint8_t>;

// An adapter whose ICMD mailbox (in space 3) has the size the test gives it.
const char kConfig[] =
    "device adapter model=Halvor5 pci=0000:03:00 vsec=1\n"
    "node qd0_pciconf0 device=adapter fn=0\n";

// Installed as the sleep hook, so waits that go through the hook take no time.
void no_sleep(uint64_t) {}

// The simulated firmware of the suite's adapter, for the cases' checks.
sim::Firmware *g_fw = nullptr;
// Gives the free functions that build the case table a way to the recorded requests, since the
// fixture's own request() is protected. It needs g_fw, so it works only once SetUp has run.
const Bytes &fw_request(uint16_t opcode)
{
    return g_fw->commands().requests[opcode];
}
// Installed as the allocation hook to make a wrapper's allocation fail, which must end in
// ICMD_STATUS_NO_MEMORY with no command sent.
void *no_memory(size_t, size_t)
{
    return nullptr;
}

// Holds one open handle per test on a device that lives for the whole suite. Whatever a test
// plants in the device would be seen by the next one, so TearDown clears the images, requests and
// host memory.
class IcmdTest : public SimFixture
{
  protected:
    // The device is built once from kConfig; the tests only reopen its node.
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    // The sleep hook goes in before the first open, so that opening is already free of real waits.
    void SetUp() override
    {
        mdev_set_sleep_hook(no_sleep);
        g_fw = &fw();
        // boot_stage() compares the wrapper's result with this value, so the two must change
        // together.
        fw().commands().boot_stage = 0x5c;
        reopen(0x400);
    }
    void TearDown() override
    {
        // Resets the hook even when a failed assertion left a test before its own reset, so that
        // no_memory cannot reach the next test.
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
        // The old handle goes first, and the mailbox size is set before the open because the
        // handle learns it while opening. Changing the size under an open handle would not test
        // the new limit.
        close();
        fw().vsec_mailbox_size = mailbox;
        // Drops recorded requests, so a case that inspects its request cannot be satisfied by one
        // from an earlier run.
        fw().commands().requests.clear();
        mf_ = open_node("qd0_pciconf0");
        // A fatal assertion returns from this helper only, not from the test that called it, so
        // the caller goes on with a null handle after a failed open.
        ASSERT_NE(nullptr, mf_);
        // Cleared last, so the log a test reads starts after the open and its command counts cover
        // the wrapper calls alone.
        fw().clear_logs();
    }
    // Clears the pointer after closing, so reopen and TearDown can both call this in any order
    // without closing a handle twice.
    void close()
    {
        if (mf_ != nullptr) {
            mclose(mf_);
            mf_ = nullptr;
        }
    }

    // Looks the device up by the name kConfig gives it.
    static sim::Firmware &fw() { return *sim::firmware_of(*device("adapter")); }
    static Bytes &request(uint16_t opcode) { return fw().commands().requests[opcode]; }

    mfile *mf_ = nullptr;
};

// Takes the low eight bits of one generator draw per byte. With a fixed seed the result depends on
// the draws made before, so reordering the callers changes the data but not its repeatability.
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
    // May be left null; the test then passes an empty answer to run and plants an empty image.
    std::function<Bytes(std::mt19937 &)> answer;
    // Must set *holds on every path, also when the wrapper fails, because the test reads it after
    // the refused call.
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
    // Captures by value, since the lambda is stored in the table and called long after common has
    // returned.
    c.answer = [=](std::mt19937 &rng) {
        auto t = std::make_unique<T>();
        Bytes raw = random_bytes(rng, size);
        // Random bytes may set bits that belong to no field. Unpacking and packing again drops
        // them, without which the byte comparison in run could fail on a correct wrapper.
        unpack(t.get(), raw.data());
        if (fix != nullptr) {
            // Runs between unpack and pack, so the packed answer already carries the selector that
            // fix has chosen.
            fix(t.get());
        }
        Bytes b(size);
        pack(t.get(), b.data());
        return b;
    };
    c.run = [=](mfile *mf, const Bytes &answer, bool *holds) {
        // The record starts zeroed, so a wrapper that refuses the call leaves nothing in it that
        // could pass for a random answer.
        auto t = std::make_unique<T>();
        icmd_cmd_status rc = call(mf, t.get());
        Bytes b(size);
        pack(t.get(), b.data());
        *holds = b == answer;
        return rc;
    };
    return c;
}

// COMMON(orvik, read_q_entry, 0x8003) takes its size, pack, unpack and wrapper from the names
// built of orvik and read_q_entry, and names the case "orvik_read_q_entry". The ## before
// __VA_ARGS__ drops the comma when no fix function is given.
#define COMMON(fam, cmd, opcode, ...)                                                                 \
    common<fam##_icmd_##cmd>(#fam "_" #cmd, opcode, fam##_icmd_##cmd##_SIZE, fam##_icmd_##cmd##_pack, \
                             fam##_icmd_##cmd##_unpack, icmd_##fam##_##cmd, ##__VA_ARGS__)

// Fits the three-argument wrapper to the pointer type common expects; the slots have a test of
// their own, FlowEntryDestinationSlots.
icmd_cmd_status fte_without_slots(mfile *mf, halvor4_icmd_get_fte *r)
{
    return icmd_halvor4_get_fte(mf, r, nullptr);
}
// Binds the port so the wrapper fits common; port_7 puts the same number into the answer.
icmd_cmd_status link_leds_of_port_7(mfile *mf, orvik_icmd_get_link_leds *r)
{
    return icmd_orvik_get_link_leds(mf, 7, r);
}
// Random bytes could pick an entry type with its own decoding, and the repacked record would then
// depend on that union member. Type 0 lies outside the types 1 to 5 that the decoding test below
// covers.
void halvor4_plain_entry(halvor4_icmd_access_ste *r)
{
    r->data.entry_type = 0;
}
void halvor4_plain_root(halvor4_icmd_access_steering_root *r)
{
    r->data.entry_type = 0;
}
// Serves the same purpose for the formats: 7 lies outside the formats 0 to 3 that the decoding
// test below uses.
void halvor6ve_plain_entry(halvor6ve_icmd_access_ste *r)
{
    r->data.se.entry_format_rx_rss.entry_format = 7;
}
void halvor6ve_plain_root(halvor6ve_icmd_access_steering_root *r)
{
    r->data.se.entry_format_rx_rss.entry_format = 7;
}
// The record is compared whole, port included, so the answer must name the port that
// link_leds_of_port_7 asks for. Both link fields are pinned to 1 as well instead of staying
// random.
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
    // No answer is planted: the simulated host memory keeps what the first call writes and serves
    // it to the second.
    WrapperCase c{name, opcode, halvor5_icmd_access_host_mem_SIZE, nullptr, nullptr};
    c.run = [=](mfile *mf, const Bytes &, bool *holds) {
        auto r = std::make_unique<halvor5_icmd_access_host_mem>();
        r->addr = 0x1000;
        r->num_dwords = 64;
        Bytes written(256), read(256);
        for (size_t i = 0; i < written.size(); i++) {
            // Since 7 is odd, the 256 bytes are all different modulo 256 (1, 8, 15, 22 and so on),
            // so a swapped, shifted or missing byte shows up.
            written[i] = uint8_t(i * 7 + 1);
        }
        for (size_t i = 0; i < 64; i++) {
            // Joins each four bytes with the first as the highest: 1, 8, 15, 22 become 0x01080f16.
            // The read must give back the bytes in that same order.
            r->data[i] = uint32_t(written[4 * i]) << 24 | uint32_t(written[4 * i + 1]) << 16 |
                         uint32_t(written[4 * i + 2]) << 8 | written[4 * i + 3];
        }
        // The write call takes an output buffer too. It gets one of its own, so that nothing it
        // returns can be mistaken for the result of the read.
        Bytes echo(256);
        // The fourth argument chooses the direction: 0 writes the record's words, 1 in the next
        // call reads them back.
        icmd_cmd_status rc = call(mf, r.get(), echo.data(), 0, 0);
        if (rc == ICMD_STATUS_OK) {
            // Reuses the same record, so the address and count have to be intact after the write.
            // If the write failed, read stays zeroed and cannot equal the pattern, whose first
            // byte is 1.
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
    // Raw random bytes will do here, without the unpack and pack of common, because the wrapper
    // hands out bytes and not a decoded record.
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
    // This answer is not made canonical, so run compares chosen fields instead of packing the
    // record again.
    c.answer = [=](std::mt19937 &rng) { return random_bytes(rng, size); };
    c.run = [=](mfile *mf, const Bytes &answer, bool *holds) {
        auto got = std::make_unique<halvor4_icmd_access_icm_ctx>();
        icmd_cmd_status rc = icmd_halvor4_access_icm_ctx(mf, got.get());
        auto want = std::make_unique<halvor4_icmd_access_icm_ctx>();
        halvor4_icmd_access_icm_ctx_unpack(want.get(), answer.data());
        // Both expectations are unpacked from byte 0 of the same answer: the TOC overlays the
        // command's own fields and does not follow them.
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
        // An empty request means that nothing was sent. The size check below covers that case, as
        // after a refused call, and keeps std::equal from reading past the end.
        const Bytes &req = fw_request(0xf01c);
        // The address is expected in the first eight bytes of the mailbox, highest byte first.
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
        // Both records start at zero, so if the first call fails the XOR below is 0 and the case
        // does not hold.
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
        // Starts at zero, so only an answer from the device can bring in the value that SetUp
        // planted.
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

// Built on the first call and kept for the rest of the run. Families share some opcodes, such as
// 0x6004 and 0x8308, so an opcode alone does not identify a case.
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
        common("orvik_read_sx_wq_buffer", 0x8010, orvik_icmd_read_pl_wq_buffer_SIZE,
               orvik_icmd_read_pl_wq_buffer_pack, orvik_icmd_read_pl_wq_buffer_unpack,
               icmd_orvik_read_sx_wq_buffer),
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
    // Guards against a row being dropped unnoticed; adding or removing a wrapper means changing
    // this number.
    EXPECT_EQ(39u, all_wrappers().size());
    // The seed is fixed and the answers are drawn in table order, so a failure repeats with the
    // same bytes.
    std::mt19937 rng(24);
    for (const WrapperCase &c : all_wrappers()) {
        SCOPED_TRACE(c.name);
        Bytes answer = c.answer ? c.answer(rng) : Bytes();
        // Replaces whatever an earlier case with the same opcode planted; each answer has to match
        // its own family's layout.
        fw().commands().images[c.opcode] = answer;
        bool holds = false;

        reopen(c.size);
        EXPECT_EQ(ICMD_STATUS_OK, c.run(mf_, answer, &holds));
        EXPECT_TRUE(holds);
        // Fatal, because front() on an empty log would be undefined.
        ASSERT_FALSE(fw().icmd_log().empty());
        // Looks at the first command and not at a count of one, since the host memory and heart
        // beat cases send two.
        EXPECT_EQ(c.opcode, fw().icmd_log().front());

        // One byte less than the layout needs. The refusal must come before anything reaches the
        // device, which the empty log below shows.
        reopen(c.size - 1);
        EXPECT_EQ(ICMD_STATUS_SIZE_EXCEEDS_LIMIT, c.run(mf_, answer, &holds));
        EXPECT_FALSE(holds);
        EXPECT_TRUE(fw().icmd_log().empty());

        // Back to the full size, so that the failing allocation is the one thing left to stop the
        // call.
        reopen(c.size);
        icmd_set_alloc_hook(no_memory);
        EXPECT_EQ(ICMD_STATUS_NO_MEMORY, c.run(mf_, answer, &holds));
        // Taken off at once, since the next case's first run must be able to allocate.
        icmd_set_alloc_hook(nullptr);
        EXPECT_TRUE(fw().icmd_log().empty());
    }
}

TEST_F(IcmdTest, StatusTextsAndTheLibraryStatusMapping)
{
    // Includes codes beyond both ends of the list, -1 and 22, and the gap at 16, which share the
    // text for unknown errors; 21 has a text of its own.
    struct {
        int code;
        const char *text;
    } texts[] = {
        {0, "OK"},
        {1, "Invalid opcode"},
        {4, "command interface bad param"},
        {9, "command-interface is busy executing another command"},
        {11, "General error"},
        {14, "ICM not available"},
        {15, "Unknown error"},
        {16, "Unknown error"},
        {17, "Size exceeds limit"},
        {21, "Unknown ICMD Status."},
        {22, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto &t : texts) {
        EXPECT_STREQ(t.text, icmd_cmd_status_text(t.code)) << t.code;
    }
    EXPECT_STREQ("Deprecated: General Error", icmd_deprecated_status_text());

    // Indexed by the library status minus 512: 512 maps to 5, 517 to 20 and the last, 528, to 17.
    const int mapped[] = {5, 1, 2, 3, 4, 20, 19, 18, 7, 8, 9, 12, 13, 21, 14, 15, 17};
    for (int i = 0; i < 17; i++) {
        EXPECT_EQ(mapped[i], icmd_cmd_status_from_me(512 + i)) << 512 + i;
    }
    // 511 and 529 sit just outside the mapped range and pin its two ends. Values outside it become
    // a general error, apart from 0, which is checked below as success.
    for (int me : {0x100, 511, 529, 1, -1}) {
        EXPECT_EQ(ICMD_STATUS_GENERAL_ERROR, icmd_cmd_status_from_me(me)) << me;
    }
    EXPECT_EQ(ICMD_STATUS_OK, icmd_cmd_status_from_me(0));
}

// A command the firmware refuses leaves the caller's record as it was.
TEST_F(IcmdTest, AFailedCommandKeepsTheRecordAndMapsTheStatus)
{
    // All bits set, so that unpacking this image despite the failure would change the
    // physical_link that is checked for 0 below.
    fw().commands().images[0x8006] = Bytes(8, 0xff);
    sim::CommandFault fault;
    fault.status = 1;  // invalid opcode
    fw().set_icmd_fault(0x8006, fault);
    orvik_icmd_get_link_leds leds{};
    // Gives the record one field that is not zero, so that clearing the record on failure would be
    // noticed too.
    leds.logical_link = 1;
    EXPECT_EQ(ICMD_STATUS_INVALID_OPCODE, icmd_orvik_get_link_leds(mf_, 3, &leds));
    EXPECT_EQ(1, leds.logical_link);
    EXPECT_EQ(0, leds.physical_link);
    // Sends the command a second time while the fault is still in place, and takes the returned
    // status on to its text.
    EXPECT_STREQ("Invalid opcode", icmd_cmd_status_text(icmd_orvik_get_link_leds(mf_, 3, &leds)));
    // The simulated device outlives this test, so the fault is taken back here.
    fw().clear_faults();
}

// The mailbox of a halvor4 steering entry: the entry's type and sub type, its decoder from
// byte 12, and the tag data and bit mask at bytes 32 and 48, each packed by the family's own code.
struct Halvor4Entry {
    // Starts zeroed. The constructor writes the type and sub type, and put then replaces ranges
    // from byte 12 on, so put calls that overlap must go from the large range to the small ones.
    Bytes mailbox = Bytes(ICMD_HALVOR4_STE_BYTES);
    Halvor4Entry(uint8_t type, uint8_t sub, std::mt19937 &rng)
    {
        halvor4_hw_ste ste{};
        ste.entry_type = type;
        ste.entry_sub_type = sub;
        halvor4_hw_ste_pack(&ste, mailbox.data());
    }
    // Writes a random T in its packed form over `size` bytes starting at `byte`. The bytes must
    // lie inside the mailbox, which is not checked: the decoder's 52 bytes from byte 12 end at
    // byte 64.
    template <typename T>
    void put(unsigned byte, void (*pack)(const T *, uint8_t *), void (*unpack)(T *, const uint8_t *),
             std::mt19937 &rng, uint32_t size)
    {
        Bytes raw = random_bytes(rng, size);
        T t{};
        unpack(&t, raw.data());
        // Clears what an earlier put left in the range, so the result does not depend on whether
        // pack clears bits that belong to no field.
        memset(mailbox.data() + byte, 0, size);
        pack(&t, mailbox.data() + byte);
    }
};

// Turns a decoded structure back into bytes, so a whole structure is compared with a slice of the
// mailbox in one step. `size` must cover all that pack writes.
template <typename T>
Bytes repack(const T &t, void (*pack)(const T *, uint8_t *), uint32_t size)
{
    Bytes b(size);
    pack(&t, b.data());
    return b;
}

// The range must lie within the vector; nothing checks it.
Bytes slice(const Bytes &b, unsigned from, unsigned n)
{
    return Bytes(b.begin() + from, b.begin() + from + n);
}

TEST_F(IcmdTest, Halvor4SteeringEntriesDecodeByTypeAndSubType)
{
    std::mt19937 rng(4);
    // The tags decoded by sub type: eth_l4 (19), port_ib_l2 (1) and gre (22) on the decoders that carry tags.
    struct {
        // Each row pairs an entry type with a sub type. Type 4 is left out here and handled after
        // the loop, because it carries no tags.
        uint8_t type, sub;
    } tagged[] = {{1, 19}, {2, 1}, {3, 22}, {5, 19}};
    for (const auto &c : tagged) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " sub " << int(c.sub));
        Halvor4Entry e(c.type, c.sub, rng);
        // The decoder goes in first: its 52 bytes cover 12 to 63, so the tag and mask written next
        // at 32 and 48 replace part of it. In the other order the decoder would wipe them out.
        e.put(12, halvor4_ste_multiple_decoder_pack, halvor4_ste_multiple_decoder_unpack, rng, 52);
        if (c.sub == 19) {
            e.put(32, halvor4_ste_eth_l4_tag_pack, halvor4_ste_eth_l4_tag_unpack, rng, 16);
            e.put(48, halvor4_ste_eth_l4_tag_pack, halvor4_ste_eth_l4_tag_unpack, rng, 16);
        } else if (c.sub == 1) {
            e.put(32, halvor4_ste_port_ib_l2_tag_pack, halvor4_ste_port_ib_l2_tag_unpack, rng, 16);
            e.put(48, halvor4_ste_port_ib_l2_tag_pack, halvor4_ste_port_ib_l2_tag_unpack, rng, 16);
        } else {
            e.put(32, halvor4_ste_gre_tag_pack, halvor4_ste_gre_tag_unpack, rng, 16);
            e.put(48, halvor4_ste_gre_tag_pack, halvor4_ste_gre_tag_unpack, rng, 16);
        }
        halvor4_hw_ste ste{};
        // The plain unpack comes first, then the decode step, which gets the same mailbox again to
        // settle the union members by type and sub type.
        halvor4_hw_ste_unpack(&ste, e.mailbox.data());
        icmd_halvor4_decode_ste(&ste, e.mailbox.data());
        const halvor4_hw_ste_tag *tag = nullptr, *mask = nullptr;
        // Picks the union member that belongs to the entry type; type 5 takes the default branch.
        switch (c.type) {
            case 1:
                tag = &ste.data.sx_transmit.tag_data, mask = &ste.data.sx_transmit.bit_mask;
                break;
            case 2:
                tag = &ste.data.rx_steering_multiple.tag_data, mask = &ste.data.rx_steering_multiple.bit_mask;
                break;
            case 3:
                tag = &ste.data.rx_steering_inline.tag_data, mask = &ste.data.rx_steering_inline.bit_mask;
                break;
            default:
                tag = &ste.data.rx_iterator.tag_data, mask = &ste.data.rx_iterator.bit_mask;
                break;
        }
        // In this family the tag comes first, at byte 32, and the mask follows at 48; the
        // halvor6ve entries below have them the other way round.
        Bytes want_tag = slice(e.mailbox, 32, 16), want_mask = slice(e.mailbox, 48, 16);
        if (c.sub == 19) {
            EXPECT_EQ(want_tag, repack(tag->ethl4, halvor4_ste_eth_l4_tag_pack, 16));
            EXPECT_EQ(want_mask, repack(mask->ethl4, halvor4_ste_eth_l4_tag_pack, 16));
        } else if (c.sub == 1) {
            EXPECT_EQ(want_tag, repack(tag->ibl2, halvor4_ste_port_ib_l2_tag_pack, 16));
            EXPECT_EQ(want_mask, repack(mask->ibl2, halvor4_ste_port_ib_l2_tag_pack, 16));
        } else {
            EXPECT_EQ(want_tag, repack(tag->gre, halvor4_ste_gre_tag_pack, 16));
            EXPECT_EQ(want_mask, repack(mask->gre, halvor4_ste_gre_tag_pack, 16));
        }
    }

    // RSS carries no tags: its decoder is the whole answer from byte 12.
    Halvor4Entry rss(4, 19, rng);
    // Sub type 19 would name an L4 tag in the other types. Comparing all 52 bytes shows that type
    // 4 ignores it, as a tag decode would land in bytes 32 to 63.
    rss.put(12, halvor4_ste_rss_decoder_pack, halvor4_ste_rss_decoder_unpack, rng, 52);
    halvor4_hw_ste ste{};
    halvor4_hw_ste_unpack(&ste, rss.mailbox.data());
    icmd_halvor4_decode_ste(&ste, rss.mailbox.data());
    EXPECT_EQ(slice(rss.mailbox, 12, 52), repack(ste.data.rx_rss, halvor4_ste_rss_decoder_pack, 52));

    // A sub type without a tag leaves the tag as the decoder's own unpack left it.
    halvor4_hw_ste_tag tag{};
    // A marker that differs from the 0xff source bytes, so a decode that should not happen shows
    // up as a changed value.
    tag.bulk.tag_127_96 = 0x5a5a5a5a;
    Bytes ones(16, 0xff);
    // 21 and 23 are the neighbours of 22, the gre sub type, and 0 and 255 are the ends of the
    // byte's range.
    for (uint8_t sub : {0, 3, 11, 21, 23, 255}) {
        icmd_halvor4_decode_ste_tag(&tag, sub, ones.data());
        EXPECT_EQ(0x5a5a5a5au, tag.bulk.tag_127_96) << int(sub);
    }
}

// A halvor6ve entry of one format whose miss part names a definer, with its bit mask and tag
// data packed as `T` at bytes 32 and 48.
template <typename F, typename T>
Bytes halvor6ve_entry(uint8_t format, uint8_t definer, void (*pack)(const F *, uint8_t *),
                      void (*tag_pack)(const T *, uint8_t *), void (*tag_unpack)(T *, const uint8_t *),
                      std::mt19937 &rng)
{
    // F can be any of the entry formats, as long as it has entry_format and the miss part. T
    // follows from the tag functions passed in.
    F entry{};
    entry.entry_format = format;
    entry.miss.match_definer_context_index = definer;
    Bytes b(ICMD_HALVOR6VE_STE_BYTES);
    pack(&entry, b.data());
    // The entry is packed before this loop, so the mask at 32 and the tag at 48 land on top of it.
    // Each gets its own random draw, so mixing up the two would fail the comparison.
    for (unsigned at : {32u, 48u}) {
        Bytes raw = random_bytes(rng, 16);
        T t{};
        tag_unpack(&t, raw.data());
        tag_pack(&t, b.data() + at);
    }
    return b;
}

TEST_F(IcmdTest, Halvor6veSteeringEntriesDecodeByFormatAndDefiner)
{
    std::mt19937 rng(6);
    // One structure serves all four formats. The references d and b point into it, so their checks
    // must come before the next entry is unpacked over it.
    halvor6ve_hw_ste ste{};

    // Format 1 (dws) with definer 9: IPv6 source tags.
    Bytes dws = halvor6ve_entry(1, 9, H6VE(match_mask_bwc_dws_pack), halvor6ve_ste_eth_l3_ipv6_src_tag_pack,
                                halvor6ve_ste_eth_l3_ipv6_src_tag_unpack, rng);
    halvor6ve_hw_ste_unpack(&ste, dws.data());
    icmd_halvor6ve_decode_ste(&ste, dws.data());
    const auto &d = ste.se.entry_format_match_mask_bwc_dws;
    // The definer chooses the tag layout, so it has to survive the unpack and the decode.
    EXPECT_EQ(9, d.miss.match_definer_context_index);
    EXPECT_EQ(slice(dws, 32, 16),
              repack(d.bit_mask.eth_ipv6_src, halvor6ve_ste_eth_l3_ipv6_src_tag_pack, 16));
    EXPECT_EQ(slice(dws, 48, 16),
              repack(d.tag_data.eth_ipv6_src, halvor6ve_ste_eth_l3_ipv6_src_tag_pack, 16));

    // Format 0 (bytes) with definer 9: L4 tags.
    Bytes bytes = halvor6ve_entry(0, 9, H6VE(match_mask_bwc_bytes_pack), halvor6ve_ste_eth_l4_tag_pack,
                                  halvor6ve_ste_eth_l4_tag_unpack, rng);
    halvor6ve_hw_ste_unpack(&ste, bytes.data());
    icmd_halvor6ve_decode_ste(&ste, bytes.data());
    // The same definer, 9, now has to give L4 tags instead of IPv6 source tags: the form of the
    // format, bytes or dws, takes part in the choice.
    const auto &b = ste.se.entry_format_match_mask_bwc_bytes;
    EXPECT_EQ(slice(bytes, 32, 16), repack(b.bit_mask.ethl4, halvor6ve_ste_eth_l4_tag_pack, 16));
    EXPECT_EQ(slice(bytes, 48, 16), repack(b.tag_data.ethl4, halvor6ve_ste_eth_l4_tag_pack, 16));

    // Format 2 (bytes) with definer 17: the tag bulk; format 3 (dws) with definer 17: flex parser 0.
    Bytes bulk = halvor6ve_entry(2, 17, H6VE(match_mask_bytes_pack), halvor6ve_hw_ste_tag_bulk_pack,
                                 halvor6ve_hw_ste_tag_bulk_unpack, rng);
    halvor6ve_hw_ste_unpack(&ste, bulk.data());
    icmd_halvor6ve_decode_ste(&ste, bulk.data());
    EXPECT_EQ(slice(bulk, 48, 16),
              repack(ste.se.entry_format_match_mask_bytes.tag_data.bulk, halvor6ve_hw_ste_tag_bulk_pack, 16));
    Bytes flex = halvor6ve_entry(3, 17, H6VE(match_mask_dws_pack), halvor6ve_ste_flex_parser_0_pack,
                                 halvor6ve_ste_flex_parser_0_unpack, rng);
    halvor6ve_hw_ste_unpack(&ste, flex.data());
    icmd_halvor6ve_decode_ste(&ste, flex.data());
    EXPECT_EQ(slice(flex, 48, 16), repack(ste.se.entry_format_match_mask_dws.tag_data.flex_parser_0,
                                          halvor6ve_ste_flex_parser_0_pack, 16));

    // Definers 0 and 21 up name no tag, in either form.
    halvor6ve_hw_ste_tag tag{};
    tag.bulk.tag_127_96 = 0x5a5a5a5a;
    Bytes ones(16, 0xff);
    // 21 is the first definer past the named range and 255 the highest a byte can hold; each is
    // tried in both forms, 0 and 1.
    for (uint8_t definer : {0, 21, 22, 255}) {
        for (int form : {0, 1}) {
            icmd_halvor6ve_decode_ste_tag(&tag, definer, form, ones.data());
            EXPECT_EQ(0x5a5a5a5au, tag.bulk.tag_127_96) << int(definer) << " " << form;
        }
    }
}

// The entry through the device: the wrapper finishes the decoding of the answer.
TEST_F(IcmdTest, SteeringAccessDecodesTheDevicesAnswer)
{
    std::mt19937 rng(8);
    Bytes entry = halvor6ve_entry(1, 9, H6VE(match_mask_bwc_dws_pack), halvor6ve_ste_eth_l3_ipv6_src_tag_pack,
                                  halvor6ve_ste_eth_l3_ipv6_src_tag_unpack, rng);
    // Brings the entry to the full size of the command's layout; bytes added this way are zero.
    entry.resize(halvor6ve_icmd_access_ste_SIZE);
    fw().commands().images[0x8308] = entry;
    auto record = std::make_unique<halvor6ve_icmd_access_ste>();
    ASSERT_EQ(ICMD_STATUS_OK, icmd_halvor6ve_access_ste(mf_, record.get()));
    // The test itself calls neither unpack nor decode here, so a matching tag shows that the
    // wrapper did both.
    EXPECT_EQ(slice(entry, 48, 16),
              repack(record->data.se.entry_format_match_mask_bwc_dws.tag_data.eth_ipv6_src,
                     halvor6ve_ste_eth_l3_ipv6_src_tag_pack, 16));
}

// Destinations come first, then flow counter lists; slots past both are not touched. The slot
// width follows the request's partition.
TEST_F(IcmdTest, FlowEntryDestinationSlots)
{
    for (int wide : {0, 1}) {
        SCOPED_TRACE(wide ? "128-bit slots" : "64-bit slots");
        // With a stride of 8 the three slots start at bytes 256, 264 and 272 of the mailbox; with
        // 16 they start at 256, 272 and 288.
        unsigned stride = wide ? 16 : 8;
        auto answer = std::make_unique<halvor4_icmd_get_fte>();
        // Two destinations and one counter list, so slots 0 and 1 are read as destinations, slot 2
        // as a counter, and slot 3 is the first to stay untouched.
        answer->out.destination_list_size = 2;
        answer->out.flow_counter_list_size = 1;
        Bytes mailbox(halvor4_icmd_get_fte_SIZE);
        halvor4_icmd_get_fte_pack(answer.get(), mailbox.data());
        for (unsigned i = 0; i < 3; i++) {
            halvor4_extended_dest_format dest{};
            dest.destination_entry.destination_id = 0x100 + i;
            dest.packet_reformat_id = 0x200 + i;
            if (i < 2) {
                // Packed in ascending order, so where a packed entry is longer than the stride,
                // the next slot has the last word on the shared bytes.
                halvor4_extended_dest_format_pack(&dest, mailbox.data() + 256 + i * stride);
            } else {
                halvor4_extended_flow_counter_list counter{0x300};
                halvor4_extended_flow_counter_list_pack(&counter, mailbox.data() + 256 + i * stride);
            }
        }
        fw().commands().images[0x8305] = mailbox;

        auto record = std::make_unique<halvor4_icmd_get_fte>();
        // The two partitions differ in their lowest bit alone, and that bit must switch the slot
        // width.
        record->in.requested_fte_partition = uint16_t(wide ? 0x0101 : 0x0100);
        auto slots = std::make_unique<icmd_halvor4_fte_slots>();
        // Fills the slots with a known byte, so that any slot the wrapper writes beyond the third
        // can be told apart.
        memset(slots.get(), 0xab, sizeof(icmd_halvor4_fte_slots));
        ASSERT_EQ(ICMD_STATUS_OK, icmd_halvor4_get_fte(mf_, record.get(), slots.get()));
        // The planted answer was packed with this field at zero, so the 1 expected in the wide
        // round has to follow from the requested partition.
        EXPECT_EQ(uint8_t(wide), record->out.wide_destination_entries);
        EXPECT_EQ(0x100u, slots->slot[0].destination.destination_entry.destination_id);
        EXPECT_EQ(0x101u, slots->slot[1].destination.destination_entry.destination_id);
        // Compared for wide slots alone, because narrow ones follow each other after 8 bytes and
        // slot 2 is packed over what comes after slot 1.
        if (wide) {
            EXPECT_EQ(0x201u, slots->slot[1].destination.packet_reformat_id);
        }
        EXPECT_EQ(0x300u, slots->slot[2].counter.flow_counter_id);
        for (unsigned i = 3; i < ICMD_HALVOR4_FTE_SLOTS; i++) {
            EXPECT_EQ(0xabababab, slots->slot[i].counter.flow_counter_id) << i;
        }
    }
}

TEST_F(IcmdTest, IcmLinesAreReadWholeAndAligned)
{
    // Each line answers with its own address in every word.
    fw().set_icmd_command(0x8000, [](sim::Device &, std::vector<uint8_t> &mailbox) {
        orvik_icmd_access_icm_line line{};
        orvik_icmd_access_icm_line_unpack(&line, mailbox.data());
        for (uint32_t &w : line.data) {
            w = uint32_t(line.addr);
        }
        orvik_icmd_access_icm_line_pack(&line, mailbox.data());
        // Refuses with status 3 unless the request is marked as a read, so a line command sent
        // with the wrong direction fails the test.
        return uint8_t(line.rw_ == 1 ? 0 : 3);
    });
    // Lines are 64 bytes: 128 bytes take two commands and 0 bytes succeed with none. Address
    // 0x1020 is not a multiple of 64, and neither 96 nor 1 is a whole number of lines, so these
    // are refused before anything is sent.
    struct {
        uint64_t address;
        uint32_t count;
        icmd_cmd_status rc;
        size_t commands;
    } cases[] = {
        {0x1000, 128, ICMD_STATUS_OK, 2},       {0x1000, 0, ICMD_STATUS_OK, 0},
        {0x1020, 64, ICMD_STATUS_BAD_PARAM, 0}, {0x1000, 96, ICMD_STATUS_BAD_PARAM, 0},
        {0x1000, 1, ICMD_STATUS_BAD_PARAM, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << std::dec << c.count);
        fw().clear_logs();
        Bytes out(256, 0xee);
        EXPECT_EQ(c.rc, icmd_orvik_read_icm_lines(mf_, c.address, c.count, out.data()));
        EXPECT_EQ(c.commands, fw().icmd_log().size());
        if (c.commands == 2) {
            // Joins the bytes lowest first, which pins the byte order of the output. Bytes 124 to
            // 127 are the last word of the second line and must hold that line's address, 0x1000 +
            // 0x40; byte 128 must keep its filler.
            EXPECT_EQ(0x1000u, uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
                                   uint32_t(out[3]) << 24);
            EXPECT_EQ(0x1040u, uint32_t(out[124]) | uint32_t(out[125]) << 8 | uint32_t(out[126]) << 16 |
                                   uint32_t(out[127]) << 24);
            EXPECT_EQ(0xee, out[128]);
        }
    }
    icmd_set_alloc_hook(no_memory);
    // The temporary buffer lives until the end of the full expression, so its pointer is valid
    // throughout the call.
    EXPECT_EQ(ICMD_STATUS_NO_MEMORY, icmd_orvik_read_icm_lines(mf_, 0, 64, Bytes(64).data()));
    icmd_set_alloc_hook(nullptr);
    // Replaces the handler with one that always refuses; its status 3 must come back as the
    // operational error instead of a partial success.
    fw().set_icmd_command(0x8000, [](sim::Device &, std::vector<uint8_t> &) { return uint8_t(3); });
    EXPECT_EQ(ICMD_STATUS_OPERATIONAL_ERROR, icmd_orvik_read_icm_lines(mf_, 0, 128, Bytes(128).data()));
}

// The device answers a packet of `size` bytes; each chunk's words count up from its offset.
void rx_packet_of(uint16_t size)
{
    // Captures the size by value, because the firmware keeps the handler after this function has
    // returned.
    g_fw->set_icmd_command(0x8008, [size](sim::Device &, std::vector<uint8_t> &mailbox) {
        orvik_icmd_read_rx_slice_packet r{};
        orvik_icmd_read_rx_slice_packet_unpack(&r, mailbox.data());
        for (unsigned i = 0; i < 128; i++) {
            // One chunk is 128 words, or 512 bytes. For the chunk at offset 512 the words are 512,
            // 513 and so on.
            r.data[i] = r.offset_dw + i;
        }
        r.packet_size = size;
        orvik_icmd_read_rx_slice_packet_pack(&r, mailbox.data());
        return uint8_t(0);
    });
}

TEST_F(IcmdTest, RxSlicePacketReaderStopsAtTheEndOfThePacketOrOfItsOutput)
{
    // A packet of 1200 bytes takes chunks of 512, 512 and 176, so three commands. An empty packet
    // still needs one, since the answer carries the size. A capacity of 700 is filled by 512 and
    // 188 bytes, which makes two.
    struct {
        uint16_t packet;
        size_t capacity;
        icmd_cmd_status rc;
        size_t commands;
    } cases[] = {
        {1200, 2048, ICMD_STATUS_OK, 3},
        {512, 512, ICMD_STATUS_OK, 1},
        {0, 512, ICMD_STATUS_OK, 1},
        // A packet larger than the output fills the output and no more.
        {1200, 1024, ICMD_STATUS_SIZE_EXCEEDS_LIMIT, 2},
        {4000, 700, ICMD_STATUS_SIZE_EXCEEDS_LIMIT, 2},
        {600, 100, ICMD_STATUS_SIZE_EXCEEDS_LIMIT, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.packet << " into " << c.capacity);
        rx_packet_of(c.packet);
        fw().clear_logs();
        // The 64 extra bytes behind the stated capacity keep their filler unless the reader copies
        // a whole chunk where only a part fits.
        Bytes out(c.capacity + 64, 0xee);
        uint32_t total = 0;
        EXPECT_EQ(c.rc, icmd_orvik_read_rx_slice_packet_all(mf_, 2, &total, out.data(), c.capacity));
        // The total is the packet's full size even when the output was too small, so a caller can
        // tell how much room it needs.
        EXPECT_EQ(c.packet, total);
        EXPECT_EQ(c.commands, fw().icmd_log().size());
        EXPECT_TRUE(
            std::all_of(out.begin() + long(c.capacity), out.end(), [](uint8_t x) { return x == 0xee; }));
        if (c.capacity > 512) {
            // Word 0 of the second chunk: its byte offset, as the reader passed it.
            uint32_t w;
            // Copied out, because the byte buffer should not be read through a word pointer.
            memcpy(&w, out.data() + 512, 4);
            EXPECT_EQ(512u, w);
        }
    }
}

TEST_F(IcmdTest, HostMemoryWordsAndLimits)
{
    uint32_t words[65];
    for (uint32_t i = 0; i < 65; i++) {
        // Gives each word its own recognisable bytes: 01 02 03 04, then 02 04 06 08, then 03 06 09
        // 0c.
        words[i] = 0x01020304u * (i + 1);
    }
    // One word over the limit of 64. Both directions must refuse it without sending a command,
    // instead of cutting it short.
    EXPECT_EQ(ICMD_STATUS_IFC_BAD_PARAM, icmd_write_host_mem(mf_, 1, 0x2000, 0, 65, 0, 0, words));
    EXPECT_TRUE(fw().icmd_log().empty());
    uint8_t big[65 * 4];
    EXPECT_EQ(ICMD_STATUS_IFC_BAD_PARAM, icmd_read_host_mem(mf_, 1, 0x2000, 0, 65, 0, 0, big));
    EXPECT_TRUE(fw().icmd_log().empty());

    // 64 words go out in one command, each word big-endian in memory.
    ASSERT_EQ(ICMD_STATUS_OK, icmd_write_host_mem(mf_, 1, 0x2000, 0x77, 64, 1, 5, words));
    EXPECT_EQ(1u, fw().icmd_log().size());
    uint8_t mem[8];
    // Looks into the simulated memory directly, so the byte order of the write is checked without
    // relying on the read wrapper.
    fw().commands().host_memory.read(1, 0x77, 0x2000, mem, sizeof mem);
    EXPECT_EQ(Bytes({1, 2, 3, 4, 2, 4, 6, 8}), Bytes(mem, mem + 8));

    // Read back: the memory's bytes in their order; another key is another space.
    uint8_t back[16] = {};
    // Starts 4 bytes in, at the second word written, and asks for two words. Bytes 8 and up of the
    // buffer must therefore stay zero.
    ASSERT_EQ(ICMD_STATUS_OK, icmd_read_host_mem(mf_, 1, 0x2004, 0x77, 2, 1, 5, back));
    EXPECT_EQ(Bytes({2, 4, 6, 8, 3, 6, 9, 12}), Bytes(back, back + 8));
    EXPECT_EQ(0, back[8]);
    // The buffer still holds the last read's bytes, so the zeros expected here must have been
    // written by this call.
    ASSERT_EQ(ICMD_STATUS_OK, icmd_read_host_mem(mf_, 1, 0x2004, 0x78, 2, 1, 5, back));
    EXPECT_EQ(Bytes(8, 0), Bytes(back, back + 8));
    // The simple reader takes no key; it has to find bytes planted under zero for both leading
    // arguments of the memory.
    fw().commands().host_memory.write(0, 0, 0x40, mem, 8);
    ASSERT_EQ(ICMD_STATUS_OK, icmd_read_host_mem_simple(mf_, 1, 0x40, 2, 0, back));
    EXPECT_EQ(Bytes(mem, mem + 8), Bytes(back, back + 8));
}

TEST_F(IcmdTest, IcmContextAccess)
{
    Bytes data(ICMD_ORVIK_ICM_CTX_BYTES + 1, 0x11);
    // A length of 97 is refused before any command goes out.
    EXPECT_EQ(ICMD_STATUS_BAD_PARAM, icmd_orvik_write_icm_ctx(mf_, 1, 2, 3, 97, data.data()));
    EXPECT_TRUE(fw().icmd_log().empty());

    // A write lays the data over the start of the mailbox and gets the answer back.
    fw().commands().images[0x8001] = Bytes(8, 0x22);
    // 0x10002 does not fit the 16 bits that are sent: the request must carry 2, which is what
    // remains of it.
    ASSERT_EQ(ICMD_STATUS_OK, icmd_orvik_write_icm_ctx(mf_, 1, 0x10002, 3, 16, data.data()));
    const Bytes &req = request(0x8001);
    EXPECT_EQ(Bytes(16, 0x11), slice(req, 0, 16));
    orvik_icmd_access_icm_ctx sent{};
    // The command's own fields must still read correctly from the mailbox although the data covers
    // its first 16 bytes.
    orvik_icmd_access_icm_ctx_unpack(&sent, req.data());
    EXPECT_EQ(0, sent.rw_);
    EXPECT_EQ(2, sent.gvmi);
    EXPECT_EQ(1, sent.ctx_type);
    EXPECT_EQ(3u, sent.ctx_num);
    // The planted answer is 8 bytes long, so the first half of the caller's data changes to 0x22
    // while the second half still reads 0x11.
    EXPECT_EQ(Bytes(8, 0x22), slice(data, 0, 8));
    EXPECT_EQ(Bytes(8, 0x11), slice(data, 8, 8));
}

}  // namespace

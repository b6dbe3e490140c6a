/*
 * Drives the register wrappers against a simulated device and compares what was sent, stored and
 * returned byte by byte. Two tables describe the wrappers; a runner turns typed wrappers into one
 * callable on raw bytes, so that one loop can unpack, fix up, call and repack records of different
 * types. The device side is a register engine that holds an image per register id and logs
 * accesses, and tests clear that log before they count. Further tests compare the union helpers
 * with the plain layout functions, and the operation TLV with a second description of it, without
 * a device.
 */
#include "device_services/reg_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device_access/mdev_sleep.h"
#include "device_access/mreg_access.h"
#include "layouts/common/common_layouts.h"
#include "layouts/trevain/trevain_layouts.h"
#include "sim/sim_firmware.h"
#include "sim_fixture.h"
#include "tests/support/handle_of_kind.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Plain ints because the wrappers take the method as an int, and the tests also pass values that
// are neither of the two.
const int GET = REG_ACCESS_METHOD_GET;
const int SET = REG_ACCESS_METHOD_SET;

// An adapter that takes register access by ICMD through its cr-space mailbox.
const char kConfig[] =
    "device adapter model=Halvor5 pci=0000:03:00 vsec=0\n"
    "node qd0_pciconf0 device=adapter fn=0\n";

// Replaces the library's waits while a test runs, so polling the simulated mailbox costs no real
// time.
void no_sleep(uint64_t) {}

// Opens a fresh handle for each test on a device that is set up once for the suite. Images and
// forced statuses live in that device, not in the handle, so a test that forces a status sets it
// back to 0.
class RegAccessTest : public SimFixture
{
  protected:
    static void SetUpTestSuite() { SimFixture::SetUpSuite(kConfig); }
    static void TearDownTestSuite() { SimFixture::TearDownSuite(); }

    void SetUp() override
    {
        // Installed before the node is opened, so that waits during opening are skipped as well.
        mdev_set_sleep_hook(no_sleep);
        mf_ = open_node("qd0_pciconf0");
        ASSERT_NE(nullptr, mf_);
        // The log starts empty, so whatever opening the node did is not counted as the test's own
        // access.
        engine().clear_accesses();
    }
    void TearDown() override
    {
        mclose(mf_);
        // The hook is not tied to a handle, so it is removed here or it would stay in force for
        // tests outside this fixture.
        mdev_set_sleep_hook(nullptr);
        SimFixture::TearDown();
    }

    static sim::Device &dev() { return *device("adapter"); }
    static sim::RegisterEngine &engine() { return sim::firmware_of(dev())->registers(); }

    mfile *mf_ = nullptr;
};

// Keeps the low byte of each draw. The generator is taken by reference, so successive calls
// continue one sequence, and the fixed seeds in the tests make a failing run repeat exactly.
Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b) {
        x = uint8_t(rng());
    }
    return b;
}

// The packed bytes of one layout record.
template <typename T>
Bytes packed(const T &record, void (*pack)(const T *, uint8_t *), uint32_t size)
{
    // pack gets no length, so size must be the record layout's own _SIZE; a smaller one would let
    // it write past this buffer.
    Bytes b(size);
    pack(&record, b.data());
    return b;
}

// Runs a wrapper on a record: unpacks the wire into the record, applies the case's fix-up,
// calls the wrapper and packs the record back into the wire.
using Runner = std::function<int(mfile *, int, Bytes &)>;

template <typename T, typename Fix>
Runner runner(int (*wrapper)(mfile *, int, T *), void (*pack)(const T *, uint8_t *),
              void (*unpack)(T *, const uint8_t *), Fix fix)
{
    // Captures by value: the wrapper, the layout functions and the fix-up are copied into the
    // closure, which outlives this call in the tables. The fix-up runs after the unpack, because
    // the unpack would overwrite a field set earlier.
    return [=](mfile *mf, int method, Bytes &wire) {
        T record{};
        unpack(&record, wire.data());
        fix(record);
        int rc = wrapper(mf, method, &record);
        // Cleared so that the wire afterwards shows the record alone; a byte that pack does not
        // write would otherwise still hold its old input and hide a lost field.
        std::fill(wire.begin(), wire.end(), 0);
        pack(&record, wire.data());
        return rc;
    };
}

// Takes the place of a wrapper, which leaves the runner doing unpack, fix-up and pack only.
template <typename T>
int no_access(mfile *, int, T *)
{
    return ME_OK;
}

// The wire form a record made from these bytes packs to, with the case's fix-up.
template <typename T, typename Fix>
std::function<void(Bytes &)> normaliser(void (*pack)(const T *, uint8_t *),
                                        void (*unpack)(T *, const uint8_t *), Fix fix)
{
    // The tests compare packed bytes, and random input can set bits that belong to no field of the
    // layout. Those bits vanish in the round trip, so the expected image has to make the same trip
    // before it is compared. The null handle and method 0 go to no_access, which looks at neither.
    Runner make_record = runner(no_access<T>, pack, unpack, fix);
    return [make_record](Bytes &wire) { make_record(nullptr, 0, wire); };
}

// The call operator is a template so that this one type serves as the fix-up for records of
// different types.
struct NoFix {
    template <typename T>
    void operator()(T &) const
    {
    }
};

// Brings the four-argument wrapper to the three-argument form that runner takes. The status itself
// is checked in RawStatusForms.
int mnvgn_status_dropped(mfile *mf, int method, tools_open_mnvgn *reg)
{
    int status = 0;
    return reg_access_mnvgn(mf, method, reg, &status);
}

int mgnle_status_dropped(mfile *mf, int method, tools_open_mgnle *reg)
{
    int status = 0;
    return reg_access_mgnle(mf, method, reg, &status);
}

// Which methods a wrapper accepts; for a one-way register the table test expects a bad-method
// result from the other one.
enum Rule { BOTH, GET_ONLY, SET_ONLY };

// One register of the table test. run and normalise are built from the same layout and fix-up, so
// an image prepared by normalise is one that run can reproduce. size is the layout's packed size
// and doubles as the expected transfer length.
struct WrapperRow {
    const char *name;
    uint16_t reg_id;
    Rule rule;
    uint32_t size;
    Runner run;
    std::function<void(Bytes &)> normalise;
};

// clang-format off
#define ROW_WITH(name, layout, id, rule, wrapper, fix)                                    \
    WrapperRow{#name, id, rule, layout##_SIZE,                                            \
               runner(wrapper, layout##_pack, layout##_unpack, fix),                      \
               normaliser(layout##_pack, layout##_unpack, fix)}
// clang-format on
#define ROW(name, layout, id, rule) ROW_WITH(name, layout, id, rule, reg_access_##name, NoFix())

// Every wrapper with its register id, methods and layout. Variable registers get the record
// field that makes their transfer the whole layout; union registers a selector that picks the
// layout's own default member, so the record packs back to the bytes it was made from.
std::vector<WrapperRow> wrapper_rows()
{
    // The fix-up values follow from the layout sizes: MNVA counts 4-byte words behind 8 bytes, so
    // 62 gives 8 + 248 = 256, while NVDA counts bytes behind 12, so 256 gives 268. MCQI has
    // data_size 0 because its record here comes with no data area. Some ids occur twice with
    // different layouts, as 0x9024 does for mnva and nvda; that works because a row places or
    // overwrites the image itself before comparing.
    return {
        ROW(pptcs, register_access_pptcs, 0x5801, BOTH),
        ROW(ritr, trevain_ritr, 0x8002, BOTH),
        ROW_WITH(ricnt, trevain_ricnt, 0x800b, BOTH, reg_access_ricnt,
                 [](trevain_ricnt &r) { r.counter_handle.counter_set_type = 11; }),
        ROW_WITH(ppcnt, trevain_ppcnt_reg, 0x5008, BOTH, reg_access_ppcnt,
                 [](trevain_ppcnt_reg &r) { r.grp = 4; }),
        ROW(pcnr, reg_access_hca_pcnr_reg, 0x5050, BOTH),
        ROW(sbpr, trevain_sbpr, 0xb001, BOTH),
        ROW(sbmm, trevain_sbmm, 0xb004, BOTH),
        ROW(sbcm, trevain_sbcm, 0xb002, BOTH),
        ROW(sbpm, trevain_sbpm, 0xb003, BOTH),
        ROW_WITH(strs_stop_toggle, reg_access_hca_strs_stop_toggle_reg, 0x4027, BOTH,
                 reg_access_strs_stop_toggle, [](reg_access_hca_strs_stop_toggle_reg &r) { r.type = 9; }),
        ROW(strs_fault_inject, reg_access_hca_strs_fault_inject_reg, 0x4028, BOTH),
        ROW_WITH(strs_mini_flow, reg_access_hca_strs_mini_flow_reg, 0x4029, BOTH, reg_access_strs_mini_flow,
                 [](reg_access_hca_strs_mini_flow_reg &r) { r.type = 15; }),
        ROW(strs_resource, reg_access_hca_strs_resource_reg, 0x402a, BOTH),
        ROW(pgmp, register_access_pgmp, 0x5802, BOTH),
        ROW(ppts, register_access_ppts, 0x5803, BOTH),
        ROW(plts, register_access_plts, 0x5804, BOTH),
        ROW(plsrp, register_access_plsrp, 0x5805, BOTH),
        ROW(pgps, register_access_pgps, 0x5806, BOTH),
        ROW(paos, register_access_paos, 0x5006, BOTH),
        ROW(pmaos, register_access_gld_pmaos, 0x5012, BOTH),
        ROW(ptys, register_access_ptys, 0x5004, BOTH),
        ROW(mcia, register_access_mcia, 0x9014, BOTH),
        ROW(mtmp, register_access_gld_mtmp, 0x900a, BOTH),
        ROW(pmlp, register_access_pmlp_code_style, 0x5002, BOTH),
        ROW_WITH(mnva, tools_open_mnva, 0x9024, BOTH, reg_access_mnva,
                 [](tools_open_mnva &r) { r.nv_hdr.length = 62; }),
        ROW(mnvi, tools_open_mnvi, 0x9025, SET_ONLY),
        ROW(mnvia, tools_open_mnvia, 0x9029, SET_ONLY),
        ROW(nvqgc, tools_open_nvqgc, 0x9034, GET_ONLY),
        ROW(nvdi, tools_open_nvdi, 0x9025, SET_ONLY),
        ROW(nvia, tools_open_nvia, 0x9033, SET_ONLY),
        ROW(nvqc, tools_open_nvqc, 0x9030, GET_ONLY),
        ROW_WITH(mnvgn, tools_open_mnvgn, 0x9035, GET_ONLY, mnvgn_status_dropped, NoFix()),
        ROW_WITH(mgnle, tools_open_mgnle, 0x9036, GET_ONLY, mgnle_status_dropped, NoFix()),
        ROW_WITH(pmdio, tools_open_pmdio, 0x9017, SET_ONLY, reg_access_pmdio,
                 [](tools_open_pmdio &r) { r.last_op_idx = 63; }),
        ROW(pmdic, tools_open_pmdic, 0x9021, GET_ONLY),
        ROW(plib, register_access_plib, 0x500a, BOTH),
        ROW(icam, reg_access_switch_icam_reg_ext, 0x387f, BOTH),
        ROW(icsr, reg_access_switch_icsr_ext, 0x38f0, BOTH),
        ROW_WITH(mjtag, tools_mjtag, 0x901f, BOTH, reg_access_mjtag, [](tools_mjtag &r) { r.size = 40; }),
        ROW(fpga_cap, reg_access_hca_fpga_cap, 0x4022, BOTH),
        ROW(resource_dump, reg_access_hca_resource_dump, 0xc000, BOTH),
        ROW(debug_cap, reg_access_hca_debug_cap, 0x8400, BOTH),
        ROW(fpga_ctrl, reg_access_hca_fpga_ctrl, 0x4023, BOTH),
        ROW(mgpir, tools_mgpir, 0x9100, BOTH),
        ROW(mdfcr, tools_mdfcr, 0x9101, BOTH),
        ROW(mdrcr, tools_mdrcr, 0x9102, BOTH),
        ROW_WITH(nvda, tools_open_nvda, 0x9024, BOTH, reg_access_nvda,
                 [](tools_open_nvda &r) { r.nv_hdr.length = 256; }),
        ROW(mgir, reg_access_hca_mgir, 0x9020, BOTH),
        ROW(mirc, tools_open_mirc_reg, 0x9162, BOTH),
        ROW_WITH(mfba, register_access_mfba, 0x9011, BOTH, reg_access_mfba,
                 [](register_access_mfba &r) { r.size = 256; }),
        ROW(mcam, tools_open_mcam, 0x907f, BOTH),
        ROW(mcda, reg_access_hca_mcda_reg, 0x9063, BOTH),
        ROW(mqis, reg_access_hca_mqis_reg, 0x9064, BOTH),
        ROW(mtrc_cap, reg_access_hca_mtrc_cap_reg, 0x9040, BOTH),
        ROW(mcc, reg_access_hca_mcc_reg, 0x9062, BOTH),
        ROW(mcqs, reg_access_hca_mcqs_reg, 0x9060, BOTH),
        ROW_WITH(mcqi, reg_access_hca_mcqi_reg, 0x9061, BOTH, reg_access_mcqi,
                 [](reg_access_hca_mcqi_reg &r) { r.data_size = 0; }),
        ROW(mfbe, register_access_mfbe, 0x9012, BOTH),
        ROW(mfpa, register_access_mfpa, 0x9010, BOTH),
        ROW(mfrl, reg_access_hca_mfrl_reg_ext, 0x9028, BOTH),
        ROW(mpcir, reg_access_hca_mpcir_ext, 0x905a, BOTH),
        ROW(mfai, ovkfw_register_mfai, 0x9029, SET_ONLY),
        ROW(mvts, tools_open_mvts, 0x902c, BOTH),
        ROW(mfmc, tools_open_mfmc, 0x9013, BOTH),
        ROW(mcdd, tools_open_mcdd_reg, 0x905c, BOTH),
        ROW(mfpa_ext, tools_open_mfpa, 0x9010, BOTH),
        ROW(mlock, tools_open_mlock, 0x402d, BOTH),
    };
}

}  // namespace

// Each wrapper refuses the methods its register does not take without sending anything, writes
// its record under its own register id with its layout's size, and reads the device's image
// back into the record. A register larger than the route carries is refused by the library.
TEST_F(RegAccessTest, EveryWrapperThroughTheDevice)
{
    // One generator runs through all rows, so adding or moving a row changes the random bytes of
    // those after it.
    std::mt19937 rng(6);
    for (const WrapperRow &row : wrapper_rows()) {
        SCOPED_TRACE(row.name);
        engine().clear_accesses();
        // None of these three is GET or SET, so the wrappers must refuse them whatever the row's
        // rule; a one-way register also refuses the opposite method.
        std::vector<int> refused = {0, 3, -1};
        if (row.rule != BOTH) {
            refused.push_back(row.rule == GET_ONLY ? SET : GET);
        }
        for (int method : refused) {
            Bytes wire(row.size);
            EXPECT_EQ(ME_REG_ACCESS_BAD_METHOD, row.run(mf_, method, wire)) << "method " << method;
        }
        // Checked after the whole loop: an empty log shows that the refusals came before the
        // device was reached.
        EXPECT_TRUE(engine().accesses().empty());

        for (int method : {SET, GET}) {
            // The method this register does not take was already covered above.
            if ((method == SET && row.rule == GET_ONLY) || (method == GET && row.rule == SET_ONLY)) {
                continue;
            }
            engine().clear_accesses();
            Bytes image = random_bytes(rng, row.size);
            row.normalise(image);
            // Zeros for a get, so apart from a field the fix-up sets, bytes that match the image
            // afterwards must have come from the device.
            Bytes wire(row.size);
            if (method == SET) {
                wire = image;
            } else {
                ASSERT_TRUE(engine().set_image(dev(), row.reg_id, image));
            }
            int rc = row.run(mf_, method, wire);
            // The limit depends on the handle and the method, so it is asked for and not written
            // down here. Past it there is no transfer to compare.
            if (row.size > uint32_t(mget_max_reg_size(mf_, method))) {
                EXPECT_EQ(ME_REG_ACCESS_REGISTER_TOO_LARGE, rc);
                EXPECT_TRUE(engine().accesses().empty());
                continue;
            }
            ASSERT_EQ(ME_OK, rc) << "method " << method;
            // Has to be fatal, as the next line reads element 0 of the log.
            ASSERT_EQ(1u, engine().accesses().size());
            const sim::RegisterEngine::Access &a = engine().accesses()[0];
            EXPECT_EQ(row.reg_id, a.reg_id);
            EXPECT_EQ(method, a.method);
            EXPECT_EQ(row.size, a.data_len);
            // A set is judged by what the device stored, a get by the record packed again.
            EXPECT_EQ(image, method == SET ? engine().image(dev(), row.reg_id) : wire);
        }
    }
}

namespace
{

// A variable register's record with its sizing field set, and the transfer it asks for.
struct SizeCase {
    const char *what;
    uint16_t reg_id;
    uint32_t size;  // the layout's
    int method;
    Runner run;
    std::function<void(Bytes &)> normalise;
    uint32_t transfer;  // 0: refused before anything is sent
};

// Expands to two initialisers, run and normalise, so it fills two neighbouring fields of SizeCase
// and depends on their order. Both get the same fix-up, because the sizing field is part of the
// transferred bytes: image and request must agree on it.
#define SIZED(layout, wrapper, field, value)                                             \
    runner(wrapper, layout##_pack, layout##_unpack, [](layout &r) { r.field = value; }), \
        normaliser(layout##_pack, layout##_unpack, [](layout &r) { r.field = value; })

std::vector<SizeCase> size_cases()
{
    // The transfer follows from the sizing field. MNVA moves 8 + 4 x words, so 3 gives 20 and 63
    // would need 260 of 256. NVDA and MFBA move 12 + bytes, so 256 gives 268 and 257 is one too
    // many. PMDIO moves 12 + 4 x last_op_idx: 2 gives 20, 63 gives 264. MJTAG moves 4 plus the
    // size rounded up to a multiple of 4, so 5 gives 12 and 41 would give 48 of 44; a size of 0
    // still moves 8.
    return {
        {"MNVA get of 3 words", 0x9024, 256, GET, SIZED(tools_open_mnva, reg_access_mnva, nv_hdr.length, 3),
         20},
        {"MNVA set of 62 words", 0x9024, 256, SET, SIZED(tools_open_mnva, reg_access_mnva, nv_hdr.length, 62),
         256},
        {"MNVA set of 63 words", 0x9024, 256, SET, SIZED(tools_open_mnva, reg_access_mnva, nv_hdr.length, 63),
         0},
        {"MNVA get of 4095 words", 0x9024, 256, GET,
         SIZED(tools_open_mnva, reg_access_mnva, nv_hdr.length, 4095), 0},
        {"NVDA get of 8 bytes", 0x9024, 268, GET, SIZED(tools_open_nvda, reg_access_nvda, nv_hdr.length, 8),
         20},
        {"NVDA set of 32 bytes", 0x9024, 268, SET, SIZED(tools_open_nvda, reg_access_nvda, nv_hdr.length, 32),
         44},
        {"NVDA set of 256 bytes", 0x9024, 268, SET,
         SIZED(tools_open_nvda, reg_access_nvda, nv_hdr.length, 256), 268},
        {"NVDA set of 257 bytes", 0x9024, 268, SET,
         SIZED(tools_open_nvda, reg_access_nvda, nv_hdr.length, 257), 0},
        {"MFBA get of 16 bytes", 0x9011, 268, GET, SIZED(register_access_mfba, reg_access_mfba, size, 16),
         28},
        {"MFBA set of 256 bytes", 0x9011, 268, SET, SIZED(register_access_mfba, reg_access_mfba, size, 256),
         268},
        {"MFBA get of 257 bytes", 0x9011, 268, GET, SIZED(register_access_mfba, reg_access_mfba, size, 257),
         0},
        {"PMDIO of 2 operations", 0x9017, 264, SET, SIZED(tools_open_pmdio, reg_access_pmdio, last_op_idx, 2),
         20},
        {"PMDIO of 63 operations", 0x9017, 264, SET,
         SIZED(tools_open_pmdio, reg_access_pmdio, last_op_idx, 63), 264},
        {"PMDIO of 64 operations", 0x9017, 264, SET,
         SIZED(tools_open_pmdio, reg_access_pmdio, last_op_idx, 64), 0},
        {"MJTAG of size 0", 0x901f, 44, GET, SIZED(tools_mjtag, reg_access_mjtag, size, 0), 8},
        {"MJTAG of size 5", 0x901f, 44, GET, SIZED(tools_mjtag, reg_access_mjtag, size, 5), 12},
        {"MJTAG of size 8", 0x901f, 44, SET, SIZED(tools_mjtag, reg_access_mjtag, size, 8), 12},
        {"MJTAG of size 40", 0x901f, 44, SET, SIZED(tools_mjtag, reg_access_mjtag, size, 40), 44},
        {"MJTAG of size 41", 0x901f, 44, GET, SIZED(tools_mjtag, reg_access_mjtag, size, 41), 0},
    };
}

}  // namespace

// A variable register moves the size its record asks for: a set sends that much, a get brings
// that much back and leaves the rest of the record as it was. Whatever the device does not
// answer keeps the request. A size that would run past the layout's buffer is refused before
// anything is sent.
TEST_F(RegAccessTest, VariableSizesAndTheirBounds)
{
    std::mt19937 rng(7);
    for (const SizeCase &c : size_cases()) {
        SCOPED_TRACE(c.what);
        engine().clear_accesses();
        Bytes image = random_bytes(rng, c.size);
        c.normalise(image);
        // Placed for refused cases and sets too: it is the earlier content that must survive a
        // refusal or be replaced by a set.
        ASSERT_TRUE(engine().set_image(dev(), c.reg_id, image));
        // A get starts from zeros and a set from random bytes; normalising then writes the sizing
        // field into either.
        Bytes wire = c.method == SET ? random_bytes(rng, c.size) : Bytes(c.size);
        c.normalise(wire);
        const Bytes request = wire;

        int rc = c.run(mf_, c.method, wire);
        // A refusal must leave everything as it was: no access logged, the device's image
        // unchanged and the record equal to the request.
        if (c.transfer == 0) {
            EXPECT_EQ(ME_BAD_PARAMS, rc);
            EXPECT_TRUE(engine().accesses().empty());
            EXPECT_EQ(image, engine().image(dev(), c.reg_id));
            EXPECT_EQ(request, wire);
            continue;
        }
        ASSERT_EQ(ME_OK, rc);
        ASSERT_EQ(1u, engine().accesses().size());
        EXPECT_EQ(c.transfer, engine().accesses()[0].data_len);
        if (c.method == SET) {
            // The stored image shrinks to what was sent: after the NVDA set of 32 bytes it is 44
            // bytes long, with nothing left of the 268 placed before.
            EXPECT_EQ(Bytes(request.begin(), request.begin() + c.transfer), engine().image(dev(), c.reg_id));
            EXPECT_EQ(request, wire);
        } else {
            // For the MNVA get of 3 words this is 20 bytes of the image followed by the request's
            // remaining 236.
            Bytes expected(image.begin(), image.begin() + c.transfer);
            expected.insert(expected.end(), request.begin() + c.transfer, request.end());
            EXPECT_EQ(expected, wire);
        }
    }
}

// MCQI carries its data in the caller's area: sent behind the fixed part, and copied back only
// on success and only as much as was asked, whatever data_size the answer names.
TEST_F(RegAccessTest, McqiDataOutsideTheRecord)
{
    const uint16_t id = 0x9061;
    // 24 bytes of fixed part, then 16 of data, whose values run from 0x40 + 24 = 0x58 to 0x67.
    Bytes image(24 + 16);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = uint8_t(0x40 + i);
    }
    image[22] = image[23] = 0xff;  // an answer naming 65535 data bytes
    ASSERT_TRUE(engine().set_image(dev(), id, image));

    uint8_t area[32];
    // A value the image's data does not contain, so bytes the call left alone can be told from
    // copied ones.
    memset(area, 0xee, sizeof area);
    reg_access_hca_mcqi_reg reg{};
    reg.data_size = 16;
    reg.data = area;
    ASSERT_EQ(ME_OK, reg_access_mcqi(mf_, GET, &reg));
    EXPECT_EQ(area, reg.data);
    // The record takes over the device's 65535 while the area has 32 bytes, so the copy has to be
    // bounded by the 16 in the request; the untouched second half of the area shows that it was.
    EXPECT_EQ(0xffff, reg.data_size);
    EXPECT_EQ(Bytes(image.begin() + 24, image.end()), Bytes(area, area + 16));
    EXPECT_EQ(Bytes(16, 0xee), Bytes(area + 16, area + 32));
    ASSERT_EQ(1u, engine().accesses().size());
    // 24 + 16: the transfer grows by the data asked for.
    EXPECT_EQ(40u, engine().accesses()[0].data_len);

    // Values that differ from the image placed before, so the match below shows that the device
    // stored this new data.
    for (size_t i = 0; i < 16; i++) {
        area[i] = uint8_t(0xa0 + i);
    }
    reg = {};
    reg.offset = 0x1234;
    reg.data_size = 16;
    reg.data = area;
    // The expected bytes are put together by hand: pack writes within the 24-byte fixed part, and
    // the data is appended behind it.
    Bytes sent(24);
    reg_access_hca_mcqi_reg_pack(&reg, sent.data());
    sent.insert(sent.end(), area, area + 16);
    ASSERT_EQ(ME_OK, reg_access_mcqi(mf_, SET, &reg));
    EXPECT_EQ(sent, engine().image(dev(), id));
    EXPECT_EQ(Bytes(sent.begin() + 24, sent.end()), Bytes(area, area + 16));

    // With the status forced to 8 the access fails although the record and area are the same kind
    // as before, so the area must keep its 0xee bytes throughout.
    engine().force_status(id, 8);
    memset(area, 0xee, sizeof area);
    reg.data_size = 16;
    EXPECT_EQ(ME_REG_ACCESS_RESOURCE_UNAVAILABLE, reg_access_mcqi(mf_, GET, &reg));
    EXPECT_EQ(Bytes(32, 0xee), Bytes(area, area + 32));
    engine().force_status(id, 0);

    // Cleared because the accesses above are in the log; the empty log afterwards then speaks for
    // this call alone.
    engine().clear_accesses();
    EXPECT_EQ(ME_REG_ACCESS_BAD_METHOD, reg_access_mcqi(mf_, 3, &reg));
    EXPECT_TRUE(engine().accesses().empty());
}

// Behind the switch driver and in-band only MGIR's first 44 bytes travel, within what those
// routes carry; a full 160-byte register is refused there as too large. Neither route answers
// on this platform, so the record keeps every value it was packed with.
TEST(RegAccessRoutes, MgirIsShortOnSwitchDriverAndInBandHandles)
{
    const struct {
        const char *what;
        uint32_t type;
        uint32_t flags;
    } kinds[] = {
        {"switch driver", MDEV_SWITCH_DRV, DEVF_SWITCH_DRV},
        {"in-band", MDEV_INBAND, DEVF_INBAND},
    };
    std::mt19937 rng(8);
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        // These handles are built by the test support and not opened on the simulated device, so
        // this test runs without the fixture.
        test_support::KindHandle mf = test_support::handle_of_kind(k.type, k.flags);
        ASSERT_NE(mf, nullptr);
        Bytes wire = random_bytes(rng, reg_access_hca_mgir_SIZE);
        reg_access_hca_mgir mgir{};
        reg_access_hca_mgir_unpack(&mgir, wire.data());
        // Packed again to drop random bits that lie in no field; the comparison after the call
        // packs the record the same way.
        wire = packed(mgir, reg_access_hca_mgir_pack, reg_access_hca_mgir_SIZE);

        int rc = reg_access_mgir(mf.get(), GET, &mgir);
        // The two checks belong together: the access must fail, yet not because of its size, which
        // shows that the 44-byte form got past the limit that stops 160 bytes.
        EXPECT_NE(ME_OK, rc);
        EXPECT_NE(ME_REG_ACCESS_REGISTER_TOO_LARGE, rc);
        Bytes after(wire.size());
        reg_access_hca_mgir_pack(&mgir, after.data());
        EXPECT_EQ(wire, after);

        tools_mgpir mgpir{};  // as large as MGIR, without its short form
        EXPECT_EQ(ME_REG_ACCESS_REGISTER_TOO_LARGE, reg_access_mgpir(mf.get(), GET, &mgpir));
    }
}

// MNVGN and MGNLE hand the device's register status to the caller, also on success.
TEST_F(RegAccessTest, RawStatusForms)
{
    // The two wrappers take different record types, so a lambda hides the record and leaves only
    // handle and status to pass.
    const struct {
        const char *name;
        uint16_t reg_id;
        std::function<int(mfile *, int *)> call;
    } forms[] = {
        {"mnvgn", 0x9035,
         [](mfile *mf, int *status) {
             tools_open_mnvgn reg{};
             return reg_access_mnvgn(mf, GET, &reg, status);
         }},
        {"mgnle", 0x9036,
         [](mfile *mf, int *status) {
             tools_open_mgnle reg{};
             return reg_access_mgnle(mf, GET, &reg, status);
         }},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.name);
        // A start value other than 0, so the 0 after success shows that the wrapper wrote it.
        int status = 0x55;
        EXPECT_EQ(ME_OK, f.call(mf_, &status));
        EXPECT_EQ(0, status);

        // The return code is the library's translation and status the raw number: 4 becomes
        // register not supported, 0x70 a firmware internal error.
        engine().force_status(f.reg_id, 4);
        EXPECT_EQ(ME_REG_ACCESS_REGISTER_NOT_SUPPORTED, f.call(mf_, &status));
        EXPECT_EQ(4, status);
        engine().force_status(f.reg_id, 0x70);
        EXPECT_EQ(ME_REG_ACCESS_FW_INTERNAL_ERROR, f.call(mf_, &status));
        EXPECT_EQ(0x70, status);
        engine().force_status(f.reg_id, 0);
    }
}

// A failed access comes back as the library reports it, with its text, and the record holds
// what the buffer held: here the request, which the device did not answer.
TEST_F(RegAccessTest, FailuresAndTheirTexts)
{
    // Forced only around this one call and put back before the results are checked.
    engine().force_status(0x907f, 8);
    tools_open_mcam mcam{};
    // A marker in the request; it must still be there after the failed get.
    mcam.access_reg_group = 2;
    int rc = reg_access_mcam(mf_, GET, &mcam);
    engine().force_status(0x907f, 0);
    EXPECT_EQ(ME_REG_ACCESS_RESOURCE_UNAVAILABLE, rc);
    EXPECT_STREQ("Resource unavailable", reg_access_status_text(rc));
    EXPECT_EQ(2, mcam.access_reg_group);

    register_access_pptcs pptcs{};
    // Method 3 is refused by the wrapper, and that code has a readable text just as a device
    // status does; ME_BAD_PARAMS comes back as its own name.
    EXPECT_STREQ("Bad method", reg_access_status_text(reg_access_pptcs(mf_, 3, &pptcs)));
    EXPECT_STREQ("ME_BAD_PARAMS", reg_access_status_text(ME_BAD_PARAMS));
}

namespace
{

// A union member of a record, and what the member's own layout makes of bytes.
template <typename R>
struct MemberCase {
    // Written to the record's 8-bit selector field, so it has to fit in a byte.
    uint32_t selector;
    // Packs the member found in the record, while direct builds the same bytes from the wire
    // without the helper. Both end as packed bytes, so the layout structs need no comparison of
    // their own.
    std::function<Bytes(const R &)> member_of;
    std::function<Bytes(const uint8_t *)> direct;
};

// path leads from the record to the union member, and layout is that member's type. A pair that
// does not match fails to compile, because packed deduces one type from both the member and its
// pack function.
#define MEMBER(R, selector, path, layout)                                                  \
    MemberCase<R>                                                                          \
    {                                                                                      \
        selector, [](const R &r) { return packed(r.path, layout##_pack, layout##_SIZE); }, \
            [](const uint8_t *w) {                                                         \
                layout m{};                                                                \
                layout##_unpack(&m, w);                                                    \
                return packed(m, layout##_pack, layout##_SIZE);                            \
            }                                                                              \
    }

// Each selector unpacks its own member from the union's bytes; any other keeps the layout's
// plain unpack.
template <typename R>
void check_unpack_union(void (*helper)(R *, const uint8_t *), void (*plain)(R *, const uint8_t *),
                        void (*pack)(const R *, uint8_t *), uint32_t size, uint8_t *selector_field(R &),
                        const std::vector<MemberCase<R>> &members, uint32_t other)
{
    // Each case sends the same bytes through the helper and through the member's own layout and
    // expects equal results. After the members, one further selector is compared with the plain
    // unpack.
    std::mt19937 rng(9);
    for (const MemberCase<R> &m : members) {
        SCOPED_TRACE(m.selector);
        Bytes wire = random_bytes(rng, size);
        // Puts the selector into the wire without knowing its offset: unpack, set the field, pack
        // again. The pack can also change the union's bytes, so the expected member is taken from
        // this repacked wire and not from the random input.
        R with_selector{};
        plain(&with_selector, wire.data());
        *selector_field(with_selector) = uint8_t(m.selector);
        pack(&with_selector, wire.data());

        R record{};
        helper(&record, wire.data());
        EXPECT_EQ(m.selector, *selector_field(record));
        // The union starts at byte 8 in both registers tested this way.
        EXPECT_EQ(m.direct(wire.data() + 8), m.member_of(record));
    }
    Bytes wire = random_bytes(rng, size);
    R record{};
    plain(&record, wire.data());
    *selector_field(record) = uint8_t(other);
    pack(&record, wire.data());
    R plain_record{};
    plain(&plain_record, wire.data());
    // The helper runs over a record that still holds earlier values, while plain_record started
    // out zeroed; equal packed bytes show that the helper ends at the plain result.
    helper(&record, wire.data());
    EXPECT_EQ(packed(plain_record, pack, size), packed(record, pack, size));
}

// Returns a pointer into the record, so the check can both set and read a field whose name and
// depth differ between registers.
uint8_t *ricnt_selector(trevain_ricnt &r)
{
    return &r.counter_handle.counter_set_type;
}

uint8_t *ppcnt_selector(trevain_ppcnt_reg &r)
{
    return &r.grp;
}

}  // namespace

// Types 9, 10 and 12 each name a member to unpack; 0 is passed as the type for which the plain
// unpack must stand.
TEST(RegAccessUnions, RicntUnpacksTheCounterSetOfItsType)
{
    using R = trevain_ricnt;
    check_unpack_union<R>(reg_access_ricnt_unpack_union, trevain_ricnt_unpack, trevain_ricnt_pack,
                          trevain_ricnt_SIZE, ricnt_selector,
                          {
                              MEMBER(R, 9, counter_set.minimal, trevain_rif_counter_base_set),
                              MEMBER(R, 10, counter_set.all_separated, trevain_enhanced_counter_set),
                              // 11 picks the layout's own default member, as the plain unpack does.
                              MEMBER(R, 12, counter_set.ipv4_separated, trevain_mixed_counter_set_2),
                          },
                          0);
}

// Group 4 is passed as the group for which the plain unpack must stand, the same value the wrapper
// table uses to get its bytes back unchanged.
TEST(RegAccessUnions, PpcntUnpacksTheCountersOfItsGroup)
{
    using R = trevain_ppcnt_reg;
    check_unpack_union<R>(
        reg_access_ppcnt_unpack_union, trevain_ppcnt_reg_unpack, trevain_ppcnt_reg_pack,
        trevain_ppcnt_reg_SIZE, ppcnt_selector,
        {
            MEMBER(R, 0, counter_set.eth_802_3_cntrs_grp_data_layout,
                   trevain_eth_802_3_cntrs_grp_data_layout),
            MEMBER(R, 1, counter_set.eth_2863_cntrs_grp_data_layout, trevain_eth_2863_cntrs_grp_data_layout),
            MEMBER(R, 2, counter_set.eth_2819_cntrs_grp_data_layout, trevain_eth_2819_cntrs_grp_data_layout),
            MEMBER(R, 3, counter_set.eth_3635_cntrs_grp_data_layout, trevain_eth_3635_cntrs_grp_data_layout),
            MEMBER(R, 5, counter_set.eth_extended_cntrs_grp_data_layout,
                   trevain_eth_extended_cntrs_grp_data_layout),
            MEMBER(R, 16, counter_set.eth_per_prio_grp_data_layout, trevain_eth_per_prio_grp_data_layout),
            MEMBER(R, 17, counter_set.eth_per_traffic_grp_data_layout,
                   trevain_eth_per_traffic_grp_data_layout),
        },
        4);
}

namespace
{

// A union member packed from a record, and how to give that member values of its own.
template <typename R>
struct PackCase {
    // Assigned to the record's type field as one byte. Two cases may name the same member under
    // different types.
    uint32_t type;
    std::function<Bytes(const R &)> member_of;
    // Unpacks bytes straight into the member, so that it holds values read through its own layout
    // and not just what the record's plain unpack produced.
    std::function<void(R &, const uint8_t *)> fill;
};

#define PACK_MEMBER(R, type, path, layout)                                             \
    PackCase<R>                                                                        \
    {                                                                                  \
        type, [](const R &r) { return packed(r.path, layout##_pack, layout##_SIZE); }, \
            [](R &r, const uint8_t *w) { layout##_unpack(&r.path, w); }                \
    }

// The modifier bytes from offset 16 are the member of the record's type; the other bytes
// are the layout's plain pack.
template <typename R>
void check_pack_union(void (*helper)(const R *, uint8_t *), void (*plain)(const R *, uint8_t *),
                      void (*unpack)(R *, const uint8_t *), uint32_t size,
                      const std::vector<PackCase<R>> &members)
{
    // Requires of R a field named type and a modifier that starts at byte 16 of the packed
    // register.
    std::mt19937 rng(10);
    for (const PackCase<R> &m : members) {
        SCOPED_TRACE(m.type);
        Bytes wire = random_bytes(rng, size);
        R record{};
        // The order matters: the plain unpack fills the whole record, the fill then replaces the
        // member under test, and the type goes in last, so the random one does not decide which
        // member is packed.
        unpack(&record, wire.data());
        m.fill(record, wire.data() + 16);
        record.type = uint8_t(m.type);

        Bytes out(size), plain_out(size);
        helper(&record, out.data());
        plain(&record, plain_out.data());
        Bytes member = m.member_of(record);
        EXPECT_EQ(member, Bytes(out.begin() + 16, out.begin() + 16 + member.size()));
        // Laying the member over the plain pack gives the full expected wire, so the bytes before
        // offset 16 and those behind a short member are checked as well.
        std::copy(member.begin(), member.end(), plain_out.begin() + 16);
        EXPECT_EQ(plain_out, out);
    }
}

}  // namespace

// Types 11 and 0 are both expected to pack the lock source member, so the helper must not tie that
// member to type 11 alone.
TEST(RegAccessUnions, StrsStopTogglePacksTheModifierOfItsType)
{
    using R = reg_access_hca_strs_stop_toggle_reg;
    check_pack_union<R>(reg_access_strs_stop_toggle_pack_union, reg_access_hca_strs_stop_toggle_reg_pack,
                        reg_access_hca_strs_stop_toggle_reg_unpack, reg_access_hca_strs_stop_toggle_reg_SIZE,
                        {
                            PACK_MEMBER(R, 9, per_type_modifier.rxb_hang_stop_toggle_modifier,
                                        reg_access_hca_rxb_hang_stop_toggle_modifier),
                            PACK_MEMBER(R, 21, per_type_modifier.pause_tx_stop_toggle_modifier,
                                        reg_access_hca_pause_tx_stop_toggle_modifier),
                            PACK_MEMBER(R, 16, per_type_modifier.sxp_hang_stop_toggle_modifier,
                                        reg_access_hca_sxp_hang_stop_toggle_modifier),
                            PACK_MEMBER(R, 11, per_type_modifier.lock_source_stop_toggle_modifier,
                                        reg_access_hca_lock_source_stop_toggle_modifier),
                            PACK_MEMBER(R, 0, per_type_modifier.lock_source_stop_toggle_modifier,
                                        reg_access_hca_lock_source_stop_toggle_modifier),
                        });
}

// Types 16 and 3 are both expected to pack the packet drop member; among these cases only 15
// selects the irisc hang one.
TEST(RegAccessUnions, StrsMiniFlowPacksTheModifierOfItsType)
{
    using R = reg_access_hca_strs_mini_flow_reg;
    check_pack_union<R>(reg_access_strs_mini_flow_pack_union, reg_access_hca_strs_mini_flow_reg_pack,
                        reg_access_hca_strs_mini_flow_reg_unpack, reg_access_hca_strs_mini_flow_reg_SIZE,
                        {
                            PACK_MEMBER(R, 15, per_type_modifier.irisc_hang_mini_flow_modifier,
                                        reg_access_hca_irisc_hang_mini_flow_modifier),
                            PACK_MEMBER(R, 16, per_type_modifier.packet_drop_mini_flow_modifier,
                                        reg_access_hca_packet_drop_mini_flow_modifier),
                            PACK_MEMBER(R, 3, per_type_modifier.packet_drop_mini_flow_modifier,
                                        reg_access_hca_packet_drop_mini_flow_modifier),
                        });
}

// The library packs its operation TLV itself (it sits below the layouts); its fields must land
// where the switch family's description of the same TLV puts them. The transaction id is the
// library's own opaque word and is left out.
TEST(OperationTlvWire, FieldsLieWhereTheLayoutDescribesThem)
{
    // The first row has small values. The second sets the fields to runs of ones, which shows a
    // field that is cut short, and the third mixes bit patterns, which shows fields that are
    // swapped or shifted.
    const struct {
        uint8_t type, status, dr, method, r, cls;
        uint16_t len, reg_id;
    } cases[] = {
        {1, 0, 0, 1, 0, 1, 4, 0x9024},
        {0x1f, 0x7f, 1, 0x7f, 1, 0xff, 0x7ff, 0xffff},
        {0x15, 0x2a, 1, 0x55, 0, 0x5a, 0x2aa, 0xa5a5},
    };
    for (const auto &c : cases) {
        // Zeroed first, so that fields the case does not set, the transaction id among them, hold
        // no stray values.
        OperationTlv tlv = {};
        tlv.Type = c.type;
        tlv.status = c.status;
        tlv.dr = c.dr;
        tlv.len = c.len;
        tlv.method = c.method;
        tlv.r = c.r;
        tlv.class_ = c.cls;
        tlv.register_id = c.reg_id;
        uint8_t ours[16] = {};
        OperationTlv_pack(&tlv, ours);

        trevain_EMAD_oper_tlv described = {};
        described.type = c.type;
        described.Status = c.status;
        described.dr = c.dr;
        described.len = c.len;
        described.Method = c.method;
        described.r = c.r;
        described.class_ = c.cls;
        described.register_id = c.reg_id;
        uint8_t theirs[trevain_EMAD_oper_tlv_SIZE] = {};
        trevain_EMAD_oper_tlv_pack(&described, theirs);
        // The fields under test lie in the first 8 bytes, so the comparison stops there and the
        // transaction id stays out of it.
        EXPECT_EQ(0, memcmp(ours, theirs, 8)) << "register 0x" << std::hex << c.reg_id;

        // The other direction: the library's unpack reads bytes that the layout packed, so
        // agreement does not rest on the library undoing its own pack.
        OperationTlv back = {};
        OperationTlv_unpack(&back, theirs);
        EXPECT_EQ(back.register_id, c.reg_id);
        EXPECT_EQ(back.method, c.method);
        EXPECT_EQ(back.status, c.status);
        EXPECT_EQ(back.len, c.len);
    }
}

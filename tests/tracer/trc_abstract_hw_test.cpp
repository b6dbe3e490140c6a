// The tracer unit's register layout table and per-device constants, checked against rows of
// the hardware description, the sync event test, and the failure texts of the unit's control.
#include "tracer/trc_abstract_hw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/plat_sim.h"
#include "tests/support/sim_config_text.h"
#include "tests/support/sim_setup.h"
#include "tracer/trc_abstract_hw_family.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_event.h"
#include "trc_test_util.h"

namespace
{

// One expected cell of the layout table: the device type and field to look up, and the address,
// bit offset and width that the lookup must give. The three numbers are compared one by one, so a
// failure shows which of them moved.
struct FieldCase {
    uint32_t type;
    trc_hw_field_id id;
    trc_hw_field expected;
};

// Short name for the undefined mark, so that table rows stay on one line. It appears below in two
// shapes: a cell with all three numbers undefined, and a cell with a real address but no offset or
// width, as TRC_HW_SYNC_ADDR has on TRC_DEV_DRAVON.
const uint32_t U = TRC_HW_FIELD_UNDEFINED;

TEST(TrcAbstractHw, LayoutCellsOfEveryGroup)
{
    // Several rows pin down places where neighbouring types part or meet. TRC_HW_TRACER_KEY sits
    // one word higher on HV7 (0xe4d2c) than on HV6 (0xe4d28). TRC_HW_MEM_CHUNK_INDEX shares the
    // address 0x66530 on two types but covers bits 7 to 20 on OVK and bits 0 to 24 on HV4LE. Bit
    // 31 of 0xe6240 is reached through two different field ids, one on SEVRIN and one on HV5.
    const FieldCase cases[] = {
        {TRC_DEV_HV3, TRC_HW_NO_MEM_WRITE, {0x81a84, 2, 1}},
        {TRC_DEV_HV2, TRC_HW_CODE_COV_EN_6, {0x34288, 31, 1}},
        {TRC_DEV_PL, TRC_HW_FLUSH, {0x70200, 2, 1}},
        {TRC_DEV_PL, TRC_HW_TRANS_FILTER2_ADDR, {0x70318, 0, 18}},
        {TRC_DEV_OVK, TRC_HW_MEM_CHUNK_INDEX, {0x66530, 7, 14}},
        {TRC_DEV_HV4LE, TRC_HW_MEM_CHUNK_INDEX, {0x66530, 0, 25}},
        {TRC_DEV_HV4, TRC_HW_MEM_SIZE_LOG_4K, {0x6652c, 0, 5}},
        {TRC_DEV_TRV, TRC_HW_FIFO_GW_CTRL, {0xa2180, 18, 10}},
        {TRC_DEV_SEVRIN, TRC_HW_NET_TARGET, {0xe6240, 31, 1}},
        {TRC_DEV_HV5, TRC_HW_STOP_ADDR, {0xe6240, 31, 1}},
        {TRC_DEV_HV6, TRC_HW_TRACER_KEY, {0xe4d28, 0, 32}},
        {TRC_DEV_HV7, TRC_HW_TRACER_KEY, {0xe4d2c, 0, 32}},
        {TRC_DEV_SEVRIN2, TRC_HW_FIFO_GW_DATA, {0xe4ca0, 0, 32}},
        {TRC_DEV_MARLOW3, TRC_HW_FIFO_WRITE_PTR, {0xa6220, 2, 9}},
        {TRC_DEV_DRAVON, TRC_HW_SYNC_ADDR, {0xa000c, U, U}},
        {TRC_DEV_DRAVON, TRC_HW_TRACER_KEY, {U, U, U}},
        {TRC_DEV_HV5, TRC_HW_CRSPACE_EVENT_EN, {U, U, U}},
    };
    for (const FieldCase &c : cases) {
        // Left uninitialised on purpose of the loop: the layout call has to fill the cells, and
        // the ASSERT on its result ends the test before an unfilled cell could be read.
        trc_hw_field fields[TRC_HW_FIELD_COUNT];
        ASSERT_EQ(trc_abstract_hw_layout_of(c.type, fields), TRC_RET_OK);
        const trc_hw_field &f = fields[c.id];
        EXPECT_EQ(f.address, c.expected.address) << trc_dev_type_to_str(c.type) << " field " << c.id;
        EXPECT_EQ(f.offset, c.expected.offset) << trc_dev_type_to_str(c.type) << " field " << c.id;
        EXPECT_EQ(f.width, c.expected.width) << trc_dev_type_to_str(c.type) << " field " << c.id;
    }
    trc_hw_field fields[TRC_HW_FIELD_COUNT];
    // An unknown type is an error, yet the output must still be written: the array is
    // uninitialised, so the next check holds because the call marks the cell undefined before it
    // returns. The fixture's hw() depends on this too, as it ignores the result.
    EXPECT_EQ(trc_abstract_hw_layout_of(TRC_DEV_UNKNOWN, fields), TRC_RET_DEV_ERR);
    EXPECT_EQ(fields[TRC_HW_TRC_ACTIVE].address, U);
}

TEST(TrcAbstractHw, PerDeviceConstants)
{
    struct Row {
        uint32_t type, rows, per_row, chunk, ts_id;
    };
    const Row rows[] = {
        {TRC_DEV_HV3PLUS, 128, 2, 32, 0}, {TRC_DEV_PL, 512, 2, 32, 510},
        {TRC_DEV_OVK, 512, 1, 16, 255},   {TRC_DEV_HV4LE, 512, 1, 16, 255},
        {TRC_DEV_GLD2, 1024, 1, 8, 1023}, {TRC_DEV_SEVRIN, 1024, 1, 8, 255},
        {TRC_DEV_HV6LE, 256, 4, 8, 255},  {TRC_DEV_MARLOW2, 256, 4, 8, 255},
    };
    for (const Row &r : rows) {
        // Just the type is set; the device handle stays null and the field cells zero. The getters
        // must therefore answer from the type alone, without touching the hardware.
        trc_abstract_hw hw = {};
        hw.dev_type = r.type;
        // Both outputs start at 0, which no row expects, so a getter that fails without writing
        // shows up as a mismatch even though its return code is not looked at.
        uint32_t per_row = 0;
        uint32_t chunk = 0;
        trc_abstract_hw_get_fifo_events_in_row(&hw, &per_row);
        trc_abstract_hw_get_chunk_size(&hw, &chunk);
        EXPECT_EQ(per_row, r.per_row) << trc_dev_type_to_str(r.type);
        EXPECT_EQ(chunk, r.chunk) << trc_dev_type_to_str(r.type);
    }
    trc_abstract_hw hw = {};
    hw.dev_type = TRC_DEV_HV2;
    EXPECT_EQ(trc_abstract_hw_is_fifo_write_ptr_supported(&hw), 0);
    hw.dev_type = TRC_DEV_PL;
    EXPECT_EQ(trc_abstract_hw_is_fifo_write_ptr_supported(&hw), 1);
    uint32_t chunk = 0;
    // A null object must come back as an error code, not be dereferenced.
    EXPECT_EQ(trc_abstract_hw_get_chunk_size(nullptr, &chunk), TRC_RET_INVALID_OBJ_ERR);
}

// Every family row, walked through the type numbers around the table, holds the facts the
// hardware abstraction reads of it, each given here as the set of types it holds for.
TEST(TrcAbstractHw, EveryFamilyRowHoldsItsTypesFacts)
{
    using Set = std::vector<uint32_t>;
    auto in = [](const Set &set, uint32_t type) {
        return std::find(set.begin(), set.end(), type) != set.end();
    };
    // These three sets and type 9, which is handled by itself, do not overlap and together make up
    // the 20 types that have a family row. A new type has to join one of them, or the loop below
    // will expect a null row for it.
    const Set old = {1, 2, 11};
    const Set switches = {12, 14, 16, 19, 20, 24};
    const Set newer = {10, 13, 15, 17, 18, 21, 22, 23, 25, 26};
    // A subset of newer, without 10, 13 and 15. It is separate because these seven types share
    // register words that the other three do not have.
    const Set hv5_on = {17, 18, 21, 22, 23, 25, 26};
    const std::vector<trc_hw_fixed_write> no_words;
    // Each word is address, bit offset, width and value. The first one, for example, puts 31 in
    // the five bits from bit 0, which sets them all. The text is null here because same() does not
    // compare it.
    const std::vector<trc_hw_fixed_write> pl_words = {
        {0x70320, 0, 5, 31, nullptr},          {0x58138, 10, 1, 0, nullptr},
        {0x38044, 0, 32, 0xffffffff, nullptr}, {0x380c4, 0, 32, 0xffffffff, nullptr},
        {0x38144, 0, 32, 0xffffffff, nullptr}, {0x381c4, 0, 32, 0xffffffff, nullptr},
        {0x38244, 0, 32, 0xffffffff, nullptr}, {0x382c4, 0, 32, 0xffffffff, nullptr},
    };
    const std::vector<trc_hw_fixed_write> ovk_words = {{0x66138, 8, 1, 0, nullptr},
                                                       {0xe2438, 20, 4, 15, nullptr}};
    const std::vector<trc_hw_fixed_write> switch_words = {{0xa2200, 22, 4, 15, nullptr}};
    // The second word is not the switch one at another address: its field is five bits wide, so
    // the value 15 leaves the top bit of the field clear, while in the four-bit switch field 15
    // sets all bits.
    const std::vector<trc_hw_fixed_write> hv5_words = {{0xe3c78, 9, 1, 0, nullptr},
                                                       {0xe2200, 22, 5, 15, nullptr}};
    const std::vector<trc_hw_fixed_write> hv5_mem_write = {{0xe625c, 0, 5, 25, nullptr}};
    // Compares two word lists by position and returns the differing indexes as text, empty when
    // they agree. It runs to the longer length, so a missing or extra word counts as a difference:
    // one word against two, with the first equal, gives " word 1".
    auto same = [](trc_hw_fixed_writes got, const std::vector<trc_hw_fixed_write> &want) {
        std::string diff;
        for (size_t i = 0; i < std::max(got.count, want.size()); i++) {
            // Null stands for a list that has already ended. The condition below tests for null
            // first, so the members are not read past the end of either list.
            const trc_hw_fixed_write *g = i < got.count ? &got.writes[i] : nullptr;
            const trc_hw_fixed_write *w = i < want.size() ? &want[i] : nullptr;
            // The text must merely be present in the row; its wording is not checked here.
            if (g == nullptr || w == nullptr || g->address != w->address || g->offset != w->offset ||
                g->width != w->width || g->value != w->value || g->text == nullptr) {
                diff += " word " + std::to_string(i);
            }
        }
        return diff;
    };
    // The range runs past both ends of the table, so 0, the gap from 3 to 8, and 27 to 30 must
    // give no row at all.
    for (uint32_t type = 0; type <= 30; type++) {
        SCOPED_TRACE(testing::Message() << "type " << type << " " << trc_dev_type_to_str(type));
        const trc_hw_family *f = trc_abstract_hw_family_of(type);
        if (!in(old, type) && !in(switches, type) && !in(newer, type) && type != 9) {
            EXPECT_EQ(nullptr, f);
            continue;
        }
        // Has to be an ASSERT, as the checks after it dereference the row.
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(trc_dev_family_of(type), f->family);
        // Cuts across the groups: 19, 20 and 24 are switches, the others belong to newer. With 256
        // rows of four events they hold 1024 events, as many as the types with 1024 rows of one.
        const Set four_per_row = {18, 19, 20, 22, 23, 24, 25, 26};
        // In these chains the first match wins and the last value is for whatever is left, here
        // types 9, 10, 13 and 15.
        EXPECT_EQ(in(old, type)                    ? 128u
                  : in(four_per_row, type)         ? 256u
                  : in({12, 14, 16, 17, 21}, type) ? 1024u
                                                   : 512u,
                  f->fifo_rows);
        EXPECT_EQ(in(old, type)            ? 0u
                  : type == 9              ? 510u
                  : in({12, 14, 16}, type) ? 1023u
                                           : 255u,
                  f->ts_event_id);
        EXPECT_EQ(in(four_per_row, type) ? 4u : in({1, 2, 9, 11}, type) ? 2u : 1u, f->events_in_row);
        EXPECT_EQ(in({10, 13, 15}, type) ? 16u : in({1, 2, 9, 11}, type) ? 32u : 8u, f->chunk_size);
        EXPECT_EQ(!in(old, type), f->fifo_write_ptr);
        EXPECT_EQ(in(old, type), f->row_last_first);
        // The last branch takes the switches together with type 9; the buffer check further down
        // splits the types the same way.
        EXPECT_EQ(in(old, type)     ? TRC_HW_MODE_BY_NO_MEM_WRITE
                  : in(newer, type) ? TRC_HW_MODE_BY_NET_TARGET
                                    : TRC_HW_MODE_BY_MEM_TARGET,
                  f->mode_route);
        EXPECT_EQ(type == 9 ? 1u : 0u, f->host_target);
        EXPECT_EQ("", same(f->mem_write_words, in(hv5_on, type) ? hv5_mem_write : no_words));
        // Types 1, 2, 11, 13 and 15 fall through to the empty list, so their rows must have no
        // activation words.
        const std::vector<trc_hw_fixed_write> &words = type == 9            ? pl_words
                                                       : type == 10         ? ovk_words
                                                       : in(switches, type) ? switch_words
                                                       : in(hv5_on, type)   ? hv5_words
                                                                            : no_words;
        EXPECT_EQ("", same(f->activation_words, words));
        EXPECT_EQ(!in({1, 2, 9, 11}, type), f->post_activate);
        EXPECT_EQ(in(old, type) ? 55u : 0u, f->ts_for_ever_off);
        EXPECT_EQ(in(switches, type), f->sync_by_marker_only);
        EXPECT_EQ(in(old, type)     ? TRC_HW_BUFFER_AT_BASE
                  : in(newer, type) ? TRC_HW_BUFFER_KEYED
                                    : TRC_HW_BUFFER_PAGED,
                  f->buffer);
        EXPECT_EQ(type == 9, f->limit_in_pages);
        EXPECT_EQ(in(old, type), f->slots_swapped);
        // Type 9 swaps chunk pairs but not slots, so the two flags cannot be merged into one.
        EXPECT_EQ(in(old, type) || type == 9, f->chunk_pairs_swapped);
        EXPECT_EQ(in(old, type), f->chunk_index_shares_count);
    }
}

TEST(TrcAbstractHw, SyncEventsByDeviceType)
{
    // The shift binds tighter than the OR, and the 1 is 64 bits wide so that it can reach bit 32.
    // The same raw value must be refused for HV6 and accepted for DRAVON, which shows that the
    // test depends on the type stored in the event.
    const uint64_t marker_with_bit_32 = TRC_SYNC_MARKER | uint64_t{1} << 32;
    trc_event e;
    trc_event_init_from_u64(&e, marker_with_bit_32, TRC_DEV_HV6);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 0);
    trc_event_init_from_u64(&e, marker_with_bit_32, TRC_DEV_DRAVON);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 1);
    // The plain marker passes for HV6, so the refusal above is due to bit 32 alone.
    trc_event_init_from_u64(&e, TRC_SYNC_MARKER, TRC_DEV_HV6);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 1);
}

// The unit's control of each device group on a simulated adapter, whose cr-space answers any
// address: the reads of one operation fail in turn.
class TrcAbstractHwControl : public testing::Test
{
  protected:
    // The configuration must be loaded before the open, since the name given to mopen is the node
    // declared in it. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(test_support::load_sim_config(
            dir_.file("sim.conf"),
            test_support::sim_config(
                dir_.file("state"),
                "device a model=Halvor5 pci=0000:03:00\nnode qd0_pciconf0 device=a fn=0\n"),
            &err))
            << err;
        dev_ = mopen("qd0_pciconf0");
        ASSERT_NE(dev_, nullptr);
    }
    // Faults are cleared first so that one still waiting cannot hit the close, and the
    // configuration is dropped after the handle that was opened under it.
    void TearDown() override
    {
        plat_sim::clear_faults();
        mclose(dev_);
        plat_sim::load_config(nullptr);
    }
    // An object of the device type over the simulated adapter.
    trc_abstract_hw hw(uint32_t type)
    {
        trc_abstract_hw h = {};
        h.dev = dev_;
        h.dev_type = type;
        // The result is ignored so that an object of an unknown type can be built as well; the
        // control functions are expected to refuse it themselves. The simulated adapter stays the
        // same model whichever type is given.
        trc_abstract_hw_layout_of(type, h.fields);
        return h;
    }
    // The word read after `skip` others fails.
    static void fail_read_after(unsigned skip)
    {
        plat_sim::fault_status("NKVTManagementInterface", 20, 3, skip, 1);
        plat_sim::fault_status("NKVTManagementInterface", 25, 3, skip, 1);
    }

    // Holds the configuration file and the simulator's state. As a member it is destroyed after
    // TearDown, so the directory is still there while the device is being closed.
    trc_test::TempDir dir_;
    mfile *dev_ = nullptr;
};

// Breaks one read at a time and compares the whole message. The address in it tells which read
// failed, and the prefix tells which step was under way.
TEST_F(TrcAbstractHwControl, EveryReadOfTheModeHasItsFailureText)
{
    struct Case {
        uint32_t type;
        bool set_mem_write;  // else the tracing mode is read
        int fail;            // the read that fails, counted from 0; -1 for none
        int rc;
        const char *text;
    };
    // For HV3 both reads of the set operation go to 0x81a84, so the prefix alone separates them:
    // read 0 belongs to the query of the current mode, read 1 to the update of the trc_active bit.
    // On DRAVON 0xa6200 is the second read when getting the mode but the first when setting memory
    // write. The unknown type needs no fault, as it is refused by its type. Capital letters in the
    // prefixes matter.
    const Case cases[] = {
        {TRC_DEV_HV3, false, 0, TRC_RET_KVT_ERR,
         "Failed to get tracing mode, Reason: Failed to read from crspace addr=0x81a84"},
        {TRC_DEV_HV5, false, 0, TRC_RET_KVT_ERR,
         "Failed to get Tracing mode, Reason: Failed to read from crspace addr=0xe6200"},
        {TRC_DEV_HV5, false, 1, TRC_RET_KVT_ERR,
         "Failed to get Tracing mode, Reason: Failed to read from crspace addr=0xe6240"},
        {TRC_DEV_DRAVON, false, 1, TRC_RET_KVT_ERR,
         "Failed to get Tracing mode, Reason: Failed to read from crspace addr=0xa6200"},
        {TRC_DEV_PL, false, 0, TRC_RET_KVT_ERR,
         "Failed to get Tracing mode, Reason: Failed to read from crspace addr=0x70200"},
        {TRC_DEV_UNKNOWN, false, -1, TRC_RET_DEV_ERR,
         "Can't activate tracer, Unknown/Unsupported device: unknown"},
        {TRC_DEV_HV3, true, 0, TRC_RET_KVT_ERR,
         "Failed to get the current tracing mode, Reason: Failed to read from crspace addr=0x81a84"},
        {TRC_DEV_HV3, true, 1, TRC_RET_KVT_ERR,
         "Failed to set trc_active bit, Reason: Failed to read from crspace addr=0x81a84"},
        {TRC_DEV_DRAVON, true, 0, TRC_RET_KVT_ERR,
         "Failed to get the current tracing mode, Reason: Failed to read from crspace addr=0xa6200"},
        {TRC_DEV_GLD, true, 1, TRC_RET_KVT_ERR,
         "Failed to set trc_active bit, Reason: Failed to read from crspace addr=0xa2130"},
        // Every read answered: the operations succeed.
        {TRC_DEV_HV3, true, -1, TRC_RET_OK, nullptr},
        {TRC_DEV_DRAVON, false, -1, TRC_RET_OK, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << trc_dev_type_to_str(c.type) << (c.set_mem_write ? " set" : " get")
                                        << " read " << c.fail);
        // A fault that the previous case did not use up would otherwise fail a read of this one.
        plat_sim::clear_faults();
        if (c.fail >= 0) {
            // The case counts reads from 0 and the helper takes the number of reads to let
            // through, so the same number serves: 1 lets the first read pass and breaks the
            // second.
            fail_read_after(unsigned(c.fail));
        }
        trc_abstract_hw h = hw(c.type);
        // A marker value: when getting the mode fails, the caller's variable must still hold 99.
        // The set operation is not given the variable, so there the check holds trivially.
        uint32_t mode = 99;
        int rc = c.set_mem_write ? trc_abstract_hw_set_mem_write(&h, 1)
                                 : trc_abstract_hw_get_tracing_mode(&h, &mode);
        EXPECT_EQ(rc, c.rc);
        if (c.text != nullptr) {
            EXPECT_STREQ(trc_get_last_error(), c.text);
            EXPECT_EQ(mode, 99u);
        }
    }
}

}  // namespace

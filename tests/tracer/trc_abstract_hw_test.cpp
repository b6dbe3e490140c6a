// The tracer unit's register layout table and per-device constants, checked against rows of
// the hardware description, and the sync event test.
#include "tracer/trc_abstract_hw.h"

#include <gtest/gtest.h>

#include "tracer/trc_common.h"
#include "tracer/trc_event.h"

namespace
{

struct FieldCase {
    uint32_t type;
    trc_hw_field_id id;
    trc_hw_field expected;
};

const uint32_t U = TRC_HW_FIELD_UNDEFINED;

TEST(TrcAbstractHw, LayoutCellsOfEveryGroup)
{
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
        trc_hw_field fields[TRC_HW_FIELD_COUNT];
        ASSERT_EQ(trc_abstract_hw_layout_of(c.type, fields), TRC_RET_OK);
        const trc_hw_field &f = fields[c.id];
        EXPECT_EQ(f.address, c.expected.address) << trc_dev_type_to_str(c.type) << " field " << c.id;
        EXPECT_EQ(f.offset, c.expected.offset) << trc_dev_type_to_str(c.type) << " field " << c.id;
        EXPECT_EQ(f.width, c.expected.width) << trc_dev_type_to_str(c.type) << " field " << c.id;
    }
    trc_hw_field fields[TRC_HW_FIELD_COUNT];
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
        trc_abstract_hw hw = {};
        hw.dev_type = r.type;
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
    EXPECT_EQ(trc_abstract_hw_get_chunk_size(nullptr, &chunk), TRC_RET_INVALID_OBJ_ERR);
}

TEST(TrcAbstractHw, SyncEventsByDeviceType)
{
    const uint64_t marker_with_bit_32 = TRC_SYNC_MARKER | uint64_t{1} << 32;
    trc_event e;
    trc_event_init_from_u64(&e, marker_with_bit_32, TRC_DEV_HV6);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 0);
    trc_event_init_from_u64(&e, marker_with_bit_32, TRC_DEV_DRAVON);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 1);
    trc_event_init_from_u64(&e, TRC_SYNC_MARKER, TRC_DEV_HV6);
    EXPECT_EQ(trc_abstract_hw_is_sync_event(&e), 1);
}

}  // namespace

// The tracer units of every family: their register layout (one column per family, with the
// fields a type places apart from its family) and the facts each family's units share.
#include "tracer/trc_abstract_hw_family.h"

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"

namespace
{

#define F(a, o, w) \
    {              \
        a, o, w    \
    }
#define W(a)                                              \
    {                                                     \
        a, TRC_HW_FIELD_UNDEFINED, TRC_HW_FIELD_UNDEFINED \
    }
#define N                                                                      \
    {                                                                          \
        TRC_HW_FIELD_UNDEFINED, TRC_HW_FIELD_UNDEFINED, TRC_HW_FIELD_UNDEFINED \
    }

struct layout_row {
    trc_hw_field_id id;
    trc_hw_field cells[TRC_FAMILY_COUNT];  // by family
};

// clang-format off
const layout_row kLayout[] = {
    //                        old                 pl                  ovk                 hv4, hv4le          gld, trv, gld2      hv5, sevrin         hv6 family          dravon family
    {TRC_HW_TRC_ACTIVE,       {F(0x81a84, 0, 1),  F(0x70200, 0, 1),   F(0x66534, 0, 1),   F(0x66534, 0, 1),   F(0xa2130, 0, 1),   F(0xe6230, 0, 1),   F(0xe4c30, 0, 1),   F(0xa6230, 0, 1)}},
    {TRC_HW_FLUSH,            {F(0x81a84, 1, 1),  F(0x70200, 2, 1),   F(0x66534, 1, 1),   F(0x66534, 1, 1),   F(0xa2130, 1, 1),   F(0xe6230, 1, 1),   F(0xe4c30, 1, 1),   F(0xa6230, 1, 1)}},
    {TRC_HW_NO_MEM_WRITE,     {F(0x81a84, 2, 1),  N, N, N, N, N, N, N}},
    {TRC_HW_TS_FOR_EVER,      {F(0x81a84, 8, 6),  F(0x70200, 8, 6),   F(0x66500, 8, 6),   F(0x66500, 8, 6),   F(0xa2100, 8, 6),   F(0xe6200, 8, 6),   F(0xe4c00, 8, 6),   F(0xa6200, 8, 6)}},
    {TRC_HW_TS_FOR_EVER_EN,   {F(0x81a84, 14, 1), N, N, N, N, N, N, N}},
    {TRC_HW_PRE_ACTIVATE,     {F(0x81a84, 15, 1), F(0x70200, 14, 1),  F(0x66500, 14, 1),  F(0x66500, 14, 1),  F(0xa2100, 14, 1),  F(0xe6200, 14, 1),  F(0xe4c00, 14, 1),  F(0xa6200, 14, 1)}},
    {TRC_HW_UNIT_ENABLERS,    {F(0x81a88, 16, 9), N, N, N, N, N, N, N}},
    {TRC_HW_FIFO_EVENT_COUNT, {F(0x81a90, 0, 8),  F(0x70220, 0, 10),  F(0x66520, 1, 9),   F(0x66520, 1, 9),   F(0xa211c, 1, 11),  F(0xe621c, 1, 10),  F(0xe4c1c, 1, 9),   F(0xa621c, 1, 11)}},
    {TRC_HW_MEM_CHUNK_INDEX,  {F(0x81a90, 8, 24), F(0x70260, 8, 13),  F(0x66530, 7, 14),  F(0x66530, 0, 25),  F(0xa212c, 6, 15),  F(0xe622c, 6, 26),  F(0xe4c2c, 6, 26),  F(0xa622c, 6, 15)}},
    {TRC_HW_MEM_SIZE_LOG,     {F(0x81a9c, 0, 5),  N, N, N, N, N, N, N}},
    {TRC_HW_MEM_LIMIT_EN,     {F(0x81aa0, 7, 1),  F(0x70218, 21, 1),  F(0x66518, 25, 1),  F(0x66518, 25, 1),  F(0xa2110, 26, 1),  F(0xe6210, 26, 1),  F(0xe4c10, 26, 1),  F(0xa6210, 26, 1)}},
    {TRC_HW_MEM_LIMIT,        {F(0x81aa0, 8, 24), F(0x70218, 12, 9),  F(0x66518, 0, 25),  F(0x66518, 0, 25),  F(0xa2110, 0, 26),  F(0xe6210, 0, 26),  F(0xe4c10, 0, 26),  F(0xa6210, 0, 26)}},
    {TRC_HW_UNREL_EN,         {F(0x81ab8, 28, 1), N, N, N, N, N, N, N}},
    {TRC_HW_FIFO_GW_CTRL,     {F(0x81ac0, 22, 7), F(0x70280, 19, 9),  F(0x66570, 19, 9),  F(0x66570, 19, 9),  F(0xa2180, 18, 10), F(0xe6280, 18, 10), F(0xe4c80, 20, 8),  F(0xa6280, 20, 8)}},
    {TRC_HW_FIFO_GW_DATA,     {F(0x81ad0, 0, 32), F(0x70290, 0, 32),  F(0x66578, 0, 32),  F(0x66578, 0, 32),  F(0xa2188, 0, 32),  F(0xe6288, 0, 32),  F(0xe4ca0, 0, 32),  F(0xa62a0, 0, 32)}},
    {TRC_HW_MEM_BASE_LSB,     {F(0x81a9c, 8, 24), N, N, N, N, N, N, N}},
    {TRC_HW_MEM_BASE_MSB,     {F(0x81a98, 0, 32), N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN,      {F(0x81a80, 0, 1),  F(0x70204, 0, 1),   F(0x66504, 0, 1),   F(0x66504, 0, 1),   F(0xa2104, 0, 1),   F(0xe6204, 0, 1),   F(0xe4c04, 0, 1),   F(0xa6204, 0, 1)}},
    {TRC_HW_CODE_COV_EN_2,    {F(0x18e54, 16, 1), N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN_3,    {F(0x18e54, 17, 1), N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN_4,    {F(0x40330, 8, 1),  N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN_5,    {F(0x40330, 9, 1),  N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN_6,    {F(0x34288, 31, 1), N, N, N, N, N, N, N}},
    {TRC_HW_CODE_COV_EN_7,    {F(0x82200, 0, 1),  N, N, N, N, N, N, N}},
    {TRC_HW_TLB_BASE_LSB,     {N, F(0x7022c, 12, 20), N, N, F(0xa2128, 12, 20), N, N, F(0xa6228, 12, 20)}},
    {TRC_HW_TLB_BASE_MSB,     {N, F(0x70228, 0, 32),  N, N, F(0xa2124, 0, 32),  N, N, F(0xa6224, 0, 32)}},
    {TRC_HW_MEM_WRITE_EN,     {N, F(0x70200, 3, 1),   N, N, F(0xa2100, 3, 1),   F(0xe6200, 3, 1),   F(0xe4c00, 3, 1),   F(0xa6200, 3, 1)}},
    {TRC_HW_CYCLIC_FIFO,      {N, F(0x70200, 7, 1),   F(0x66500, 7, 1),   F(0x66500, 7, 1),   F(0xa2100, 7, 1),   F(0xe6200, 7, 1),   F(0xe4c00, 7, 1),   F(0xa6200, 7, 1)}},
    {TRC_HW_POST_ACTIVATE,    {N, F(0x70200, 15, 1),  F(0x66500, 15, 1),  F(0x66500, 15, 1),  F(0xa2100, 15, 1),  F(0xe6200, 15, 1),  F(0xe4c00, 15, 1),  F(0xa6200, 15, 1)}},
    {TRC_HW_MEM_TARGET,       {N, F(0x70200, 26, 1),  N, N, F(0xa2100, 26, 1),  N, N, F(0xa6200, 26, 1)}},
    {TRC_HW_MEM_SIZE_LOG_4K,  {N, F(0x7022c, 0, 4),   F(0x6652c, 0, 4),   F(0x6652c, 0, 5),   F(0xa2128, 0, 4),   F(0xe6228, 0, 4),   F(0xe4c28, 0, 4),   F(0xa6228, 0, 4)}},
    {TRC_HW_FIFO_WRITE_PTR,   {N, F(0x70224, 0, 9),   F(0x66524, 0, 9),   F(0x66524, 0, 9),   F(0xa2120, 0, 11),  F(0xe6220, 0, 10),  F(0xe4c20, 0, 10),  F(0xa6220, 2, 9)}},
    {TRC_HW_NET_TARGET,       {N, N, F(0x66514, 31, 1), F(0x66514, 31, 1), N, F(0xe6240, 31, 1), F(0xe4c40, 31, 1), N}},
    {TRC_HW_STOP_ADDR,        {N, F(0x70234, 31, 1),  F(0x66510, 31, 1),  F(0x66510, 31, 1),  F(0xa2140, 31, 1),  F(0xe6240, 31, 1),  F(0xe4c40, 31, 1),  F(0xa6240, 31, 1)}},
    {TRC_HW_TRACER_KEY,       {N, N, F(0x66528, 0, 32), F(0x66528, 0, 32), N, F(0xe6324, 0, 32), F(0xe4d2c, 0, 32), N}},
    {TRC_HW_CRSPACE_EVENT_EN, {N, F(0x70300, 1, 1),   F(0xe2430, 25, 1),  N, N, N, N, N}},
    {TRC_HW_TRANS_FILTER_ADDR, {F(0xf3448, 0, 18), F(0x70314, 0, 18), F(0xe2438, 2, 18),  N, N, N, N, N}},
    {TRC_HW_TRANS_FILTER_TYPE, {F(0xf3448, 24, 5), F(0x70314, 24, 5), F(0xe2438, 24, 5),  N, N, N, N, N}},
    {TRC_HW_TRANS_FILTER2_ADDR, {N, F(0x70318, 0, 18), N, N, N, N, N, N}},
    {TRC_HW_TRANS_FILTER2_TYPE, {N, F(0x70318, 24, 5), N, N, N, N, N, N}},
    {TRC_HW_SYNC_ADDR,        {W(0x100a4), W(0x70290), W(0x66578), W(0xe000c), W(0xa000c), W(0xe000c), W(0xe000c), W(0xa000c)}},
    {TRC_HW_ITRACE_EVENT_EN,  {N, N, N, F(0xe001c, 0, 1), F(0xa001c, 0, 1), F(0xe001c, 0, 1), F(0xe001c, 0, 1), F(0xa001c, 0, 1)}},
};
// clang-format on

#undef F
#undef W
#undef N

// The fields a device type places apart from its family.
const struct {
    uint32_t dev_type;
    trc_hw_field_id id;
    trc_hw_field field;
} kTypeFields[] = {
    {TRC_DEV_HV6, TRC_HW_TRACER_KEY, {0xe4d28, 0, 32}},
};

const char kSetNoMemWrite[] = "Failed to set NO MEM WRITE, Reason: %s";
const char kCoreArray[] = "Failed to turn on the tracer core array, Reason: %s";
const char kEventMasters[] = "Failed to enable all cr-space event masters, Reason: %s";
const char kAgents[] = "Failed to enable all trc_agent_en: %s";

const trc_hw_fixed_write kPlActivation[] = {
    {0x70320, 0, 5, 31, "Failed to enable CR space events, Reason: %s"},
    {0x58138, 10, 1, 0, kCoreArray},
    {0x38044, 0, 32, 0xFFFFFFFFu, kAgents},
    {0x380c4, 0, 32, 0xFFFFFFFFu, kAgents},
    {0x38144, 0, 32, 0xFFFFFFFFu, kAgents},
    {0x381c4, 0, 32, 0xFFFFFFFFu, kAgents},
    {0x38244, 0, 32, 0xFFFFFFFFu, kAgents},
    {0x382c4, 0, 32, 0xFFFFFFFFu, kAgents},
};
const trc_hw_fixed_write kOvkActivation[] = {
    {0x66138, 8, 1, 0, kCoreArray},
    {0xe2438, 20, 4, 15, kEventMasters},
};
const trc_hw_fixed_write kSwitchActivation[] = {
    {0xa2200, 22, 4, 15, kEventMasters},
};
const trc_hw_fixed_write kHv5Activation[] = {
    {0xe3c78, 9, 1, 0, kCoreArray},
    {0xe2200, 22, 5, 15, kEventMasters},
};
const trc_hw_fixed_write kHv5MemWrite[] = {
    {0xe625c, 0, 5, 25, kSetNoMemWrite},
};

const trc_hw_family kFamilies[] = {
    {.family = TRC_FAMILY_OLD,
     .fifo_rows = 128,
     .events_in_row = 2,
     .chunk_size = 32,
     .ts_event_id = 0,
     .row_last_first = true,
     .mode_route = TRC_HW_MODE_BY_NO_MEM_WRITE,
     .ts_for_ever_off = 55,
     .buffer = TRC_HW_BUFFER_AT_BASE,
     .slots_swapped = true,
     .chunk_pairs_swapped = true,
     .chunk_index_shares_count = true},
    {.family = TRC_FAMILY_PL,
     .fifo_rows = 512,
     .events_in_row = 2,
     .chunk_size = 32,
     .ts_event_id = 510,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_MEM_TARGET,
     .host_target = 1,
     .activation_words = trc_hw_writes(kPlActivation),
     .buffer = TRC_HW_BUFFER_PAGED,
     .limit_in_pages = true,
     .chunk_pairs_swapped = true},
    {.family = TRC_FAMILY_OVK,
     .fifo_rows = 512,
     .events_in_row = 1,
     .chunk_size = 16,
     .ts_event_id = 255,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_NET_TARGET,
     .activation_words = trc_hw_writes(kOvkActivation),
     .post_activate = true,
     .buffer = TRC_HW_BUFFER_KEYED},
    {.family = TRC_FAMILY_HV4,
     .fifo_rows = 512,
     .events_in_row = 1,
     .chunk_size = 16,
     .ts_event_id = 255,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_NET_TARGET,
     .post_activate = true,
     .buffer = TRC_HW_BUFFER_KEYED},
    {.family = TRC_FAMILY_GLD,
     .fifo_rows = 1024,
     .events_in_row = 1,
     .chunk_size = 8,
     .ts_event_id = 1023,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_MEM_TARGET,
     .host_target = 0,
     .activation_words = trc_hw_writes(kSwitchActivation),
     .post_activate = true,
     .sync_by_marker_only = true,
     .buffer = TRC_HW_BUFFER_PAGED},
    {.family = TRC_FAMILY_HV5,
     .fifo_rows = 1024,
     .events_in_row = 1,
     .chunk_size = 8,
     .ts_event_id = 255,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_NET_TARGET,
     .mem_write_words = trc_hw_writes(kHv5MemWrite),
     .activation_words = trc_hw_writes(kHv5Activation),
     .post_activate = true,
     .buffer = TRC_HW_BUFFER_KEYED},
    {.family = TRC_FAMILY_HV6,
     .fifo_rows = 256,
     .events_in_row = 4,
     .chunk_size = 8,
     .ts_event_id = 255,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_NET_TARGET,
     .mem_write_words = trc_hw_writes(kHv5MemWrite),
     .activation_words = trc_hw_writes(kHv5Activation),
     .post_activate = true,
     .buffer = TRC_HW_BUFFER_KEYED},
    {.family = TRC_FAMILY_DRAVON,
     .fifo_rows = 256,
     .events_in_row = 4,
     .chunk_size = 8,
     .ts_event_id = 255,
     .fifo_write_ptr = true,
     .mode_route = TRC_HW_MODE_BY_MEM_TARGET,
     .host_target = 0,
     .activation_words = trc_hw_writes(kSwitchActivation),
     .post_activate = true,
     .sync_by_marker_only = true,
     .buffer = TRC_HW_BUFFER_PAGED},
};

}  // namespace

const trc_hw_family *trc_abstract_hw_family_of(uint32_t dev_type)
{
    int family = trc_dev_family_of(dev_type);
    for (const trc_hw_family &row : kFamilies) {
        if (row.family == family) {
            return &row;
        }
    }
    return nullptr;
}

int trc_abstract_hw_layout_of(uint32_t dev_type, trc_hw_field fields[TRC_HW_FIELD_COUNT])
{
    for (int i = 0; i < TRC_HW_FIELD_COUNT; ++i) {
        fields[i] = {TRC_HW_FIELD_UNDEFINED, TRC_HW_FIELD_UNDEFINED, TRC_HW_FIELD_UNDEFINED};
    }
    int group = trc_dev_family_of(dev_type);
    if (group == TRC_FAMILY_NONE) {
        return TRC_RET_DEV_ERR;
    }
    for (const layout_row &row : kLayout) {
        fields[row.id] = row.cells[group];
    }
    for (const auto &own : kTypeFields) {
        if (own.dev_type == dev_type) {
            fields[own.id] = own.field;
        }
    }
    return TRC_RET_OK;
}

#include "tracer/trc_abstract_hw.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "device_services/dev_mng.h"
#include "device_services/devtype.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"
#include "tracer/trc_string.h"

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

// The per-family constants: FIFO rows, events per row, chunk size, timestamp event id.
struct device_constants {
    int family;
    uint32_t fifo_rows;
    uint32_t events_in_row;
    uint32_t chunk_size;
    uint32_t ts_event_id;
};

const device_constants kConstants[] = {
    {TRC_FAMILY_OLD, 128, 2, 32, 0},   {TRC_FAMILY_PL, 512, 2, 32, 510},    {TRC_FAMILY_OVK, 512, 1, 16, 255},
    {TRC_FAMILY_HV4, 512, 1, 16, 255}, {TRC_FAMILY_GLD, 1024, 1, 8, 1023},  {TRC_FAMILY_HV5, 1024, 1, 8, 255},
    {TRC_FAMILY_HV6, 256, 4, 8, 255},  {TRC_FAMILY_DRAVON, 256, 4, 8, 255},
};

const device_constants *constants_of(uint32_t type)
{
    int family = trc_dev_family_of(type);
    for (const device_constants &row : kConstants) {
        if (row.family == family) {
            return &row;
        }
    }
    return nullptr;
}

bool in_families(uint32_t t, std::initializer_list<int> families)
{
    int family = trc_dev_family_of(t);
    for (int f : families) {
        if (f == family) {
            return true;
        }
    }
    return false;
}

bool is_old_adapter(uint32_t t)
{
    return in_families(t, {TRC_FAMILY_OLD});
}

bool is_switch(uint32_t t)
{
    return in_families(t, {TRC_FAMILY_GLD, TRC_FAMILY_DRAVON});
}

bool is_newer_adapter(uint32_t t)
{
    return in_families(t, {TRC_FAMILY_OVK, TRC_FAMILY_HV4, TRC_FAMILY_HV5, TRC_FAMILY_HV6});
}

// The fifth-generation adapters and their successors.
bool is_hv5_family(uint32_t t)
{
    return in_families(t, {TRC_FAMILY_HV5, TRC_FAMILY_HV6});
}

bool is_supported(uint32_t t)
{
    return trc_dev_family_of(t) != TRC_FAMILY_NONE;
}

bool defined(const trc_hw_field &f)
{
    return f.address != TRC_HW_FIELD_UNDEFINED;
}

uint32_t g_gw_poll_limit = 100000;

int write_field(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value)
{
    return trc_hw_write_field(hw->dev, hw->fields[id], value);
}

int read_field(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t *value)
{
    return trc_hw_read_field(hw->dev, hw->fields[id], value);
}

// Sets `text` with its one "%s" replaced by the last-error text (the failed access's reason).
void wrap_last_error(const char *text)
{
    const char *mark = strstr(text, "%s");
    if (mark == nullptr) {
        trc_set_last_error("%s", text);
        return;
    }
    trc_set_last_error("%.*s%s%s", static_cast<int>(mark - text), text, trc_get_last_error(), mark + 2);
}

// Writes a field and, on failure, wraps the access's message into `text`.
int write_or(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value, const char *text)
{
    if (write_field(hw, id, value) != TRC_RET_OK) {
        wrap_last_error(text);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int write_fixed_or(trc_abstract_hw *hw, uint32_t address, uint32_t offset, uint32_t width, uint32_t value,
                   const char *text)
{
    if (trc_crspace_write_field(hw->dev, address, offset, width, value) != TRC_RET_OK) {
        wrap_last_error(text);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_disable_code_cov(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Disabling code coverage...\n");
    int rc = write_or(hw, TRC_HW_CODE_COV_EN, 0, "Failed to disable code coverage mechanism, Reason: %s");
    if (rc == TRC_RET_OK && is_old_adapter(hw->dev_type)) {
        const trc_hw_field_id more[] = {TRC_HW_CODE_COV_EN_2, TRC_HW_CODE_COV_EN_3, TRC_HW_CODE_COV_EN_4,
                                        TRC_HW_CODE_COV_EN_5, TRC_HW_CODE_COV_EN_7, TRC_HW_CODE_COV_EN_6};
        for (trc_hw_field_id id : more) {
            rc = write_or(hw, id, 0, "Failed to disable code coverage mechanism, Reason: %s");
            if (rc != TRC_RET_OK) {
                break;
            }
        }
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to disable code coverage, Reason: %s\n", trc_get_last_error());
        return rc;
    }
    TRC_LOG(TRC_DEBUG, "Disabling code coverage - PASSED\n");
    return TRC_RET_OK;
}

}  // namespace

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
    if (dev_type == TRC_DEV_HV6) {
        fields[TRC_HW_TRACER_KEY] = {0xe4d28, 0, 32};
    }
    return TRC_RET_OK;
}

namespace
{

// The steps of the set-up; each leaves its message in the last-error text.
int trc_abstract_hw_init_qvr_dev(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Quering device and setting qvr device type...\n");
    if (trc_kvt_get_qvr_dev_type(hw->dev, &hw->dev_type) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Quering device and setting qvr device type - PASSED\n");
    return TRC_RET_OK;
}

int trc_abstract_hw_init_fifo_size(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Querying and setting devices FIFO size...\n");
    const device_constants *constants = constants_of(hw->dev_type);
    if (constants == nullptr) {
        trc_set_last_error("Unknown/Unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    hw->fifo_size = constants->fifo_rows;
    TRC_LOG(TRC_DEBUG, "Querying and setting device's FIFO size - PASSED\n");
    return TRC_RET_OK;
}

int trc_abstract_hw_init_hw_layout(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Initializing the hw loayout...\n");
    if (!is_supported(hw->dev_type) || trc_abstract_hw_layout_of(hw->dev_type, hw->fields) != TRC_RET_OK) {
        trc_set_last_error("Can't find register layout for device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Initializing the hw loayout - PASSED\n");
    return TRC_RET_OK;
}

int trc_abstract_hw_set_ts_event_id(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Quering and setting device's event id...\n");
    const device_constants *constants = constants_of(hw->dev_type);
    if (constants == nullptr) {
        trc_set_last_error("Unknown/Unsupported device: %s, Can't set TS event ID",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    hw->ts_event_id = constants->ts_event_id;
    TRC_LOG(TRC_DEBUG, "Quering and setting devices FIFO size - PASSED\n");
    return TRC_RET_OK;
}

// Runs the set-up's steps in order; the first that fails ends it.
int init_steps(trc_abstract_hw *hw, uint32_t trace_mode, uint32_t mem_access, uint16_t gvmi)
{
    if (trc_abstract_hw_init_qvr_dev(hw) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    if (devtype_is_livefish(hw->dev)) {
        trc_set_last_error("livefish is not supported");
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_init_fifo_size(hw) != TRC_RET_OK ||
        trc_abstract_hw_init_hw_layout(hw) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Filling current event chunk size...\n");
    trc_abstract_hw_get_chunk_size(hw, &hw->chunk_size);
    TRC_LOG(TRC_DEBUG, "Filling current event chunk size - PASSED\n");
    hw->trace_mode = trace_mode;
    hw->mem_access = mem_access;
    hw->gvmi = gvmi;
    if (trace_mode == 1 && trc_abstract_hw_init_mem_access(hw) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_set_ts_event_id(hw) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    return trc_abstract_hw_disable_code_cov(hw);
}

}  // namespace

trc_abstract_hw *trc_abstract_hw_init_with_gvmi(mfile *dev, const char *dev_name, uint32_t trace_mode,
                                                uint32_t mem_access, uint16_t gvmi)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Allocating memory for abstract hw object...\n");
    trc_abstract_hw *hw = static_cast<trc_abstract_hw *>(TRC_CALLOC(sizeof(trc_abstract_hw)));
    if (hw == nullptr) {
        trc_set_last_error("Failed to allocate memory for abstract hw object");
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Allocating memory for abstract hw object - PASSED\n");
    hw->dev = dev;
    trc_copy_str(hw->dev_name, sizeof(hw->dev_name), dev_name != nullptr ? dev_name : "");
    if (init_steps(hw, trace_mode, mem_access, gvmi) != TRC_RET_OK) {
        trc_abstract_hw_destroy(hw);
        return nullptr;
    }
    return hw;
}

trc_abstract_hw *trc_abstract_hw_init(mfile *dev, const char *dev_name, uint32_t trace_mode,
                                      uint32_t mem_access)
{
    return trc_abstract_hw_init_with_gvmi(dev, dev_name, trace_mode, mem_access, 0);
}

int trc_abstract_hw_destroy(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    if (hw == nullptr) {
        return TRC_RET_OK;
    }
    trc_abstract_hw_destroy_mem_access(hw);
    TRC_FREE(hw);
    return TRC_RET_OK;
}

int trc_abstract_hw_get_chunk_size(const trc_abstract_hw *hw, uint32_t *size)
{
    if (hw == nullptr || size == nullptr) {
        return TRC_RET_INVALID_OBJ_ERR;
    }
    const device_constants *constants = constants_of(hw->dev_type);
    *size = constants != nullptr ? constants->chunk_size : 32;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_ts_event_id(const trc_abstract_hw *hw, uint32_t *id)
{
    *id = hw->ts_event_id;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_fifo_size(const trc_abstract_hw *hw, uint32_t *size)
{
    *size = hw->fifo_size;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_fifo_events_in_row(const trc_abstract_hw *hw, uint32_t *count)
{
    const device_constants *constants = constants_of(hw->dev_type);
    *count = constants != nullptr ? constants->events_in_row : 1;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_fifo_event_count(trc_abstract_hw *hw, uint32_t *count)
{
    uint32_t value = 0;
    if (read_field(hw, TRC_HW_FIFO_EVENT_COUNT, &value) != TRC_RET_OK) {
        trc_set_last_error("Failed to read the fifo size register");
        return TRC_RET_KVT_ERR;
    }
    *count = value * 2;
    return TRC_RET_OK;
}

int trc_abstract_hw_is_fifo_write_ptr_supported(const trc_abstract_hw *hw)
{
    return hw->dev_type == TRC_DEV_PL || hw->dev_type == TRC_DEV_OVK ||
           (hw->dev_type >= TRC_DEV_GLD && hw->dev_type <= TRC_DEV_HV7);
}

int trc_abstract_hw_get_fifo_write_ptr(trc_abstract_hw *hw, uint32_t *ptr)
{
    uint32_t value = 0;
    if (read_field(hw, TRC_HW_FIFO_WRITE_PTR, &value) != TRC_RET_OK) {
        trc_set_last_error("Failed to read last fifo write ptr, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    // The register counts rows; callers count events.
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    *ptr = value * per_row;
    return TRC_RET_OK;
}

void trc_abstract_hw_set_gw_poll_limit(uint32_t polls)
{
    g_gw_poll_limit = polls == 0 ? 1 : polls;
}

int trc_abstract_hw_gw_read_events_in_row(trc_abstract_hw *hw, uint32_t row, trc_event *events)
{
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    uint32_t words[8] = {0};  // at most four events of two words
    const trc_hw_field &ctrl = hw->fields[TRC_HW_FIFO_GW_CTRL];
    const trc_hw_field &data = hw->fields[TRC_HW_FIFO_GW_DATA];
    int rc = TRC_RET_OK;
    uint32_t bit = 0;
    uint32_t polls = 0;
    // The lock and busy polls are bounded: a gateway that never answers is an error, not a hang.
    do {
        TRC_LOG(TRC_DEBUG, "Gw Lock: 0x%x\n", 0u);
        if (trc_crspace_read_field(hw->dev, ctrl.address, 31, 1, &bit) != TRC_RET_OK) {
            trc_set_last_error("Failed to read lock bit, Reason: %s", trc_get_last_error());
            rc = TRC_RET_GENERAL_ERR;
            break;
        }
    } while (bit != 1 && ++polls < g_gw_poll_limit);
    if (rc == TRC_RET_OK && bit != 1) {
        trc_set_last_error("Failed to read lock bit, Reason: %s", "the gateway stayed locked");
        rc = TRC_RET_GENERAL_ERR;
    }
    if (rc == TRC_RET_OK) {
        uint32_t word = 0;
        if (ctrl.width == 32) {
            word = row;
        } else if (ctrl.width == 0) {
            word = 0xE0000000u;
        } else {
            uint32_t mask = ((1u << ctrl.width) - 1) << ctrl.offset;
            word = (0xE0000000u & ~mask) | ((row << ctrl.offset) & mask);
        }
        if (trc_crspace_write4(hw->dev, ctrl.address, word) != TRC_RET_OK) {
            trc_set_last_error("Failed to write GW CTRL, Reason: %s", trc_get_last_error());
            rc = TRC_RET_GENERAL_ERR;
        }
    }
    if (rc == TRC_RET_OK) {
        polls = 0;
        do {
            if (trc_crspace_read_field(hw->dev, ctrl.address, 30, 1, &bit) != TRC_RET_OK) {
                trc_set_last_error("Failed to read busy bit, Reason: %s", trc_get_last_error());
                rc = TRC_RET_GENERAL_ERR;
                break;
            }
        } while (bit != 0 && ++polls < g_gw_poll_limit);
        if (rc == TRC_RET_OK && bit != 0) {
            trc_set_last_error("Failed to read busy bit, Reason: %s", "the gateway stayed busy");
            rc = TRC_RET_GENERAL_ERR;
        }
    }
    if (rc == TRC_RET_OK && trc_crspace_read_block(hw->dev, data.address, 2 * per_row, words) != TRC_RET_OK) {
        trc_set_last_error("Failed to read DATA from GW, Reason: %s", trc_get_last_error());
        rc = TRC_RET_GENERAL_ERR;
    }
    if (rc == TRC_RET_OK) {
        bool reversed = is_old_adapter(hw->dev_type);
        for (uint32_t i = 0; i < per_row; ++i) {
            uint32_t w = reversed ? 2 * (per_row - 1 - i) : 2 * i;
            uint64_t value = (static_cast<uint64_t>(words[w]) << 32) | words[w + 1];
            trc_event_init_from_u64(&events[i], value, hw->dev_type);
        }
    }
    if (trc_crspace_write4(hw->dev, ctrl.address, 0) != TRC_RET_OK) {
        trc_set_last_error("Failed to write GW CTRL, Reason: %s", trc_get_last_error());
    }
    return rc;
}

int trc_abstract_hw_read_fifo_chunk(trc_abstract_hw *hw, uint32_t row, trc_event *events)
{
    if (!is_supported(hw->dev_type)) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_gw_read_events_in_row(hw, row, events) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_read_fifo_events(trc_abstract_hw *hw, uint32_t start, uint32_t count, trc_event *events)
{
    if (!is_supported(hw->dev_type)) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    for (uint32_t i = 0; i < count / per_row; ++i) {
        uint32_t row = (start / per_row + i) % hw->fifo_size;
        if (trc_abstract_hw_gw_read_events_in_row(hw, row, events + i * per_row) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_fifo_dump(trc_abstract_hw *hw, const char *path)
{
    TRC_FUNC_SCOPE();
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    trc_event events[4];
    memset(events, 0, sizeof(events));
    trc_out_file out;
    if (trc_out_file_open(&out, path, TRC_OUT_FILE_REGULAR_ONLY) != 0) {
        trc_set_last_error("FATAL failed to open dump file: %s for writing, Reason: %s", path,
                           strerror(errno));
        return TRC_RET_IO_ERR;
    }
    FILE *file = out.file;
    int rc = TRC_RET_OK;
    for (uint32_t c = 0; c < hw->fifo_size; ++c) {
        fprintf(file, "Chunk[%u]\n=========\n", c);
        if (trc_abstract_hw_read_fifo_chunk(hw, c, events) != TRC_RET_OK) {
            trc_set_last_error("Failed to read chunk[%u], Reason: %s", c, trc_get_last_error());
            rc = TRC_RET_IO_ERR;
            break;
        }
        for (uint32_t e = 0; e < per_row; ++e) {
            fprintf(file, "%02u) ", e);
            trc_event_print_raw_str(&events[e], file);
            fputc('\n', file);
        }
    }
    // The rows read before a failed one are kept; a failed write keeps none of them.
    if (trc_out_file_commit(&out) != 0) {
        printf("Failed to close the dump file: %s, Reason: %s", path, strerror(errno));
        return TRC_RET_IO_ERR;
    }
    return rc;
}

int trc_abstract_hw_set_fifo_reading(trc_abstract_hw *, uint32_t)
{
    return TRC_RET_OK;
}

int trc_abstract_hw_get_kernel_buf_size(const trc_abstract_hw *hw, uint32_t *size)
{
    *size = hw->kernel_buf_size;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_tracing_mode(trc_abstract_hw *hw, uint32_t *mode)
{
    TRC_FUNC_SCOPE();
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t t = hw->dev_type;
    int rc = TRC_RET_OK;
    if (is_old_adapter(t)) {
        rc = read_field(hw, TRC_HW_NO_MEM_WRITE, &a);
        if (rc != TRC_RET_OK) {
            wrap_last_error("Failed to get tracing mode, Reason: %s");
            return TRC_RET_KVT_ERR;
        }
        *mode = a == 0 ? 1 : 0;
        return TRC_RET_OK;
    }
    if (t == TRC_DEV_PL || is_switch(t)) {
        rc = read_field(hw, TRC_HW_MEM_TARGET, &a);
        if (rc == TRC_RET_OK) {
            rc = read_field(hw, TRC_HW_MEM_WRITE_EN, &b);
        }
        if (rc == TRC_RET_OK) {
            bool pl = t == TRC_DEV_PL;
            *mode = b == 0 ? 0 : ((a == 1) == pl ? 1 : 2);
        }
    } else if (is_newer_adapter(t)) {
        rc = read_field(hw, TRC_HW_CYCLIC_FIFO, &a);
        if (rc == TRC_RET_OK) {
            rc = read_field(hw, TRC_HW_NET_TARGET, &b);
        }
        if (rc == TRC_RET_OK) {
            *mode = a == 1 ? 0 : (b == 1 ? 2 : 1);
        }
    } else {
        trc_set_last_error("Can't activate tracer, Unknown/Unsupported device: %s", trc_dev_type_to_str(t));
        return TRC_RET_DEV_ERR;
    }
    if (rc != TRC_RET_OK) {
        wrap_last_error("Failed to get Tracing mode, Reason: %s");
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

namespace
{

// The reads that come before memory writes are switched: the mode field, then trc_active.
int read_before_mem_write(trc_abstract_hw *hw, trc_hw_field_id mode_field)
{
    uint32_t scratch = 0;
    if (read_field(hw, mode_field, &scratch) != TRC_RET_OK) {
        wrap_last_error("Failed to get the current tracing mode, Reason: %s");
        return TRC_RET_KVT_ERR;
    }
    if (read_field(hw, TRC_HW_TRC_ACTIVE, &scratch) != TRC_RET_OK) {
        wrap_last_error("Failed to set trc_active bit, Reason: %s");
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

}  // namespace

int trc_abstract_hw_set_mem_write(trc_abstract_hw *hw, uint32_t enable)
{
    uint32_t e = enable ? 1 : 0;
    uint32_t n = enable ? 0 : 1;
    uint32_t t = hw->dev_type;
    if (is_old_adapter(t)) {
        if (read_before_mem_write(hw, TRC_HW_NO_MEM_WRITE) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
        return write_or(hw, TRC_HW_NO_MEM_WRITE, n, "Failed to set NO MEM WRITE, Reason: %s");
    }
    if (t == TRC_DEV_PL || is_switch(t)) {
        if (read_before_mem_write(hw, TRC_HW_MEM_WRITE_EN) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
        if (write_or(hw, TRC_HW_STOP_ADDR, n, "Failed to set stop addr, Reason: %s") != TRC_RET_OK ||
            write_or(hw, TRC_HW_MEM_TARGET, t == TRC_DEV_PL ? 1 : 0,
                     "Failed to set SEND TO PEX, Reason: %s") != TRC_RET_OK ||
            write_or(hw, TRC_HW_MEM_WRITE_EN, e, "Failed to set NO MEM WRITE, Reason: %s") != TRC_RET_OK ||
            write_or(hw, TRC_HW_CYCLIC_FIFO, n, "Failed to set NO MEM WRITE, Reason: %s") != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
        return TRC_RET_OK;
    }
    if (is_newer_adapter(t)) {
        if (write_or(hw, TRC_HW_NET_TARGET, n, "Failed to set SEND TO PEX, Reason: %s") != TRC_RET_OK ||
            write_or(hw, TRC_HW_STOP_ADDR, n, "Failed to set stop addr, Reason: %s") != TRC_RET_OK ||
            write_or(hw, TRC_HW_CYCLIC_FIFO, n, "Failed to set NO MEM WRITE, Reason: %s") != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
        if (is_hv5_family(t) &&
            (write_or(hw, TRC_HW_MEM_WRITE_EN, e, "Failed to set NO MEM WRITE, Reason: %s") != TRC_RET_OK ||
             write_fixed_or(hw, 0xe625c, 0, 5, 25, "Failed to set NO MEM WRITE, Reason: %s") != TRC_RET_OK)) {
            return TRC_RET_KVT_ERR;
        }
        return TRC_RET_OK;
    }
    trc_set_last_error("Can't enable/disable mem write Unknown/unsupported device: %s",
                       trc_dev_type_to_str(t));
    return TRC_RET_DEV_ERR;
}

int trc_abstract_hw_activate_tracer(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    uint32_t m = hw->trace_mode;
    uint32_t t = hw->dev_type;
    if (trc_abstract_hw_set_mem_write(hw, m != 0 ? 1 : 0) != TRC_RET_OK ||
        write_field(hw, TRC_HW_PRE_ACTIVATE, 1) != TRC_RET_OK ||
        trc_abstract_hw_enable_unrel_bit(hw, 1) != TRC_RET_OK) {
        trc_set_last_error("Failed to activate tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    int rc = TRC_RET_OK;
    if (t == TRC_DEV_PL || is_switch(t)) {
        bool pl = t == TRC_DEV_PL;
        if (m == 1 || m == 2) {
            uint32_t target = (m == 1) == pl ? 1 : 0;
            rc = write_or(hw, TRC_HW_MEM_TARGET, target, "Failed to enable PL memory write, Reason: %s");
        }
        if (rc == TRC_RET_OK) {
            rc = write_or(hw, TRC_HW_CYCLIC_FIFO, m == 0 ? 1 : 0,
                          "Failed to configure cyclic fifo, Reason: %s");
        }
        if (rc == TRC_RET_OK && pl) {
            rc = write_fixed_or(hw, 0x70320, 0, 5, 31, "Failed to enable CR space events, Reason: %s");
            if (rc == TRC_RET_OK) {
                rc = write_fixed_or(hw, 0x58138, 10, 1, 0,
                                    "Failed to turn on the tracer core array, Reason: %s");
            }
            for (uint32_t a = 0x38044; rc == TRC_RET_OK && a <= 0x382c4; a += 0x80) {
                if (trc_crspace_write4(hw->dev, a, 0xFFFFFFFFu) != TRC_RET_OK) {
                    trc_set_last_error("Failed to enable all trc_agent_en: %s", trc_get_last_error());
                    rc = TRC_RET_KVT_ERR;
                }
            }
        } else if (rc == TRC_RET_OK) {
            rc = write_fixed_or(hw, 0xa2200, 22, 4, 15,
                                "Failed to enable all cr-space event masters, Reason: %s");
        }
    } else if (t == TRC_DEV_OVK) {
        rc = write_fixed_or(hw, 0x66138, 8, 1, 0, "Failed to turn on the tracer core array, Reason: %s");
        if (rc == TRC_RET_OK) {
            rc = write_fixed_or(hw, 0xe2438, 20, 4, 15,
                                "Failed to enable all cr-space event masters, Reason: %s");
        }
    } else if (is_hv5_family(t)) {
        rc = write_fixed_or(hw, 0xe3c78, 9, 1, 0, "Failed to turn on the tracer core array, Reason: %s");
        if (rc == TRC_RET_OK) {
            rc = write_fixed_or(hw, 0xe2200, 22, 5, 15,
                                "Failed to enable all cr-space event masters, Reason: %s");
        }
    } else if (!is_old_adapter(t) && t != TRC_DEV_HV4 && t != TRC_DEV_HV4LE) {
        trc_set_last_error("Can't activate tracer, Unknown/Unsupported device: %s", trc_dev_type_to_str(t));
        rc = TRC_RET_DEV_ERR;
    }
    if (rc == TRC_RET_OK) {
        rc = write_or(hw, TRC_HW_FLUSH, 1, "Failed to set the flush bit, Reason: %s");
    }
    if (rc == TRC_RET_OK) {
        rc = write_or(hw, TRC_HW_TRC_ACTIVE, 1, "Failed to set trc_active bit, Reason: %s");
    }
    if (rc == TRC_RET_OK) {
        rc = write_or(hw, TRC_HW_FLUSH, 0, "Failed to clear the flush bit, Reason: %s");
    }
    if (rc == TRC_RET_OK && !is_old_adapter(t) && t != TRC_DEV_PL) {
        rc = write_or(hw, TRC_HW_TRC_ACTIVE, 1, "Failed to set trc_active bit, Reason: %s");
        if (rc == TRC_RET_OK) {
            // The last step's text is the activation's own, not wrapped twice.
            return write_or(hw, TRC_HW_POST_ACTIVATE, 1, "Failed to activate tracer, Reason: %s");
        }
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to activate tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_deactivate_tracer(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    int rc = trc_abstract_hw_set_ts_for_ever(hw, 0, 0);
    const trc_hw_field_id ids[] = {TRC_HW_TRC_ACTIVE, TRC_HW_FLUSH, TRC_HW_TRC_ACTIVE, TRC_HW_FLUSH,
                                   TRC_HW_TRC_ACTIVE};
    const uint32_t values[] = {0, 1, 1, 0, 0};
    for (size_t i = 0; rc == TRC_RET_OK && i < sizeof(ids) / sizeof(ids[0]); ++i) {
        rc = write_field(hw, ids[i], values[i]);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to deactivate tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_set_ts_for_ever(trc_abstract_hw *hw, uint32_t enable, uint32_t value)
{
    uint32_t t = hw->dev_type;
    int rc = TRC_RET_OK;
    if (t == TRC_DEV_PL || t == TRC_DEV_OVK || (t >= TRC_DEV_GLD && t <= TRC_DEV_HV7)) {
        rc = write_field(hw, TRC_HW_TS_FOR_EVER, enable ? value : 0);
    } else if (is_old_adapter(t)) {
        rc = write_field(hw, TRC_HW_TS_FOR_EVER, enable ? value : 55);
        if (rc == TRC_RET_OK) {
            rc = write_field(hw, TRC_HW_TS_FOR_EVER_EN, enable ? 1 : 0);
        }
    } else {
        trc_set_last_error("Can't disable/enable Timestamp for ever, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(t));
        return TRC_RET_DEV_ERR;
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to enable timestamp for ever, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_get_unit_enablers(trc_abstract_hw *hw, uint32_t *mask)
{
    if (is_old_adapter(hw->dev_type)) {
        if (read_field(hw, TRC_HW_UNIT_ENABLERS, mask) != TRC_RET_OK) {
            trc_set_last_error("Failed to read unit enabler(cluster req), Reason: %s", trc_get_last_error());
            return TRC_RET_KVT_ERR;
        }
        return TRC_RET_OK;
    }
    if (is_supported(hw->dev_type) && hw->dev_type != TRC_DEV_HV3PLUS) {
        return TRC_RET_OK;
    }
    trc_set_last_error("Can't get unit enabler, Unknown/Unsupported device: %s",
                       trc_dev_type_to_str(hw->dev_type));
    return TRC_RET_DEV_ERR;
}

int trc_abstract_hw_set_unit_enablers(trc_abstract_hw *hw, uint32_t mask)
{
    if (is_old_adapter(hw->dev_type)) {
        return write_or(hw, TRC_HW_UNIT_ENABLERS, mask,
                        "Failed to write unit enabler(cluster req), Reason: %s");
    }
    if (is_supported(hw->dev_type)) {
        return TRC_RET_OK;
    }
    trc_set_last_error("Can't set unit enabler, Unknown/Unsupported device: %s",
                       trc_dev_type_to_str(hw->dev_type));
    return TRC_RET_DEV_ERR;
}

int trc_abstract_hw_enable_unrel_bit(trc_abstract_hw *hw, int enable)
{
    if (!is_old_adapter(hw->dev_type)) {
        return TRC_RET_OK;
    }
    return write_or(hw, TRC_HW_UNREL_EN, enable ? 1 : 0,
                    "Failed to write to crspace to enable/disable unreliable bit, Reason: %s");
}

int trc_abstract_hw_init_for_sync_event(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    uint32_t t = hw->dev_type;
    if (is_old_adapter(t)) {
        if (trc_abstract_hw_set_unit_enablers(hw, 2) != TRC_RET_OK) {
            trc_set_last_error("Failed to set unit enabler mask");
            return TRC_RET_KVT_ERR;
        }
    } else if (t >= TRC_DEV_GLD && t <= TRC_DEV_HV7) {
        if (write_or(hw, TRC_HW_ITRACE_EVENT_EN, 1, "Failed to to enable ITRACE event, Reason: %s") !=
            TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
    }
    uint32_t sync_word = hw->fields[TRC_HW_SYNC_ADDR].address / 4;
    if (defined(hw->fields[TRC_HW_CRSPACE_EVENT_EN]) &&
        write_or(hw, TRC_HW_CRSPACE_EVENT_EN, 1, "Failed to to enable crspace event, Reason: %s") !=
            TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    if (defined(hw->fields[TRC_HW_TRANS_FILTER_TYPE]) &&
        (write_or(hw, TRC_HW_TRANS_FILTER_TYPE, 2,
                  "Failed to configure cr-space transaction filter, Reason: %s") != TRC_RET_OK ||
         write_or(hw, TRC_HW_TRANS_FILTER_ADDR, sync_word,
                  "Failed to configure cr-space transaction filter, Reason: %s") != TRC_RET_OK)) {
        return TRC_RET_KVT_ERR;
    }
    if (defined(hw->fields[TRC_HW_TRANS_FILTER2_TYPE]) &&
        (write_or(hw, TRC_HW_TRANS_FILTER2_TYPE, 0,
                  "Failed to configure crspsace transaction filter, Reason: %s") != TRC_RET_OK ||
         write_or(hw, TRC_HW_TRANS_FILTER2_ADDR, sync_word,
                  "Failed to configure crspsace transaction filter, Reason: %s") != TRC_RET_OK)) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_insert_sync_event(trc_abstract_hw *hw)
{
    if (trc_crspace_write4(hw->dev, hw->fields[TRC_HW_SYNC_ADDR].address, TRC_SYNC_MARKER) != TRC_RET_OK) {
        trc_set_last_error("Failed to write to crspace to insert SyncEvent, Reason: %s",
                           trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_stop_sync_event(trc_abstract_hw *hw)
{
    const char *filter_text = "Failed to configure crspsace transaction filter, Reason: %s";
    if (defined(hw->fields[TRC_HW_CRSPACE_EVENT_EN]) &&
        write_or(hw, TRC_HW_CRSPACE_EVENT_EN, 0, "Failed to to disable crspace event, Reason: %s") !=
            TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    const trc_hw_field_id filters[] = {TRC_HW_TRANS_FILTER_TYPE, TRC_HW_TRANS_FILTER_ADDR,
                                       TRC_HW_TRANS_FILTER2_TYPE, TRC_HW_TRANS_FILTER2_ADDR};
    for (trc_hw_field_id id : filters) {
        if (defined(hw->fields[id]) && write_or(hw, id, 0, filter_text) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
    }
    if (defined(hw->fields[TRC_HW_ITRACE_EVENT_EN]) &&
        write_or(hw, TRC_HW_ITRACE_EVENT_EN, 0, "Failed to to enable ITRACE event, Reason: %s") !=
            TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_configure_event_dynamic_db(trc_abstract_hw *hw, uint32_t address, uint32_t index,
                                               uint32_t enable)
{
    // All three writes are tried; a failed one is reported, since the id would not be usable.
    int rc = TRC_RET_OK;
    if (trc_crspace_write_field(hw->dev, address, 0, 8, index) != TRC_RET_OK) {
        rc = TRC_RET_KVT_ERR;
    }
    if (trc_crspace_write_field(hw->dev, address, 28, 2, 1) != TRC_RET_OK) {
        rc = TRC_RET_KVT_ERR;
    }
    if (trc_crspace_write_field(hw->dev, address + 4, 0, 1, enable) != TRC_RET_OK) {
        rc = TRC_RET_KVT_ERR;
    }
    return rc;
}

// The pause between the two core-clock samples the frequency is measured over.
constexpr useconds_t kDevFreqSampleUs = 500000;

int trc_abstract_hw_get_dev_freq(trc_abstract_hw *hw, uint32_t *freq)
{
    uint32_t t = hw->dev_type;
    if (!(t == TRC_DEV_HV2 || t == TRC_DEV_HV3 || (t >= TRC_DEV_PL && t <= TRC_DEV_HV7))) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(t));
        return TRC_RET_DEV_ERR;
    }
    *freq = 0;
    // A monitoring failure leaves the frequency 0 with the monitoring's reason: the caller keeps
    // the events it read whatever this gives.
    dev_mng *dm = dm_create(hw->dev);
    if (dm == nullptr) {
        trc_set_last_error("%s", dm_last_error);
        return TRC_RET_OK;
    }
    // The first reading only starts the measurement; the second measures over the pause.
    double mhz = 0.0;
    bool measured = dm_get_core_freq(dm, &mhz) == DM_OK;
    if (measured) {
        usleep(kDevFreqSampleUs);
        measured = dm_get_core_freq(dm, &mhz) == DM_OK;
    }
    if (!measured) {
        trc_set_last_error("%s", dm_last_error);
    } else if (!(mhz >= 0.0 && mhz < 4294967295.0)) {
        // A counter that went back measures nothing the header can hold.
        trc_set_last_error("Failed to measure the core frequency: %f MHz", mhz);
    } else {
        *freq = uint32_t(mhz + 0.5);
    }
    dm_destroy(dm);
    return TRC_RET_OK;
}

int trc_abstract_hw_is_slow_access(trc_abstract_hw *hw, uint32_t *slow)
{
    uint32_t flags = 0;
    int rc = mget_dev_flags(hw->dev, &flags);
    *slow = (flags & (0x2 | 0x200)) != 0 ? 1 : 0;
    return rc != 0 ? TRC_RET_KVT_ERR : TRC_RET_OK;
}

int trc_abstract_hw_is_sync_event(const trc_event *event)
{
    uint32_t type = trc_event_get_device_type(event);
    // On the switches only the marker counts; on the others data bit 32 set rules it out.
    bool marker_bit = !is_switch(type);
    if (marker_bit && trc_event_get_data_field(event, 32, 1) == 1) {
        return 0;
    }
    return trc_event_get_data_field(event, 0, 32) == TRC_SYNC_MARKER;
}

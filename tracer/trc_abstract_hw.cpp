// The hardware abstraction of the tracer unit: the object of one device, its set-up (type,
// FIFO size, register layout, host buffer, timestamp id, code coverage) and its constants.
#include "tracer/trc_abstract_hw.h"

#include "device_services/devtype.h"
#include "tracer/trc_abstract_hw_family.h"
#include "tracer/trc_abstract_hw_field.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_string.h"

namespace
{

int trc_abstract_hw_disable_code_cov(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Disabling code coverage...\n");
    // Every layout has the first enable; the old adapters' have the others too.
    const trc_hw_field_id enables[] = {TRC_HW_CODE_COV_EN,   TRC_HW_CODE_COV_EN_2, TRC_HW_CODE_COV_EN_3,
                                       TRC_HW_CODE_COV_EN_4, TRC_HW_CODE_COV_EN_5, TRC_HW_CODE_COV_EN_7,
                                       TRC_HW_CODE_COV_EN_6};
    int rc = TRC_RET_OK;
    for (size_t i = 0; rc == TRC_RET_OK && i < sizeof(enables) / sizeof(enables[0]); ++i) {
        if (trc_abstract_hw_has(hw, enables[i])) {
            rc = trc_abstract_hw_write_or(hw, enables[i], 0,
                                          "Failed to disable code coverage mechanism, Reason: %s");
        }
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to disable code coverage, Reason: %s\n", trc_get_last_error());
        return rc;
    }
    TRC_LOG(TRC_DEBUG, "Disabling code coverage - PASSED\n");
    return TRC_RET_OK;
}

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
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Unknown/Unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    hw->fifo_size = family->fifo_rows;
    TRC_LOG(TRC_DEBUG, "Querying and setting device's FIFO size - PASSED\n");
    return TRC_RET_OK;
}

int trc_abstract_hw_init_hw_layout(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Initializing the hw loayout...\n");
    if (trc_abstract_hw_layout_of(hw->dev_type, hw->fields) != TRC_RET_OK) {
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
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Unknown/Unsupported device: %s, Can't set TS event ID",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    hw->ts_event_id = family->ts_event_id;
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
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    *size = family != nullptr ? family->chunk_size : 32;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_ts_event_id(const trc_abstract_hw *hw, uint32_t *id)
{
    *id = hw->ts_event_id;
    return TRC_RET_OK;
}

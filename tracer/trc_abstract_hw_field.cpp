// The unit's fields by their ids: reads, writes, and writes told in the operation's own text.
#include "tracer/trc_abstract_hw_field.h"

#include "tracer/trc_crspace.h"
#include "tracer/trc_error.h"

bool trc_abstract_hw_has(const trc_abstract_hw *hw, trc_hw_field_id id)
{
    return hw->fields[id].address != TRC_HW_FIELD_UNDEFINED;
}

int trc_abstract_hw_read(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t *value)
{
    return trc_hw_read_field(hw->dev, hw->fields[id], value);
}

int trc_abstract_hw_write(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value)
{
    return trc_hw_write_field(hw->dev, hw->fields[id], value);
}

int trc_abstract_hw_write_or(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value, const char *text)
{
    if (trc_abstract_hw_write(hw, id, value) != TRC_RET_OK) {
        trc_wrap_last_error(text);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_write_fixed(trc_abstract_hw *hw, trc_hw_fixed_writes words)
{
    for (size_t i = 0; i < words.count; ++i) {
        const trc_hw_fixed_write &w = words.writes[i];
        // A whole word is written as it is: reading it first would be an access the unit does not need.
        int rc = w.width == 32 ? trc_crspace_write4(hw->dev, w.address, w.value)
                               : trc_crspace_write_field(hw->dev, w.address, w.offset, w.width, w.value);
        if (rc != TRC_RET_OK) {
            trc_wrap_last_error(w.text);
            return TRC_RET_KVT_ERR;
        }
    }
    return TRC_RET_OK;
}

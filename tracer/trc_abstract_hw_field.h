// The unit's fields by their ids, for the files of the hardware abstraction: reads, writes, and
// writes whose failure is told in the operation's own text around the access's reason.
#pragma once

#include <cstdint>

#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_abstract_hw_family.h"

/* Whether the object's layout defines the field. */
bool trc_abstract_hw_has(const trc_abstract_hw *hw, trc_hw_field_id id);
int trc_abstract_hw_read(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t *value);
int trc_abstract_hw_write(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value);
/* A write that, on failure, wraps the access's message into `text`: 0 or TRC_RET_KVT_ERR. */
int trc_abstract_hw_write_or(trc_abstract_hw *hw, trc_hw_field_id id, uint32_t value, const char *text);
/* The fixed writes in order; the first failure ends them: 0 or TRC_RET_KVT_ERR. */
int trc_abstract_hw_write_fixed(trc_abstract_hw *hw, trc_hw_fixed_writes words);

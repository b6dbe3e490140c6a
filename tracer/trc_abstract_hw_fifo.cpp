// FIFO mode of the tracer unit: its geometry, the event count and write pointer, reading rows
// through the read gateway, and the raw dump of the whole FIFO.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_access/out_file_names.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_abstract_hw_family.h"
#include "tracer/trc_abstract_hw_field.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"

namespace
{

// Counts reads of the control word, not time. Both gateway polls use it and it belongs to no
// single tracer object, so a change affects them all.
uint32_t g_gw_poll_limit = 100000;

}  // namespace

// The size is in rows, not events: the reading below wraps its row number at it, and the dump
// loops over it row by row.
int trc_abstract_hw_get_fifo_size(const trc_abstract_hw *hw, uint32_t *size)
{
    *size = hw->fifo_size;
    return TRC_RET_OK;
}

int trc_abstract_hw_get_fifo_events_in_row(const trc_abstract_hw *hw, uint32_t *count)
{
    // A type without a family row gets 1, so that row numbers and event numbers coincide for it.
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    *count = family != nullptr ? family->events_in_row : 1;
    return TRC_RET_OK;
}

// The register's value is doubled to give events, so a reading of 5 is reported as 10. On failure
// `*count` is left as it was.
int trc_abstract_hw_get_fifo_event_count(trc_abstract_hw *hw, uint32_t *count)
{
    uint32_t value = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_FIFO_EVENT_COUNT, &value) != TRC_RET_OK) {
        trc_set_last_error("Failed to read the fifo size register");
        return TRC_RET_KVT_ERR;
    }
    *count = value * 2;
    return TRC_RET_OK;
}

int trc_abstract_hw_is_fifo_write_ptr_supported(const trc_abstract_hw *hw)
{
    // Answered from the family row alone, without a device access; a type without a family gives
    // 0.
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    return family != nullptr && family->fifo_write_ptr;
}

int trc_abstract_hw_get_fifo_write_ptr(trc_abstract_hw *hw, uint32_t *ptr)
{
    uint32_t value = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_FIFO_WRITE_PTR, &value) != TRC_RET_OK) {
        trc_set_last_error("Failed to read last fifo write ptr, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    // The register counts rows; callers count events.
    uint32_t per_row = 1;
    // With four events in a row, a register value of 3 becomes event 12.
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    *ptr = value * per_row;
    return TRC_RET_OK;
}

void trc_abstract_hw_set_gw_poll_limit(uint32_t polls)
{
    // The poll reads the bit once before it looks at the limit, so 1 is the smallest limit that
    // describes what happens.
    g_gw_poll_limit = polls == 0 ? 1 : polls;
}

namespace
{

// One bounded poll of a bit of the gateway's control word: a gateway that never answers is an
// error, not a hang.
struct gw_poll {
    uint32_t bit;
    // The value of the bit that ends the poll with success.
    uint32_t until;
    const char *failed; /* its "%s" the reason */
    const char *stuck;
    bool logged;
};

const gw_poll kLockPoll = {31, 1, "Failed to read lock bit, Reason: %s", "the gateway stayed locked", true};
const gw_poll kBusyPoll = {30, 0, "Failed to read busy bit, Reason: %s", "the gateway stayed busy", false};

int poll_gateway(trc_abstract_hw *hw, const gw_poll &poll)
{
    // Only the address is taken from the field; the bit's position comes from the poll, not from
    // the field's offset and width.
    const trc_hw_field &ctrl = hw->fields[TRC_HW_FIFO_GW_CTRL];
    uint32_t bit = 0;
    uint32_t polls = 0;
    // A limit of 3 allows at most three reads. A bit that turns on the third still succeeds,
    // because the check after the loop looks at the bit and not at the counter.
    do {
        if (poll.logged) {
            TRC_LOG(TRC_DEBUG, "Gw Lock: 0x%x\n", 0u);
        }
        if (trc_crspace_read_field(hw->dev, ctrl.address, poll.bit, 1, &bit) != TRC_RET_OK) {
            trc_wrap_last_error(poll.failed);
            return TRC_RET_GENERAL_ERR;
        }
    } while (bit != poll.until && ++polls < g_gw_poll_limit);
    if (bit != poll.until) {
        // Set first, so that the wrap has a reason to put in its "%s": "Failed to read busy bit,
        // Reason: the gateway stayed busy".
        trc_set_last_error("%s", poll.stuck);
        trc_wrap_last_error(poll.failed);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The control word that asks for a row: the row in the control field, the request bits above.
int request_row(trc_abstract_hw *hw, uint32_t row)
{
    const trc_hw_field &ctrl = hw->fields[TRC_HW_FIFO_GW_CTRL];
    uint32_t word = 0;
    // A full-width field is handled apart because shifting a 32-bit one by 32 is undefined. The
    // row then fills the word and no request bits are added.
    if (ctrl.width == 32) {
        word = row;
    } else if (ctrl.width == 0) {
        // Without a row field the word carries the three top bits alone, and the row number is not
        // sent.
        word = 0xE0000000u;
    } else {
        // The field wins over the request bits where they overlap, and a row too large for it is
        // cut. With width 8 and offset 4 the mask is 0xFF0, so row 5 gives 0xE0000050.
        uint32_t mask = ((1u << ctrl.width) - 1) << ctrl.offset;
        word = (0xE0000000u & ~mask) | ((row << ctrl.offset) & mask);
    }
    if (trc_crspace_write4(hw->dev, ctrl.address, word) != TRC_RET_OK) {
        trc_set_last_error("Failed to write GW CTRL, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The row's events from the data window, two words each, last first where the family says so.
int read_row_events(trc_abstract_hw *hw, uint32_t per_row, trc_event *events)
{
    uint32_t words[8] = {0};  // at most four events of two words
    if (trc_crspace_read_block(hw->dev, hw->fields[TRC_HW_FIFO_GW_DATA].address, 2 * per_row, words) !=
        TRC_RET_OK) {
        trc_set_last_error("Failed to read DATA from GW, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    bool reversed = family != nullptr && family->row_last_first;
    for (uint32_t i = 0; i < per_row; ++i) {
        // Reversing moves whole events, not the words inside them: with four in a row, event 0
        // comes from words 6 and 7, event 3 from words 0 and 1.
        uint32_t w = reversed ? 2 * (per_row - 1 - i) : 2 * i;
        // The first word is the upper half: 0x1 then 0x2 give 0x0000000100000002.
        uint64_t value = (static_cast<uint64_t>(words[w]) << 32) | words[w + 1];
        trc_event_init_from_u64(&events[i], value, hw->dev_type);
    }
    return TRC_RET_OK;
}

}  // namespace

// The gateway locked, the row asked for, the gateway no longer busy, the row read; the control
// word is cleared in any case.
int trc_abstract_hw_gw_read_events_in_row(trc_abstract_hw *hw, uint32_t row, trc_event *events)
{
    // `events` must have room for this many entries.
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    // Each later step runs only while `rc` is good, so the first failure is the one returned.
    int rc = poll_gateway(hw, kLockPoll);
    if (rc == TRC_RET_OK) {
        rc = request_row(hw, row);
    }
    if (rc == TRC_RET_OK) {
        rc = poll_gateway(hw, kBusyPoll);
    }
    if (rc == TRC_RET_OK) {
        rc = read_row_events(hw, per_row, events);
    }
    // Runs after a failed step too, so the request does not stay in the control word. A failure
    // here changes the last-error text but not `rc`.
    if (trc_crspace_write4(hw->dev, hw->fields[TRC_HW_FIFO_GW_CTRL].address, 0) != TRC_RET_OK) {
        trc_set_last_error("Failed to write GW CTRL, Reason: %s", trc_get_last_error());
    }
    return rc;
}

int trc_abstract_hw_read_fifo_chunk(trc_abstract_hw *hw, uint32_t row, trc_event *events)
{
    // Checked before the gateway is touched, since the row size would otherwise quietly fall back
    // to 1.
    if (trc_abstract_hw_family_of(hw->dev_type) == nullptr) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_gw_read_events_in_row(hw, row, events) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

// `start` and `count` are in events, but the reading works in whole rows, so both should be
// multiples of the row's event count.
int trc_abstract_hw_read_fifo_events(trc_abstract_hw *hw, uint32_t start, uint32_t count, trc_event *events)
{
    if (trc_abstract_hw_family_of(hw->dev_type) == nullptr) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    for (uint32_t i = 0; i < count / per_row; ++i) {
        // Wraps past the last row: with 16 rows of four events, start 60 and count 8 read rows 15
        // and 0.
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
    // Holds one row of at most four events, and is reused for each row.
    trc_event events[4];
    memset(events, 0, sizeof(events));
    trc_out_file out;
    if (trc_out_file_open(&out, path, TRC_OUT_FILE_SYNCED) != 0) {
        trc_set_last_error("FATAL failed to open dump file: %s for writing, Reason: %s", path,
                           out_file_reason(errno));
        return TRC_RET_IO_ERR;
    }
    FILE *file = out.file;
    int rc = TRC_RET_OK;
    for (uint32_t c = 0; c < hw->fifo_size; ++c) {
        fprintf(file, "Chunk[%u]\n=========\n", c);
        if (trc_abstract_hw_read_fifo_chunk(hw, c, events) != TRC_RET_OK) {
            trc_set_last_error("Failed to read chunk[%u], Reason: %s", c, trc_get_last_error());
            // The loop is left rather than the function, so that the file is still committed below
            // and `rc` carries the failure to the end.
            rc = TRC_RET_IO_ERR;
            break;
        }
        for (uint32_t e = 0; e < per_row; ++e) {
            fprintf(file, "%02u) ", e);
            trc_event_print_raw_str(&events[e], file);
            fputc('\n', file);
        }
    }
    // The rows read before a failed one are kept, and so is what a failed write took.
    if (trc_out_file_commit(&out) != 0) {
        // Printed instead of stored, so the last-error text of a failed row survives.
        printf("Failed to close the dump file: %s, Reason: %s\n", path, strerror(errno));
        return TRC_RET_IO_ERR;
    }
    return rc;
}

// Both arguments are ignored and no register is written; the call succeeds whatever is passed.
int trc_abstract_hw_set_fifo_reading(trc_abstract_hw *, uint32_t)
{
    return TRC_RET_OK;
}

// Shared by the two sources of the event database: cell access, groups, number lists, headers.
#pragma once

#include <cstdint>

#include "tracer/trc_csv.h"
#include "tracer/trc_event_db.h"

namespace trc_db_detail
{

/* The cell at a schema position; "" for an absent column or a missing cell. */
inline const char *cell(const trc_csv *csv, int32_t row, int32_t pos)
{
    return pos < 0 ? "" : trc_csv_get_cell(csv, row, pos);
}

inline bool is_empty(const char *text)
{
    return trc_csv_is_empty_cell(text) != 0;
}

/* Reads a number cell; on failure the last-error text holds the conversion's reason. */
int cell_to_u32(const trc_csv *csv, int32_t row, int32_t pos, uint32_t *value);

/* Splits a ';'-separated list of numbers; TRC_RET_SYNTAX_ERR for a bad element or more than
 * `max` elements. */
int parse_number_list(const char *text, uint32_t *values, uint32_t max, uint32_t *count);

/* Groups that repeat every `stride` columns from `pos`, up to the first empty cell at `pos`. */
uint32_t count_groups(const trc_csv *csv, int32_t row, int32_t pos, int32_t stride);

/* The header step and, with `validate`, the basic validation, with their messages. */
int read_table_header(const trc_csv *csv, trc_csv_column *schema, size_t count, int validate,
                      const char *table, const char *kind);

int load_events(trc_event_db *db, const trc_csv *csv, uint32_t device_type, int validate);
void destroy_event(trc_db_event *event);

}  // namespace trc_db_detail

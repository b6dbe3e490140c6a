// Event resolution: what an event is printed as, its database entry (by id, or by run-time name
// on devices that assign ids at configuration time) and the cr-space, data chooser and ESN
// variants its values select.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tracer/trc_event_db.h"
#include "tracer/trc_qvr_parser_bits.h"

namespace trc_parser
{

// A run-time id whose database entry has not been looked up yet.
constexpr int32_t kNotLooked = -2;

// What one event is printed as: its entry and the variants its chooser values select.
struct resolved_event {
    const trc_db_event *ev;
    const trc_cr_cf *cv;
    const trc_data_chooser *dv;
    const trc_esn *esn;
    const char *name; /* the printed name, before the crspace variant */
    size_t name_len;
    bool na; /* the crspace variant's name stands alone */
};

// Finds what the event is printed as; false with the last-error text set when the database
// does not describe it. `cache` keeps the database ids of run-time ids (null: none).
bool resolve_event(const trc_event_db *db, const event_bits &bits, bool dynamic, uint64_t v,
                   uint32_t cr_cf_value, int32_t *cache, resolved_event *r);

// Most events have no chooser and a name planned at load: they are printed as their first
// variants, found here without the lookups; false leaves the others to resolve_event.
inline bool resolve_plain_event(const trc_event_db *db, bool dynamic, uint32_t event_id, resolved_event *r)
{
    const trc_db_event *ev = !dynamic && event_id < TRC_DB_MAX_EVENTS ? db->events[event_id] : nullptr;
    if (ev == nullptr || ev->is_cr_cf != 0 || ev->print_name == nullptr) {
        return false;
    }
    const trc_cr_cf *cv = &ev->cr_cf[0];
    const trc_data_chooser *dv = cv->data_choosers;
    if (cv->has_data_chooser != 0 || dv->has_esn != 0) {
        return false;
    }
    *r = resolved_event{ev, cv, dv, &dv->esns[0], ev->print_name, ev->print_name_len, false};
    return true;
}

}  // namespace trc_parser

/*
 * Turns a user configuration file into enable values held per event, then brings the trace unit up
 * with them. Loading works in two stages: the file's settings are first checked against the event
 * database and gathered in the tracer's event records, and then the unit is stopped, prepared,
 * restarted and given its filters and events. The second stage takes its input from the tracer
 * alone, from the stored configuration and the records, so it relies on an earlier load. Each step
 * stops at its first failure and leaves a reason in the last error, which the outer steps wrap
 * with their own text.
 */
#include "tracer/trc_user_cfg.h"

#include <cstdio>
#include <cstring>

#include "tracer/trc_config_db.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_string.h"

namespace
{

// Run-time ids start at 32 and at most 223 are given out, so the highest is 32 + 223 - 1 = 254.
constexpr uint32_t kFirstDynamicId = 32;
constexpr uint32_t kMaxDynamicEvents = 223;

// Puts the last error's text into the given format, which therefore needs one %s, and gives back
// the general error. The code of the call that failed is not passed on, so callers can tell causes
// apart by the text alone.
int fail_with(const char *reason_format)
{
    trc_wrap_last_error(reason_format);
    return TRC_RET_GENERAL_ERR;
}

// The tracer keeps its records as untyped pointers indexed by event id. The result is null for an
// id that was given no record, so callers either test it or work on ids that passed is_configured.
trc_event_enablers *record_of(const trc_qvr_trace *tracer, uint32_t id)
{
    return static_cast<trc_event_enablers *>(tracer->event_records[id]);
}

// Runs once the tracer is active and before any filter or event is set. In both modes the sync
// events have to lie between the init call and the stop call, which put the unit into and out of
// generating them.
int trc_qvr_trace_insert_sync_event(trc_qvr_trace *tracer)
{
    trc_abstract_hw *hw = tracer->hw;
    uint32_t fifo_size = 0;
    uint32_t count = 0;
    if (trc_abstract_hw_get_fifo_size(hw, &fifo_size) != TRC_RET_OK) {
        trc_set_last_error("Failed to get maximum fifo size");
        return TRC_RET_GENERAL_ERR;
    }
    if (trc_abstract_hw_get_fifo_event_count(hw, &count) != TRC_RET_OK) {
        return fail_with("Failed to get current fifo top ptr, Reason: %s");
    }
    if (tracer->params.trace_mode == TRC_TRACE_MODE_MEM) {
        // The host buffer: half a chunk of sync events, fewer when the FIFO already holds some.
        uint32_t chunk = 0;
        trc_abstract_hw_get_chunk_size(hw, &chunk);
        if (count == 0) {
            return TRC_RET_OK;
        }
        if (trc_abstract_hw_init_for_sync_event(hw) != TRC_RET_OK) {
            return fail_with("Failed to init the chip for generating sync event, Reason: %s");
        }
        // With a chunk of 256 events and 56 in the FIFO, (256 - 56) / 2 = 100 sync events are
        // inserted. The comparison guards the unsigned subtraction: with 256 or more in the FIFO
        // it would reach zero or wrap, so the plain half, 128, is taken instead.
        uint32_t n = chunk > count ? (chunk - count) / 2 : chunk / 2;
        for (uint32_t i = 0; i < n; ++i) {
            if (trc_abstract_hw_insert_sync_event(hw) != TRC_RET_OK) {
                return fail_with("Failed to insert SyncEvents, Reason: %s");
            }
        }
        if (trc_abstract_hw_stop_sync_event(hw) != TRC_RET_OK) {
            return fail_with("Failed to stop sync event configuration, Reason: %s");
        }
        return TRC_RET_OK;
    }
    // A full FIFO needs no filling. Leaving here also keeps fifo_size - count below from wrapping,
    // as both are unsigned.
    if (tracer->params.trace_mode != TRC_TRACE_MODE_FIFO || count >= fifo_size) {
        return TRC_RET_OK;
    }
    if (trc_abstract_hw_init_for_sync_event(hw) != TRC_RET_OK) {
        return fail_with("Failed to init the chip for generating sync event, Reason: %s");
    }
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_events_in_row(hw, &per_row);
    // The FIFO's size and fill are counted in rows, while each insertion adds one event. With 64
    // rows, 60 of them filled and 2 events in a row, (64 - 60) * 2 = 8 events are inserted.
    uint32_t n = (fifo_size - count) * per_row;
    printf("%sFirst activation - inserting %u events\n", tracer->status_prefix, n);
    for (uint32_t i = 0; i < n; ++i) {
        if (trc_abstract_hw_insert_sync_event(hw) != TRC_RET_OK) {
            return fail_with("Failed to fill buffer with sync events, Reason: %s");
        }
    }
    if (trc_abstract_hw_stop_sync_event(hw) != TRC_RET_OK) {
        return fail_with("Failed to stop sync event configuration, Reason: %s");
    }
    // The fill is read back from the unit, because successful insertions alone do not show that
    // the FIFO became full. Anything short of full is an error.
    if (trc_abstract_hw_get_fifo_event_count(hw, &count) != TRC_RET_OK) {
        return fail_with("Failed to get current fifo top ptr, Reason: %s");
    }
    if (count < fifo_size) {
        trc_set_last_error("Failed to insert sync event in order to fill the fifo");
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// Fills the host buffer with the invalid marker before the unit starts writing into it. The fill
// runs to its end; a stop request (^C) that came meanwhile is spent here and the collection goes on.
int trc_qvr_trace_invalidate_kernel_buffer(trc_qvr_trace *tracer)
{
    trc_abstract_hw *hw = tracer->hw;
    const trc_dev_type_row *type = trc_dev_type_row_of(tracer->dev_type);
    // Device types whose row does not ask for it skip the whole procedure, and the caller goes on
    // to activate the tracer as after a completed fill.
    if (!type->invalidates_buffer) {
        return TRC_RET_OK;
    }
    // Writing to memory is limited and closed around the fill, and the same two settings are taken
    // back with 0 once it is done. Their order matters: the fill must not run while the unit can
    // still write into the same buffer.
    if (trc_abstract_hw_limit_mem_write(hw, 1, 1) != TRC_RET_OK) {
        return fail_with("Failed to limit writing to memory, Reason: %s");
    }
    if (trc_abstract_hw_close_open_mem_write(hw, 1) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    // The write position goes back to the first chunk, except on device types that keep their
    // chunk pointer.
    if (!type->keeps_chunk_pointer && trc_abstract_hw_set_chunk_index(hw, 0) != TRC_RET_OK) {
        return fail_with("Failed to reset memory pinter, Reason: %s");
    }
    uint32_t size = 0;
    trc_abstract_hw_get_kernel_buf_size(hw, &size);
    printf("%s-I-\tInvalidating kernel buffer... (Press ^C to skip)\n", tracer->status_prefix);
    // The fill can take a while, and when standard output is buffered the notice would otherwise
    // appear after it.
    fflush(stdout);
    if (trc_abstract_hw_invalidate_mem(hw, &tracer->stop_flag) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    if (tracer->stop_flag) {
        // The flag is shared with the event readers, which stop when it is set. Left at 1, it
        // would end the collection that follows as soon as it began.
        tracer->stop_flag = 0;
        printf("%s-I-\tSkipped\n", tracer->status_prefix);
    } else {
        printf("%s-I-\tDone\n", tracer->status_prefix);
    }
    if (trc_abstract_hw_limit_mem_write(hw, 0, 1) != TRC_RET_OK) {
        return fail_with("Failed to limit writing to memory, Reason: %s");
    }
    return trc_abstract_hw_close_open_mem_write(hw, 0) == TRC_RET_OK ? TRC_RET_OK : TRC_RET_GENERAL_ERR;
}

bool is_cr_space_filter(const char *name)
{
    // The first two tests accept the text anywhere in the name, in upper or lower case but not
    // mixed; the last one needs the whole name to match.
    return strstr(name, "CR_SPACE") != nullptr || strstr(name, "cr_space") != nullptr ||
           strcmp(name, "_b2e8e7d30dcf115e4f2e61fe7694b9ca") == 0;
}

bool is_base_addr(const char *name)
{
    return strstr(name, "base_addr") != nullptr || strcmp(name, "_29303c162a3c1b6ee111a757b1e94ede") == 0;
}

// Looks up each filter and subfilter of the configuration by name in the event database, which
// supplies the register field to write. Names are checked as the loop reaches them, so when a
// later one is unknown the fields before it have already been written.
int trc_qvr_trace_set_filters(trc_qvr_trace *tracer, const trc_config_db *cfg)
{
    for (uint32_t f = 0; f < cfg->filters_num; ++f) {
        const trc_config_db_filter &given = cfg->filters[f];
        const trc_filter *filter = trc_event_db_find_filter(&tracer->event_db->filters, given.name);
        if (filter == nullptr) {
            trc_set_last_error("Given filter name: %s is illegal", given.name);
            return TRC_RET_GENERAL_ERR;
        }
        for (uint32_t s = 0; s < given.subfilters_num; ++s) {
            const trc_config_db_subfilter &sub = given.subfilters[s];
            const trc_subfilter *field = trc_event_db_find_subfilter(filter, sub.name);
            if (field == nullptr) {
                trc_set_last_error("Given subfilter: %s in filter: %s is illegal", sub.name, given.name);
                return TRC_RET_GENERAL_ERR;
            }
            uint32_t value = sub.value;
            // The base address of this filter is written in units of four: 0x1000 in the
            // configuration goes to the unit as 0x400, and the lowest two bits are dropped. Other
            // subfilters are written as given.
            if (is_cr_space_filter(filter->name) && is_base_addr(field->name)) {
                value >>= 2;
            }
            TRC_LOG(TRC_DEBUG1, "Setting filter: %s, subfilter: %s address: 0x%x.%u:%u to: 0x%x\n",
                    filter->name, field->name, field->address, field->offset, field->len, value);
            trc_hw_field hw_field = {field->address, field->offset, field->len};
            if (trc_hw_write_field(tracer->dev, hw_field, value) != TRC_RET_OK) {
                trc_set_last_error("Failed to configure filter: %s, subfilter: %s, Reason: %s", given.name,
                                   sub.name, trc_get_last_error());
                return TRC_RET_GENERAL_ERR;
            }
        }
    }
    return TRC_RET_OK;
}

// Shared ending for the failed writes of an event: it adds the event's id to the reason already
// recorded, so it has to be called before anything else replaces the last error.
int configure_failed(uint32_t id)
{
    trc_set_last_error("Failed to configure event[0x%X], Reason: %s", id, trc_get_last_error());
    return TRC_RET_GENERAL_ERR;
}

// Whether the user configuration names an event of the database that can be set.
bool is_configured(const trc_qvr_trace *tracer, uint32_t id)
{
    // The test for at least one name is what lets is_itrace read names[0] without a check of its
    // own.
    const trc_db_event *ev = tracer->event_db->events[id];
    return record_of(tracer, id) != nullptr && ev != nullptr && ev->names_num != 0;
}

bool is_itrace(const trc_db_event *ev)
{
    // Only the first name decides, so all names of an event are handled in the same way. The event
    // must have at least one name.
    return strstr(ev->names[0], "ITRACE") != nullptr;
}

// Run-time ids can be given to at most so many events, ITRACE events aside: refused before
// anything is written.
int check_dynamic_count(const trc_qvr_trace *tracer)
{
    uint32_t enabled = 0;
    for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
        // is_configured has to come first: it rules out the null and nameless events that
        // is_itrace would read from.
        if (!is_configured(tracer, id) || is_itrace(tracer->event_db->events[id])) {
            continue;
        }
        const trc_event_enablers *rec = record_of(tracer, id);
        for (int32_t n = 0; n < tracer->event_db->events[id]->names_num; ++n) {
            // Enabled names are counted, not events, because assign_dynamic_id gives an id to each
            // name. An event with two enabled names counts as 2; a total of 223 passes and 224 is
            // refused.
            enabled += rec->values[n] != 0 ? 1 : 0;
        }
    }
    if (enabled > kMaxDynamicEvents) {
        trc_set_last_error("Maximal events number exceeded.\n");
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// An enabled event takes the next run-time id and keeps its hash under it, so the listing can
// name it; a disabled one is given id 0. Either way the unit is told.
int assign_dynamic_id(trc_qvr_trace *tracer, uint32_t id, const trc_db_event *ev, uint32_t v,
                      uint32_t *next_id)
{
    uint32_t assigned = 0;
    if (v != 0) {
        // The counter belongs to the caller and moves on for enabled names only: the first one
        // gets 32, the next 33, and a disabled name between them uses up no id.
        assigned = (*next_id)++;
        // An earlier configuration may have left a hash under this id. It is freed before the new
        // one takes its place; 65 bytes hold 64 characters and the terminator.
        TRC_FREE(tracer->hash_names[assigned]);
        tracer->hash_names[assigned] = static_cast<char *>(TRC_CALLOC(65));
        if (tracer->hash_names[assigned] == nullptr) {
            // Without its name the event could not be told apart in the listing.
            trc_set_last_error("Failed to allocate memory for hash name");
            return TRC_RET_GENERAL_ERR;
        }
        trc_copy_str(tracer->hash_names[assigned], 65, ev->hash);
        TRC_LOG(TRC_DEBUG, "events_allocator = %d\n", static_cast<int>(assigned));
        TRC_LOG(TRC_DEBUG, "event_name       = %s\n", ev->names[0]);
    }
    // The hash is stored before the unit learns the id, so an event that starts to arrive under it
    // can already be named.
    if (trc_abstract_hw_configure_event_dynamic_db(tracer->hw, ev->event_id_address, assigned, v) !=
        TRC_RET_OK) {
        return configure_failed(id);
    }
    return TRC_RET_OK;
}

// One name of an event of a device with run-time ids: an ITRACE event is switched at its own
// address; the others get their ids.
int set_dynamic_name(trc_qvr_trace *tracer, uint32_t id, const trc_db_event *ev, uint32_t v,
                     uint32_t *next_id)
{
    if (!is_itrace(ev)) {
        return assign_dynamic_id(tracer, id, ev, v, next_id);
    }
    // An ITRACE event is switched by a single bit, at offset 0 of its address, and takes no
    // run-time id. This matches check_dynamic_count, which leaves these events out of its total.
    if (trc_crspace_write_field(tracer->dev, ev->event_id_address, 0, 1, v) != TRC_RET_OK) {
        return configure_failed(id);
    }
    return TRC_RET_OK;
}

int write_enabler(trc_qvr_trace *tracer, uint32_t id, trc_hw_field field, uint32_t v)
{
    if (trc_hw_write_field(tracer->dev, field, v) != TRC_RET_OK) {
        return configure_failed(id);
    }
    return TRC_RET_OK;
}

// Where the enabler has a bit for each ESN after the first, the bits of every data chooser of
// every cr-space variant, next to the entry's own.
int set_esn_bits(trc_qvr_trace *tracer, uint32_t id, const trc_db_event *ev, const trc_enabler &en,
                 uint32_t v)
{
    if (!trc_dev_type_row_of(tracer->dev_type)->esn_enable_bits || en.address == TRC_HW_FIELD_UNDEFINED) {
        return TRC_RET_OK;
    }
    for (uint32_t c = 0; c < ev->cr_cf_num; ++c) {
        const trc_cr_cf &variant = ev->cr_cf[c];
        for (uint32_t d = 0; d < variant.data_chooser_num; ++d) {
            // Starts at 1 because set_enabler has already written the bit at the entry's own
            // offset. With an esn_num of 4 the bits at offsets +1, +2 and +3 are written; with 0
            // or 1 there are none. Choosers that cover the same bits write the same value again.
            for (uint32_t b = 1; b < variant.data_choosers[d].esn_num; ++b) {
                if (write_enabler(tracer, id, {en.address, en.offset + b, en.valid}, v) != TRC_RET_OK) {
                    return TRC_RET_GENERAL_ERR;
                }
            }
        }
    }
    return TRC_RET_OK;
}

// One enable entry of a name on a device without run-time ids: the entry, the event's
// cr-space chooser when it is enabled, and the ESN bits.
int set_enabler(trc_qvr_trace *tracer, uint32_t id, const trc_db_event *ev, const trc_enabler &en, uint32_t v)
{
    TRC_LOG(TRC_DEBUG, "Setting event[0x%X] in address: 0x%X.%u to: %u\n", id, en.address, en.offset, v);
    // An entry without an address is not an error: its own write is left out, and the chooser
    // below is still set.
    if (en.address != TRC_HW_FIELD_UNDEFINED &&
        write_enabler(tracer, id, {en.address, en.offset, en.valid}, v) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    // A disabled name leaves the chooser alone, since the record's value is filled in only for
    // enabled settings. The record holds one value per event, so all enabled names of an event
    // share the same variant.
    if (ev->is_cr_cf && v != 0) {
        trc_hw_field field = {ev->cr_cf_address, ev->cr_cf_offset, ev->cr_cf_len};
        if (trc_hw_write_field(tracer->dev, field, record_of(tracer, id)->cr_cf_value) != TRC_RET_OK) {
            trc_set_last_error("Failed to configure event[0x%X] cr-cf value, Reason: %s", id,
                               trc_get_last_error());
            return TRC_RET_GENERAL_ERR;
        }
    }
    return set_esn_bits(tracer, id, ev, en, v);
}

// Every name of every configured event set as the user configuration says (all events not
// named in it to 0), with run-time ids from 32 on where the device assigns them.
int trc_qvr_trace_set_events(trc_qvr_trace *tracer)
{
    bool dynamic = trc_is_dynamic_id_dev(tracer->dev_type) != 0;
    // The count is checked before the loop, so a configuration with too many events is refused
    // without changing the unit.
    if (dynamic && check_dynamic_count(tracer) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    uint32_t next_id = kFirstDynamicId;
    // Ids are visited in ascending order, and within an event its names by index. Run-time ids
    // therefore come out the same each time the same configuration is applied.
    for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
        if (!is_configured(tracer, id)) {
            continue;
        }
        const trc_db_event *ev = tracer->event_db->events[id];
        for (int32_t n = 0; n < ev->names_num; ++n) {
            uint32_t v = record_of(tracer, id)->values[n];
            // With run-time ids the enable entries are not used: one write for each name is
            // enough. Otherwise a name may have several entries, and each of them gets the same
            // value.
            if (dynamic) {
                if (set_dynamic_name(tracer, id, ev, v, &next_id) != TRC_RET_OK) {
                    return TRC_RET_GENERAL_ERR;
                }
                continue;
            }
            for (uint32_t e = 0; e < ev->enablers_num[n]; ++e) {
                if (set_enabler(tracer, id, ev, ev->enablers[n][e], v) != TRC_RET_OK) {
                    return TRC_RET_GENERAL_ERR;
                }
            }
        }
    }
    return TRC_RET_OK;
}

// An enabled event with a cr-space chooser takes the variant the setting names, or the
// setting's value less one when it names none.
int take_cr_cf_value(trc_event_enablers *rec, const trc_db_event *ev, const trc_config_db_event &setting,
                     uint32_t id)
{
    if (trc_str_trim_cmp(setting.enum_name, "") == 0) {
        // A setting's value counts variants from 1, while the chooser counts from 0: a value of 3
        // selects 2. The caller comes here only with a nonzero value, so the subtraction does not
        // wrap.
        rec->cr_cf_value = setting.value - 1;
        return TRC_RET_OK;
    }
    for (uint32_t c = 0; c < ev->cr_cf_num; ++c) {
        // White space around either name is ignored, upper and lower case are told apart, and the
        // first variant that matches is taken.
        if (trc_str_trim_cmp(ev->cr_cf[c].name, setting.enum_name) == 0) {
            rec->cr_cf_value = ev->cr_cf[c].value;
            return TRC_RET_OK;
        }
    }
    trc_set_last_error("Error in CFG file, in event name: %s (ID: %d), Can't find CR-SPACE CF=%s",
                       setting.name, static_cast<int>(id), setting.enum_name);
    return TRC_RET_GENERAL_ERR;
}

// One event setting of the file into its event's record: the named name's enable, and its
// cr-space chooser value.
int apply_setting(trc_qvr_trace *tracer, uint32_t i, const trc_config_db_event &setting)
{
    uint32_t name_index = 0;
    TRC_LOG(TRC_DEBUG2, "Trying to find event: %s in events DB...\n", setting.name);
    uint32_t id = trc_event_db_find_event_idx(tracer->event_db, setting.name, &name_index);
    // The limits are checked along with the search result, because id and name_index are used
    // below to index the tracer's tables and the record's values.
    if (id == TRC_DB_NOT_FOUND || id >= TRC_MAX_EVENT_IDS || name_index >= TRC_DB_MAX_NAMES) {
        trc_set_last_error("Error in CFG file, Can't find the event name: %s in the events DB", setting.name);
        return TRC_RET_GENERAL_ERR;
    }
    TRC_LOG(TRC_DEBUG2, "[i,n]: [%d,%d], Event name: %s, EN: %d\n", static_cast<int>(i),
            static_cast<int>(name_index), setting.name, static_cast<int>(setting.value));
    trc_event_enablers *rec = record_of(tracer, id);
    const trc_db_event *ev = tracer->event_db->events[id];
    // Any nonzero value enables the name and is stored as 1; the full number matters only to the
    // chooser. When the file names the same event name twice, the later setting wins.
    rec->values[name_index] = setting.value != 0 ? 1 : 0;
    if (setting.value != 0 && ev->is_cr_cf) {
        return take_cr_cf_value(rec, ev, setting, id);
    }
    return TRC_RET_OK;
}

}  // namespace

int trc_qvr_trace_load_user_cfg(trc_qvr_trace *tracer)
{
    trc_qvr_parser_set_current_tracer(tracer);
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Loading user configuration...\n");
    TRC_LOG(TRC_DEBUG, "Loading the user configuration file...\n");
    // The new file is loaded before the old configuration is destroyed, so a file that cannot be
    // loaded leaves the tracer with the one it had.
    trc_config_db *cfg = trc_config_db_load(tracer->params.cfg_file);
    if (cfg == nullptr) {
        return TRC_RET_GENERAL_ERR;
    }
    if (tracer->user_cfg != nullptr) {
        trc_config_db_destroy(static_cast<trc_config_db *>(tracer->user_cfg));
    }
    // From here the tracer owns the configuration, even when the device check below refuses it;
    // the next successful load destroys it.
    tracer->user_cfg = cfg;
    if (cfg->device_type != tracer->dev_type) {
        char traced[64];
        // The first name is copied before the second call, so the message comes out right even if
        // both calls hand back the same storage.
        trc_copy_str(traced, sizeof(traced), trc_dev_type_to_str(tracer->dev_type));
        trc_set_last_error("Configuration file isn't suitable for this device: %s, it's for: %s", traced,
                           trc_dev_type_to_str(cfg->device_type));
        return TRC_RET_GENERAL_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Loading the user configuration file - DONE\n");
    TRC_LOG(TRC_DEBUG, "Filling Default Values for all event enablers...\n");
    for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
        // Events that have no record yet get a zeroed one, with all their names disabled. This has
        // to happen before the settings are applied, as apply_setting writes to the record without
        // testing it. It is also why set_events reaches events the file does not mention.
        if (tracer->event_db->events[id] == nullptr || tracer->event_records[id] != nullptr) {
            continue;
        }
        tracer->event_records[id] = TRC_CALLOC(sizeof(trc_event_enablers));
        if (tracer->event_records[id] == nullptr) {
            trc_set_last_error("Failed to allocate memory");
            return TRC_RET_GENERAL_ERR;
        }
    }
    TRC_LOG(TRC_DEBUG, "Filling Default Values for all event enablers - PASSED\n");
    TRC_LOG(TRC_DEBUG,
            "Applying the user's configuration to the event enablers (%u event configuration given)...\n",
            cfg->events_num);
    // The first setting that cannot be applied ends the load. The settings before it are in the
    // records by then, but the unit has not been configured with them, as that happens in the
    // final call.
    for (uint32_t i = 0; i < cfg->events_num; ++i) {
        if (apply_setting(tracer, i, cfg->events[i]) != TRC_RET_OK) {
            return TRC_RET_GENERAL_ERR;
        }
    }
    TRC_LOG(TRC_DEBUG, "Applying the user's configuration to the event enablers - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Loading user configuration - PASSED\n");
    return trc_qvr_trace_config_and_start_hw(tracer);
}

// The order of the steps carries the meaning: events are disabled and the tracer stopped before
// the buffer is touched, and filters and events are set once it runs again. The stored
// configuration must be present, since the filter step reads it without a test.
int trc_qvr_trace_config_and_start_hw(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Disabling all events...\n");
    if (trc_qvr_trace_disable_all_events(tracer) != TRC_RET_OK) {
        return fail_with("Failed to disable all events before starting tracer, Reason: %s");
    }
    TRC_LOG(TRC_DEBUG, "Disabling all events - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Deactivating tracer...\n");
    if (trc_abstract_hw_deactivate_tracer(tracer->hw) != TRC_RET_OK) {
        return TRC_RET_GENERAL_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Deactivating tracer - PASSED\n");
    if (tracer->params.trace_mode == TRC_TRACE_MODE_MEM) {
        uint32_t valid = 0;
        // The buffer is filled only when the unit does not report it as valid, so contents that
        // are already usable are kept and the long fill is avoided.
        if (trc_abstract_hw_is_mem_valid(tracer->hw, &valid) != TRC_RET_OK) {
            return fail_with("Failed to check kernel memory buffer, Reason: %s");
        }
        if (!valid) {
            TRC_LOG(TRC_DEBUG, "Invalidating events buffer...\n");
            if (trc_qvr_trace_invalidate_kernel_buffer(tracer) != TRC_RET_OK) {
                return fail_with("Failed to invalidate events buffer, Reason: %s");
            }
            TRC_LOG(TRC_DEBUG, "Invalidating events buffer - PASSED\n");
        }
    }
    TRC_LOG(TRC_DEBUG, "Activating tracer...\n");
    if (trc_abstract_hw_activate_tracer(tracer->hw) != TRC_RET_OK) {
        return fail_with("Failed to activate tracer, Reason: %s");
    }
    TRC_LOG(TRC_DEBUG, "Activating tracer - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Timestamps sync bug workaround...\n");
    // The sync events need an active tracer, and they go in while all other events are still
    // disabled, so none of those can mix with them.
    if (trc_qvr_trace_insert_sync_event(tracer) != TRC_RET_OK) {
        return fail_with("Failed to insert SyncEvent, Reason: %s");
    }
    TRC_LOG(TRC_DEBUG, "Timestamps sync bug workaround - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Configuring filters...\n");
    // Filters come before events: an event enabled first could be recorded unfiltered until its
    // filter was written.
    if (trc_qvr_trace_set_filters(tracer, static_cast<const trc_config_db *>(tracer->user_cfg)) !=
        TRC_RET_OK) {
        return fail_with("Failed to set filter configurations, Reason: %s");
    }
    TRC_LOG(TRC_DEBUG, "Configuring filters. - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Enabling events...\n");
    if (trc_qvr_trace_set_events(tracer) != TRC_RET_OK) {
        return fail_with("Failed to set events configurations, Reason: %s");
    }
    TRC_LOG(TRC_DEBUG, "Enabling events - PASSED\n");
    return TRC_RET_OK;
}

// Control of the tracer unit: where its events go, activation and deactivation, the periodic
// timestamp, the old adapters' unit enablers, sync events, run-time event ids, the core
// frequency and the access path's speed.
#include <unistd.h>

#include "device_services/dev_mng.h"
#include "tracer/trc_abstract_hw.h"
#include "tracer/trc_abstract_hw_family.h"
#include "tracer/trc_abstract_hw_field.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_dump.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

namespace
{

const char kSetNoMemWrite[] = "Failed to set NO MEM WRITE, Reason: %s";
const char kSetStopAddr[] = "Failed to set stop addr, Reason: %s";
const char kSetSendToPex[] = "Failed to set SEND TO PEX, Reason: %s";
const char kGetMode[] = "Failed to get Tracing mode, Reason: %s";
const char kSetTrcActive[] = "Failed to set trc_active bit, Reason: %s";
const char kActivateFailed[] = "Failed to activate tracer, Reason: %s";

// The reads that come before memory writes are switched: the mode field, then trc_active.
int read_before_mem_write(trc_abstract_hw *hw, trc_hw_field_id mode_field)
{
    uint32_t scratch = 0;
    if (trc_abstract_hw_read(hw, mode_field, &scratch) != TRC_RET_OK) {
        trc_wrap_last_error("Failed to get the current tracing mode, Reason: %s");
        return TRC_RET_KVT_ERR;
    }
    if (trc_abstract_hw_read(hw, TRC_HW_TRC_ACTIVE, &scratch) != TRC_RET_OK) {
        trc_wrap_last_error(kSetTrcActive);
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

// no_mem_write alone: 0 sends the events to host memory.
int get_mode_by_no_mem_write(trc_abstract_hw *hw, const trc_hw_family &, uint32_t *mode)
{
    uint32_t no_write = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_NO_MEM_WRITE, &no_write) != TRC_RET_OK) {
        trc_wrap_last_error("Failed to get tracing mode, Reason: %s");
        return TRC_RET_KVT_ERR;
    }
    *mode = no_write == 0 ? TRC_TRACE_MODE_MEM : TRC_TRACE_MODE_FIFO;
    return TRC_RET_OK;
}

int set_mem_write_by_no_mem_write(trc_abstract_hw *hw, const trc_hw_family &, uint32_t enable)
{
    if (read_before_mem_write(hw, TRC_HW_NO_MEM_WRITE) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return trc_abstract_hw_write_or(hw, TRC_HW_NO_MEM_WRITE, enable ? 0 : 1, kSetNoMemWrite);
}

// mem_write_en sends the events out of the FIFO, mem_target to host memory or the network.
int get_mode_by_mem_target(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t *mode)
{
    uint32_t target = 0;
    uint32_t write_en = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_MEM_TARGET, &target) != TRC_RET_OK ||
        trc_abstract_hw_read(hw, TRC_HW_MEM_WRITE_EN, &write_en) != TRC_RET_OK) {
        trc_wrap_last_error(kGetMode);
        return TRC_RET_KVT_ERR;
    }
    *mode = write_en == 0                  ? TRC_TRACE_MODE_FIFO
            : target == family.host_target ? TRC_TRACE_MODE_MEM
                                           : TRC_TRACE_MODE_NET;
    return TRC_RET_OK;
}

int set_mem_write_by_mem_target(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t enable)
{
    uint32_t off = enable ? 0 : 1;
    if (read_before_mem_write(hw, TRC_HW_MEM_WRITE_EN) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_STOP_ADDR, off, kSetStopAddr) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_MEM_TARGET, family.host_target, kSetSendToPex) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_MEM_WRITE_EN, enable ? 1 : 0, kSetNoMemWrite) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_CYCLIC_FIFO, off, kSetNoMemWrite) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

// At activation the mode's target, and the FIFO cyclic in FIFO mode only.
int set_target_by_mem_target(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t mode)
{
    if (mode == TRC_TRACE_MODE_MEM || mode == TRC_TRACE_MODE_NET) {
        uint32_t target = mode == TRC_TRACE_MODE_MEM ? family.host_target : 1 - family.host_target;
        if (trc_abstract_hw_write_or(hw, TRC_HW_MEM_TARGET, target,
                                     "Failed to enable PL memory write, Reason: %s") != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
    }
    return trc_abstract_hw_write_or(hw, TRC_HW_CYCLIC_FIFO, mode == TRC_TRACE_MODE_FIFO ? 1 : 0,
                                    "Failed to configure cyclic fifo, Reason: %s");
}

// cyclic_fifo keeps the events in the FIFO, net_target sends them to the network.
int get_mode_by_net_target(trc_abstract_hw *hw, const trc_hw_family &, uint32_t *mode)
{
    uint32_t cyclic = 0;
    uint32_t net = 0;
    if (trc_abstract_hw_read(hw, TRC_HW_CYCLIC_FIFO, &cyclic) != TRC_RET_OK ||
        trc_abstract_hw_read(hw, TRC_HW_NET_TARGET, &net) != TRC_RET_OK) {
        trc_wrap_last_error(kGetMode);
        return TRC_RET_KVT_ERR;
    }
    *mode = cyclic == 1 ? TRC_TRACE_MODE_FIFO : net == 1 ? TRC_TRACE_MODE_NET : TRC_TRACE_MODE_MEM;
    return TRC_RET_OK;
}

int set_mem_write_by_net_target(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t enable)
{
    uint32_t off = enable ? 0 : 1;
    if (trc_abstract_hw_write_or(hw, TRC_HW_NET_TARGET, off, kSetSendToPex) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_STOP_ADDR, off, kSetStopAddr) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_CYCLIC_FIFO, off, kSetNoMemWrite) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    if (trc_abstract_hw_has(hw, TRC_HW_MEM_WRITE_EN) &&
        trc_abstract_hw_write_or(hw, TRC_HW_MEM_WRITE_EN, enable ? 1 : 0, kSetNoMemWrite) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return trc_abstract_hw_write_fixed(hw, family.mem_write_words);
}

// One way of selecting where the events go; without a target step activation sets none.
struct mode_ops {
    trc_hw_mode_route route;
    int (*get_mode)(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t *mode);
    int (*set_mem_write)(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t enable);
    int (*set_target)(trc_abstract_hw *hw, const trc_hw_family &family, uint32_t mode);
};

const mode_ops kModeOps[] = {
    {.route = TRC_HW_MODE_BY_NO_MEM_WRITE,
     .get_mode = get_mode_by_no_mem_write,
     .set_mem_write = set_mem_write_by_no_mem_write,
     .set_target = nullptr},
    {.route = TRC_HW_MODE_BY_MEM_TARGET,
     .get_mode = get_mode_by_mem_target,
     .set_mem_write = set_mem_write_by_mem_target,
     .set_target = set_target_by_mem_target},
    {.route = TRC_HW_MODE_BY_NET_TARGET,
     .get_mode = get_mode_by_net_target,
     .set_mem_write = set_mem_write_by_net_target,
     .set_target = nullptr},
};

const mode_ops &mode_ops_of(const trc_hw_family &family)
{
    const mode_ops *ops = kModeOps;
    while (ops->route != family.mode_route) {
        ops++;
    }
    return *ops;
}

// The family's part of the activation: its target for the mode, then its fixed words.
int activate_family(trc_abstract_hw *hw)
{
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Can't activate tracer, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    const mode_ops &ops = mode_ops_of(*family);
    if (ops.set_target != nullptr && ops.set_target(hw, *family, hw->trace_mode) != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return trc_abstract_hw_write_fixed(hw, family->activation_words);
}

// The flush pulsed around trc_active, which starts the unit.
int pulse_flush(trc_abstract_hw *hw)
{
    if (trc_abstract_hw_write_or(hw, TRC_HW_FLUSH, 1, "Failed to set the flush bit, Reason: %s") !=
            TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_TRC_ACTIVE, 1, kSetTrcActive) != TRC_RET_OK ||
        trc_abstract_hw_write_or(hw, TRC_HW_FLUSH, 0, "Failed to clear the flush bit, Reason: %s") !=
            TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

// On the families that have it, the end of the activation: trc_active once more, then
// post_activate, whose failure is told in the activation's own text.
int post_activate(trc_abstract_hw *hw)
{
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr || !family->post_activate) {
        return TRC_RET_OK;
    }
    if (trc_abstract_hw_write_or(hw, TRC_HW_TRC_ACTIVE, 1, kSetTrcActive) != TRC_RET_OK) {
        trc_wrap_last_error(kActivateFailed);
        return TRC_RET_KVT_ERR;
    }
    return trc_abstract_hw_write_or(hw, TRC_HW_POST_ACTIVATE, 1, kActivateFailed);
}

}  // namespace

int trc_abstract_hw_get_tracing_mode(trc_abstract_hw *hw, uint32_t *mode)
{
    TRC_FUNC_SCOPE();
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Can't activate tracer, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    return mode_ops_of(*family).get_mode(hw, *family, mode);
}

int trc_abstract_hw_set_mem_write(trc_abstract_hw *hw, uint32_t enable)
{
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Can't enable/disable mem write Unknown/unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    return mode_ops_of(*family).set_mem_write(hw, *family, enable ? 1 : 0);
}

int trc_abstract_hw_activate_tracer(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    if (trc_abstract_hw_set_mem_write(hw, hw->trace_mode != TRC_TRACE_MODE_FIFO ? 1 : 0) != TRC_RET_OK ||
        trc_abstract_hw_write(hw, TRC_HW_PRE_ACTIVATE, 1) != TRC_RET_OK ||
        trc_abstract_hw_enable_unrel_bit(hw, 1) != TRC_RET_OK || activate_family(hw) != TRC_RET_OK ||
        pulse_flush(hw) != TRC_RET_OK) {
        trc_wrap_last_error(kActivateFailed);
        return TRC_RET_KVT_ERR;
    }
    return post_activate(hw);
}

int trc_abstract_hw_deactivate_tracer(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    int rc = trc_abstract_hw_set_ts_for_ever(hw, 0, 0);
    const trc_hw_field_id ids[] = {TRC_HW_TRC_ACTIVE, TRC_HW_FLUSH, TRC_HW_TRC_ACTIVE, TRC_HW_FLUSH,
                                   TRC_HW_TRC_ACTIVE};
    const uint32_t values[] = {0, 1, 1, 0, 0};
    for (size_t i = 0; rc == TRC_RET_OK && i < sizeof(ids) / sizeof(ids[0]); ++i) {
        rc = trc_abstract_hw_write(hw, ids[i], values[i]);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to deactivate tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_set_ts_for_ever(trc_abstract_hw *hw, uint32_t enable, uint32_t value)
{
    const trc_hw_family *family = trc_abstract_hw_family_of(hw->dev_type);
    if (family == nullptr) {
        trc_set_last_error("Can't disable/enable Timestamp for ever, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    int rc = trc_abstract_hw_write(hw, TRC_HW_TS_FOR_EVER, enable ? value : family->ts_for_ever_off);
    if (rc == TRC_RET_OK && trc_abstract_hw_has(hw, TRC_HW_TS_FOR_EVER_EN)) {
        rc = trc_abstract_hw_write(hw, TRC_HW_TS_FOR_EVER_EN, enable ? 1 : 0);
    }
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to enable timestamp for ever, Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

// The old adapters' layouts have the unit enablers; on the others both operations do nothing.
int trc_abstract_hw_get_unit_enablers(trc_abstract_hw *hw, uint32_t *mask)
{
    if (trc_abstract_hw_family_of(hw->dev_type) == nullptr) {
        trc_set_last_error("Can't get unit enabler, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_has(hw, TRC_HW_UNIT_ENABLERS) &&
        trc_abstract_hw_read(hw, TRC_HW_UNIT_ENABLERS, mask) != TRC_RET_OK) {
        trc_set_last_error("Failed to read unit enabler(cluster req), Reason: %s", trc_get_last_error());
        return TRC_RET_KVT_ERR;
    }
    return TRC_RET_OK;
}

int trc_abstract_hw_set_unit_enablers(trc_abstract_hw *hw, uint32_t mask)
{
    if (trc_abstract_hw_family_of(hw->dev_type) == nullptr) {
        trc_set_last_error("Can't set unit enabler, Unknown/Unsupported device: %s",
                           trc_dev_type_to_str(hw->dev_type));
        return TRC_RET_DEV_ERR;
    }
    if (!trc_abstract_hw_has(hw, TRC_HW_UNIT_ENABLERS)) {
        return TRC_RET_OK;
    }
    return trc_abstract_hw_write_or(hw, TRC_HW_UNIT_ENABLERS, mask,
                                    "Failed to write unit enabler(cluster req), Reason: %s");
}

int trc_abstract_hw_enable_unrel_bit(trc_abstract_hw *hw, int enable)
{
    if (!trc_abstract_hw_has(hw, TRC_HW_UNREL_EN)) {
        return TRC_RET_OK;
    }
    return trc_abstract_hw_write_or(
        hw, TRC_HW_UNREL_EN, enable ? 1 : 0,
        "Failed to write to crspace to enable/disable unreliable bit, Reason: %s");
}

int trc_abstract_hw_init_for_sync_event(trc_abstract_hw *hw)
{
    TRC_FUNC_SCOPE();
    // The old adapters let one unit's events through; the newer units have an ITRACE event.
    if (trc_abstract_hw_has(hw, TRC_HW_UNIT_ENABLERS)) {
        if (trc_abstract_hw_set_unit_enablers(hw, 2) != TRC_RET_OK) {
            trc_set_last_error("Failed to set unit enabler mask");
            return TRC_RET_KVT_ERR;
        }
    } else if (trc_abstract_hw_has(hw, TRC_HW_ITRACE_EVENT_EN) &&
               trc_abstract_hw_write_or(hw, TRC_HW_ITRACE_EVENT_EN, 1,
                                        "Failed to to enable ITRACE event, Reason: %s") != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    uint32_t sync_word = hw->fields[TRC_HW_SYNC_ADDR].address / 4;
    if (trc_abstract_hw_has(hw, TRC_HW_CRSPACE_EVENT_EN) &&
        trc_abstract_hw_write_or(hw, TRC_HW_CRSPACE_EVENT_EN, 1,
                                 "Failed to to enable crspace event, Reason: %s") != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    if (trc_abstract_hw_has(hw, TRC_HW_TRANS_FILTER_TYPE) &&
        (trc_abstract_hw_write_or(hw, TRC_HW_TRANS_FILTER_TYPE, 2,
                                  "Failed to configure cr-space transaction filter, Reason: %s") !=
             TRC_RET_OK ||
         trc_abstract_hw_write_or(hw, TRC_HW_TRANS_FILTER_ADDR, sync_word,
                                  "Failed to configure cr-space transaction filter, Reason: %s") !=
             TRC_RET_OK)) {
        return TRC_RET_KVT_ERR;
    }
    if (trc_abstract_hw_has(hw, TRC_HW_TRANS_FILTER2_TYPE) &&
        (trc_abstract_hw_write_or(hw, TRC_HW_TRANS_FILTER2_TYPE, 0,
                                  "Failed to configure crspsace transaction filter, Reason: %s") !=
             TRC_RET_OK ||
         trc_abstract_hw_write_or(hw, TRC_HW_TRANS_FILTER2_ADDR, sync_word,
                                  "Failed to configure crspsace transaction filter, Reason: %s") !=
             TRC_RET_OK)) {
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
    if (trc_abstract_hw_has(hw, TRC_HW_CRSPACE_EVENT_EN) &&
        trc_abstract_hw_write_or(hw, TRC_HW_CRSPACE_EVENT_EN, 0,
                                 "Failed to to disable crspace event, Reason: %s") != TRC_RET_OK) {
        return TRC_RET_KVT_ERR;
    }
    const trc_hw_field_id filters[] = {TRC_HW_TRANS_FILTER_TYPE, TRC_HW_TRANS_FILTER_ADDR,
                                       TRC_HW_TRANS_FILTER2_TYPE, TRC_HW_TRANS_FILTER2_ADDR};
    for (trc_hw_field_id id : filters) {
        if (trc_abstract_hw_has(hw, id) && trc_abstract_hw_write_or(hw, id, 0, filter_text) != TRC_RET_OK) {
            return TRC_RET_KVT_ERR;
        }
    }
    if (trc_abstract_hw_has(hw, TRC_HW_ITRACE_EVENT_EN) &&
        trc_abstract_hw_write_or(hw, TRC_HW_ITRACE_EVENT_EN, 0,
                                 "Failed to to enable ITRACE event, Reason: %s") != TRC_RET_OK) {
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
    if (trc_abstract_hw_family_of(hw->dev_type) == nullptr) {
        trc_set_last_error("Unknown/unsupported device: %s", trc_dev_type_to_str(hw->dev_type));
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
    // Data bit 32 set rules a sync event out, except where the family tells it by its marker alone.
    const trc_hw_family *family = trc_abstract_hw_family_of(trc_event_get_device_type(event));
    bool marker_bit = family == nullptr || !family->sync_by_marker_only;
    if (marker_bit && trc_event_get_data_field(event, 32, 1) == 1) {
        return 0;
    }
    return trc_event_get_data_field(event, 0, 32) == TRC_SYNC_MARKER;
}

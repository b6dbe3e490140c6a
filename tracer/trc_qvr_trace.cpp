// The tracer object of a collection run: its creation (the device opened and identified, the
// automatic mode and access chosen, the ownership taken, the unit's abstraction and the event
// database), the ownership's release, its stop and its description in the dump header.
#include "tracer/trc_qvr_trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"
#include "tracer/trc_config_db.h"
#include "tracer/trc_dev_type.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"
#include "tracer/trc_qvr_parser.h"
#include "tracer/trc_string.h"
#include "wire/reg_access_defs.h"

namespace
{

// Builds a tracer in a fixed sequence, each step using what the one before stored in the object:
// the open handle gives the device type, the type and device flags settle the mode and access,
// ownership is claimed, and only then is the hardware unit built and the event tables loaded. A
// failure at any step goes through the same teardown that ends a normal run, so teardown copes
// with a half-filled object. The stop and dump-header functions work later on that finished object
// and need its handle, unit and event table. The only state outside the object is the pause
// between ownership tries.
constexpr uint32_t kOwnershipTries = 30;
// One second between tries, so with 30 tries a claim gives up after roughly half a minute. It is a
// plain global shared by all tracers in the process.
uint32_t g_ownership_sleep_us = 1000000;

const char kMemNeedsPci[] =
    "MEM mode isn't supported by the given KVT device, use PCI device instead if available";

// Adapters and DPUs: memory mode on a plain PCI name (device flags exactly 32), the FIFO
// otherwise; memory mode needs a PCI name.
int resolve_adapter_modes(trc_qvr_trace_params &p, uint32_t flags)
{
    // This tests the single bit, while the automatic mode below compares the whole word. With
    // flags 32 the result is memory mode; with flags 33 the device still counts as PCI here but
    // gets the FIFO.
    bool pci = (flags & 32) != 0;
    if (p.trace_mode == TRC_TRACE_MODE_AUTO) {
        // The mode is settled before the access because the access branch below reads it.
        p.trace_mode = flags == 32 ? TRC_TRACE_MODE_MEM : TRC_TRACE_MODE_FIFO;
    }
    if (p.mem_access == TRC_MEM_ACCESS_AUTO) {
        if (pci) {
            // The host buffer through the device's memory gateway: the virtual-memory route
            // is one the tracer unit set-up refuses, so an automatic choice never picks it.
            p.mem_access = TRC_MEM_ACCESS_OBGW_DEV;
        } else if (p.trace_mode == TRC_TRACE_MODE_MEM) {
            trc_set_last_error("%s", kMemNeedsPci);
            return TRC_RET_GENERAL_ERR;
        }
    } else if (p.trace_mode == TRC_TRACE_MODE_MEM && !pci) {
        // An access chosen explicitly does not get round the PCI requirement; memory mode fails
        // here as it does for an automatic one.
        trc_set_last_error("%s", kMemNeedsPci);
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The types whose automatic choices do not depend on the device name.
void resolve_fixed_modes(trc_qvr_trace_params &p, uint32_t mode, uint32_t access)
{
    // Mode and access are filled in separately, so a caller may fix one and leave the other
    // automatic; a value already chosen is kept.
    if (p.trace_mode == TRC_TRACE_MODE_AUTO) {
        p.trace_mode = mode;
    }
    if (p.mem_access == TRC_MEM_ACCESS_AUTO) {
        p.mem_access = access;
    }
}

// The automatic mode and access by the type's class.
int resolve_modes(trc_qvr_trace *tracer, uint32_t flags)
{
    // A reference, so the choices are written into the tracer's own copy of the parameters, where
    // all later steps read them.
    trc_qvr_trace_params &p = tracer->params;
    // The class comes from the device type's table row, so the type must have been identified
    // before this runs.
    switch (trc_dev_type_row_of(tracer->dev_type)->modes) {
        case TRC_MODES_ADAPTER:
            return resolve_adapter_modes(p, flags);
        case TRC_MODES_SWITCH:
            resolve_fixed_modes(p, TRC_TRACE_MODE_FIFO, TRC_MEM_ACCESS_OBGW_DEV);
            return TRC_RET_OK;
        case TRC_MODES_LEGACY:
            resolve_fixed_modes(p, TRC_TRACE_MODE_MEM, TRC_MEM_ACCESS_OBGW_DEV);
            return TRC_RET_OK;
        // Types without a mode class leave the switch and end in the unsupported-device error,
        // even when the caller set both mode and access explicitly.
        case TRC_MODES_NONE:
            break;
    }
    trc_set_last_error("Unknown or unsupported qvr device: %s", trc_dev_type_to_str(tracer->dev_type));
    return TRC_RET_DEV_ERR;
}

// Resolves the automatic values first and then checks the resulting pair, so the two refusals
// below cover automatic and explicit choices alike. It needs the open handle and the device type,
// and must run before the unit is built, which takes both values.
int trc_qvr_trace_set_mode_and_memaccess(trc_qvr_trace *tracer)
{
    uint32_t flags = 0;
    if (mget_dev_flags(tracer->dev, &flags) != 0) {
        trc_set_last_error("Bad arguments passed.");
        return TRC_RET_GENERAL_ERR;
    }
    mdev_access_info access = {};
    mget_access_info(tracer->dev, &access);
    int rc = resolve_modes(tracer, flags);
    if (rc != TRC_RET_OK) {
        return rc;
    }
    const trc_qvr_trace_params &p = tracer->params;
    // Memory mode through the gateway is refused on an inband (MAD) handle; FIFO mode on the same
    // handle passes.
    if (p.trace_mode == TRC_TRACE_MODE_MEM && p.mem_access == TRC_MEM_ACCESS_OBGW_DEV &&
        (access.traits & MDEV_TRAIT_MAD) != 0) {
        trc_set_last_error("%s is not allowed using inband device",
                           TRC_MEM_access_str(TRC_MEM_ACCESS_OBGW_DEV));
        return TRC_RET_GENERAL_ERR;
    }
    // The virtual-memory access needs the PCI flag. The switch and legacy classes do no PCI check
    // while resolving, so for them this is where a non-PCI device is caught.
    if (p.trace_mode == TRC_TRACE_MODE_MEM && p.mem_access == TRC_MEM_ACCESS_VMEM_DEV && (flags & 32) == 0) {
        trc_set_last_error("%s is not allowed using NON-PCI device",
                           TRC_MEM_access_str(TRC_MEM_ACCESS_VMEM_DEV));
        return TRC_RET_GENERAL_ERR;
    }
    return TRC_RET_OK;
}

// The buffer size left at its default becomes the FIFO's events (FIFO mode) or the host buffer's.
void trc_qvr_trace_set_defaults(trc_qvr_trace *tracer)
{
    // The getters' return codes are not checked, so these start values are the fallback.
    uint32_t fifo_size = 0;
    uint32_t kernel_size = 0;
    uint32_t per_row = 1;
    trc_abstract_hw_get_fifo_size(tracer->hw, &fifo_size);
    trc_abstract_hw_get_kernel_buf_size(tracer->hw, &kernel_size);
    trc_abstract_hw_get_fifo_events_in_row(tracer->hw, &per_row);
    // The unit reports its FIFO in rows, while the buffer size counts events: 64 rows of 4 events
    // give 256.
    fifo_size *= per_row;
    if (tracer->params.buf_size == TRC_BUF_SIZE_DEFAULT) {
        // A mode that is neither FIFO nor memory gets a buffer of one event.
        tracer->params.buf_size = tracer->params.trace_mode == TRC_TRACE_MODE_FIFO  ? fifo_size
                                  : tracer->params.trace_mode == TRC_TRACE_MODE_MEM ? kernel_size
                                                                                    : 1;
    }
}

}  // namespace

// Affects claims made after the call, for every tracer in the process; a claim already waiting
// picks the new value up at its next pause.
void trc_qvr_trace_set_ownership_sleep_us(uint32_t microseconds)
{
    g_ownership_sleep_us = microseconds;
}

namespace
{

// The device opened and identified; memory mode is refused through a USB dongle.
int open_device(trc_qvr_trace *tracer)
{
    const char *device = tracer->params.device;
    TRC_LOG(TRC_DEBUG, "Opening KVT device (%s)...\n", device);
    tracer->dev = mopen(device);
    if (tracer->dev == nullptr) {
        // errno is read straight after the failed open, before another call can change it.
        trc_set_last_error("Failed to open kvt device: %s, Reason: %s", device, strerror(errno));
        return TRC_RET_KVT_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Opening KVT device (%s)... - PASSED\n", device);
    TRC_LOG(TRC_DEBUG, "Get Quorvane device type...\n");
    // The type is stored in the tracer because the mode choice, the event tables, the ownership
    // release and the dump header all depend on it.
    if (trc_kvt_get_qvr_dev_type(tracer->dev, &tracer->dev_type) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Get Quorvane device type... - PASSED\n");
    mdev_access_info access = {};
    mget_access_info(tracer->dev, &access);
    if ((access.traits & MDEV_TRAIT_USB_DONGLE) != 0 && tracer->params.trace_mode == TRC_TRACE_MODE_MEM) {
        trc_set_last_error("MEM mode is not allowed via QDUSB devices");
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

// The ownership taken, or assumed when told to skip it (so it is still given back at the end).
int take_or_assume_ownership(trc_qvr_trace *tracer)
{
    if (tracer->params.skip_ownership) {
        puts("-I-     Tracer ownership is already taken or skipped");
        // Marking it as taken makes teardown write the release, just as after a real claim.
        tracer->ownership_taken = 1;
        return TRC_RET_OK;
    }
    return trc_qvr_trace_take_ownership(tracer) != 0 ? TRC_RET_DEV_ERR : TRC_RET_OK;
}

// The unit's abstraction in the resolved mode, the defaults it gives and its timestamp id.
int build_unit(trc_qvr_trace *tracer)
{
    const trc_qvr_trace_params &p = tracer->params;
    TRC_LOG(TRC_DEBUG, "Initializing the ABSTRACT HW...\n");
    // Takes the mode and access as already resolved.
    tracer->hw = trc_abstract_hw_init_with_gvmi(tracer->dev, p.device, p.trace_mode, p.mem_access, p.gvmi);
    if (tracer->hw == nullptr) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Initializing the ABSTRACT HW... - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Initializing default configurations of the tracer...\n");
    // Must follow the unit's creation, since the default buffer size is asked from the unit.
    trc_qvr_trace_set_defaults(tracer);
    TRC_LOG(TRC_DEBUG, "Initializing default configurations of the tracer... - PASSED\n");
    TRC_LOG(TRC_DEBUG, "Getting timestamp event id...\n");
    trc_abstract_hw_get_ts_event_id(tracer->hw, &tracer->ts_event_id);
    TRC_LOG(TRC_DEBUG, "Getting timestamp event id... - PASSED\n");
    return TRC_RET_OK;
}

// Runs the creation's steps in order; the first that fails ends it with its message.
int init_steps(trc_qvr_trace *tracer)
{
    if (open_device(tracer) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Setting memory access and tracing mode values...\n");
    if (trc_qvr_trace_set_mode_and_memaccess(tracer) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Setting memory access and tracing mode values... - PASSED\n");
    // The short circuit matters: without ownership the unit is never built.
    if (take_or_assume_ownership(tracer) != TRC_RET_OK || build_unit(tracer) != TRC_RET_OK) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Loading the event/enum/filter DBs from CSVs...\n");
    // The tables are picked by device type. The tracer owns the result and teardown destroys it.
    tracer->event_db = trc_event_db_load_csv(tracer->dev_type, nullptr, nullptr, nullptr, 1);
    if (tracer->event_db == nullptr) {
        return TRC_RET_DEV_ERR;
    }
    TRC_LOG(TRC_DEBUG, "Loading the event/enum/filter DBs from CSVs... - PASSED\n");
    return TRC_RET_OK;
}

}  // namespace

// Returns a tracer the caller must end with trc_qvr_trace_destory, or null with the last error set
// by the step that failed. The memory is zeroed, so handles not yet reached are null and the
// ownership flag is 0, which lets teardown run after a failure at any step.
trc_qvr_trace *trc_qvr_trace_init(const trc_qvr_trace_params *params)
{
    TRC_FUNC_SCOPE();
    TRC_LOG(TRC_DEBUG, "Allocating memory for tracer object...\n");
    trc_qvr_trace *tracer = static_cast<trc_qvr_trace *>(TRC_CALLOC(sizeof(trc_qvr_trace)));
    if (tracer == nullptr) {
        trc_set_last_error("Failed to allocate memory for qvr tracer.");
        return nullptr;
    }
    TRC_LOG(TRC_DEBUG, "Allocating memory for tracer object... - PASSED\n");
    // A shallow copy: automatic values are resolved in it without touching the caller's struct,
    // but the device and configuration strings are still the caller's and must stay valid while
    // the tracer uses them.
    tracer->params = *params;
    trc_copy_str(tracer->status_prefix, sizeof(tracer->status_prefix), params->csv_prefix ? "#" : "");
    if (init_steps(tracer) != TRC_RET_OK) {
        trc_qvr_trace_destory(tracer);
        return nullptr;
    }
    return tracer;
}

// Takes null and also a tracer whose creation stopped part way. The order is fixed by
// dependencies: the unit goes while the device is still open, ownership is returned through the
// handle, and only then is the handle closed.
int trc_qvr_trace_destory(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (tracer == nullptr) {
        return 0;
    }
    // The parser may hold this tracer as its current one, set while filling a dump header, and
    // must drop it before the memory goes.
    trc_qvr_parser_forget_tracer(tracer);
    trc_abstract_hw_destroy(tracer->hw);
    tracer->hw = nullptr;
    // Null when the open itself failed; there is then nothing to release or close.
    if (tracer->dev != nullptr) {
        trc_qvr_trace_release_ownership(tracer);
        mclose(tracer->dev);
    }
    trc_event_db_destroy(tracer->event_db);
    TRC_FREE(tracer->user_buffer);
    for (void *record : tracer->event_records) {
        TRC_FREE(record);
    }
    for (char *name : tracer->hash_names) {
        TRC_FREE(name);
    }
    if (tracer->user_cfg != nullptr) {
        // The field is an untyped pointer in the header, so the cast gives back the type its
        // destroy function needs.
        trc_config_db_destroy(static_cast<trc_config_db *>(tracer->user_cfg));
    }
    TRC_FREE(tracer);
    return 0;
}

uint32_t trc_qvr_trace_get_qvr_dev_type(const trc_qvr_trace *tracer)
{
    return tracer->dev_type;
}

// The tracer keeps ownership; the pointer is dead once the tracer is destroyed.
trc_event_db *trc_qvr_trace_get_internal_event_db(trc_qvr_trace *tracer)
{
    return tracer->event_db;
}

// Returns 0 both when ownership was won and when the device needs none, and 1 on timeout. Only a
// real win sets ownership_taken, so after the other successes the release does nothing.
int trc_qvr_trace_take_ownership(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    tools_open_mcam mcam;
    memset(&mcam, 0, sizeof(mcam));
    // MTRC_CAP is bit 64 of the management access-register mask, the low bit of byte 7.
    if (reg_access_mcam(tracer->dev, REG_ACCESS_METHOD_GET, &mcam) != 0 ||
        (mcam.mng_access_reg_cap_mask[7] & 1) == 0) {
        return 0;
    }
    for (uint32_t attempt = 0; attempt < kOwnershipTries; ++attempt) {
        reg_access_hca_mtrc_cap_reg cap;
        memset(&cap, 0, sizeof(cap));
        cap.trace_owner = 1;
        // Other write errors are not acted on here; the read back below decides whether the claim
        // worked, and a failed one is simply tried again.
        int status = reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_SET, &cap);
        // Firmware that does not arbitrate the tracer answers either of these.
        if (status == ME_REG_ACCESS_NOT_SUPPORTED || status == ME_REG_ACCESS_FW_INTERNAL_ERROR) {
            puts("-I-     No tracer ownership required");
            return 0;
        }
        // Cleared so that the 1 just written cannot be mistaken for the device's answer.
        memset(&cap, 0, sizeof(cap));
        if (reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_GET, &cap) == 0 && cap.trace_owner == 1) {
            puts("-I-     Got ownership successfully!");
            tracer->ownership_taken = 1;
            return 0;
        }
        usleep(g_ownership_sleep_us);
    }
    fputs("-E- Timeout passed - couldn't get ownership\n", stderr);
    trc_set_last_error("Timeout passed - couldn't get ownership");
    return 1;
}

// Writes a zeroed register, which clears trace_owner. It does nothing without a claim or on types
// whose row does not release. The flag is cleared only after a successful write, so a failed
// release can be tried again.
int trc_qvr_trace_release_ownership(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (!tracer->ownership_taken || !trc_dev_type_row_of(tracer->dev_type)->releases_ownership) {
        return 0;
    }
    reg_access_hca_mtrc_cap_reg cap;
    memset(&cap, 0, sizeof(cap));
    int status = reg_access_mtrc_cap(tracer->dev, REG_ACCESS_METHOD_SET, &cap);
    if (status == ME_REG_ACCESS_NOT_SUPPORTED) {
        return 0;
    }
    if (status != 0) {
        // Any failed write leaves the ownership with this host; say so.
        puts("-I-     Failed to release tracer ownership");
        return 1;
    }
    tracer->ownership_taken = 0;
    puts("-I-     Ownership released successfully!");
    return 0;
}

// Only stores to a volatile sig_atomic_t, so it may be called from a signal handler. The readers
// notice the flag between reads: the host-buffer loops before each chunk, the FIFO reader only
// once it polls for new events.
int trc_qvr_trace_force_stop(trc_qvr_trace *tracer)
{
    tracer->stop_flag = 1;
    return 0;
}

// Clears the unit's enablers first and then each enabler field named in the event table. The first
// failed write ends it, leaving the remaining fields as they were.
int trc_qvr_trace_disable_all_events(trc_qvr_trace *tracer)
{
    if (trc_abstract_hw_set_unit_enablers(tracer->hw, 0) != TRC_RET_OK) {
        trc_set_last_error("Failed to set unit enabler to 0, Reason: %s", trc_get_last_error());
        return TRC_RET_GENERAL_ERR;
    }
    for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
        const trc_db_event *event = tracer->event_db->events[id];
        // The table is indexed by event id and has gaps, so ids without an event are null.
        if (event == nullptr) {
            continue;
        }
        // One event id can carry several names, each with its own list of enablers.
        for (int32_t n = 0; n < event->names_num; ++n) {
            for (uint32_t e = 0; e < event->enablers_num[n]; ++e) {
                const trc_enabler &en = event->enablers[n][e];
                if (en.address == TRC_HW_FIELD_UNDEFINED) {
                    continue;
                }
                trc_hw_field field = {en.address, en.offset, en.valid};
                if (trc_hw_write_field(tracer->dev, field, 0) != TRC_RET_OK) {
                    trc_set_last_error("Failed to disable event[0x%X], Reason: %s", id, trc_get_last_error());
                    return TRC_RET_KVT_ERR;
                }
            }
        }
    }
    return TRC_RET_OK;
}

// Events are disabled before the unit is deactivated, and a failure in the first step skips the
// second. The device stays open and owned; trc_qvr_trace_destory deals with that.
int trc_qvr_trace_stop_hw(trc_qvr_trace *tracer)
{
    TRC_FUNC_SCOPE();
    if (trc_qvr_trace_disable_all_events(tracer) != TRC_RET_OK) {
        trc_set_last_error("Failed to disable all events, Reason: %s", trc_get_last_error());
        return TRC_RET_DEV_ERR;
    }
    if (trc_abstract_hw_deactivate_tracer(tracer->hw) != TRC_RET_OK) {
        trc_set_last_error("Failed to deactivate the tracer, Reason: %s", trc_get_last_error());
        return TRC_RET_DEV_ERR;
    }
    return TRC_RET_OK;
}

int trc_qvr_trace_fill_dump_header(trc_qvr_trace *tracer, trc_dump *dump)
{
    TRC_FUNC_SCOPE();
    // Leaves this tracer as the parser's current one after returning; teardown undoes it.
    trc_qvr_parser_set_current_tracer(tracer);
    tools_trelvik_dump_header &h = dump->header;
    h.qvr_device_type = tracer->dev_type;
    uint32_t freq = 0;
    // A frequency that cannot be had is recorded as 0: the events read are never given up for it.
    if (trc_abstract_hw_get_dev_freq(tracer->hw, &freq) != TRC_RET_OK) {
        freq = 0;
    }
    h.dev_freq = freq;
    h.ts_event_id = tracer->ts_event_id;
    trc_abstract_hw_get_chunk_size(tracer->hw, &h.chunk_size);
    // These are the resolved values, not the ones the caller first asked for.
    h.trc_mode = static_cast<uint8_t>(tracer->params.trace_mode);
    h.mem_mode = static_cast<uint8_t>(tracer->params.mem_access);
    h.is_cr_cf_included = 0;
    // Only for types whose row records these fields. The flag stays 0 unless at least one event
    // has such a field and it was read.
    if (trc_dev_type_row_of(tracer->dev_type)->records_cr_cf) {
        for (uint32_t id = 0; id < TRC_MAX_EVENT_IDS; ++id) {
            const trc_db_event *event = tracer->event_db->events[id];
            if (event == nullptr || !event->is_cr_cf) {
                continue;
            }
            trc_hw_field field = {event->cr_cf_address, event->cr_cf_offset, event->cr_cf_len};
            // The value is stored under the event's own id. Unlike the frequency, a field that
            // cannot be read fails the whole header.
            if (trc_hw_read_field(tracer->dev, field, &dump->cr_cf_values[id]) != TRC_RET_OK) {
                trc_set_last_error("Failed to read crspace chooser field value, Reason: %s",
                                   trc_get_last_error());
                return TRC_RET_GENERAL_ERR;
            }
            h.is_cr_cf_included = 1;
        }
    }
    if (trc_is_dynamic_id_dev(tracer->dev_type)) {
        h.is_dynamic_db = 1;
        // All 256 slots are written, unused ones as an empty string, so a name's position in the
        // dump equals its index in the tracer.
        for (uint32_t i = 0; i < TRC_HASH_NAMES; ++i) {
            trc_copy_str(dump->dynamic_header.events_mapping[i].hash,
                         sizeof(dump->dynamic_header.events_mapping[i].hash),
                         tracer->hash_names[i] != nullptr ? tracer->hash_names[i] : "");
        }
    }
    return TRC_RET_OK;
}

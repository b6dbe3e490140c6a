// The device monitoring context: creation, destruction, status names, features and the
// thermal diode readings of the context's thermal object.
#include "device_services/dev_mng.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "device_services/dev_mng_internal.h"
#include "device_services/fans.h"
#include "device_services/thermal.h"

// One buffer serves the whole process, not one per context. A new message overwrites the last and
// success does not clear it, so it means something only right after a call reports failure.
char dm_last_error[DM_LAST_ERROR_SIZE];

// Text beyond 255 characters is cut, and the result is still terminated.
void dm_set_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(dm_last_error, sizeof(dm_last_error), fmt, ap);
    va_end(ap);
}

// This is wall-clock time, so a difference of two readings also contains any clock adjustment made
// between them. Seconds are widened before multiplying: 2 s and 5 us give 2000005.
uint64_t dm_now_us()
{
    struct timeval tv {
    };
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

namespace
{

// Feature bits of a context: 0 the port mapping, 4 thermal diodes, 5 a fan controller (1, 3 and 7
// are only reported). The models below differ from every other type's 155.
const struct {
    device_type_id type;
    // As bits, 155 is 0, 1, 3, 4 and 7, while 185 is 0, 3, 4, 5 and 7: Pellam gains the fan
    // controller and loses bit 1.
    uint32_t features;
} kFeatureModels[] = {
    {.type = DevicePellam, .features = 185},
    {.type = DeviceFpgaKeldar, .features = 0},
    {.type = DeviceUnlisted42, .features = 0},
    {.type = DeviceEndOfTable, .features = 0},
};

}  // namespace

// A type without a row, even an unknown one, gets 155: port mapping and diodes, but no fan
// controller.
uint32_t dm_features_of(uint32_t type)
{
    const auto *model = devtype_row_of(kFeatureModels, type);
    return model != nullptr ? model->features : 155;
}

dev_mng *dm_create_for_type(uint32_t type_id)
{
    // Reseeds the process-wide rand() that supplies the simulator's readings; contexts created
    // within the same second restart the same sequence.
    srand(unsigned(time(nullptr)));
    // Zero filling matters: a null device marks a simulator, and dm_destroy can be handed a
    // half-built context.
    auto *ctx = static_cast<dev_mng *>(calloc(1, sizeof(dev_mng)));
    if (ctx == nullptr) {
        dm_set_error("Failed to allocate memory for dev_mng");
        return nullptr;
    }
    ctx->type_id = type_id;
    ctx->features = dm_features_of(type_id);
    ctx->status_word_addr = devtype_is_old_adapter(device_type_id(type_id)) ? 0xf0018 : 0;
    dm_select_leds(ctx);
    if (ctx->features & (1u << 4)) {
        // This thermal object is built from the type alone; dm_create replaces it with one opened
        // on the device.
        ctx->thermal = td_opend_manual(type_id);
        if (ctx->thermal == nullptr) {
            dm_set_error("Failed to initialize the thermal device");
            dm_destroy(ctx);
            return nullptr;
        }
    }
    ctx->sample_time_us = dm_now_us();
    return ctx;
}

dev_mng *dm_create(mfile *device)
{
    device_type_id type = DeviceEndOfTable;
    uint32_t hw_id = 0, revision = 0;
    if (devtype_detect(device, &type, &hw_id, &revision) != DEVTYPE_OK) {
        dm_set_error("Failed to get device type");
        return nullptr;
    }
    dev_mng *ctx = dm_create_for_type(type);
    if (ctx == nullptr) {
        return nullptr;
    }
    // From here on the context no longer counts as a simulator. The device must be in place before
    // the port mapping is read, since that call receives only the context.
    ctx->device = device;
    ctx->hw_dev_id = hw_id;
    ctx->revision = revision;
    // A failure here leaves its text in dm_last_error although creation may still succeed, so
    // judge the outcome by the returned pointer.
    if ((ctx->features & 1) && dm_read_port_mapping(ctx) != DM_OK) {
        // Creation goes on without the mapping; adapters always end here, having none.
        dm_set_error("Failed to read the port mapping");
    }
    if (ctx->features & (1u << 4)) {
        // Release the type-only object first, or overwriting the pointer would leak it.
        td_close(&ctx->thermal);
        ctx->thermal = td_opend(device, TD_MODE_AUTO);
        if (ctx->thermal == nullptr) {
            dm_set_error("Failed to initialize the thermal device: %s", td_last_error);
            dm_destroy(ctx);
            return nullptr;
        }
        int count = 0;
        td_diode_record *records = td_diode_read(ctx->thermal, TD_ALL_DIODES, &count, 0);
        if (records == nullptr) {
            dm_set_error("Failed to get diodes data: %s", td_last_error);
            dm_destroy(ctx);
            return nullptr;
        }
        // With zero records one element is still allocated, because calloc may return null for a
        // zero size and that would look like exhausted memory.
        ctx->diode_data =
            static_cast<td_diode_record *>(calloc(count > 0 ? size_t(count) : 1, sizeof(td_diode_record)));
        if (ctx->diode_data == nullptr) {
            dm_set_error("Failed to allocate memory for diodes static data");
            dm_destroy(ctx);
            return nullptr;
        }
        memcpy(ctx->diode_data, records, size_t(count) * sizeof(td_diode_record));
        ctx->diode_count = count;
    }
    if (ctx->features & (1u << 5)) {
        ctx->fan_ctl = fans_create(device);
        if (ctx->fan_ctl == nullptr) {
            dm_set_error("Failed to initialize the fans device");
            dm_destroy(ctx);
            return nullptr;
        }
    }
    return ctx;
}

// Accepts null and contexts whose creation stopped midway. The device handle stays open for its
// owner, and the LED table is left alone because it is shared.
int dm_destroy(dev_mng *ctx)
{
    if (ctx != nullptr) {
        td_close(&ctx->thermal);
        free(ctx->diode_data);
        fans_destroy(ctx->fan_ctl);
    }
    free(ctx);
    return 0;
}

const char *dm_status_name(int status)
{
    static const char *const kNames[] = {
        "Ok",           "GeneralError", "MemError", "OperationNotSupportError", "KvtAccessError",
        "ThermalError", "FansError"};
    // DM_FANS_ERROR is the last index of kNames, so -1 or 7 yields "GeneralError" instead of
    // reading outside the table.
    if (status < 0 || status > DM_FANS_ERROR) {
        return "GeneralError";
    }
    return kNames[status];
}

dm_status dm_get_features(dev_mng *ctx, uint32_t *flags)
{
    *flags = ctx->features;
    return DM_OK;
}

dm_status dm_get_diode_count(dev_mng *ctx, int *count)
{
    // Zero diodes count as a failure too, and the caller's count is then left unwritten.
    int n = td_get_diode_cnt(ctx->thermal, TD_ALL_DIODES);
    if (n <= 0) {
        dm_set_error("Failed to get number of diodes: %s", td_last_error);
        return DM_THERMAL_ERROR;
    }
    *count = n;
    return DM_OK;
}

dm_status dm_get_diode_temp(dev_mng *ctx, int index, float *temperature, float *threshold,
                            int *temperature_valid, int *threshold_valid)
{
    if (temperature == nullptr || threshold == nullptr || temperature_valid == nullptr ||
        threshold_valid == nullptr) {
        return DM_THERMAL_ERROR;
    }
    // The simulator ignores the index: both values fall in 0..139, and each flag is drawn
    // independently as 0 or 1.
    if (ctx->device == nullptr) {
        *temperature = float(rand() % 140);
        *threshold = float(rand() % 140);
        *temperature_valid = rand() % 2;
        *threshold_valid = rand() % 2;
        return DM_OK;
    }
    int count = 0;
    // Each call reads all diodes again and picks one by position. Values are stored even when the
    // record holds TD_NO_VALUE, so callers must check the flags before using them.
    td_diode_record *records = td_diode_read(ctx->thermal, TD_ALL_DIODES, &count, 0);
    if (records == nullptr || index < 0 || index >= count) {
        dm_set_error("Failed to get temp: %s", td_last_error);
        return DM_THERMAL_ERROR;
    }
    *temperature = float(records[index].temperature);
    *threshold = float(records[index].threshold);
    *temperature_valid = records[index].temperature != TD_NO_VALUE;
    *threshold_valid = records[index].threshold != TD_NO_VALUE;
    return DM_OK;
}

// Names come from the copy taken at creation, so no device access happens here.
const char *dm_get_diode_name(dev_mng *ctx, int index)
{
    if (ctx->device == nullptr) {
        return "Diode Simulator";
    }
    // An index past the records read at creation names nothing.
    if (ctx->diode_data == nullptr || index < 0 || index >= ctx->diode_count) {
        return nullptr;
    }
    return ctx->diode_data[index].name;
}

// Power of the PMBus controllers (Pellam).
#include <stdlib.h>

#include "device_services/dev_mng.h"
#include "device_services/dev_mng_internal.h"
#include "device_services/pmbus.h"

namespace
{

bool power_supported(dev_mng *ctx)
{
    if (ctx->type_id != DevicePellam) {
        dm_set_error("Power measurement isn't supported in this device");
        return false;
    }
    return true;
}

}  // namespace

dm_status dm_get_power_sources_count(dev_mng *ctx, uint32_t *count)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    *count = 2;
    return DM_OK;
}

dm_status dm_get_power_rails_count(dev_mng *ctx, uint32_t controller, uint32_t *count)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    if (controller > 1) {
        dm_set_error("ucd index must be 0 or 1, given: %u", controller);
        return DM_GENERAL_ERROR;
    }
    *count = controller == 0 ? 2 : 1;
    return DM_OK;
}

dm_status dm_get_power(dev_mng *ctx, uint32_t controller, uint32_t rail, double *power, double *voltage,
                       double *current)
{
    if (!power_supported(ctx)) {
        return DM_NOT_SUPPORTED;
    }
    if (ctx->device == nullptr) {
        *power = rand() % 100;
        *voltage = rand() % 100;
        *current = rand() % 100;
        return DM_OK;
    }
    float out[3] = {};
    if (pmbus_read_power(ctx->device, controller == 0 ? 0x41 : 0x27, rail + 1, out) != 0) {
        dm_set_error("Failed to read power data");
        return DM_GENERAL_ERROR;
    }
    *current = out[0];
    *voltage = out[1];
    *power = out[2];
    return DM_OK;
}

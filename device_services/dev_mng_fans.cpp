// Fans and PWM levels through the context's fans object (Pellam).
#include <stdlib.h>

#include "device_services/dev_mng.h"
#include "device_services/dev_mng_internal.h"
#include "device_services/fans.h"

namespace
{

dm_status fans_result(int rc, const char *message)
{
    if (rc != FANS_OK) {
        dm_set_error("%s", message);
        return DM_FANS_ERROR;
    }
    return DM_OK;
}

}  // namespace

dm_status dm_get_fans_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->device == nullptr) {
        return fans_result(fans_get_fan_count_for_type(ctx->type_id, count),
                           "Failed to get number of simulator fans");
    }
    return fans_result(fans_get_fan_count(ctx->fan_ctl, count), "Failed to get number of fans");
}

dm_status dm_get_pwms_count(dev_mng *ctx, uint32_t *count)
{
    if (ctx->device == nullptr) {
        return fans_result(fans_get_pwm_count_for_type(ctx->type_id, count),
                           "Failed to get number of simulator pwms");
    }
    return fans_result(fans_get_pwm_count(ctx->fan_ctl, count), "Failed to get number of pwms");
}

dm_status dm_get_fans_state(dev_mng *ctx, uint64_t *state)
{
    if (ctx->device == nullptr) {
        *state = 0xffffffffu;
        return DM_OK;
    }
    uint32_t value = 0;
    dm_status rc = fans_result(fans_get_state(ctx->fan_ctl, &value), "Failed to read fans state");
    if (rc == DM_OK) {
        *state = value;
    }
    return rc;
}

dm_status dm_get_fan_speed(dev_mng *ctx, uint32_t fan, uint32_t *rpm)
{
    if (ctx->device == nullptr) {
        *rpm = uint32_t(rand() % 30000);
        return DM_OK;
    }
    return fans_result(fans_get_speed(ctx->fan_ctl, fan, rpm), "Failed to read fans speed");
}

dm_status dm_get_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t *level)
{
    if (ctx->device == nullptr) {
        *level = uint32_t(rand() % 101);
        return DM_OK;
    }
    return fans_result(fans_get_pwm(ctx->fan_ctl, pwm, level), "Failed to read pwm level");
}

dm_status dm_set_pwm_level(dev_mng *ctx, uint32_t pwm, uint32_t level)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    return fans_result(fans_set_pwm(ctx->fan_ctl, pwm, level), "Failed to set pwd level");
}

dm_status dm_configure_fans(dev_mng *ctx)
{
    if (ctx->device == nullptr) {
        return DM_OK;
    }
    return fans_result(fans_configure(ctx->fan_ctl), "Failed to configure fans");
}

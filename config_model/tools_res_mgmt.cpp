#include "config_model/tools_res_mgmt.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "config_model/fw_clock.h"
#include "device_access/icmd.h"
#include "device_access/mib_semaphore.h"
#include "device_services/devtype.h"
#include "wire/dev_models.h"

namespace
{

// One row per device type whose model the resource manager knows, from the models' rows.
const std::vector<trm_device_row> &device_rows()
{
    static const std::vector<trm_device_row> rows = [] {
        std::vector<trm_device_row> out;
        for (const device_type_row *type = device_type_table; type->type != DeviceEndOfTable; type++) {
            const dev_model *model = dev_model_of(type->hw_dev_id);
            if (model && model->tool_sems != DEV_TOOL_SEMS_UNLISTED)
                out.push_back({type->type, model->semaphore, model->second_semaphore,
                               model->tool_sems == DEV_TOOL_SEMS_NEW_GEN});
        }
        return out;
    }();
    return rows;
}

const uint16_t kMadSemAddr[2] = {0, 16};
const uint32_t kSemSpaceAddr[2] = {0, 16};

uint64_t (*g_clock)(void) = nullptr;

void random_backoff()
{
    fwSleepMs(static_cast<unsigned>(rand() % 5 + 1));
}

uint32_t lease_of(uint8_t lease, uint8_t exp)
{
    return lease ? 50u << exp : 0u;
}

uint32_t process_ticket()
{
    static uint32_t ticket = static_cast<uint32_t>(getpid());
    return ticket;
}

}  // namespace

void trm_set_clock(uint64_t (*clock)(void))
{
    g_clock = clock;
}

uint64_t trm_now(uint64_t *out)
{
    uint64_t now = g_clock ? g_clock() : static_cast<uint64_t>(time(nullptr));
    if (out)
        *out = now;
    return now;
}

uint64_t trm_elapsed_ms(uint64_t from, uint64_t to)
{
    return to >= from ? (to - from) * 1000 : 0;
}

int trm_create_context(struct trm_context **out, mfile *mf)
{
    trm_context *ctx = static_cast<trm_context *>(calloc(1, sizeof(trm_context)));
    if (!ctx)
        return TRM_STS_MEM_ERROR;
    ctx->mf = mf;
    mdev_access_info access = {};
    if (mget_access_info(mf, &access) == 0 && access.vs_mad_semaphore && mib_semaphore_query(mf) == 1)
        ctx->mad_sem = 1;
    // Detection answers the end-of-table type only for an id it does not know; a failed read leaves
    // this start value, which must differ from it.
    device_type_id type = DeviceUnknown;
    uint32_t hw_id = 0, rev = 0;
    if (devtype_detect(mf, &type, &hw_id, &rev) != 0) {
        free(ctx);
        return type == DeviceEndOfTable ? TRM_STS_DEV_NOT_SUPPORTED : TRM_STS_CR_ACCESS_ERR;
    }
    ctx->row = trm_row_of(type);
    if (!ctx->row) {
        free(ctx);
        return TRM_STS_DEV_NOT_SUPPORTED;
    }
    *out = ctx;
    return TRM_STS_OK;
}

const trm_device_row *trm_row_of(uint32_t type_id)
{
    for (const trm_device_row &row : device_rows()) {
        if (row.type_id == type_id)
            return &row;
    }
    return nullptr;
}

int trm_destroy_context(struct trm_context *ctx)
{
    free(ctx);
    return 0;
}

int trm_lock_sem_space(mfile *mf, uint32_t addr, unsigned max_retries)
{
    uint32_t ticket = process_ticket();
    for (unsigned attempt = 0; attempt <= max_retries; attempt++) {
        uint32_t word = 0;
        if (mwrite4_semaphore(mf, addr, ticket) != 0 || mread4_semaphore(mf, addr, &word) != 0)
            return TRM_STS_CR_ACCESS_ERR;
        if (word == ticket)
            return TRM_STS_OK;
        random_backoff();
    }
    return TRM_STS_RES_BUSY;
}

int trm_lock_cr_sem(mfile *mf, uint32_t addr, unsigned max_retries, unsigned interval_ms)
{
    for (unsigned attempt = 0;; attempt++) {
        uint32_t word = 0;
        if (mread4(mf, addr, &word) != 4)
            return TRM_STS_CR_ACCESS_ERR;
        if (word == 0)
            return TRM_STS_OK;
        if (word != 1 || attempt >= max_retries)
            return TRM_STS_RES_BUSY;
        if (interval_ms)
            fwSleepMs(interval_ms);
        else
            random_backoff();
    }
}

int trm_unlock_cr_sem(mfile *mf, uint32_t addr)
{
    int rc = mwrite4(mf, addr, 0);
    fwSleepMs(0);
    return rc == 4 ? TRM_STS_OK : TRM_STS_CR_ACCESS_ERR;
}

int trm_lock_mad_sem(struct trm_context *ctx, int index, unsigned max_retries)
{
    if (!ctx->mad_sem)
        return TRM_STS_RES_NOT_SUPPORTED;
    trm_lease &lease = ctx->leases[index];
    uint16_t addr = kMadSemAddr[index];
    if (lease.lock_key) {
        if (lease.lease_ms == 0)
            return TRM_STS_OK;
        uint64_t now = trm_now(nullptr);
        if (lease.lease_ms * 0.6 >= static_cast<double>(trm_elapsed_ms(lease.taken_at, now)))
            return TRM_STS_OK;
        uint32_t key = 0;
        uint8_t flag = 0, exp = 0;
        if (mib_semaphore_op(ctx->mf, VS_MAD_SEM_RENEW, addr, lease.lock_key, &key, &flag, &exp, 1) == 0 &&
            key == lease.lock_key) {
            lease.lease_ms = lease_of(flag, exp);
            lease.taken_at = now;
            return TRM_STS_OK;
        }
        lease = trm_lease{};
    }
    for (unsigned attempt = 0;; attempt++) {
        uint32_t key = 0;
        uint8_t flag = 0, exp = 0;
        int rc = mib_semaphore_op(ctx->mf, VS_MAD_SEM_LOCK, addr, 0, &key, &flag, &exp, 1);
        // A discarded MAD and an answer without a key both mean another holder: try again later.
        if (rc != ME_MAD_TEMPORARILY_BUSY && key != 0) {
            if (rc != 0)
                return TRM_STS_RES_NOT_SUPPORTED;
            lease.lock_key = key;
            lease.lease_ms = lease_of(flag, exp);
            trm_now(&lease.taken_at);
            return TRM_STS_OK;
        }
        random_backoff();
        if (attempt >= max_retries)
            return TRM_STS_RES_BUSY;
    }
}

int trm_unlock_mad_sem(struct trm_context *ctx, int index)
{
    trm_lease &lease = ctx->leases[index];
    if (!lease.lock_key)
        return TRM_STS_OK;
    if (!ctx->mad_sem)
        return TRM_STS_RES_NOT_SUPPORTED;
    uint32_t key = 0;
    int rc = mib_semaphore_op(ctx->mf, VS_MAD_SEM_RELEASE, kMadSemAddr[index], lease.lock_key, &key, nullptr,
                              nullptr, 1);
    if (rc == ME_MAD_TEMPORARILY_BUSY)
        return TRM_STS_RES_BUSY;
    if (rc != 0)
        return TRM_STS_RES_NOT_SUPPORTED;
    if (key != 0)
        return TRM_STS_CR_ACCESS_ERR;
    lease.lock_key = 0;
    lease.lease_ms = 0;
    return TRM_STS_OK;
}

namespace
{

// Resources 0 and 1 of a new-generation device: which mechanism the handle offers.
enum Mechanism { BY_SEM_SPACE, BY_MAD, BY_CR, NONE };

Mechanism mechanism_of(trm_context *ctx, const mdev_access_info &access, int resource)
{
    if (mis_vsec_supported(ctx->mf))
        return BY_SEM_SPACE;
    if (access.vs_mad_semaphore)
        return BY_MAD;
    return resource == TRM_RES_MAIN_SEM ? BY_CR : NONE;
}

int cr_addr_of(trm_context *ctx, int resource, uint32_t &addr)
{
    addr = resource == TRM_RES_SECOND_CR_SEM ? ctx->row->second_addr : ctx->row->main_addr;
    return addr ? TRM_STS_OK : TRM_STS_RES_NOT_SUPPORTED;
}

}  // namespace

int trm_lock(struct trm_context *ctx, int resource, unsigned max_retries)
{
    mdev_access_info access = {};
    if (mget_access_info(ctx->mf, &access) != 0)
        return TRM_STS_DEV_NOT_SUPPORTED;
    uint32_t addr = 0;
    if (resource == TRM_RES_MAIN_SEM || resource == TRM_RES_FLASH_PROGRAMING) {
        if (ctx->row->new_generation) {
            switch (mechanism_of(ctx, access, resource)) {
                case BY_SEM_SPACE:
                    return trm_lock_sem_space(ctx->mf, kSemSpaceAddr[resource], max_retries);
                case BY_MAD:
                    return trm_lock_mad_sem(ctx, resource, max_retries);
                case BY_CR:
                    break;
                case NONE:
                    return TRM_STS_RES_NOT_SUPPORTED;
            }
        } else if (resource == TRM_RES_FLASH_PROGRAMING) {
            return TRM_STS_RES_NOT_SUPPORTED;
        }
    } else if (resource != TRM_RES_HW_TRACER && resource != TRM_RES_SECOND_CR_SEM) {
        return TRM_STS_RES_NOT_SUPPORTED;
    }
    if (cr_addr_of(ctx, resource, addr) != TRM_STS_OK)
        return TRM_STS_RES_NOT_SUPPORTED;
    return trm_lock_cr_sem(ctx->mf, addr, max_retries, resource == TRM_RES_SECOND_CR_SEM ? 500 : 0);
}

int trm_try_lock(struct trm_context *ctx, int resource)
{
    return trm_lock(ctx, resource, 1);
}

int trm_unlock(struct trm_context *ctx, int resource)
{
    mdev_access_info access = {};
    if (mget_access_info(ctx->mf, &access) != 0)
        return TRM_STS_DEV_NOT_SUPPORTED;
    uint32_t addr = 0;
    if (resource == TRM_RES_MAIN_SEM || resource == TRM_RES_FLASH_PROGRAMING) {
        if (ctx->row->new_generation) {
            switch (mechanism_of(ctx, access, resource)) {
                case BY_SEM_SPACE:
                    return mwrite4_semaphore(ctx->mf, kSemSpaceAddr[resource], 0) == 0
                               ? TRM_STS_OK
                               : TRM_STS_CR_ACCESS_ERR;
                case BY_MAD:
                    return trm_unlock_mad_sem(ctx, resource);
                case BY_CR:
                    break;
                case NONE:
                    return TRM_STS_RES_NOT_SUPPORTED;
            }
        } else if (resource == TRM_RES_FLASH_PROGRAMING) {
            return TRM_STS_RES_NOT_SUPPORTED;
        }
    } else if (resource != TRM_RES_HW_TRACER && resource != TRM_RES_SECOND_CR_SEM) {
        return TRM_STS_RES_NOT_SUPPORTED;
    }
    if (cr_addr_of(ctx, resource, addr) != TRM_STS_OK)
        return TRM_STS_RES_NOT_SUPPORTED;
    return trm_unlock_cr_sem(ctx->mf, addr);
}

const char *trm_status_text(int status)
{
    static const char *const texts[] = {"Ok",
                                        "Resource is busy",
                                        "Tools resource management interface not available",
                                        "Device not supported",
                                        "Resource not supported",
                                        "CR-Space access error",
                                        "Memory allocation failed"};
    if (status < 0 || status >= static_cast<int>(sizeof(texts) / sizeof(texts[0])))
        return "Unknown status code";
    return texts[status];
}

// Tool resource semaphores: a device resource (the main semaphore, the flash) taken and given back for
// a device handle, by the semaphore address space with the process id as ticket, by the vendor MAD
// semaphore with a lock key and a lease, or by a cr-space word that is taken by reading it.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"

enum trm_status {
    TRM_STS_OK = 0,
    TRM_STS_RES_BUSY = 1,
    TRM_STS_RES_NOT_AVAILABLE = 2,
    TRM_STS_DEV_NOT_SUPPORTED = 3,
    TRM_STS_RES_NOT_SUPPORTED = 4,
    TRM_STS_CR_ACCESS_ERR = 5,
    TRM_STS_MEM_ERROR = 6,
};

enum trm_resource {
    TRM_RES_MAIN_SEM = 0,
    TRM_RES_FLASH_PROGRAMING = 1,
    TRM_RES_HW_TRACER = 16,
    TRM_RES_SECOND_CR_SEM = 17,
};

struct trm_device_row {
    uint32_t type_id;
    uint32_t main_addr;    // 0: none
    uint32_t second_addr;  // 0: none
    int new_generation;
};

struct trm_lease {
    uint32_t lock_key;  // 0: not held
    uint32_t lease_ms;  // 0: no lease
    uint64_t taken_at;  // seconds
};

struct trm_context {
    mfile *mf;
    const struct trm_device_row *row;
    struct trm_lease leases[2];
    int mad_sem;
};

int trm_create_context(struct trm_context **out, mfile *mf);
int trm_destroy_context(struct trm_context *ctx);
int trm_lock(struct trm_context *ctx, int resource, unsigned max_retries);
int trm_try_lock(struct trm_context *ctx, int resource);
int trm_unlock(struct trm_context *ctx, int resource);
const char *trm_status_text(int status);

// The steps, for tests.
const struct trm_device_row *trm_row_of(uint32_t type_id);  // null: the type is not supported
int trm_lock_sem_space(mfile *mf, uint32_t addr, unsigned max_retries);
int trm_lock_cr_sem(mfile *mf, uint32_t addr, unsigned max_retries, unsigned interval_ms);
int trm_unlock_cr_sem(mfile *mf, uint32_t addr);
int trm_lock_mad_sem(struct trm_context *ctx, int index, unsigned max_retries);
int trm_unlock_mad_sem(struct trm_context *ctx, int index);
uint64_t trm_now(uint64_t *out);
uint64_t trm_elapsed_ms(uint64_t from, uint64_t to);
// The clock of the MAD leases, in seconds; tests put their own in place (null: the real one).
void trm_set_clock(uint64_t (*clock)(void));

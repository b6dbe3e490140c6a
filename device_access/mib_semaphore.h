// The device semaphore of in-band devices, locked, renewed and released by lock key through the
// vendor SMP attribute 0xff53.
#ifndef DEVICE_ACCESS_MIB_SEMAPHORE_H
#define DEVICE_ACCESS_MIB_SEMAPHORE_H

#include <stdint.h>

#include "device_access/vdra.h"

enum vs_mad_semaphore_op {
    VS_MAD_SEM_LOCK = 1,
    VS_MAD_SEM_RENEW = 2,
    VS_MAD_SEM_RELEASE = 3,
};

// The record in the first 12 bytes of the attribute's 64-byte data area.
typedef struct vs_mad_semaphore {
    uint8_t lease;
    uint8_t lease_time_exp;
    uint8_t max_semaphore_address;  // non-zero: the device has the semaphore
    uint8_t operation;
    uint16_t semaphore_address;  // 0 for the ICMD semaphore
    uint32_t lock_key;
} vs_mad_semaphore;

void vs_mad_semaphore_pack(const vs_mad_semaphore *sem, uint8_t *data);
void vs_mad_semaphore_unpack(vs_mad_semaphore *sem, const uint8_t *data);

// Sends one operation (set flag 1: SMP Set, else Get) and returns the SMP call's status; the
// outputs (each may be null) receive the answer's key, lease and lease exponent.
int mib_semaphore_op(mfile *mf, int operation, uint16_t sem_addr, uint32_t lock_key, uint32_t *out_key,
                     uint8_t *out_lease, uint8_t *out_lease_exp, int set);
// 1 when the device answers that it has the semaphore.
int mib_semaphore_query(mfile *mf);

#endif

#include "device_access/mib_semaphore.h"

#include "device_access/mdev_debug.h"
#include "device_access/mib_inband.h"
#include "device_access/tlv_bits.h"

void vs_mad_semaphore_pack(const vs_mad_semaphore *sem, uint8_t *data)
{
    tlv_push_bits(data, 0, 1, sem->lease);
    tlv_push_bits(data, 8, 8, sem->lease_time_exp);
    tlv_push_bits(data, 24, 8, sem->max_semaphore_address);
    tlv_push_bits(data, 46, 2, sem->operation);
    tlv_push_bits(data, 48, 16, sem->semaphore_address);
    tlv_push32(data, 64, sem->lock_key);
}

void vs_mad_semaphore_unpack(vs_mad_semaphore *sem, const uint8_t *data)
{
    sem->lease = uint8_t(tlv_pop_bits(data, 0, 1));
    sem->lease_time_exp = uint8_t(tlv_pop_bits(data, 8, 8));
    sem->max_semaphore_address = uint8_t(tlv_pop_bits(data, 24, 8));
    sem->operation = uint8_t(tlv_pop_bits(data, 46, 2));
    sem->semaphore_address = uint16_t(tlv_pop_bits(data, 48, 16));
    sem->lock_key = tlv_pop32(data, 64);
}

int mib_semaphore_op(mfile *mf, int operation, uint16_t sem_addr, uint32_t lock_key, uint32_t *out_key,
                     uint8_t *out_lease, uint8_t *out_lease_exp, int set)
{
    uint8_t data[MIB_SMP_DATA_SIZE] = {};
    vs_mad_semaphore sem = {};
    sem.operation = uint8_t(operation);
    sem.semaphore_address = sem_addr;
    sem.lock_key = lock_key;
    vs_mad_semaphore_pack(&sem, data);
    mdev_debug("#######BFORE#####\n# SEM_ADDR: 0x%x\n# OP: %d\n# Lock_Key: 0x%x\n#################\n",
               sem_addr, operation, lock_key);
    int rc = set == 1 ? mib_smp_set(mf, data, MIB_ATTR_SEMAPHORE, 0)
                      : mib_smp_get(mf, data, MIB_ATTR_SEMAPHORE, 0);
    vs_mad_semaphore_unpack(&sem, data);
    mdev_debug("#######AFTER#####\n# SEM_ADDR: 0x%x\n# OP: %d\n# Lock_Key: 0x%x\n#################\n",
               sem.semaphore_address, sem.operation, sem.lock_key);
    if (out_key)
        *out_key = sem.lock_key;
    if (out_lease)
        *out_lease = sem.lease;
    if (out_lease_exp)
        *out_lease_exp = sem.lease_time_exp;
    return rc;
}

int mib_semaphore_query(mfile *mf)
{
    uint8_t data[MIB_SMP_DATA_SIZE] = {};
    vs_mad_semaphore sem = {};
    vs_mad_semaphore_pack(&sem, data);
    mib_smp_get(mf, data, MIB_ATTR_SEMAPHORE, 0);
    vs_mad_semaphore_unpack(&sem, data);
    mdev_debug("###### QUERY #####\n# MAX_SEM_ADDR: 0x%x\n#################\n", sem.max_semaphore_address);
    return sem.max_semaphore_address != 0;
}

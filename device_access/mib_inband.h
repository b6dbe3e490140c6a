// The entry points of the in-band back-end that register access and the ICMD semaphore call:
// vendor SMP attributes (64-byte data areas) and register access by GMP. Results follow the
// in-band conventions: 0, ME_BAD_PARAMS, a MAD status code (1024-1030), or -1 with errno set.
#ifndef DEVICE_ACCESS_MIB_INBAND_H
#define DEVICE_ACCESS_MIB_INBAND_H

#include <stdint.h>

#include "device_access/vdra.h"

// The vendor SMP attributes the command paths use.
#define MIB_ATTR_REG_ACCESS 0xff52
#define MIB_ATTR_SEMAPHORE 0xff53
#define MIB_SMP_DATA_SIZE 64

int mib_smp_get(mfile *mf, uint8_t *data, uint16_t attr_id, uint32_t attr_mod);
int mib_smp_set(mfile *mf, uint8_t *data, uint16_t attr_id, uint32_t attr_mod);
// Sends the 64-byte start of a register-access frame as attribute 0xff52.
int mib_acces_reg_mad(mfile *mf, uint8_t *frame);
// 1 when a register of this method can go by GMP (large registers of in-band devices).
int mib_supports_gmp_reg_access(mfile *mf, int method);
// Sends size bytes of a register by GMP and puts the answer back into the buffer.
int mib_send_gmp_access_reg_mad(mfile *mf, uint8_t *data, uint32_t size, uint32_t reg_id, int method);

// The MAD library's names, tried in order (null-terminated); a variable so that tests and
// harnesses can load their own library.
extern const char *mib_ibmad_names[3];

#endif

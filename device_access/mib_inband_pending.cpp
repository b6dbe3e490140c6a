// The in-band entry points until the in-band back-end arrives: no handle can be in-band yet (its
// open fails), so every call fails with ENOSYS and no device offers register access by GMP.
// The in-band back-end replaces this file.
#include <errno.h>

#include "device_access/mib_inband.h"

namespace
{

int not_yet()
{
    errno = ENOSYS;
    return -1;
}

}  // namespace

int mib_smp_get(mfile *, uint8_t *, uint16_t, uint32_t)
{
    return not_yet();
}

int mib_smp_set(mfile *, uint8_t *, uint16_t, uint32_t)
{
    return not_yet();
}

int mib_acces_reg_mad(mfile *, uint8_t *)
{
    return not_yet();
}

int mib_supports_gmp_reg_access(mfile *, int)
{
    return 0;
}

int mib_send_gmp_access_reg_mad(mfile *, uint8_t *, uint32_t, uint32_t, int)
{
    return not_yet();
}

// Steering entries as a device answers them: the first byte picks the family, the rest is the
// mailbox (short inputs read as zeros past their end), unpacked and finished as the wrappers do.
#include <string.h>

#include "device_services/icmd_halvor4.h"
#include "device_services/icmd_halvor6ve.h"
#include "layouts/halvor4/halvor4_layouts.h"
#include "layouts/halvor6ve/halvor6ve_layouts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    uint8_t mailbox[halvor6ve_icmd_access_ste_SIZE] = {};
    static_assert(sizeof(mailbox) >= halvor4_icmd_access_ste_SIZE, "one mailbox for both families");
    memcpy(mailbox, data + 1, size - 1 < sizeof(mailbox) ? size - 1 : sizeof(mailbox));
    if (data[0] & 1) {
        halvor6ve_icmd_access_ste entry{};
        halvor6ve_icmd_access_ste_unpack(&entry, mailbox);
        icmd_halvor6ve_decode_ste(&entry.data, mailbox);
    } else {
        halvor4_icmd_access_ste entry{};
        halvor4_icmd_access_ste_unpack(&entry, mailbox);
        icmd_halvor4_decode_ste(&entry.data, mailbox);
    }
    return 0;
}

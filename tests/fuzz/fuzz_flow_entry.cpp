// Flow-table entries as a device answers them: the first byte is the request's partition, the
// rest the answer (zeros past its end), unpacked and its destination slots decoded.
#include <string.h>

#include <memory>

#include "device_services/icmd_halvor4.h"
#include "device_services/icmd_halvor4_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static uint8_t mailbox[ICMD_HALVOR4_FTE_BYTES];
    memset(mailbox, 0, sizeof(mailbox));
    memcpy(mailbox, data + 1, size - 1 < sizeof(mailbox) ? size - 1 : sizeof(mailbox));
    auto entry = std::make_unique<halvor4_icmd_get_fte>();
    halvor4_icmd_get_fte_unpack(entry.get(), mailbox);
    auto slots = std::make_unique<icmd_halvor4_fte_slots>();
    icmd_halvor4_decode_fte_slots(slots.get(), mailbox, data[0] != 0, entry->out.destination_list_size,
                                  entry->out.flow_counter_list_size);
    return 0;
}

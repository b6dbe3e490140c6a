// RX slice packets as a device answers them, chunk after chunk: the first two bytes give the
// output's capacity, then each reply's mailbox follows (zeros past the input's end); the reader
// must stay inside its output whatever packet sizes the replies report.
#include <string.h>

#include <vector>

#include "device_services/icmd_orvik.h"
#include "layouts/orvik/orvik_layouts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    size_t capacity = size_t(data[0]) << 8 | data[1];
    std::vector<uint8_t> out(capacity);
    const uint8_t *next = data + 2;
    size_t left = size - 2;
    uint32_t total = 0;
    for (uint32_t offset = 0;; offset += ICMD_ORVIK_RX_SLICE_CHUNK) {
        uint8_t mailbox[orvik_icmd_read_rx_slice_packet_SIZE] = {};
        size_t n = left < sizeof(mailbox) ? left : sizeof(mailbox);
        memcpy(mailbox, next, n);
        next += n;
        left -= n;
        orvik_icmd_read_rx_slice_packet reply{};
        orvik_icmd_read_rx_slice_packet_unpack(&reply, mailbox);
        if (icmd_orvik_rx_slice_take(&reply, offset, out.data(), out.size(), &total) <= 0) {
            break;
        }
    }
    return 0;
}

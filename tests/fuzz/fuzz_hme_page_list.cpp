// Page lists and translations as a device hands them to the host-memory engine: the first byte
// picks the page size, the next eight the memory's end, the rest are the entries. Whatever the
// device says, an accepted page lies wholly below the end and never wraps.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "device_services/hme_page_list.h"

namespace
{

void check(uint64_t address, const hme_page_bounds &b)
{
    uint64_t end = b.limit != 0 && b.limit < (uint64_t(1) << 63) ? b.limit : uint64_t(1) << 63;
    if (address >= end || end - address < b.page_size) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) {
        return 0;
    }
    hme_page_bounds bounds{uint64_t(1) << (data[0] % 24), 0};
    for (int i = 1; i < 9; i++) {
        bounds.limit = bounds.limit << 8 | data[i];
    }
    const uint8_t *raw = data + 9;
    size_t len = size - 9;
    size_t count = len / 8;
    std::vector<uint64_t> pages(count + 1);
    hme_status rc = hme_decode_page_list(raw, len, count, &bounds, pages.data());
    if (rc == HME_OK) {
        for (size_t i = 0; i < count; i++) {
            check(pages[i], bounds);
        }
    }
    // The same bytes as translations, two host-order words each.
    for (size_t at = 0; at + 8 <= len; at += 8) {
        uint32_t high, low;
        memcpy(&high, raw + at, 4);
        memcpy(&low, raw + at + 4, 4);
        uint64_t out = 0;
        if (hme_decode_translation(high, low, &bounds, &out) == HME_OK) {
            check(out, bounds);
        }
    }
    return 0;
}

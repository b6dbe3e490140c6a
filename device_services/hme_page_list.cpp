#include "device_services/hme_page_list.h"

namespace
{

constexpr uint64_t kOffsetEnd = uint64_t(1) << 63;  // past the largest file offset

}  // namespace

hme_status hme_check_page(uint64_t address, const hme_page_bounds *bounds)
{
    if (bounds == nullptr || bounds->page_size < 4) {
        return HME_BAD_PARAMS;
    }
    uint64_t end = bounds->limit != 0 && bounds->limit < kOffsetEnd ? bounds->limit : kOffsetEnd;
    if (address >= end || end - address < bounds->page_size) {
        return HME_MEMACCESS;
    }
    return HME_OK;
}

hme_status hme_decode_translation(uint32_t high, uint32_t low, const hme_page_bounds *bounds, uint64_t *out)
{
    if (out == nullptr) {
        return HME_BAD_PARAMS;
    }
    uint64_t address = uint64_t(high) << 32 | low;
    hme_status rc = hme_check_page(address, bounds);
    if (rc == HME_OK) {
        *out = address;
    }
    return rc;
}

hme_status hme_decode_page_list(const uint8_t *raw, size_t raw_len, size_t count,
                                const hme_page_bounds *bounds, uint64_t *out)
{
    if ((raw == nullptr || out == nullptr) && count != 0) {
        return HME_BAD_PARAMS;
    }
    if (count > raw_len / 8 || raw_len != count * 8) {
        return HME_BAD_PARAMS;
    }
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = raw + i * 8;
        uint64_t address = 0;
        for (int b = 0; b < 8; b++) {
            address = address << 8 | p[b];
        }
        hme_status rc = hme_check_page(address, bounds);
        if (rc != HME_OK) {
            return rc;
        }
        out[i] = address;
    }
    return HME_OK;
}

// The one decoder of the page addresses a device hands the host-memory engine: the entries of a
// switch's page list and the results of address translations. Every page the engine will map,
// read or write must lie where the memory behind it can hold it, so nothing the device says can
// make an access wrap the address space or reach past the end of a file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_services/hme.h"

struct hme_page_bounds {
    uint64_t page_size;  // bytes of one page, at least 4
    uint64_t limit;      // the memory's end (a file's size), 0 when only the address space bounds it
};

// One page address: [address, address + page_size) must lie below the limit (and below 2^63,
// where positioned reads and mappings can reach it). HME_MEMACCESS otherwise.
hme_status hme_check_page(uint64_t address, const hme_page_bounds *bounds);

// A translation answered as two 32-bit words.
hme_status hme_decode_translation(uint32_t high, uint32_t low, const hme_page_bounds *bounds, uint64_t *out);

// `count` big-endian 64-bit entries from `raw` (raw_len bytes, which must be count x 8) into
// `out`, each checked as a page. On failure `out` keeps the entries decoded before the bad one.
hme_status hme_decode_page_list(const uint8_t *raw, size_t raw_len, size_t count,
                                const hme_page_bounds *bounds, uint64_t *out);

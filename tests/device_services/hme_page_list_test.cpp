#include "device_services/hme_page_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Big-endian entries as a switch keeps them.
std::vector<uint8_t> entries(std::initializer_list<uint64_t> values)
{
    std::vector<uint8_t> raw;
    for (uint64_t v : values) {
        for (int b = 7; b >= 0; b--) {
            raw.push_back(uint8_t(v >> (8 * b)));
        }
    }
    return raw;
}

TEST(HmePageList, PagesMustLieInsideTheMemory)
{
    struct Case {
        uint64_t address, limit;
        hme_status rc;
    };
    const Case cases[] = {
        {0x0, 0, HME_OK},
        {0xf000, 0x10000, HME_OK},
        {0xf004, 0x10000, HME_MEMACCESS},  // the page runs past the end
        {0x10000, 0x10000, HME_MEMACCESS},
        {0xfffffffffffff000ull, 0, HME_MEMACCESS},  // wraps
        {0x7ffffffffffff000ull, 0, HME_OK},         // the last page a file offset reaches
        {0x8000000000000000ull, 0, HME_MEMACCESS},
    };
    for (const Case &c : cases) {
        hme_page_bounds b{0x1000, c.limit};
        EXPECT_EQ(c.rc, hme_check_page(c.address, &b)) << std::hex << c.address;
        uint64_t out = 1;
        EXPECT_EQ(c.rc, hme_decode_translation(uint32_t(c.address >> 32), uint32_t(c.address), &b, &out));
        EXPECT_EQ(c.rc == HME_OK ? c.address : 1, out);
    }
    hme_page_bounds tiny{2, 0};
    EXPECT_EQ(HME_BAD_PARAMS, hme_check_page(0, &tiny));
    EXPECT_EQ(HME_BAD_PARAMS, hme_check_page(0, nullptr));
}

TEST(HmePageList, DecodesBigEndianEntriesAndStopsAtABadOne)
{
    hme_page_bounds b{0x1000, 0x100000};
    std::vector<uint8_t> raw = entries({0x5000, 0x3000, 0x200000, 0x4000});
    uint64_t out[4] = {};
    EXPECT_EQ(HME_OK, hme_decode_page_list(raw.data(), 16, 2, &b, out));
    EXPECT_EQ(0x5000u, out[0]);
    EXPECT_EQ(0x3000u, out[1]);
    EXPECT_EQ(HME_MEMACCESS, hme_decode_page_list(raw.data(), raw.size(), 4, &b, out));
    EXPECT_EQ(0u, out[2]) << "nothing past the bad entry";
    // The length must be exactly the entries asked for.
    EXPECT_EQ(HME_BAD_PARAMS, hme_decode_page_list(raw.data(), 15, 2, &b, out));
    EXPECT_EQ(HME_BAD_PARAMS, hme_decode_page_list(raw.data(), 24, 2, &b, out));
    EXPECT_EQ(HME_OK, hme_decode_page_list(nullptr, 0, 0, &b, nullptr));
}

}  // namespace

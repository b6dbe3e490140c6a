#include "config_model/tlv_bits.h"

#include "config_base/qvrcfg_exception.h"
#include "layouts/zvl_to_c_utils.h"

namespace
{

void checkBits(const std::vector<uint8_t> &buffer, uint32_t bitPos, uint32_t width)
{
    if (uint64_t(bitPos) + width > uint64_t(buffer.size()) * 8) {
        throw QvrcfgException("A value of %u bits at bit %u lies outside the %zu bytes of TLV data", width,
                              bitPos, buffer.size());
    }
}

}  // namespace

void tlvCheckBytes(const std::vector<uint8_t> &buffer, size_t first, size_t count)
{
    if (first > buffer.size() || count > buffer.size() - first) {
        throw QvrcfgException("A value of %zu bytes at byte %zu lies outside the %zu bytes of TLV data",
                              count, first, buffer.size());
    }
}

void tlvPutBits(std::vector<uint8_t> &buffer, uint32_t bitPos, uint32_t width, uint32_t value)
{
    if (width == 0) {
        return;
    }
    checkBits(buffer, bitPos, width);
    zvl2c_put_bits(buffer.data(), bitPos, width, value);
}

uint32_t tlvGetBits(const std::vector<uint8_t> &buffer, uint32_t bitPos, uint32_t width)
{
    if (width == 0) {
        return 0;
    }
    checkBits(buffer, bitPos, width);
    return zvl2c_get_bits(buffer.data(), bitPos, width);
}

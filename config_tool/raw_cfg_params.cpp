#include "config_tool/raw_cfg_params.h"

#include <cstdio>
#include <cstring>

#include "config_base/nv_access.h"
#include "config_base/sormat_signals.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"

namespace
{

const uint32_t kHeaderSize = tools_open_nv_hdr_fifth_gen_SIZE;

}  // namespace

RawCfgParams5thGen::RawCfgParams5thGen()
{
    memset(&nvda, 0, sizeof(nvda));
}

int RawCfgParams5thGen::setRawData(const std::vector<uint32_t> &rawWords)
{
    uint32_t size = uint32_t(rawWords.size()) * 4;
    if (rawWords.size() > kMaxTlvSize / 4) {
        return setErrorCode(
            kErrorSize,
            "TLV size exceeds maximal limit. Maximum size is 0x%x bytes, actual length is 0x%x bytes",
            kMaxTlvSize, size);
    }
    // Without a whole header there is no length to compare with.
    if (size < kHeaderSize) {
        return setErrorCode(kErrorSize,
                            "TLV size is smaller than its header. Minimum size is 0x%x bytes, actual "
                            "length is 0x%x bytes",
                            kHeaderSize, size);
    }
    words = rawWords;
    memset(&nvda, 0, sizeof(nvda));
    uint8_t bytes[kMaxTlvSize] = {};
    for (size_t i = 0; i < words.size(); i++) {
        for (int k = 0; k < 4; k++) {
            bytes[4 * i + k] = uint8_t(words[i] >> (24 - 8 * k));
        }
    }
    tools_open_nvda_unpack(&nvda, bytes);
    nvda.nv_hdr.writer_id = kSetRawWriterId;
    if (nvda.nv_hdr.length != size - kHeaderSize) {
        return setErrorCode(kErrorSize,
                            "TLV size mismatch. reported length in TLV header: 0x%x. actual length: 0x%x",
                            nvda.nv_hdr.length, size - kHeaderSize);
    }
    return 0;
}

int RawCfgParams5thGen::setOnDevice(mfile *mf)
{
    int status = guardedAccess([&] { return reg_access_nvda(mf, REG_ACCESS_SET, &nvda); });
    if (status != ME_OK) {
        return setErrorCode(kErrorSetOnDevice, "Failed to set raw TLV: %s", merror_text(status));
    }
    return 0;
}

std::string RawCfgParams5thGen::dumpText() const
{
    // The size limit keeps the text well inside the buffer.
    char text[1024];
    int used = snprintf(text, sizeof(text),
                        "Length: 0x%x\nVersion: %d\nOverrideEn: %d\nType: 0x%08x\nData: ", nvda.nv_hdr.length,
                        nvda.nv_hdr.version, nvda.nv_hdr.over_en, nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw);
    for (size_t i = kHeaderSize / 4; i < words.size() && used > 0 && size_t(used) < sizeof(text); i++) {
        used += snprintf(text + used, sizeof(text) - used, "0x%08x ", words[i]);
    }
    return std::string(text) + "\n";
}

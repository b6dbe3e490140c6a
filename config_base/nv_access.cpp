/*
 * Builds each register request in a zeroed layout, sends it and passes the device's status on, or
 * turns it into true or false. TLV data moves in two ways over the same register: through a
 * caller's plain buffer, or as an image whose header fields survive a read followed by a write.
 * The walk over the stored types and the two tests on type words work together, as they let a
 * caller find which per-port or per-host TLVs one for-all word touches. The model text is read on
 * a device handle of its own, opened and closed within the call.
 */
#include "config_base/nv_access.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "config_base/sormat_signals.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"

namespace
{

const uint8_t kMqisModelName = 1;
const uint8_t kMqisModelDescription = 2;
const uint16_t kMqisChunk = sizeof(reg_access_hca_mqis_reg::info_string);

// A route that sizes register accesses (a MAD's data) carries only what is asked for.
bool routeSizesRegisters(mfile *mf)
{
    // The order matters: a null handle never reaches the query, and info holds nothing until the
    // query succeeds. A failed query counts as a route without a limit, so gets then ask for the
    // whole data area.
    mdev_access_info info;
    return mf != nullptr && mget_access_info(mf, &info) == 0 && info.reg_size_limit != 0;
}

// One MQIS read of up to 8 bytes of the text at offset; the bytes go to text[offset..].
int readMqisChunk(mfile *mf, uint8_t infoType, uint16_t offset, uint16_t length,
                  reg_access_hca_mqis_reg &reply)
{
    // The same struct carries the request and the answer and is reused from chunk to chunk, so an
    // old count or text must not pass into the next request.
    memset(&reply, 0, sizeof(reply));
    reply.info_type = infoType;
    reply.read_offset = offset;
    reply.read_length = length;
    return guardedAccess([&] { return reg_access_mqis(mf, REG_ACCESS_GET, &reply); });
}

}  // namespace

NvAccessHooks nvAccessHooks = {nullptr};

int nvAccessData(mfile *mf, uint8_t *buffer, uint16_t length, uint32_t tlvType, int method, int kind)
{
    // Bounds both copies below, and comes before the hook, which therefore never sees a refused
    // call.
    if (length > kNvdaDataSize) {
        return ME_BAD_PARAMS;
    }
    if (nvAccessHooks.beforeAccess != nullptr) {
        nvAccessHooks.beforeAccess(tlvType, method);
    }
    tools_open_nvda nvda;
    memset(&nvda, 0, sizeof(nvda));
    // A get reads the whole data area, except in-band, where the answer must fit a MAD.
    nvda.nv_hdr.length = method == REG_ACCESS_GET && !routeSizesRegisters(mf) ? kNvdaDataSize : length;
    nvda.nv_hdr.writer_id = kSormatWriterId;
    nvda.nv_hdr.over_en = 1;
    nvda.nv_hdr.default_ = kind == NV_READ_DEFAULT ? 1 : 0;
    nvda.nv_hdr.read_current = kind == NV_READ_CURRENT ? 1 : 0;
    nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw = tlvType;
    if (length > 0) {
        memcpy(nvda.data, buffer, length);
    }
    int status = guardedAccess([&] { return reg_access_nvda(mf, method, &nvda); });
    if (status == ME_OK && length > 0) {
        // A get may have asked for 256 bytes where the caller wanted 12; only those 12 go back.
        // After a failure the buffer keeps what it held.
        memcpy(buffer, nvda.data, length);
    }
    return status;
}

int nvReadImage(mfile *mf, uint32_t tlvType, uint16_t inbandLength, NvTlvImage &image)
{
    tools_open_nvda nvda;
    memset(&nvda, 0, sizeof(nvda));
    nvda.nv_hdr.length = routeSizesRegisters(mf) ? std::min(inbandLength, kNvdaDataSize) : kNvdaDataSize;
    nvda.nv_hdr.writer_id = kSormatWriterId;
    nvda.nv_hdr.over_en = 1;
    nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw = tlvType;
    int status = guardedAccess([&] { return reg_access_nvda(mf, REG_ACCESS_GET, &nvda); });
    if (status != ME_OK) {
        return status;
    }
    // The type is the one asked for, not one taken from the answer. A failed read has returned by
    // now with the image untouched, so a caller that goes on with it must set the type itself.
    image.type = tlvType;
    image.writerId = nvda.nv_hdr.writer_id;
    image.writerHostId = nvda.nv_hdr.writer_host_id;
    image.version = nvda.nv_hdr.version;
    image.rdEn = nvda.nv_hdr.rd_en != 0;
    image.overEn = nvda.nv_hdr.over_en != 0;
    // The length comes from the device, so it is capped at the array it indexes.
    image.data.assign(nvda.data, nvda.data + std::min<size_t>(nvda.nv_hdr.length, kNvdaDataSize));
    return ME_OK;
}

int nvWriteImage(mfile *mf, const NvTlvImage &image)
{
    // Checked before the size is narrowed to 16 bits, where 65537 would become 1.
    if (image.data.size() > kNvdaDataSize) {
        return ME_BAD_PARAMS;
    }
    tools_open_nvda nvda;
    memset(&nvda, 0, sizeof(nvda));
    nvda.nv_hdr.length = uint16_t(image.data.size());
    nvda.nv_hdr.writer_id = image.writerId;
    nvda.nv_hdr.writer_host_id = image.writerHostId;
    nvda.nv_hdr.version = image.version;
    nvda.nv_hdr.rd_en = image.rdEn ? 1 : 0;
    nvda.nv_hdr.over_en = image.overEn ? 1 : 0;
    nvda.nv_hdr.type.tlv_type_dw.tlv_type_dw = image.type;
    if (!image.data.empty()) {
        memcpy(nvda.data, image.data.data(), image.data.size());
    }
    return guardedAccess([&] { return reg_access_nvda(mf, REG_ACCESS_SET, &nvda); });
}

// Each answer brings a type and the pointer for the next request: 0 answers 5, 5 answers 9, 9
// answers 0, and the types of the first two answers are kept. Types are added to what the set
// already holds, and a false return can leave part of the list in it.
bool nvStoredTypes(mfile *mf, std::set<uint32_t> &types)
{
    // An empty NV area answers "resource unavailable" to the first request.
    const size_t kMostTlvs = 4096;
    std::set<uint32_t> asked;
    uint32_t pointer = 0;
    // A pointer seen before means a loop and ends the walk as a failure; at most 4096 requests are
    // sent.
    while (asked.insert(pointer).second && asked.size() <= kMostTlvs) {
        tools_open_mnvgn mnvgn;
        memset(&mnvgn, 0, sizeof(mnvgn));
        mnvgn.nv_pointer = pointer;
        int regStatus = 0;
        int status = guardedAccess([&] { return reg_access_mnvgn(mf, REG_ACCESS_GET, &mnvgn, &regStatus); });
        // Past the first request the same status is a failure, since the list would be incomplete.
        if (status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE && pointer == 0) {
            return true;
        }
        if (status != ME_OK) {
            return false;
        }
        if (mnvgn.nv_pointer == 0) {
            return true;
        }
        types.insert(mnvgn.nv_hdr.type.tlv_type_dw.tlv_type_dw);
        pointer = mnvgn.nv_pointer;
    }
    return false;
}

namespace
{

// A class is a base plus flags: 1 with 0x80 is 129, and 3 with 0x80, 0x40 or both is 131, 67 or
// 195.
const uint32_t kClassPerPort = 1, kClassPerHost = 3;
const uint32_t kForAllPortsOrHosts = 0x80, kForAllFunctions = 0x40;
// Per port: index bits 15..0. Per host: host bits 23..18, function bits 17..10, index bits 9..0.
const uint32_t kPortIndexMask = 0xffff;
const uint32_t kHostMask = 0x3fu << 18, kFunctionMask = 0xffu << 10, kHostIndexMask = 0x3ff;

}  // namespace

bool nvTypeIsForAll(uint32_t tlvType)
{
    uint32_t cls = tlvType >> 24;
    // A bare 3 names one host and function, so it is ruled out before the flags are masked off.
    // Class 65, 1 with 0x40, passes neither test.
    return cls == (kClassPerPort | kForAllPortsOrHosts) ||
           (cls != kClassPerHost && (cls & ~(kForAllPortsOrHosts | kForAllFunctions)) == kClassPerHost);
}

bool nvTypeCovers(uint32_t forAll, uint32_t tlvType)
{
    uint32_t cls = forAll >> 24;
    if (!nvTypeIsForAll(forAll)) {
        return false;
    }
    if (cls == (kClassPerPort | kForAllPortsOrHosts)) {
        // The port bits 23..16 are left out: 0x81000012 covers 0x01020012.
        return tlvType >> 24 == kClassPerPort && (tlvType & kPortIndexMask) == (forAll & kPortIndexMask);
    }
    // Each flag drops its field from the comparison: 0x83000405 covers 0x030c0405 (host 3,
    // function 1, index 5) but not 0x03000805, whose function is 2.
    uint32_t same = kHostIndexMask | ((cls & kForAllPortsOrHosts) ? 0 : kHostMask) |
                    ((cls & kForAllFunctions) ? 0 : kFunctionMask);
    return tlvType >> 24 == kClassPerHost && (tlvType & same) == (forAll & same);
}

int nvQueryCaps(mfile *mf, uint32_t tlvType, bool &readSupported, bool &writeSupported, uint32_t &version)
{
    tools_open_nvqc nvqc;
    memset(&nvqc, 0, sizeof(nvqc));
    nvqc.type.tlv_type_dw.tlv_type_dw = tlvType;
    int status = guardedAccess([&] { return reg_access_nvqc(mf, REG_ACCESS_GET, &nvqc); });
    if (status == ME_OK) {
        readSupported = nvqc.support_rd != 0;
        writeSupported = nvqc.support_wr != 0;
        version = nvqc.version;
    }
    return status;
}

int nvInvalidate(mfile *mf, uint32_t tlvType)
{
    tools_open_nvdi nvdi;
    memset(&nvdi, 0, sizeof(nvdi));
    nvdi.nv_hdr.over_en = 1;
    nvdi.nv_hdr.type.tlv_type_dw.tlv_type_dw = tlvType;
    return guardedAccess([&] { return reg_access_nvdi(mf, REG_ACCESS_SET, &nvdi); });
}

bool readDeviceInfoString(const std::string &deviceName, int kind, std::string &text)
{
    if (kind != 0 && kind != 1) {
        return false;
    }
    // The handle is closed on every return below.
    std::unique_ptr<mfile, int (*)(mfile *)> mf(mopen(deviceName.c_str()), mclose);
    if (mf == nullptr) {
        return false;
    }
    uint8_t infoType = kind == 0 ? kMqisModelName : kMqisModelDescription;
    reg_access_hca_mqis_reg reply;
    if (readMqisChunk(mf.get(), infoType, 0, kMqisChunk, reply) != ME_OK || reply.info_length == 0) {
        return false;
    }
    // The length of the first answer bounds every later read. Each answer's count of bytes is taken
    // at most as asked (the text piece holds no more), and an answer without bytes ends the read, as
    // the next request would only ask for the same bytes again.
    uint16_t total = reply.info_length;
    // The extra zero byte ends the text even when the device sends no terminator.
    std::vector<char> collected(size_t(total) + 1, '\0');
    uint16_t stored = 0;
    uint16_t asked = std::min(total, kMqisChunk);
    for (;;) {
        // Never more than is still missing, so stored cannot pass total and the equality test
        // below is enough. A total of 20 is read as 8, 8 and 4; a short answer of 5 makes the next
        // request start at offset 5.
        uint16_t received = std::min(reply.read_length, asked);
        if (received == 0) {
            return false;
        }
        memcpy(collected.data() + stored, reply.info_string, received);
        stored += received;
        if (stored == total) {
            break;
        }
        asked = std::min<uint16_t>(total - stored, kMqisChunk);
        if (readMqisChunk(mf.get(), infoType, stored, asked, reply) != ME_OK) {
            return false;
        }
    }
    // Stops at the first zero byte, so padding is dropped; a text of zeros alone comes out empty
    // and counts as a failure.
    text = collected.data();
    return !text.empty();
}

#include "device_access/mreg_access.h"

#include <errno.h>
#include <string.h>

#include "device_access/icmd.h"
#include "device_access/mdev_backend.h"
#include "device_access/mib_inband.h"
#include "device_access/tlv_bits.h"
#include "device_access/tools_hcr.h"

namespace
{

constexpr uint32_t kMaxIcmd = 748;      // the 768-byte mailbox without VSEC, less the frame header
constexpr uint32_t kMaxToolsHcr = 268;  // the 288-byte tools mailbox, less the frame header
constexpr uint32_t kMaxPpc = 16;
constexpr uint32_t kRegAccessCacheIcmd = 1;
constexpr uint32_t kRegAccessCacheNoIcmd = 2;

const struct {
    uint32_t reg_status;
    int code;
} reg_status_codes[] = {
    {REG_STATUS_OK, ME_OK},
    {REG_STATUS_DEVICE_BUSY, ME_REG_ACCESS_DEVICE_BUSY},
    {REG_STATUS_VERSION_NOT_SUPPORTED, ME_REG_ACCESS_VERSION_NOT_SUPPORTED},
    {REG_STATUS_UNKNOWN_TLV, ME_REG_ACCESS_UNKNOWN_TLV},
    {REG_STATUS_REGISTER_NOT_SUPPORTED, ME_REG_ACCESS_REGISTER_NOT_SUPPORTED},
    {REG_STATUS_CLASS_NOT_SUPPORTED, ME_REG_ACCESS_CLASS_NOT_SUPPORTED},
    {REG_STATUS_METHOD_NOT_SUPPORTED, ME_REG_ACCESS_METHOD_NOT_SUPPORTED},
    {REG_STATUS_BAD_PARAMETER, ME_REG_ACCESS_BAD_PARAMETER},
    {REG_STATUS_RESOURCE_UNAVAILABLE, ME_REG_ACCESS_RESOURCE_UNAVAILABLE},
    {REG_STATUS_MESSAGE_RECEIPT_ACK, ME_REG_ACCESS_MESSAGE_RECEIPT_ACK},
    {REG_STATUS_CONFIG_REJECTED, ME_REG_ACCESS_CONFIG_REJECTED},
    {REG_STATUS_ERASE_COUNT_EXCEEDED, ME_REG_ACCESS_ERASE_COUNT_EXCEEDED},
    {REG_STATUS_CONFIG_CORRUPTED, ME_REG_ACCESS_CONFIG_CORRUPTED},
    {REG_STATUS_LENGTH_TOO_SMALL, ME_REG_ACCESS_LENGTH_TOO_SMALL},
    {REG_STATUS_FW_INTERNAL_ERROR, ME_REG_ACCESS_FW_INTERNAL_ERROR},
};

uint32_t reg_access_cache(mfile *mf)
{
    if (mf->reg_access_cache == 0)
        mf->reg_access_cache = icmd_supported(mf) ? kRegAccessCacheIcmd : kRegAccessCacheNoIcmd;
    return mf->reg_access_cache;
}

uint32_t route_of(mfile *mf)
{
    mdev_access_info info = {};
    mget_access_info(mf, &info);
    return info.reg_route;
}

uint32_t max_reg_size_uncached(mfile *mf, int method)
{
    if (mib_supports_gmp_reg_access(mf, method))
        return REG_ACCESS_GMP_MAX_DATA;
    uint32_t route = route_of(mf);
    if (route == MDEV_REG_ROUTE_NONE_PPC)
        return kMaxPpc;
    if (route != MDEV_REG_ROUTE_MAILBOX)
        return REG_ACCESS_SMP_MAX_DATA;
    if (reg_access_cache(mf) == kRegAccessCacheIcmd)
        return kMaxIcmd;
    if (tools_hcr_supported(mf))
        return kMaxToolsHcr;
    return 0;
}

// Whether a request fits the frame (and, in-band, the 64 bytes the SMP attribute carries). The
// mailbox lengths read into the frame too, so they may not pass its end either.
bool fits_frame(mfile *mf, uint32_t size, uint32_t r_size, uint32_t w_size)
{
    if (size > REG_ACCESS_MAX_DATA || r_size > REG_ACCESS_MAX_DATA || w_size > REG_ACCESS_MAX_DATA)
        return false;
    return route_of(mf) != MDEV_REG_ROUTE_MAD || size <= REG_ACCESS_SMP_MAX_DATA;
}

int send_frame(mfile *mf, uint8_t *frame, uint32_t r_size, uint32_t w_size)
{
    uint32_t route = route_of(mf);
    if (route == MDEV_REG_ROUTE_MAD)
        return mreg_access_mad(mf, frame);
    if (route != MDEV_REG_ROUTE_MAILBOX)
        return ME_NOT_IMPLEMENTED;
    int w = int(w_size + REG_ACCESS_HEADER_SIZE), r = int(r_size + REG_ACCESS_HEADER_SIZE);
    if (reg_access_cache(mf) == kRegAccessCacheIcmd)
        return icmd_send_command_sizes(mf, REG_ACCESS_OPCODE_ICMD, frame, w, r, 0);
    if (!tools_hcr_supported(mf))
        return ME_NOT_IMPLEMENTED;
    return tools_hcr_reg_access(mf, frame, w, r);
}

}  // namespace

int OperationTlv_pack(const OperationTlv *tlv, uint8_t *buf)
{
    tlv_push_bits(buf, 0, 5, tlv->Type);
    tlv_push_bits(buf, 5, 11, tlv->len);
    tlv_push_bits(buf, 16, 1, tlv->dr);
    tlv_push_bits(buf, 17, 7, tlv->status);
    tlv_push_bits(buf, 24, 8, tlv->reserved0);
    tlv_push_bits(buf, 32, 16, tlv->register_id);
    tlv_push_bits(buf, 48, 1, tlv->r);
    tlv_push_bits(buf, 49, 7, tlv->method);
    tlv_push_bits(buf, 56, 8, tlv->class_);
    tlv_push64(buf, 64, tlv->tid);
    return 16;
}

void OperationTlv_unpack(OperationTlv *tlv, const uint8_t *buf)
{
    tlv->Type = uint8_t(tlv_pop_bits(buf, 0, 5));
    tlv->len = uint16_t(tlv_pop_bits(buf, 5, 11));
    tlv->dr = uint8_t(tlv_pop_bits(buf, 16, 1));
    tlv->status = uint8_t(tlv_pop_bits(buf, 17, 7));
    tlv->reserved0 = uint8_t(tlv_pop_bits(buf, 24, 8));
    tlv->register_id = uint16_t(tlv_pop_bits(buf, 32, 16));
    tlv->r = uint8_t(tlv_pop_bits(buf, 48, 1));
    tlv->method = uint8_t(tlv_pop_bits(buf, 49, 7));
    tlv->class_ = uint8_t(tlv_pop_bits(buf, 56, 8));
    tlv->tid = tlv_pop64(buf, 64);
}

void OperationTlv_print(const OperationTlv *tlv, FILE *out)
{
    fprintf(out, "OperationTlv::reserved0: %u\n", unsigned(tlv->reserved0));
    fprintf(out, "OperationTlv::status: %u\n", unsigned(tlv->status));
    fprintf(out, "OperationTlv::dr: %u\n", unsigned(tlv->dr));
    fprintf(out, "OperationTlv::len: %u\n", unsigned(tlv->len));
    fprintf(out, "OperationTlv::Type: %u\n", unsigned(tlv->Type));
    fprintf(out, "OperationTlv::class: %u\n", unsigned(tlv->class_));
    fprintf(out, "OperationTlv::method: %u\n", unsigned(tlv->method));
    fprintf(out, "OperationTlv::r: %u\n", unsigned(tlv->r));
    fprintf(out, "OperationTlv::register_id: %u\n", unsigned(tlv->register_id));
    fprintf(out, "OperationTlv::tid: %lu\n", static_cast<unsigned long>(tlv->tid));
}

int reg_tlv_pack(const reg_tlv *tlv, uint8_t *buf)
{
    tlv_push_bits(buf, 0, 5, tlv->Type);
    tlv_push_bits(buf, 5, 11, tlv->len);
    tlv_push_bits(buf, 16, 16, tlv->reserved0);
    return 4;
}

void reg_tlv_unpack(reg_tlv *tlv, const uint8_t *buf)
{
    tlv->Type = uint8_t(tlv_pop_bits(buf, 0, 5));
    tlv->len = uint16_t(tlv_pop_bits(buf, 5, 11));
    tlv->reserved0 = uint16_t(tlv_pop_bits(buf, 16, 16));
}

void reg_tlv_print(const reg_tlv *tlv, FILE *out)
{
    fprintf(out, "reg_tlv::reserved0: %u\n", unsigned(tlv->reserved0));
    fprintf(out, "reg_tlv::len: %u\n", unsigned(tlv->len));
    fprintf(out, "reg_tlv::Type: %u\n", unsigned(tlv->Type));
}

int reg_status_to_me_status(uint32_t reg_status)
{
    for (const auto &row : reg_status_codes)
        if (row.reg_status == reg_status)
            return row.code;
    return ME_REG_ACCESS_UNKNOWN_ERROR;
}

int mget_max_reg_size(mfile *mf, int method)
{
    if (!mf)
        return 0;
    const size_t slots = sizeof mf->max_reg_size / sizeof mf->max_reg_size[0];
    uint32_t *slot = method >= 0 && size_t(method) < slots ? &mf->max_reg_size[method] : nullptr;
    if (slot && *slot)
        return int(*slot);
    uint32_t size = max_reg_size_uncached(mf, method);
    // No transport found is not remembered: the next call asks the device again.
    if (slot && size)
        *slot = size;
    return int(size);
}

int mreg_access_mad(mfile *mf, uint8_t *frame)
{
    if (!mf || !frame)
        return ME_BAD_PARAMS;
    return mib_acces_reg_mad(mf, frame);
}

int mreg_access_transport(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                          uint32_t w_size, int *reg_status)
{
    if (!fits_frame(mf, size, r_size, w_size))
        return ME_BAD_PARAMS;
    uint8_t frame[REG_ACCESS_FRAME_SIZE] = {};
    OperationTlv op = {};
    op.Type = 1;
    op.len = 4;
    op.register_id = uint16_t(reg_id);
    op.method = uint8_t(method);
    op.class_ = 1;
    OperationTlv_pack(&op, frame);
    reg_tlv reg = {};
    reg.Type = 3;
    reg.len = uint16_t((size + 4) / 4);
    reg_tlv_pack(&reg, frame + 16);
    memcpy(frame + REG_ACCESS_HEADER_SIZE, data, size);

    int rc = send_frame(mf, frame, r_size, w_size);

    OperationTlv_unpack(&op, frame);
    reg_tlv_unpack(&reg, frame + 16);
    memcpy(data, frame + REG_ACCESS_HEADER_SIZE, size);
    *reg_status = op.status;
    return rc;
}

int mreg_access(mfile *mf, int reg_id, int method, void *data, uint32_t size, uint32_t r_size,
                uint32_t w_size, int *reg_status)
{
    if (!mf || !data || !reg_status || size == 0)
        return ME_BAD_PARAMS;
    if (size > uint32_t(mget_max_reg_size(mf, method)))
        return ME_REG_ACCESS_REGISTER_TOO_LARGE;
    if (size > REG_ACCESS_SMP_MAX_DATA && mib_supports_gmp_reg_access(mf, method) &&
        mib_send_gmp_access_reg_mad(mf, static_cast<uint8_t *>(data), size, uint32_t(reg_id), method) == 0) {
        *reg_status = 0;
        return ME_OK;
    }
    uint32_t route = route_of(mf);
    if (route == MDEV_REG_ROUTE_SWITCH_DRV)
        return msw_drv_reg_access(mf, reg_id, method, data, size, reg_status);
    if (route == MDEV_REG_ROUTE_MAILBOX && reg_access_cache(mf) != kRegAccessCacheIcmd &&
        !tools_hcr_supported(mf))
        return ME_REG_ACCESS_NOT_SUPPORTED;
    int rc = mreg_access_transport(mf, reg_id, method, data, size, r_size, w_size, reg_status);
    if (rc != ME_OK)
        return rc;
    return reg_status_to_me_status(uint32_t(*reg_status));
}

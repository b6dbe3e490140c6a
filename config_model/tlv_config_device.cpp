// A configuration on the device: support query, read by kind, write and reset.
#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"

namespace
{

bool meansNoSupport(int status)
{
    switch (status) {
        case ME_REG_ACCESS_NOT_SUPPORTED:
        case ME_REG_ACCESS_VERSION_NOT_SUPPORTED:
        case ME_REG_ACCESS_UNKNOWN_TLV:
        case ME_REG_ACCESS_REGISTER_NOT_SUPPORTED:
        case ME_REG_ACCESS_CLASS_NOT_SUPPORTED:
        case ME_REG_ACCESS_METHOD_NOT_SUPPORTED:
        case ME_REG_ACCESS_BAD_PARAMETER:
        case ME_REG_ACCESS_FW_INTERNAL_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool TlvConfig::isFwSupported(mfile *mf, bool writeNeeded)
{
    if (target == TARGET_EXP_ROM) {
        return true;
    }
    bool readSupported = false;
    bool writeSupported = false;
    uint32_t reported = 0;
    int status = nvQueryCaps(mf, getTlvType(), readSupported, writeSupported, reported);
    if (status != ME_OK) {
        // The firmware saying it does not know the register or the TLV is a "no"; a busy device or a
        // failed access is not, and must not read as missing support.
        if (meansNoSupport(status)) {
            return false;
        }
        throw QvrcfgException("Failed to query the support of %s: %s", name.c_str(), merror_text(status));
    }
    fwVersion = reported;
    return readSupported && (!writeNeeded || writeSupported);
}

void TlvConfig::nvAccess(mfile *mf, uint8_t *buffer, uint16_t length, uint32_t tlvType, int method,
                         NvReadKind kind) const
{
    int status = nvAccessData(mf, buffer, length, tlvType, method, kind);
    bool set = method == REG_ACCESS_SET;
    if (status == ME_OK || (!set && status == ME_REG_ACCESS_RESOURCE_UNAVAILABLE)) {
        return;
    }
    throw QvrcfgException("Failed to %s %s settings %s", set ? "set" : "get", name.c_str(),
                          merror_text(status));
}

std::vector<ParamQueryEntry> TlvConfig::query(mfile *mf, NvReadKind kind)
{
    std::vector<uint8_t> defaults(size, 0);
    uint32_t tlvType = getTlvType();
    nvAccess(mf, data.data(), size, tlvType, REG_ACCESS_GET, kind);
    unpackParams(data);
    bool defaultsRead = false;
    std::vector<ParamQueryEntry> entries;
    for (TlvParam *param : params) {
        // A parameter not in force shows its default, read once for the whole query.
        if (kind != NV_READ_DEFAULT && !isParamValid(*param)) {
            if (!defaultsRead) {
                nvAccess(mf, defaults.data(), size, tlvType, REG_ACCESS_GET, NV_READ_DEFAULT);
                defaultsRead = true;
            }
            param->unpack(defaults);
        }
        if (param->sormat_name.empty() || param->supported_from_version > fwVersion) {
            continue;
        }
        entries.emplace_back();
        param->fillQueryRecord(entries.back().record);
        entries.back().dependency = param->dependency;
    }
    return entries;
}

void TlvConfig::setOnDevice(mfile *mf)
{
    packParams(data);
    uint32_t tlvType = getTlvType();
    nvAccess(mf, data.data(), size, tlvType, REG_ACCESS_SET, NV_READ_NEXT);
}

void TlvConfig::invalidate(mfile *mf)
{
    int status = nvInvalidate(mf, getTlvType());
    if (status != ME_OK) {
        throw QvrcfgException("Failed to reset %s settings %s", name.c_str(), merror_text(status));
    }
}

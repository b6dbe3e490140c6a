// Texts of the library status codes.
#include <stddef.h>

#include "device_access/vdra.h"

namespace
{

const struct {
    uint32_t code;
    const char *text;
} me_texts[] = {
    {ME_OK, "ME_OK"},
    {ME_GENERAL_ERROR, "General error"},
    {ME_BAD_PARAMS, "ME_BAD_PARAMS"},
    {ME_CR_ERROR, "ME_CR_ERROR"},
    {ME_NOT_IMPLEMENTED, "ME_NOT_IMPLEMENTED"},
    {ME_SEMAPHORE_LOCKED, "Semaphore locked"},
    {ME_MEM_ERROR, "ME_MEM_ERROR"},
    {ME_MAD_SEND_FAILED, "ME_MAD_SEND_FAILED"},
    {ME_UNKOWN_ACCESS_TYPE, "ME_UNKOWN_ACCESS_TYPE"},
    {ME_UNSUPPORTED_DEVICE, "ME_UNSUPPORTED_DEVICE"},
    {ME_UNSUPPORTED_OPERATION, "ME_UNSUPPORTED_OPERATION"},
    {ME_UNSUPPORTED_ACCESS_TYPE, "ME_UNSUPPORTED_ACCESS_TYPE"},
    {ME_GMP_SET_NOT_SUPPORTED,
     "Sending GMP MAD supports only Get() method, and you are trying to send Set() "
     "method\nto a register which is not small enough to send with SMP MAD."},
    {ME_REG_ACCESS_BAD_STATUS_ERR, "ME_REG_ACCESS_BAD_STATUS_ERR"},
    {ME_REG_ACCESS_BAD_METHOD, "Bad method"},
    {ME_REG_ACCESS_NOT_SUPPORTED, "The Register access is not supported by the device"},
    {ME_REG_ACCESS_DEVICE_BUSY, "Device is busy"},
    {ME_REG_ACCESS_VERSION_NOT_SUPPORTED, "Version not supported"},
    {ME_REG_ACCESS_UNKNOWN_TLV, "Unknown TLV"},
    {ME_REG_ACCESS_REGISTER_NOT_SUPPORTED, "Register not supported"},
    {ME_REG_ACCESS_CLASS_NOT_SUPPORTED, "Class not supported"},
    {ME_REG_ACCESS_METHOD_NOT_SUPPORTED, "Method not supported"},
    {ME_REG_ACCESS_BAD_PARAMETER, "Bad parameter"},
    {ME_REG_ACCESS_RESOURCE_UNAVAILABLE, "Resource unavailable"},
    {ME_REG_ACCESS_MESSAGE_RECEIPT_ACK, "Message receipt ack"},
    {ME_REG_ACCESS_UNKNOWN_ERROR, "Unknown register error"},
    {ME_REG_ACCESS_REGISTER_TOO_LARGE, "Register is too large"},
    {ME_REG_ACCESS_CONFIG_CORRUPTED, "Config Section Corrupted"},
    {ME_REG_ACCESS_LENGTH_TOO_SMALL, "The given Register length is too small for the Tlv"},
    {ME_REG_ACCESS_CONFIG_REJECTED, "The configuration is rejected"},
    {ME_REG_ACCESS_ERASE_COUNT_EXCEEDED, "The erase count exceeds its limit"},
    {ME_REG_ACCESS_FW_INTERNAL_ERROR, "Firmware internal error"},
    {ME_ICMD_STATUS_CR_FAIL, "ME_ICMD_STATUS_CR_FAIL"},
    {ME_ICMD_INVALID_OPCODE, "ME_ICMD_INVALID_OPCODE"},
    {ME_ICMD_INVALID_CMD, "ME_ICMD_INVALID_CMD"},
    {ME_ICMD_OPERATIONAL_ERROR, "ME_ICMD_OPERATIONAL_ERROR"},
    {ME_ICMD_BAD_PARAM, "ME_ICMD_BAD_PARAM"},
    {ME_ICMD_BUSY, "ME_ICMD_BUSY"},
    {ME_REG_ACCESS_ICMD_NOT_SUPPORTED, "ME_REG_ACCESS_ICMD_NOT_SUPPORTED"},
    {ME_ICMD_STATUS_SEMAPHORE_TO, "ME_ICMD_STATUS_SEMAPHORE_TO"},
    {ME_ICMD_STATUS_EXECUTE_TO, "ME_ICMD_STATUS_EXECUTE_TO"},
    {ME_ICMD_STATUS_IFC_BUSY, "ME_ICMD_STATUS_IFC_BUSY"},
    {ME_ICMD_STATUS_ICMD_NOT_READY, "ME_ICMD_STATUS_ICMD_NOT_READY"},
    {ME_ICMD_UNSUPPORTED_ICMD_VERSION, "ME_ICMD_UNSUPPORTED_ICMD_VERSION"},
    {ME_ICMD_UNKNOWN_STATUS, "ME_ICMD_UNKNOWN_STATUS"},
    {ME_ICMD_ICM_NOT_AVAIL, "ME_ICMD_ICM_NOT_AVAIL"},
    {ME_ICMD_WRITE_PROTECT, "ME_ICMD_WRITE_PROTECT"},
    {ME_ICMD_SIZE_EXCEEDS_LIMIT, "ME_ICMD_SIZE_EXCEEDS_LIMIT"},
    {ME_TOOLS_HCR_BUSY, "Tools HCR busy"},
    {ME_TOOLS_HCR_TIMEOUT, "Tools HCR time out."},
    {ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED, "Operation not supported"},
    {ME_TOOLS_HCR_NOT_SUPPORTED, "Tools HCR not supported"},
    {ME_TOOLS_HCR_BAD_SYSTEM_STATUS,
     "bad system status (driver may be down or Fw does not support this operation)"},
    {ME_TOOLS_HCR_UNKNOWN_TLV, "Unknown TLV"},
    {ME_TOOLS_HCR_BAD_RESET_STATE, "Bad reset state"},
    {ME_TOOLS_HCR_UNKNOWN_STATUS, "Unknown status"},
    {ME_MAD_TEMPORARILY_BUSY, "Temporarily busy. MAD discarded. This is not an error"},
    {ME_MAD_REDIRECTION, "Redirection. This is not an error"},
    {ME_MAD_BAD_VERSION, "Bad version"},
    {ME_MAD_METHOD_NOT_SUPPORTED, "Method not supported"},
    {ME_MAD_METHOD_ATTRIBUTE_NOT_SUPPORTED, "Method and attribute combination isn't supported"},
    {ME_MAD_BAD_ATTRIBUTE_MODIFIER, "Bad attribute modifier or field"},
    {ME_MAD_UNKNOWN_ERROR, "Unknown MAD error"},
};

}  // namespace

const char *merror_text(int code)
{
    for (const auto &t : me_texts)
        if (t.code == uint32_t(code))
            return t.text;
    return "Unknown error code";
}

int mad_status_to_me_status(uint16_t status)
{
    switch ((status >> 2) & 0x7) {
        case 1:
            return ME_MAD_BAD_VERSION;
        case 2:
            return ME_MAD_METHOD_NOT_SUPPORTED;
        case 3:
            return ME_MAD_METHOD_ATTRIBUTE_NOT_SUPPORTED;
        case 7:
            return ME_MAD_BAD_ATTRIBUTE_MODIFIER;
        default:
            break;
    }
    if (status & 0x1)
        return ME_MAD_TEMPORARILY_BUSY;
    if (status & 0x2)
        return ME_MAD_REDIRECTION;
    return ME_MAD_UNKNOWN_ERROR;
}

#include "config_tool/fourth_gen_codes.h"

namespace
{

struct CodeRow {
    FourthGenCode code;
    const char *text;
    bool inGroups = false;  // a parameter group sets it too
};

const CodeRow kCodes[] = {
    {.code = FG_ERR_SUCCESS, .text = "Success", .inGroups = true},
    {.code = FG_ERR_GENERAL_FAILURE, .text = "General Failure", .inGroups = true},
    {.code = FG_ERR_CONF_NOT_FOUND, .text = "Configuration not found"},
    {.code = FG_ERR_TLV_NOT_SUPPORTED, .text = "Configuration TLV not supported"},
    {.code = FG_ERR_NO_NV_ACCESS, .text = "Fw does not support NV access registers"},
    {.code = FG_ERR_UNSUPPORTED_FW,
     .text = "Unsupported FW (version 2.31.5000 or above required for HV3/PLUS)"},
    {.code = FG_ERR_DRIVER_DOWN, .text = "Cannot perform operation, Driver might be down."},
    {.code = FG_ERR_DEVICE_NOT_SUPPORTED, .text = "Device not supported."},
    {.code = FG_ERR_CONF_NOT_SUPPORTED, .text = "Fw does not support configuration"},
    {.code = FG_ERR_BAD_PARAMS, .text = "Bad parameters", .inGroups = true},
    {.code = FG_ERR_BAD_PARAM_VALUE, .text = "Bad parameter value", .inGroups = true},
    {.code = FG_ERR_DEVICE_BUSY, .text = "Device busy"},
    {.code = FG_ERR_UNKNOWN_TLV, .text = "Unknown TLV"},
    {.code = FG_ERR_NO_NV_ACCESS_REGISTERS, .text = "Fw does not support NV access registers"},
    {.code = FG_ERR_METHOD_NOT_SUPPORTED, .text = "Method not supported"},
    {.code = FG_ERR_RESOURCE_UNAVAILABLE, .text = "Resource not available"},
    {.code = FG_ERR_CONF_CORRUPTED, .text = "Configuration is corrupted"},
    {.code = FG_ERR_TLV_TOO_SMALL, .text = "TLV length too small"},
    {.code = FG_ERR_BAD_CONF, .text = "Bad Configuration"},
    {.code = FG_ERR_ERASE_EXCEEDED, .text = "Erase exceeded flash spec"},
    {.code = FG_ERR_BAD_OPERATION, .text = "Bad Operation"},
    {.code = FG_ERR_REQUEST_FAILED, .text = "General Failure", .inGroups = true},
    {.code = FG_ERR_CR_ERROR, .text = "CR-Error"},
    {.code = FG_ERR_NOT_IMPLEMENTED, .text = "Not implemented"},
    {.code = FG_ERR_MISSING_CONF,
     .text = "Failed to get missing configuration from device, please specify all the needed parameters"},
    {.code = FG_ERR_OPEN_FAILED, .text = "Failed to open device"},
    {.code = FG_ERR_PCI_ONLY, .text = "Access to device should be through PCI interface only"},
    {.code = FG_ERR_DEFAULTS_FAILED, .text = "Failed to get default params", .inGroups = true},
    {.code = FG_ERR_GENERAL_ERROR, .text = "General Error"},
};

ErrMsg::CodeTable tableOf(bool groupsOnly)
{
    ErrMsg::CodeTable table;
    for (const CodeRow &row : kCodes) {
        if (row.inGroups || !groupsOnly) {
            table[row.code] = row.text;
        }
    }
    return table;
}

}  // namespace

const ErrMsg::CodeTable &fourthGenCommanderCodes()
{
    static const ErrMsg::CodeTable table = tableOf(false);
    return table;
}

const ErrMsg::CodeTable &fourthGenGroupCodes()
{
    static const ErrMsg::CodeTable table = tableOf(true);
    return table;
}

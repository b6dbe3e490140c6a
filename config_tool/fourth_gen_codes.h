// The error codes of the fourth-generation commander and its parameter groups, with their texts:
// one table, of which the groups carry the codes they set.
#pragma once

#include "config_base/err_msg.h"

enum FourthGenCode {
    FG_ERR_SUCCESS = 0,
    FG_ERR_GENERAL_FAILURE = 1,
    FG_ERR_CONF_NOT_FOUND = 2,
    FG_ERR_TLV_NOT_SUPPORTED = 3,
    FG_ERR_NO_NV_ACCESS = 4,
    FG_ERR_UNSUPPORTED_FW = 5,
    FG_ERR_DRIVER_DOWN = 6,
    FG_ERR_DEVICE_NOT_SUPPORTED = 7,
    FG_ERR_CONF_NOT_SUPPORTED = 8,
    FG_ERR_BAD_PARAMS = 9,
    FG_ERR_BAD_PARAM_VALUE = 10,
    FG_ERR_DEVICE_BUSY = 11,
    FG_ERR_UNKNOWN_TLV = 12,
    FG_ERR_NO_NV_ACCESS_REGISTERS = 13,
    FG_ERR_METHOD_NOT_SUPPORTED = 14,
    FG_ERR_RESOURCE_UNAVAILABLE = 15,
    FG_ERR_CONF_CORRUPTED = 16,
    FG_ERR_TLV_TOO_SMALL = 17,
    FG_ERR_BAD_CONF = 18,
    FG_ERR_ERASE_EXCEEDED = 19,
    FG_ERR_BAD_OPERATION = 20,
    FG_ERR_REQUEST_FAILED = 21,
    FG_ERR_CR_ERROR = 22,
    FG_ERR_NOT_IMPLEMENTED = 23,
    FG_ERR_MISSING_CONF = 24,
    FG_ERR_OPEN_FAILED = 25,
    FG_ERR_PCI_ONLY = 26,
    FG_ERR_DEFAULTS_FAILED = 27,
    FG_ERR_GENERAL_ERROR = 28,
};

// Every code with its text.
const ErrMsg::CodeTable &fourthGenCommanderCodes();
// The codes a parameter group sets, with the same texts.
const ErrMsg::CodeTable &fourthGenGroupCodes();

// Register access as the device speaks it: the methods of an access and the statuses its answer
// carries in the operation TLV.
#ifndef WIRE_REG_ACCESS_DEFS_H
#define WIRE_REG_ACCESS_DEFS_H

enum reg_access_method {
    REG_ACCESS_METHOD_GET = 1,
    REG_ACCESS_METHOD_SET = 2,
};

enum reg_access_status {
    REG_STATUS_OK = 0x0,
    REG_STATUS_DEVICE_BUSY = 0x1,
    REG_STATUS_VERSION_NOT_SUPPORTED = 0x2,
    REG_STATUS_UNKNOWN_TLV = 0x3,
    REG_STATUS_REGISTER_NOT_SUPPORTED = 0x4,
    REG_STATUS_CLASS_NOT_SUPPORTED = 0x5,
    REG_STATUS_METHOD_NOT_SUPPORTED = 0x6,
    REG_STATUS_BAD_PARAMETER = 0x7,
    REG_STATUS_RESOURCE_UNAVAILABLE = 0x8,
    REG_STATUS_MESSAGE_RECEIPT_ACK = 0x9,
    REG_STATUS_CONFIG_REJECTED = 0x20,
    REG_STATUS_ERASE_COUNT_EXCEEDED = 0x21,
    REG_STATUS_CONFIG_CORRUPTED = 0x22,
    REG_STATUS_LENGTH_TOO_SMALL = 0x24,
    REG_STATUS_FW_INTERNAL_ERROR = 0x70,
};

// Whether a device answers this status (every value above but OK).
inline bool reg_access_status_is_error(unsigned status)
{
    switch (status) {
        case REG_STATUS_DEVICE_BUSY:
        case REG_STATUS_VERSION_NOT_SUPPORTED:
        case REG_STATUS_UNKNOWN_TLV:
        case REG_STATUS_REGISTER_NOT_SUPPORTED:
        case REG_STATUS_CLASS_NOT_SUPPORTED:
        case REG_STATUS_METHOD_NOT_SUPPORTED:
        case REG_STATUS_BAD_PARAMETER:
        case REG_STATUS_RESOURCE_UNAVAILABLE:
        case REG_STATUS_MESSAGE_RECEIPT_ACK:
        case REG_STATUS_CONFIG_REJECTED:
        case REG_STATUS_ERASE_COUNT_EXCEEDED:
        case REG_STATUS_CONFIG_CORRUPTED:
        case REG_STATUS_LENGTH_TOO_SMALL:
        case REG_STATUS_FW_INTERNAL_ERROR:
            return true;
        default:
            return false;
    }
}

#endif

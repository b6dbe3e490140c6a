#include "config_model/tlv_type.h"

#include "config_base/qvrcfg_exception.h"
#include "layouts/common/common_layouts.h"
#include "layouts/zvl_to_c_utils.h"

namespace
{

enum class TypeLayout { None, Global, PerPort, PerHost, Host };

TypeLayout typeLayoutOf(uint32_t classCode)
{
    switch (classCode) {
        case TLV_CLASS_GLOBAL:
        case TLV_CLASS_GLOBAL_6:
        case TLV_CLASS_GLOBAL_8:
            return TypeLayout::Global;
        case TLV_CLASS_PER_PORT:
        case TLV_CLASS_ALL_PORTS:
            return TypeLayout::PerPort;
        case TLV_CLASS_PER_HOST:
        case TLV_CLASS_ALL_FUNCTIONS:
        case TLV_CLASS_ALL_HOSTS:
        case TLV_CLASS_ALL_HOSTS_FUNCTIONS:
            return TypeLayout::PerHost;
        case TLV_CLASS_HOST:
            return TypeLayout::Host;
        default:
            return TypeLayout::None;
    }
}

}  // namespace

bool packTlvType(const TlvTypeFields &fields, uint32_t &typeValue)
{
    uint8_t bytes[4] = {};
    switch (typeLayoutOf(fields.param_class)) {
        case TypeLayout::Global: {
            tools_open_global_type type = {fields.param_idx & 0xffffff,
                                           static_cast<uint8_t>(fields.param_class)};
            tools_open_global_type_pack(&type, bytes);
            break;
        }
        case TypeLayout::PerPort: {
            tools_open_per_port_type type = {static_cast<uint16_t>(fields.param_idx),
                                             static_cast<uint8_t>(fields.port),
                                             static_cast<uint8_t>(fields.param_class)};
            tools_open_per_port_type_pack(&type, bytes);
            break;
        }
        case TypeLayout::PerHost: {
            tools_open_per_host_type type = {
                static_cast<uint16_t>(fields.param_idx & 0x3ff), static_cast<uint8_t>(fields.function),
                static_cast<uint8_t>(fields.host & 0x3f), static_cast<uint8_t>(fields.param_class)};
            tools_open_per_host_type_pack(&type, bytes);
            break;
        }
        case TypeLayout::Host: {
            tools_open_host_type type = {fields.param_idx & 0x3ffff, static_cast<uint8_t>(fields.host & 0x3f),
                                         static_cast<uint8_t>(fields.param_class)};
            tools_open_host_type_pack(&type, bytes);
            break;
        }
        case TypeLayout::None:
            return false;
    }
    typeValue = static_cast<uint32_t>(zvl2c_get_bytes_be(bytes, 0, 4));
    return true;
}

TlvTypeFields unpackTlvTypeByClass(uint32_t classCode, const uint8_t bytes[4], uint32_t &paramIndex)
{
    TlvTypeFields fields;
    switch (typeLayoutOf(classCode)) {
        case TypeLayout::Global: {
            tools_open_global_type type;
            tools_open_global_type_unpack(&type, bytes);
            fields.param_class = type.param_class;
            fields.param_idx = type.param_idx;
            break;
        }
        case TypeLayout::PerPort: {
            tools_open_per_port_type type;
            tools_open_per_port_type_unpack(&type, bytes);
            fields.param_class = type.param_class;
            fields.port = type.port;
            fields.param_idx = type.param_idx;
            break;
        }
        case TypeLayout::PerHost: {
            tools_open_per_host_type type;
            tools_open_per_host_type_unpack(&type, bytes);
            fields.param_class = type.param_class;
            fields.host = type.host;
            fields.function = type.function;
            fields.param_idx = type.param_idx;
            break;
        }
        case TypeLayout::Host: {
            tools_open_host_type type;
            tools_open_host_type_unpack(&type, bytes);
            fields.param_class = type.param_class;
            fields.host = type.host;
            fields.param_idx = type.param_idx;
            break;
        }
        case TypeLayout::None:
            throw QvrcfgException("Unknown TLV class %d", classCode);
    }
    paramIndex = fields.param_idx;
    return fields;
}

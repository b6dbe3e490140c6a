#include "config_model/tlv_type.h"

#include <cstring>

#include "config_tool/qvrcfg_exception.h"
#include "layouts/zvl_to_c_utils.h"

namespace
{

// One field of a wire layout: MSB-first bit offset and width, and where it lives in the host record.
template <typename Record>
struct WireField {
    uint32_t offset;
    uint32_t width;
    uint32_t Record::*member;
};

using TypeField = WireField<TlvTypeFields>;

struct TypeLayout {
    const TypeField *fields;
    size_t count;
};

// The four type layouts: global, per port, per host, host.
const TypeField kGlobalType[] = {{0, 8, &TlvTypeFields::param_class}, {8, 24, &TlvTypeFields::param_idx}};
const TypeField kPerPortType[] = {
    {0, 8, &TlvTypeFields::param_class}, {8, 8, &TlvTypeFields::port}, {16, 16, &TlvTypeFields::param_idx}};
const TypeField kPerHostType[] = {{0, 8, &TlvTypeFields::param_class},
                                  {8, 6, &TlvTypeFields::host},
                                  {14, 8, &TlvTypeFields::function},
                                  {22, 10, &TlvTypeFields::param_idx}};
const TypeField kHostType[] = {
    {0, 8, &TlvTypeFields::param_class}, {8, 6, &TlvTypeFields::host}, {14, 18, &TlvTypeFields::param_idx}};

#define LAYOUT_OF(table)                        \
    TypeLayout                                  \
    {                                           \
        table, sizeof(table) / sizeof(table[0]) \
    }

bool typeLayoutOf(uint32_t classCode, TypeLayout &layout)
{
    switch (classCode) {
        case TLV_CLASS_GLOBAL:
        case TLV_CLASS_GLOBAL_6:
        case TLV_CLASS_GLOBAL_8:
            layout = LAYOUT_OF(kGlobalType);
            return true;
        case TLV_CLASS_PER_PORT:
        case TLV_CLASS_ALL_PORTS:
            layout = LAYOUT_OF(kPerPortType);
            return true;
        case TLV_CLASS_PER_HOST:
        case TLV_CLASS_ALL_FUNCTIONS:
        case TLV_CLASS_ALL_HOSTS:
        case TLV_CLASS_ALL_HOSTS_FUNCTIONS:
            layout = LAYOUT_OF(kPerHostType);
            return true;
        case TLV_CLASS_HOST:
            layout = LAYOUT_OF(kHostType);
            return true;
        default:
            return false;
    }
}

using HeaderField = WireField<NvHeaderFields>;

// Bytes 8..11 of the header carry no field.
const HeaderField kNvHeader[] = {
    {23, 9, &NvHeaderFields::length},      {20, 3, &NvHeaderFields::writer_host_id},
    {16, 4, &NvHeaderFields::version},     {11, 5, &NvHeaderFields::writer_id},
    {9, 1, &NvHeaderFields::read_current}, {8, 1, &NvHeaderFields::default_},
    {7, 1, &NvHeaderFields::rd_en},        {6, 1, &NvHeaderFields::over_en},
    {32, 32, &NvHeaderFields::type},
};

template <typename Record>
void packFields(const WireField<Record> *fields, size_t count, const Record &record, uint8_t *bytes)
{
    for (size_t i = 0; i < count; i++) {
        zvl2c_put_bits(bytes, fields[i].offset, fields[i].width, record.*fields[i].member);
    }
}

template <typename Record>
void unpackFields(const WireField<Record> *fields, size_t count, const uint8_t *bytes, Record &record)
{
    for (size_t i = 0; i < count; i++) {
        record.*fields[i].member = zvl2c_get_bits(bytes, fields[i].offset, fields[i].width);
    }
}

}  // namespace

bool packTlvType(const TlvTypeFields &fields, uint32_t &typeValue)
{
    TypeLayout layout;
    if (!typeLayoutOf(fields.param_class, layout)) {
        return false;
    }
    uint8_t bytes[4] = {};
    packFields(layout.fields, layout.count, fields, bytes);
    typeValue = static_cast<uint32_t>(zvl2c_get_bytes_be(bytes, 0, 4));
    return true;
}

TlvTypeFields unpackTlvTypeByClass(uint32_t classCode, const uint8_t bytes[4], uint32_t &paramIndex)
{
    TypeLayout layout;
    if (!typeLayoutOf(classCode, layout)) {
        throw QvrcfgException("Unknown TLV class %d", classCode);
    }
    TlvTypeFields fields;
    unpackFields(layout.fields, layout.count, bytes, fields);
    paramIndex = fields.param_idx;
    return fields;
}

void packNvHeader(const NvHeaderFields &header, uint8_t bytes[kNvHeaderSize])
{
    memset(bytes, 0, kNvHeaderSize);
    packFields(kNvHeader, sizeof(kNvHeader) / sizeof(kNvHeader[0]), header, bytes);
}

NvHeaderFields unpackNvHeader(const uint8_t bytes[kNvHeaderSize])
{
    NvHeaderFields header;
    unpackFields(kNvHeader, sizeof(kNvHeader) / sizeof(kNvHeader[0]), bytes, header);
    return header;
}

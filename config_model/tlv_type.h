// TLV type values.
//
// Byte order, one convention everywhere: a TLV type value is held as a plain number, the class code in
// bits 31..24 and the class's other fields below it. It becomes bytes only where it leaves the program:
// it goes into the tlv_type_dw member of the layouts' TLV type (NV register headers, raw TLV header),
// which packs it most significant byte first. Nothing byte-swaps it.
#pragma once

#include <cstdint>

// Class codes of type values: bit 7 marks all ports or all hosts, bit 6 all functions.
enum TlvTypeClass : uint32_t {
    TLV_CLASS_GLOBAL = 0,
    TLV_CLASS_PER_PORT = 1,
    TLV_CLASS_PER_HOST = 3,
    TLV_CLASS_GLOBAL_6 = 6,
    TLV_CLASS_HOST = 7,
    TLV_CLASS_GLOBAL_8 = 8,
    TLV_CLASS_ALL_PORTS = 129,
    TLV_CLASS_ALL_FUNCTIONS = 67,
    TLV_CLASS_ALL_HOSTS = 131,
    TLV_CLASS_ALL_HOSTS_FUNCTIONS = 195,
};

// The fields of a type value, whatever its layout; those the class's layout lacks stay 0.
struct TlvTypeFields {
    uint32_t param_class = 0;
    uint32_t port = 0;
    uint32_t host = 0;
    uint32_t function = 0;
    uint32_t param_idx = 0;
};

// Packs the fields with the layout of their class code (tools_open_global_type, _per_port_type,
// _per_host_type or _host_type); a field wider than its place keeps its low bits. False for a class
// code without a layout.
bool packTlvType(const TlvTypeFields &fields, uint32_t &typeValue);
// Decodes the four bytes of a type value, as written, with the layout of the class code; throws
// "Unknown TLV class %d" for a class code without a layout.
TlvTypeFields unpackTlvTypeByClass(uint32_t classCode, const uint8_t bytes[4], uint32_t &paramIndex);

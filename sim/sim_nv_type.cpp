// The TLV type word's fields by class, and the per-port or per-host words an all-ports, all-hosts
// or all-functions TLV stands for.
#include "sim/sim_nv_type.h"

namespace sim
{

namespace
{

constexpr uint32_t kClassPort = 1, kClassHost = 3;
constexpr uint32_t kAllPortsOrHosts = 0x80, kAllFunctions = 0x40;

uint32_t type_class(uint32_t type)
{
    return type >> 24;
}

// Per port: port bits 23..16, index bits 15..0.
uint32_t port_of(uint32_t type)
{
    return type >> 16 & 0xff;
}
uint32_t port_type(uint32_t port, uint32_t index)
{
    return kClassPort << 24 | (port & 0xff) << 16 | (index & 0xffff);
}

// Per host: host bits 23..18, function bits 17..10, index bits 9..0.
uint32_t host_of(uint32_t type)
{
    return type >> 18 & 0x3f;
}
uint32_t function_of(uint32_t type)
{
    return type >> 10 & 0xff;
}
uint32_t host_type(uint32_t host, uint32_t function, uint32_t index)
{
    return kClassHost << 24 | (host & 0x3f) << 18 | (function & 0xff) << 10 | (index & 0x3ff);
}

}  // namespace

NvScope nv_scope_of(const std::vector<uint32_t> &types)
{
    NvScope scope;
    for (uint32_t type : types) {
        if (type_class(type) == kClassPort)
            scope.ports.insert(port_of(type));
        else if (type_class(type) == kClassHost)
            scope.host_functions.insert({host_of(type), function_of(type)});
    }
    return scope;
}

bool nv_is_for_all(uint32_t type)
{
    uint32_t cls = type_class(type);
    return cls == (kClassPort | kAllPortsOrHosts) ||
           ((cls & ~(kAllPortsOrHosts | kAllFunctions)) == kClassHost && cls != kClassHost);
}

std::vector<uint32_t> nv_kept_types(uint32_t type, const NvScope &scope)
{
    if (!nv_is_for_all(type))
        return {type};
    uint32_t cls = type_class(type);
    std::vector<uint32_t> kept;
    if (cls == (kClassPort | kAllPortsOrHosts)) {
        for (uint32_t port : scope.ports)
            kept.push_back(port_type(port, type));
        return kept;
    }
    // A host or function the class does not take in for all is the one its field gives; only the
    // host functions the device has are reached.
    for (const auto &[host, function] : scope.host_functions)
        if ((cls & kAllPortsOrHosts || host == host_of(type)) &&
            (cls & kAllFunctions || function == function_of(type)))
            kept.push_back(host_type(host, function, type));
    return kept;
}

}  // namespace sim

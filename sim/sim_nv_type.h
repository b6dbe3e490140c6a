// The TLV type word as the NV store reads it: the class in bits 31..24 and, by class, the port,
// host, function and index fields; and the per-port or per-host words that a TLV for all ports,
// all hosts or all functions stands for on a device.
//
//   class 1 (129: all ports)     port bits 23..16, index bits 15..0
//   class 3 (67: all functions;  host bits 23..18, function bits 17..10, index bits 9..0
//     131: all hosts; 195: both)
//
// Bit 7 of the class marks all ports or all hosts, bit 6 all functions. Every other class names
// one TLV by its word alone.
#ifndef SIM_SIM_NV_TYPE_H
#define SIM_SIM_NV_TYPE_H

#include <stdint.h>

#include <set>
#include <utility>
#include <vector>

namespace sim
{

// The ports and the host functions (host, function) a device has.
struct NvScope {
    std::set<uint32_t> ports;
    std::set<std::pair<uint32_t, uint32_t>> host_functions;
};

// The ports of the per-port words and the host functions of the per-host words among `types` (the
// TLVs a firmware knows).
NvScope nv_scope_of(const std::vector<uint32_t> &types);

// Whether the word is one for all ports, all hosts or all functions (classes 129, 131, 67, 195).
bool nv_is_for_all(uint32_t type);

// The words a TLV of `type` is kept under: the word itself, or for an all-ports, all-hosts or
// all-functions class one per-port or per-host word of the same index for each port of the scope,
// or each host function of the scope that the class takes in (all hosts: those of the word's
// function; all functions: those of the word's host); none when the scope has none.
std::vector<uint32_t> nv_kept_types(uint32_t type, const NvScope &scope);

}  // namespace sim

#endif

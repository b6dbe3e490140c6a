// The TLV type word's classes: the per-port and per-host words a TLV for all ports, all hosts or
// all functions stands for, and the ports, hosts and functions a device's known TLVs give it.
#include "sim/sim_nv_type.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Types = std::vector<uint32_t>;

// Ports 1 and 2; host functions 0/0, 0/1, 0/3 and 1/0.
const Types kKnown = {0x01010012, 0x01020012, 0x01020010, 0x03000006, 0x03000406,
                      0x03000c06, 0x03040006, 0x00000080, 0x07040030};

TEST(NvType, ScopeOfTheKnownTlvs)
{
    sim::NvScope scope = sim::nv_scope_of(kKnown);
    EXPECT_EQ(scope.ports, (std::set<uint32_t>{1, 2}));
    EXPECT_EQ(scope.host_functions,
              (std::set<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {0, 3}, {1, 0}}));
    sim::NvScope none = sim::nv_scope_of({0x80, 0x07040030, 0x81000012, 0xc3000006});
    EXPECT_TRUE(none.ports.empty() && none.host_functions.empty());
}

TEST(NvType, AllPortsHostsAndFunctionsStandForEachOne)
{
    const sim::NvScope scope = sim::nv_scope_of(kKnown);
    const struct {
        uint32_t type;
        Types kept;
    } cases[] = {
        // All ports: the port field carries nothing; the index keeps its 16 bits.
        {0x81000012, {0x01010012, 0x01020012}},
        {0x8107ffff, {0x0101ffff, 0x0102ffff}},
        // All hosts (131) for the function the word gives, all functions (67) of its host, both
        // (195): only the host functions the device has, never host 1's functions 1 and 3.
        {0x83000006, {0x03000006, 0x03040006}},
        {0x83000406, {0x03000406}},
        {0x83000806, {}},
        {0x43000006, {0x03000006, 0x03000406, 0x03000c06}},
        {0x43040006, {0x03040006}},
        {0xc3000006, {0x03000006, 0x03000406, 0x03000c06, 0x03040006}},
        {0xc3fffdff, {0x030001ff, 0x030005ff, 0x03000dff, 0x030401ff}},
        // One TLV: its own word, whatever the device has.
        {0x01020012, {0x01020012}},
        {0x01070012, {0x01070012}},
        {0x03000406, {0x03000406}},
        {0x00000080, {0x00000080}},
        {0x07040030, {0x07040030}},
        {0x06000001, {0x06000001}},
        {0x80000012, {0x80000012}},
        {0xc1000012, {0xc1000012}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sim::nv_kept_types(c.type, scope), c.kept) << std::hex << c.type;

    const sim::NvScope ports_only = sim::nv_scope_of({0x01010012});
    EXPECT_EQ(sim::nv_kept_types(0x81000012, ports_only), Types{0x01010012});
    for (uint32_t type : {0x83000006u, 0x43000006u, 0xc3000006u})
        EXPECT_TRUE(sim::nv_kept_types(type, ports_only).empty()) << std::hex << type;
    EXPECT_TRUE(sim::nv_kept_types(0x81000012, sim::NvScope()).empty());
}

}  // namespace

/*
 * Checks that device-type numbers, names, predicates and table rows agree with one another. The
 * expected values are written out as literal tables instead of being taken from the tracer, so a
 * changed row in the table under test needs the matching change here. The walks go past both ends
 * of the known range, because an unassigned number must land on the row of type 27 and not on a
 * null pointer or a neighbour. The tests share no state and may run in any order.
 */
#include "tracer/trc_dev_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

TEST(TrcDevTypes, NamesBothWays)
{
    const struct {
        uint32_t type;
        const char *name;
    } rows[] = {
        {1, "hv2"},     {2, "hv3"},      {9, "pl"},       {10, "ovk"},   {11, "hv3plus"}, {12, "gld"},
        {13, "hv4"},    {14, "trv"},     {15, "hv4le"},   {16, "gld2"},  {17, "hv5"},     {18, "hv6"},
        {19, "dravon"}, {20, "marlow2"}, {21, "sevrin"},  {22, "hv6ve"}, {23, "sevrin2"}, {24, "marlow3"},
        {25, "hv6le"},  {26, "hv7"},     {27, "unknown"},
    };
    // Type 27 makes the same round trip as the real types: it prints as "unknown", and "unknown"
    // parses back to 27.
    for (const auto &r : rows) {
        EXPECT_STREQ(r.name, trc_dev_type_to_str(r.type)) << r.type;
        EXPECT_EQ(r.type, trc_str_to_dev_type(r.name)) << r.name;
        EXPECT_EQ(8u, trc_get_device_event_size(r.type));
    }
    // Gaps in the numbering (3, 5, 8) and numbers outside it (0, 28, 1000) share the text of type
    // 27, so the name cannot give the number back.
    for (uint32_t missing : {0u, 3u, 5u, 8u, 28u, 1000u}) {
        EXPECT_STREQ("unknown", trc_dev_type_to_str(missing)) << missing;
    }
    // Parsing is exact: neither upper case nor a trailing blank is forgiven, and a text that
    // matches no name gives 27.
    EXPECT_EQ(27u, trc_str_to_dev_type("HV6"));
    EXPECT_EQ(27u, trc_str_to_dev_type("hv6 "));
    EXPECT_EQ(27u, trc_str_to_dev_type(""));
}

TEST(TrcDevTypes, EachPredicateHoldsForItsTypesOnly)
{
    const struct {
        int (*predicate)(uint32_t);
        std::vector<uint32_t> types;
    } rows[] = {
        {trc_is_legacy_hv, {1, 2, 11}},
        {trc_is_pl, {9}},
        {trc_is_ovk, {10}},
        {trc_is_gld, {12}},
        {trc_is_hv4, {13}},
        {trc_is_trv, {14}},
        {trc_is_hv4le, {15}},
        {trc_is_gld2, {16}},
        {trc_is_hv5, {17}},
        {trc_is_hv6, {18}},
        {trc_is_dravon, {19}},
        {trc_is_marlow2, {20}},
        {trc_is_sevrin, {21}},
        {trc_is_hv6ve, {22}},
        {trc_is_sevrin2, {23}},
        {trc_is_marlow3, {24}},
        {trc_is_hv6le, {25}},
        {trc_is_hv7, {26}},
        {trc_is_dynamic_id_dev, {18, 19, 20, 22, 23, 24, 25, 26}},
    };
    for (const auto &r : rows) {
        // 0, 27 and 28 are in no row's list, so they show the predicates refusing numbers that
        // have no device.
        for (uint32_t type = 0; type <= 28; type++) {
            bool expected = std::find(r.types.begin(), r.types.end(), type) != r.types.end();
            // The result is compared with 1, so a predicate returning some other non-zero value
            // would fail.
            EXPECT_EQ(expected ? 1 : 0, r.predicate(type)) << "type " << type;
        }
    }
}

// Every row, walked by the type numbers around the table, holds the facts the tracer's modules
// read of it, each given here as the set of types it holds for.
TEST(TrcDevTypes, EveryRowHoldsItsTypesFacts)
{
    using Set = std::vector<uint32_t>;
    auto in = [](const Set &set, uint32_t type) {
        return std::find(set.begin(), set.end(), type) != set.end();
    };
    // These three sets are disjoint and together hold the 20 known types. A new type must go into
    // exactly one of them, since the expected mode class takes the first set that matches.
    const Set legacy = {1, 2, 11};
    const Set switches = {9, 12, 14, 16, 19, 20, 24};
    const Set adapters = {10, 13, 15, 17, 18, 21, 22, 23, 25, 26};
    // The device-type id of identification each type serves.
    const std::map<uint32_t, uint32_t> devices = {
        {1, 7},   {2, 11},  {9, 10},  {10, 12}, {11, 13}, {12, 14}, {13, 17}, {14, 15}, {15, 18}, {16, 24},
        {17, 19}, {18, 20}, {19, 16}, {20, 35}, {21, 21}, {22, 38}, {23, 22}, {24, 41}, {25, 39}, {26, 40},
    };
    const std::map<uint32_t, int> families = {
        {1, TRC_FAMILY_OLD},     {2, TRC_FAMILY_OLD},     {9, TRC_FAMILY_PL},   {10, TRC_FAMILY_OVK},
        {11, TRC_FAMILY_OLD},    {12, TRC_FAMILY_GLD},    {13, TRC_FAMILY_HV4}, {14, TRC_FAMILY_GLD},
        {15, TRC_FAMILY_HV4},    {16, TRC_FAMILY_GLD},    {17, TRC_FAMILY_HV5}, {18, TRC_FAMILY_HV6},
        {19, TRC_FAMILY_DRAVON}, {20, TRC_FAMILY_DRAVON}, {21, TRC_FAMILY_HV5}, {22, TRC_FAMILY_HV6},
        {23, TRC_FAMILY_HV6},    {24, TRC_FAMILY_DRAVON}, {25, TRC_FAMILY_HV6}, {26, TRC_FAMILY_HV6},
    };
    const std::map<uint32_t, trc_event_layout_kind> events = {
        {1, TRC_EVENTS_LEGACY}, {2, TRC_EVENTS_LEGACY}, {11, TRC_EVENTS_LEGACY}, {9, TRC_EVENTS_PL},
        {12, TRC_EVENTS_GLD},   {16, TRC_EVENTS_GLD},   {14, TRC_EVENTS_TRV},
    };
    for (uint32_t type = 0; type <= 30; type++) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const trc_dev_type_row *row = trc_dev_type_row_of(type);
        ASSERT_NE(nullptr, row);
        // The keys of devices double as the list of known types; 0, 27 and 30, for example, are
        // not among them.
        bool known = devices.count(type) != 0;
        EXPECT_EQ(known ? type : 27u, row->type);
        EXPECT_STREQ(trc_dev_type_to_str(type), row->name);
        EXPECT_EQ(known ? families.at(type) : TRC_FAMILY_NONE, row->family);
        if (known) {
            EXPECT_EQ(devices.at(type), row->device);
            EXPECT_EQ(type, trc_dev_type_of_device(row->device));
        }
        // A known type without an entry in events is expected to have the adapter layout: 17 gives
        // TRC_EVENTS_ADAPTER, while 9 gives TRC_EVENTS_PL.
        trc_event_layout_kind layout = !known                    ? TRC_EVENTS_NONE
                                       : events.count(type) != 0 ? events.at(type)
                                                                 : TRC_EVENTS_ADAPTER;
        EXPECT_EQ(layout, row->events);
        trc_mode_class modes = in(adapters, type)   ? TRC_MODES_ADAPTER
                               : in(switches, type) ? TRC_MODES_SWITCH
                               : in(legacy, type)   ? TRC_MODES_LEGACY
                                                    : TRC_MODES_NONE;
        EXPECT_EQ(modes, row->modes);
        EXPECT_EQ(in({18, 19, 20, 22, 23, 24, 25, 26}, type), row->dynamic_ids);
        // The negated sets hold for unknown types too, so the row of 27 must have streams,
        // invalidates_buffer and esn_enable_bits set.
        EXPECT_EQ(!in({2, 11}, type), row->streams);
        EXPECT_EQ(in({10, 13, 15, 17}, type), row->releases_ownership);
        EXPECT_EQ(!in(switches, type), row->invalidates_buffer);
        EXPECT_EQ(in({10, 13, 15, 18, 21, 23, 25}, type), row->keeps_chunk_pointer);
        EXPECT_EQ(!in({17, 21, 23}, type), row->esn_enable_bits);
        EXPECT_EQ(in({9}, type), row->records_cr_cf);
        EXPECT_EQ(in({9}, type), row->groups_itrace);
        EXPECT_EQ(in({9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26}, type),
                  row->write_closed_by_limit);
        // EXPECT_STREQ takes null as equal only to null, so an empty string in db_set would fail
        // for the other types.
        EXPECT_STREQ(in(legacy, type) ? "HV_LEGACY" : nullptr, row->db_set);
    }
    const struct {
        uint32_t type;
        std::vector<std::string> modes;
    } db_modes[] = {{1, {"hv2"}}, {2, {"hv3"}}, {11, {"hv3", "hv3plus"}}, {17, {}}, {27, {}}};
    for (const auto &m : db_modes) {
        const trc_dev_type_row *row = trc_dev_type_row_of(m.type);
        std::vector<std::string> got;
        // Unused slots are null and skipped. The rest is compared in order, so type 11 must list
        // hv3 before hv3plus.
        for (const char *mode : row->db_modes) {
            if (mode != nullptr) {
                got.push_back(mode);
            }
        }
        EXPECT_EQ(m.modes, got) << m.type;
    }
}

}  // namespace

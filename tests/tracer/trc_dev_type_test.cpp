#include "tracer/trc_dev_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    for (const auto &r : rows) {
        EXPECT_STREQ(r.name, trc_dev_type_to_str(r.type)) << r.type;
        EXPECT_EQ(r.type, trc_str_to_dev_type(r.name)) << r.name;
        EXPECT_EQ(8u, trc_get_device_event_size(r.type));
    }
    for (uint32_t missing : {0u, 3u, 5u, 8u, 28u, 1000u}) {
        EXPECT_STREQ("unknown", trc_dev_type_to_str(missing)) << missing;
    }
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
        for (uint32_t type = 0; type <= 28; type++) {
            bool expected = std::find(r.types.begin(), r.types.end(), type) != r.types.end();
            EXPECT_EQ(expected ? 1 : 0, r.predicate(type)) << "type " << type;
        }
    }
}

}  // namespace

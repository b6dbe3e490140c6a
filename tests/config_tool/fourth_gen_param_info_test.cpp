// The built-in descriptions of the fourth-generation parameters: the table, its order, the labels
// and the wrapping of long descriptions.
#include "config_tool/fourth_gen_param_info.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

const ParamInfo4thGen *find(const ParamInfoTable4thGen &table, const std::string &name)
{
    for (const ParamGroupInfo4thGen &group : table) {
        for (const auto &entry : group.params) {
            if (entry.second.name == name) {
                return &entry.second;
            }
        }
    }
    return nullptr;
}

TEST(FourthGenParamInfo, TableAndOrder)
{
    ParamInfoTable4thGen table;
    buildParamInfos4thGen(table);
    std::vector<std::string> names;
    size_t params = 0;
    for (const ParamGroupInfo4thGen &group : table) {
        names.push_back(group.name);
        params += group.params.size();
    }
    EXPECT_EQ(
        names,
        (std::vector<std::string>{
            "Boot Settings Extras", "HV3 Global", "IB Dynamically Connect", "Infiniband Boot Settings",
            "Internal Settings", "PCI Settings", "Preboot Boot Settings", "RoCE Congestion Control ECN",
            "RoCE Congestion Control Parameters", "RoCE V1.5 next protocol", "VPI Settings", "Wake On LAN"}));
    EXPECT_EQ(params, 75u);
    for (int id : {71, 72, 73}) {
        for (const ParamGroupInfo4thGen &group : table) {
            EXPECT_EQ(group.params.count(id), 0u) << id;
        }
    }
    // Ascending ids within a group, whatever the builder's order.
    std::vector<int> ids;
    for (const ParamInfo4thGen &info : paramInfosOfGroup(table[5])) {
        ids.push_back(info.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 12}));
}

TEST(FourthGenParamInfo, Labels)
{
    ParamInfoTable4thGen table;
    buildParamInfos4thGen(table);
    const std::pair<const char *, const char *> cases[] = {
        {"SRIOV_EN", "SRIOV_EN=<False|True>"},
        {"NUM_OF_VFS", "NUM_OF_VFS=<NUM>"},
        {"LEGACY_BOOT_PROTOCOL_P1", "LEGACY_BOOT_PROTOCOL_P1=<Both|None|PXE|iSCSI>"},
        {"INT_LOG_MAX_PAYLOAD_SIZE", "INT_LOG_MAX_PAYLOAD_SIZE=<4KB|Auto>"},
        {"XFI_MODE_P2", "XFI_MODE_P2=<_10G|_20G|_40G>"},
        {"BOOT_VLAN_P1", "BOOT_VLAN_P1=<VLAN ID>"},
    };
    for (const auto &c : cases) {
        const ParamInfo4thGen *info = find(table, c.first);
        ASSERT_NE(info, nullptr) << c.first;
        EXPECT_EQ(paramInfoLine(*info), c.second);
    }
}

TEST(FourthGenParamInfo, Wrapping)
{
    ParamInfo4thGen info;
    info.name = "P";
    info.typeText = "NUM";
    const std::string column(12 + 46, ' ');
    struct Case {
        std::string description;
        std::vector<std::string> printed;
    };
    std::string words129;  // "aaaa aaaa ..." cut to exactly 129 characters
    while (words129.size() < 129) {
        words129 += "aaaa ";
    }
    words129.resize(129);
    const std::string solid(140, 'x');
    const Case cases[] = {
        {"", {"            P=<NUM>" + std::string(46 - 7, ' ') + " : "}},
        {words129, {"            P=<NUM>" + std::string(46 - 7, ' ') + " : " + words129}},
        {words129 + "b",
         {"            P=<NUM>" + std::string(46 - 7, ' ') + " : " + words129.substr(0, 124),
          column + "   " + words129.substr(124) + "b"}},
        // No blank to cut at: the first 129 characters, then the rest.
        {solid,
         {"            P=<NUM>" + std::string(46 - 7, ' ') + " : " + solid.substr(0, 129),
          column + "   " + solid.substr(129)}},
    };
    for (const Case &c : cases) {
        info.description = c.description;
        std::ostringstream out;
        printParamInfo4thGen(info, out);
        EXPECT_EQ(lines(out.str()), c.printed) << c.description;
    }
    // A label longer than the column pushes the separator to the right.
    info.name = std::string(50, 'N');
    info.description = "d";
    std::ostringstream out;
    printParamInfo4thGen(info, out);
    EXPECT_EQ(out.str(), "            " + info.name + "=<NUM> : d\n");
}

TEST(FourthGenParamInfo, LongDescriptionOfTheTable)
{
    ParamInfoTable4thGen table;
    buildParamInfos4thGen(table);
    const ParamInfo4thGen *info = find(table, "RPG_GD_P1");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->description.size(), 214u);
    std::ostringstream out;
    printParamInfo4thGen(*info, out);
    std::vector<std::string> printed = lines(out.str());
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].substr(12 + 46 + 3).size(), 111u);
    EXPECT_EQ(printed[1].substr(0, 12 + 46 + 3 + 1), std::string(12 + 46 + 3 + 1, ' '));
    EXPECT_EQ(printed[0].substr(12 + 46 + 3) + printed[1].substr(12 + 46 + 3), info->description);
}

}  // namespace

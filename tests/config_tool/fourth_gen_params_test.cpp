// The fourth-generation parameter rows: every row stands at its id with a name of its own, is
// carried by the one group of its TLV and port (or by none) and described in its description group
// (or nowhere).
#include "config_tool/fourth_gen_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config_tool/cfg_params.h"
#include "config_tool/fourth_gen_commander.h"
#include "config_tool/fourth_gen_param_info.h"

namespace
{

int portOfName(const std::string &name)
{
    std::string suffix = name.size() > 3 ? name.substr(name.size() - 3) : "";
    return suffix == "_P1" ? 1 : suffix == "_P2" ? 2 : 0;
}

const ParamInfo4thGen *describedAs(const ParamInfoTable4thGen &infos, int id, std::string &groupName)
{
    for (const ParamGroupInfo4thGen &group : infos) {
        auto it = group.params.find(id);
        if (it != group.params.end()) {
            groupName = group.name;
            return &it->second;
        }
    }
    return nullptr;
}

TEST(FourthGenParams, EveryRow)
{
    ParamInfoTable4thGen infos;
    buildParamInfos4thGen(infos);
    ASSERT_EQ(fourthGenParamNames.size(), size_t(FG_PARAM_COUNT));
    std::set<std::string> names;
    size_t configurable = 0;
    for (const FourthGenParam &row : kFourthGenParams) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fourthGenParam(row.id), &row);
        EXPECT_EQ(fourthGenParamNames[row.id], row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(row.port, portOfName(row.name));

        // Given a value, the group of the row's TLV and port keeps it; the groups of other TLVs do not.
        std::vector<std::unique_ptr<CfgParams>> groups = makeFourthGenGroups();
        int carriers = 0;
        for (const std::unique_ptr<CfgParams> &group : groups) {
            group->setParam(row.id, 1);
            if (group->carries(row)) {
                carriers++;
                EXPECT_EQ(group->getParam(row.id), 1u);
                EXPECT_EQ(group->getDefaultParam(row.id), kUnsetValue);
            } else if (group->getTlvType() != row.tlv) {
                EXPECT_EQ(group->getParam(row.id), kUnsetValue) << group->getTlvName();
            }
        }
        EXPECT_EQ(carriers, row.tlv == FG_TLV_NONE ? 0 : 1);
        configurable += row.tlv == FG_TLV_NONE ? 0 : 1;
        EXPECT_EQ(row.field == FG_FIELD_NONE, row.tlv == FG_TLV_NONE);

        // Described in its group, with a value kind or value names but not both.
        std::string groupName;
        const ParamInfo4thGen *info = describedAs(infos, row.id, groupName);
        if (row.info == FG_INFO_NONE) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(groupName, kFourthGenInfoGroups[row.info].name);
        EXPECT_EQ(info->name, row.name);
        EXPECT_NE(info->typeText.empty(), info->valueNames.empty());
    }
    EXPECT_EQ(configurable, 29u);
}

TEST(FourthGenParams, BothPortIdsNameTheIpVersionOfAGroup)
{
    for (int port : {1, 2}) {
        BootSettingsExtParams4thGen group(port);
        group.setParam(FG_IP_VER_P1, 1);
        EXPECT_EQ(group.getParam(FG_IP_VER_P2), 1u) << port;
        group.setParam(FG_IP_VER_P2, 2);
        EXPECT_EQ(group.getParam(FG_IP_VER_P1), 2u) << port;
    }
}

TEST(FourthGenParams, GroupsAndTheirTlvs)
{
    const std::vector<std::string> expected = {
        "SRIOV",
        "WOL_P1",
        "WOL_P2",
        "VPI_P1",
        "VPI_P2",
        "BAR_SIZE",
        "INFINIBAND_BOOT_SETTINGS_P1",
        "INFINIBAND_BOOT_SETTINGS_P2",
        "PREBOOT_BOOT_SETTINGS_P1",
        "PREBOOT_BOOT_SETTINGS_P2",
        "BOOT_SETTINGS_EXT_P1",
        "BOOT_SETTINGS_EXT_P2",
        "HV3_GLOBAL_CONF",
    };
    std::vector<std::string> names;
    for (const std::unique_ptr<CfgParams> &group : makeFourthGenGroups()) {
        names.push_back(group->getTlvName());
        EXPECT_GT(group->getTlvSize(), 0u);
        EXPECT_LE(group->getTlvSize(), 128u);
    }
    EXPECT_EQ(names, expected);
}

}  // namespace

// The one table of fourth-generation error codes: every code of the commander, and the codes a
// parameter group sets with the same texts.
#include "config_tool/fourth_gen_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(FourthGenCodes, TheCommanderHasEveryCodeAndTheGroupsTheirShare)
{
    // Both lookups return "Unknown Error Code" for a code their table lacks, so that text marks
    // absence in the checks below.
    ErrMsg commander(fourthGenCommanderCodes());
    ErrMsg group(fourthGenGroupCodes());
    // Walks every integer between the two ends, so a gap in the numbering fails here as surely as
    // a missing text.
    for (int code = FG_ERR_SUCCESS; code <= FG_ERR_GENERAL_ERROR; code++) {
        EXPECT_NE(commander.codeText(code), "Unknown Error Code") << code;
    }
    EXPECT_EQ(commander.codeText(FG_ERR_GENERAL_ERROR + 1), "Unknown Error Code");
    std::vector<int> groupCodes;
    for (const auto &entry : fourthGenGroupCodes()) {
        groupCodes.push_back(entry.first);
        EXPECT_EQ(entry.second, commander.codeText(entry.first));
    }
    // Compared in iteration order and in full: a code added to or dropped from the group table
    // must be changed here too.
    EXPECT_EQ(groupCodes, (std::vector<int>{0, 1, 9, 10, 21, 27}));
    EXPECT_EQ(group.codeText(FG_ERR_UNSUPPORTED_FW), "Unknown Error Code");

    // The range loop accepts any text but the fallback, so swapped or altered wording shows up
    // only for the codes sampled here.
    const std::pair<int, const char *> samples[] = {
        {FG_ERR_SUCCESS, "Success"},
        {FG_ERR_UNSUPPORTED_FW, "Unsupported FW (version 2.31.5000 or above required for HV3/PLUS)"},
        {FG_ERR_NO_NV_ACCESS_REGISTERS, "Fw does not support NV access registers"},
        {FG_ERR_REQUEST_FAILED, "General Failure"},
        {FG_ERR_MISSING_CONF,
         "Failed to get missing configuration from device, please specify all the needed parameters"},
        {FG_ERR_DEFAULTS_FAILED, "Failed to get default params"},
        {FG_ERR_GENERAL_ERROR, "General Error"},
    };
    for (const auto &sample : samples) {
        EXPECT_EQ(commander.codeText(sample.first), sample.second);
    }
}

}  // namespace

#include "config_base/qvrcfg_exception.h"

#include <gtest/gtest.h>

#include <string>

TEST(QvrcfgException, FormatsIntoAtMost1023Characters)
{
    std::string longText(2000, 'x');
    QvrcfgException e("%s", longText.c_str());
    EXPECT_EQ(e.getMessage(), std::string(1023, 'x'));
}

TEST(QvrcfgException, OutsideTextIsNeverAFormat)
{
    QvrcfgException e("Unknown value %s", "%s%n%x");
    EXPECT_EQ(e.getMessage(), "Unknown value %s%n%x");
    QvrcfgException copy(e);
    EXPECT_STREQ(copy.what(), "Unknown value %s%n%x");
}

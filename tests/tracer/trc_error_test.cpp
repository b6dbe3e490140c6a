/*
 * Checks the texts of the return codes and the stored last error, which one call sets, another
 * reads and a third wraps in a longer message. The steps build on each other, because they work on
 * the same stored message, so their order matters.
 */
#include "tracer/trc_error.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(TrcReturnCodes, NamesAndLastError)
{
    const char *names[] = {"TRC_RET_OK",          "TRC_RET_INVALID_OBJ_ERR", "TRC_RET_MEM_ERR",
                           "TRC_RET_GENERAL_ERR", "TRC_RET_DEV_ERR",         "TRC_RET_IO_ERR",
                           "TRC_RET_SYNTAX_ERR",  "TRC_RET_KVT_ERR"};
    // Codes 0 to 7 follow the order of the array; a number on either side of that range gets the
    // unknown text.
    for (int code = 0; code < 8; code++) {
        EXPECT_STREQ(names[code], trc_get_exit_code_str(code));
    }
    EXPECT_STREQ("TRC_RET_UNKNOWN_ERR", trc_get_exit_code_str(8));
    EXPECT_STREQ("TRC_RET_UNKNOWN_ERR", trc_get_exit_code_str(-1));

    // The snapshot stays valid as an argument while the next message is formatted.
    trc_set_last_error("first %d", 1);
    trc_set_last_error("wrapped, Reason: %s", trc_get_last_error());
    EXPECT_STREQ("wrapped, Reason: first 1", trc_get_last_error());
    std::string longer(3000, 'x');
    trc_set_last_error("%s", longer.c_str());
    // 1023 characters remain of 3000, which is a buffer of 1024 with its terminator.
    EXPECT_EQ(std::string(1023, 'x'), trc_get_last_error());
}

TEST(TrcReturnCodes, AMessageAroundTheReason)
{
    trc_set_last_error("Failed to read from crspace addr=0x%x", 0x10u);
    trc_wrap_last_error("Failed to set the flush bit, Reason: %s");
    EXPECT_STREQ("Failed to set the flush bit, Reason: Failed to read from crspace addr=0x10",
                 trc_get_last_error());
    // Wrapping works on the already wrapped text, so reasons nest from the inside out.
    trc_wrap_last_error("[%s] again");
    EXPECT_STREQ("[Failed to set the flush bit, Reason: Failed to read from crspace addr=0x10] again",
                 trc_get_last_error());
    // Without a place for the reason the text stands alone; a second "%s" stays as it is.
    trc_wrap_last_error("no reason");
    EXPECT_STREQ("no reason", trc_get_last_error());
    trc_wrap_last_error("%s and %s");
    EXPECT_STREQ("no reason and %s", trc_get_last_error());
}

}  // namespace

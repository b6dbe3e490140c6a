/*
 * Pins the text that merror_text gives for each error code and the mapping of a MAD status word to
 * an error code. Both tests of the text use the same idea: a table of known codes with their exact
 * wording, then codes in the gaps, which must give one common text. Callers may show these strings
 * to users, so spelling and line breaks are compared as they stand.
 */
#include <gtest/gtest.h>

#include <string>

#include "device_access/vdra.h"

namespace
{

// Some texts serve two codes, such as 261 and 774 or 264 and 1027, so a text does not lead back to
// one code.
TEST(MerrorText, EveryCodeHasItsText)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "ME_OK"},
        {1, "General error"},
        {2, "ME_BAD_PARAMS"},
        {3, "ME_CR_ERROR"},
        {4, "ME_NOT_IMPLEMENTED"},
        {5, "Semaphore locked"},
        {6, "ME_MEM_ERROR"},
        {8, "ME_MAD_SEND_FAILED"},
        {9, "ME_UNKOWN_ACCESS_TYPE"},
        {10, "ME_UNSUPPORTED_DEVICE"},
        {16, "ME_UNSUPPORTED_OPERATION"},
        {17, "ME_UNSUPPORTED_ACCESS_TYPE"},
        {18,
         "Sending GMP MAD supports only Get() method, and you are trying to send Set() method\nto a register "
         "which is not small enough to send with SMP MAD."},
        {256, "ME_REG_ACCESS_BAD_STATUS_ERR"},
        {257, "Bad method"},
        {258, "The Register access is not supported by the device"},
        {259, "Device is busy"},
        {260, "Version not supported"},
        {261, "Unknown TLV"},
        {262, "Register not supported"},
        {263, "Class not supported"},
        {264, "Method not supported"},
        {265, "Bad parameter"},
        {266, "Resource unavailable"},
        {267, "Message receipt ack"},
        {268, "Unknown register error"},
        {269, "Register is too large"},
        {270, "Config Section Corrupted"},
        {271, "The given Register length is too small for the Tlv"},
        {272, "The configuration is rejected"},
        {273, "The erase count exceeds its limit"},
        {274, "Firmware internal error"},
        {512, "ME_ICMD_STATUS_CR_FAIL"},
        {513, "ME_ICMD_INVALID_OPCODE"},
        {514, "ME_ICMD_INVALID_CMD"},
        {515, "ME_ICMD_OPERATIONAL_ERROR"},
        {516, "ME_ICMD_BAD_PARAM"},
        {517, "ME_ICMD_BUSY"},
        {519, "ME_REG_ACCESS_ICMD_NOT_SUPPORTED"},
        {520, "ME_ICMD_STATUS_SEMAPHORE_TO"},
        {521, "ME_ICMD_STATUS_EXECUTE_TO"},
        {522, "ME_ICMD_STATUS_IFC_BUSY"},
        {523, "ME_ICMD_STATUS_ICMD_NOT_READY"},
        {524, "ME_ICMD_UNSUPPORTED_ICMD_VERSION"},
        {525, "ME_ICMD_UNKNOWN_STATUS"},
        {526, "ME_ICMD_ICM_NOT_AVAIL"},
        {527, "ME_ICMD_WRITE_PROTECT"},
        {528, "ME_ICMD_SIZE_EXCEEDS_LIMIT"},
        {768, "Tools HCR busy"},
        {769, "Tools HCR time out."},
        {771, "Operation not supported"},
        {772, "Tools HCR not supported"},
        {773, "bad system status (driver may be down or Fw does not support this operation)"},
        {774, "Unknown TLV"},
        {775, "Bad reset state"},
        {776, "Unknown status"},
        {1024, "Temporarily busy. MAD discarded. This is not an error"},
        {1025, "Redirection. This is not an error"},
        {1026, "Bad version"},
        {1027, "Method not supported"},
        {1028, "Method and attribute combination isn't supported"},
        {1029, "Bad attribute modifier or field"},
        {1030, "Unknown MAD error"},
    };
    // Wrapping the result in a string compares the characters; two plain char pointers would be
    // compared by address.
    for (const auto &c : cases)
        EXPECT_EQ(std::string(merror_text(c.code)), c.text) << "code " << c.code;
}

TEST(MerrorText, CodesOutsideTheTableAreUnknown)
{
    // These codes sit at the edges of the groups and in the holes inside them: 255 and 275 enclose
    // 256 to 274, 518 lies between 517 and 519, and 770 between 769 and 771. Negative codes must
    // not reach the table either.
    for (int code : {7, 11, 15, 19, 255, 275, 511, 518, 529, 767, 770, 777, 1023, 1031, -1, -256})
        EXPECT_STREQ(merror_text(code), "Unknown error code") << "code " << code;
}

// Bits 2 to 4 form a field that is looked at first: 0x1c >> 2 is 7, a bad attribute modifier. If
// the field has no code of its own, as with 0x10 >> 2 = 4, the low bits decide: 0x11 is busy
// through bit 0 and 0x12 a redirection through bit 1. In 0x13 both are set and bit 0 wins. With
// neither set, as in 0x10 or 0x8000, the error is unknown.
TEST(MadStatus, FieldFirstThenLowBits)
{
    const struct {
        uint16_t status;
        int code;
    } cases[] = {
        {0x04, ME_MAD_BAD_VERSION},
        {0x08, ME_MAD_METHOD_NOT_SUPPORTED},
        {0x0c, ME_MAD_METHOD_ATTRIBUTE_NOT_SUPPORTED},
        {0x1c, ME_MAD_BAD_ATTRIBUTE_MODIFIER},
        {0x1d, ME_MAD_BAD_ATTRIBUTE_MODIFIER},  // field 7 wins over bit 0
        {0x10, ME_MAD_UNKNOWN_ERROR},
        {0x11, ME_MAD_TEMPORARILY_BUSY},
        {0x12, ME_MAD_REDIRECTION},
        {0x13, ME_MAD_TEMPORARILY_BUSY},
        {0x8000, ME_MAD_UNKNOWN_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mad_status_to_me_status(c.status), c.code) << std::hex << "status 0x" << c.status;
}

}  // namespace

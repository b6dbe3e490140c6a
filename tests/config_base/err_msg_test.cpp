/*
 * Checks how ErrMsg turns codes into texts and stores a last error as a text and a code. The
 * setters return the code they store, 1 where the caller names none, so each check pairs the
 * return value with the getters. Cases within a test share one object, so later expectations build
 * on earlier calls.
 */
#include "config_base/err_msg.h"

#include <gtest/gtest.h>

#include <string>

TEST(ErrMsg, CodeTexts)
{
    ErrMsg plain;
    EXPECT_EQ(plain.codeText(0), "SUCCESS");
    EXPECT_EQ(plain.codeText(1), "FAILURE");
    EXPECT_EQ(plain.codeText(7), "Unknown Error Code");
    ErrMsg custom({{7, "SEVEN"}});
    EXPECT_EQ(custom.codeText(7), "SEVEN");
    // A table given to the constructor replaces the default one, so even 0 has no text here.
    EXPECT_EQ(custom.codeText(0), "Unknown Error Code");
    EXPECT_EQ(custom.getLastErrorCode(), 0);
}

TEST(ErrMsg, SettersStoreTextAndCode)
{
    ErrMsg e({{0, "SUCCESS"}, {5, "FIVE"}});
    EXPECT_EQ(e.setError("bad %d", 3), 1);
    EXPECT_EQ(e.getLastErrorText(), "bad 3");
    EXPECT_EQ(e.getLastErrorCode(), 1);
    // Code 9 is missing from the table, yet it is stored, since the text comes from the caller.
    EXPECT_EQ(e.setErrorCode(9, "code %s", "nine"), 9);
    EXPECT_EQ(e.getLastErrorText(), "code nine");
    EXPECT_EQ(e.getLastErrorCode(), 9);
    EXPECT_EQ(e.setErrorByCode(5), 5);
    EXPECT_EQ(e.getLastErrorText(), "FIVE");
    EXPECT_EQ(e.errorLine("Failed to %s", "read"), "-E- Failed to read. FIVE");
}

TEST(ErrMsg, TextWithCause)
{
    struct Case {
        const char *text;
        const char *cause;
        const char *stored;
    };
    // The ". " separator appears only when both text and cause are non-empty.
    const Case cases[] = {{"", "x", "x"}, {"a", "", "a"}, {"a", "x", "a. x"}};
    for (const Case &c : cases) {
        ErrMsg e;
        e.setErrorWithCause(c.cause, "%s", c.text);
        EXPECT_EQ(e.getLastErrorText(), c.stored) << c.text << " + " << c.cause;
    }
}

TEST(ErrMsg, VariantsTakeTheOtherText)
{
    ErrMsg other({{4, "FOUR"}});
    other.setErrorCode(4, "device gone");
    ErrMsg e({{4, "FOUR"}});

    EXPECT_EQ(e.setError(other), 1);
    EXPECT_EQ(e.getLastErrorText(), "device gone");
    EXPECT_EQ(e.setErrorCode(6, other), 6);
    EXPECT_EQ(e.getLastErrorCode(), 6);
    // Takes the text for the other's code 4, not its stored "device gone".
    EXPECT_EQ(e.setErrorFromCodeText(other), 1);
    EXPECT_EQ(e.getLastErrorText(), "FOUR");
    EXPECT_EQ(e.setErrorCodeFromCodeText(8, other), 8);
    EXPECT_EQ(e.getLastErrorText(), "FOUR");
    EXPECT_EQ(e.setErrorWithCause(other, "Failed %d", 1), 1);
    EXPECT_EQ(e.getLastErrorText(), "Failed 1. device gone");
    EXPECT_EQ(e.setErrorCodeWithCause(3, other, "Failed"), 3);
    EXPECT_EQ(e.getLastErrorCode(), 3);
    EXPECT_EQ(e.setErrorCodeWithCodeTextCause(2, other, "Failed"), 2);
    EXPECT_EQ(e.getLastErrorText(), "Failed. FOUR");
}

TEST(ErrMsg, LongTextsAreStoredWhole)
{
    // With its terminator, a 1023-character text fills 1024 bytes exactly; the neighbouring
    // lengths catch truncation at that boundary.
    for (size_t length : {1022u, 1023u, 1024u, 5000u}) {
        std::string text(length, 'y');
        ErrMsg e;
        e.setError("%s", text.c_str());
        EXPECT_EQ(e.getLastErrorText(), text) << length;
    }
}

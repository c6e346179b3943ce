/*
 * Checks how result codes become texts and exceptions. A text is found by the code's absolute
 * value in the message table, then among the system's error texts, and is empty if neither has
 * one. AproLoadZ puts such a text into a caller's buffer. CheckException throws for negative
 * codes, with a class chosen by the code, and returns the others unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codes/Exceptions.h"

namespace {

using namespace codes;

TEST(ErrorMsg, LooksUpByAbsoluteValue) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "OK"},
        {-6006, "Fatal time out"},
        {6006, "Fatal time out"},
        {-2, "File not found"},
        {-103, "File/device not open"},
        {-2008, "ie_Open - device already open"},
        {-5001, "No more trigger slots"},
        {-6005, "Cancel requested"},
        {-6014, "Aborting due to carrier loss"},
        {4707, "File skipped "},
        {4714, "At end of file"},
        {0x10000 - 6006, "Fatal time out"},  // only the low 16 bits count
    };
    // The last case is 59530, whose low 16 bits read as a signed number are -6006.
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(ErrorMsg(code), text) << code;
    }
}

TEST(ErrorMsg, FallsBackToTheSystemTextOrNothing) {
    EXPECT_EQ(MessageNumberToString(-32), "");
    EXPECT_EQ(ErrorMsg(-32), std::strerror(32));  // a number without a record: the system's text
    EXPECT_EQ(ErrorMsg(-30000), "");              // known to neither
    EXPECT_EQ(ErrorMsg(psAbort), "");             // status without a text
}

TEST(AproLoadZ, WritesZeroTerminatedAndCuts) {
    char buffer[8];
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_STREQ(AproLoadZ(buffer, sizeof buffer, -6006), "Fatal t");
    char large[84];
    EXPECT_STREQ(AproLoadZ(large, sizeof large, psBlockCheckError), "Bad checksum or CRC");
}

TEST(CheckException, RaisesTheClassOfTheCode) {
    try {
        CheckException(-2008);
        FAIL();
    } catch (const EAlreadyOpen& e) {
        EXPECT_EQ(e.ErrorCode(), -2008);
        EXPECT_STREQ(e.what(), "ie_Open - device already open");
    }
    try {
        // EInOutError carries the number as positive 5, unlike EAlreadyOpen above, which keeps the
        // sign.
        CheckException(-5);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_STREQ(e.what(), "File access denied");
    }
    try {
        // This code is not kept: the exception reports 0 and a general text.
        CheckException(-9007);
        FAIL();
    } catch (const EAPDException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_STREQ(e.what(), "Apro exception");
    }
    EXPECT_THROW(CheckException(ecOutOfMemory), EOutOfMemory);
    EXPECT_THROW(CheckException(ecBadId), EOpenComm);
    EXPECT_THROW(CheckException(ecNoMoreTriggers), ETrigger);
    EXPECT_THROW(CheckException(ecPortNotAssigned), EGeneral);
}

TEST(CheckException, PassesNonNegativeCodesAndLoading) {
    EXPECT_EQ(CheckException(0), 0);
    EXPECT_EQ(CheckException(4700), 4700);
    // With the second argument true, even a negative code is returned instead of thrown.
    EXPECT_EQ(CheckException(-2008, true), -2008);
}

TEST(EAPDException, KeepsTheNegativeCode) {
    const EAPDException e(ecTimeout);
    EXPECT_EQ(e.ErrorCode(), ecTimeout);
    EXPECT_STREQ(e.what(), "Fatal time out");
}

}  // namespace

/*
 * Puts a simulated modem module through its modes: it starts in TQL-772 mode, moves to COM-direct
 * mode on a three-byte frame, and there answers AT commands and takes block uploads. Bytes go in
 * through Feed and time through Poll; replies collect in an Outbox's line and events in its
 * report, where the tests read them. AT commands and uploads work after the mode switch, so tests
 * of them send it first. The small derived fixtures differ in the ModuleOptions they pass, which
 * bring in delays, errors, line faults or silence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ostream>

#include "Module.h"
#include "SimTestSupport.h"

namespace tqlsim {
namespace {

using test::Block;
using test::Bytes;
using test::Pattern;
using test::Str;

const std::string kToComDirect = Str({kSoh, 'R', kEot});
const std::string kComDirectReply = Str({kSoh, kEtx, kEot});

// Kept apart from testing::Test so that it can be combined with either Test or TestWithParam,
// which already contains a Test of its own.
class ModuleFixture {
protected:
    explicit ModuleFixture(ModuleOptions options = {}) : module_(std::move(options), out_) {}

    std::string Send(const std::string& text) { return Send(test::ToBytes(text)); }
    std::string Send(const Bytes& bytes) {
        module_.Feed(bytes, now_);
        // Empties the line while taking it, so a result holds what the module wrote since the
        // previous Send or At. The clock does not move here.
        return std::exchange(out_.line, {});
    }
    std::string At(Ms elapsed) {
        // The time counts from t0_, not from the previous call, and later Sends happen at this new
        // time.
        now_ = t0_ + elapsed;
        module_.Poll(now_);
        return std::exchange(out_.line, {});
    }
    bool Reported(const std::string& prefix) const {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        return std::any_of(out_.report.begin(), out_.report.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // A complete upload of `data` in 1024-byte blocks, started with "AT+WDWL".
    void Upload(const Bytes& data) {
        // Needs COM-direct mode. A failed ASSERT leaves this helper but not the calling test,
        // which runs on.
        ASSERT_EQ(Send("AT+WDWL\r"), "AT+WDWL\r" + Str({kNak, kCrcStart}));
        std::uint8_t number = 1;
        for (std::size_t at = 0; at < data.size(); at += 1024, ++number) {
            const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at),
                             data.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1024, data.size())));
            ASSERT_EQ(Send(Block(number, part)), Str({kAck}));
        }
        ASSERT_EQ(Send(Bytes{kEot}), Str({kAck}));
        ASSERT_EQ(module_.mode(), Mode::ComDirect);
    }

    // Declared before module_, which is built on it and writes into it: members are initialised in
    // this order, and now_ likewise needs t0_ first.
    Outbox out_;
    TimePoint t0_ = TimePoint{} + std::chrono::hours(1);
    TimePoint now_ = t0_;
    Module module_;
};

class ModuleTest : public ModuleFixture, public ::testing::Test {};

TEST_F(ModuleTest, StartsInTql772ModeDeafToAtCommands) {
    EXPECT_EQ(module_.mode(), Mode::Tql772);
    EXPECT_EQ(Send("AT\r"), "");
    EXPECT_EQ(Send(kToComDirect), kComDirectReply);
    EXPECT_EQ(module_.mode(), Mode::ComDirect);
    EXPECT_TRUE(Reported("MODE COM-DIRECT"));
}

TEST_F(ModuleTest, SubReturnsToTql772Mode) {
    Send(kToComDirect);
    EXPECT_EQ(Send(Str({kSub})), "");  // the SUB is not echoed
    EXPECT_EQ(module_.mode(), Mode::Tql772);
    EXPECT_TRUE(Reported("MODE TQL-772"));
    EXPECT_EQ(Send("AT\r"), "");
    EXPECT_EQ(module_.subs(), 1);
}

struct SwitchCase {
    DeviceType type;
    char command;
    bool obeyed;
};
// GoogleTest finds this by argument-dependent lookup and prints the parameter with it, instead of
// showing its raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << static_cast<int>(c.type) << ' ' << c.command;
}

class ModeSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ModeSwitch, ObeysOnlyItsDeviceType) {
    Outbox out;
    Module module({.deviceType = GetParam().type}, out);
    // The leading "xx" shows that bytes ahead of the frame do not keep it from being recognised.
    module.Feed(test::ToBytes("xx" + Str({kSoh, static_cast<std::uint8_t>(GetParam().command), kEot})), TimePoint{});
    EXPECT_EQ(out.line, GetParam().obeyed ? kComDirectReply : "");
    EXPECT_EQ(module.mode(), GetParam().obeyed ? Mode::ComDirect : Mode::Tql772);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ModeSwitch,
    ::testing::Values(SwitchCase{DeviceType::Any, 'R', true}, SwitchCase{DeviceType::Any, 'P', true},
                      SwitchCase{DeviceType::II, 'R', true}, SwitchCase{DeviceType::II, 'P', false},
                      SwitchCase{DeviceType::III, 'P', true}, SwitchCase{DeviceType::III, 'R', false},
                      SwitchCase{DeviceType::Any, 'X', false}));

struct ReplyCase {
    const char* name;
    ModuleOptions options;
    std::string command;
    std::string reply;  // after the echo of the command and its CR
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, EchoThenAnswerWithCrLf) {
    Outbox out;
    Module module(GetParam().options, out);
    module.Feed(test::ToBytes(kToComDirect), TimePoint{});
    // Drops the answer to the mode switch, which would otherwise stand before the echo in the
    // comparison.
    out.line.clear();
    module.Feed(test::ToBytes(GetParam().command + "\r"), TimePoint{});
    EXPECT_EQ(out.line, GetParam().command + "\r" + GetParam().reply);
    EXPECT_NE(std::find(out.report.begin(), out.report.end(), "CMD " + GetParam().command), out.report.end());
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// free of spaces and punctuation. "Download" expects no OK, since its answer is the receiver's
// opening NAK and start character. "ErrorOnDownload" lists the command in lower case and sends it
// in upper case, so the match must ignore case.
INSTANTIATE_TEST_SUITE_P(
    Commands, Replies,
    ::testing::Values(
        ReplyCase{"PluginQuery", {}, "AT+WIPCFG=3", "\r\nWIPSoft v5.42.0 on Open AT OS v6.57\r\n\r\nOK\r\n"},
        ReplyCase{"PluginQueryWithoutPlugin", {.plugin = false}, "AT+WIPCFG=3", "\r\nOK\r\n"},
        ReplyCase{"Version", {}, "ATE1;I3", "\r\nR73 Q24 2120724 041107 17:48\r\n\r\nOK\r\n"},
        ReplyCase{"VersionOtherSuffix",
                  {.release = "R65", .suffix = "2406B"},
                  "ATE1;I3",
                  "\r\nR65 Q2406B 2120724 041107 17:48\r\n\r\nOK\r\n"},
        ReplyCase{
            "VersionWithoutSuffix", {.withSuffix = false}, "ATE1;I3", "\r\nR73 2120724 041107 17:48\r\n\r\nOK\r\n"},
        ReplyCase{"LowerCase", {}, "at+wopen=0", "\r\nOK\r\n"},
        ReplyCase{"StopApplication", {}, "AT+WOPEN=0", "\r\nOK\r\n"},
        ReplyCase{"StartApplication", {}, "AT+WOPEN=1", "\r\nOK\r\n"},
        ReplyCase{"ClearFlash", {}, "AT+WOPEN=3", "\r\nOK\r\n"},
        ReplyCase{"RemovePlugin", {}, "AT+WOPEN=4", "\r\nOK\r\n"}, ReplyCase{"Reset", {}, "AT+CFUN=1", "\r\nOK\r\n"},
        ReplyCase{"StartStack", {}, "AT+WIPCFG=1", "\r\nOK\r\n"},
        ReplyCase{"Download", {}, "AT+WDWL", Str({kNak, kCrcStart})},
        ReplyCase{"Unknown", {}, "AT+FOO", "\r\nERROR\r\n"},
        ReplyCase{"ErrorOnRequest", {.errorOn = {"AT+WOPEN=3"}}, "AT+WOPEN=3", "\r\nERROR\r\n"},
        ReplyCase{"ErrorOnDownload", {.errorOn = {"at+wdwl"}}, "AT+WDWL", "\r\nERROR\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ModuleTest, LinesAreEditedWithBackspaceAndEmptyLinesIgnored) {
    Send(kToComDirect);
    EXPECT_EQ(Send("\r"), "\r");
    // The backspace removes the X, so "AT" is what runs, while the echo repeats the bytes as sent.
    EXPECT_EQ(Send("ATX" + Str({kBs}) + "\r"), "ATX" + Str({kBs}) + "\r\r\nOK\r\n");
    EXPECT_EQ(module_.commands(), 2);  // the mode switch and "AT"
}

class ErrorOnce : public ModuleFixture, public ::testing::Test {
protected:
    ErrorOnce() : ModuleFixture({.errorOnce = {"ATE1;I3"}}) {}
};

TEST_F(ErrorOnce, AnswersErrorTheFirstTimeOnly) {
    Send(kToComDirect);
    EXPECT_EQ(Send("ATE1;I3\r"), "ATE1;I3\r\r\nERROR\r\n");
    EXPECT_NE(Send("ATE1;I3\r").find("OK"), std::string::npos);
}

class Silent : public ModuleFixture, public ::testing::Test {
protected:
    Silent() : ModuleFixture({.silent = true}) {}
};

TEST_F(Silent, NeverAnswers) {
    // The mode switch is disregarded as well, not just left unanswered, as the mode checked next
    // shows.
    EXPECT_EQ(Send(kToComDirect + "AT\r"), "");
    EXPECT_EQ(module_.mode(), Mode::Tql772);
}

TEST_F(ModuleTest, UploadIsReportedAndKept) {
    Send(kToComDirect);
    const Bytes data = Pattern(1500, 4);
    Upload(data);
    ASSERT_EQ(module_.uploads().size(), 1U);
    EXPECT_EQ(module_.uploads()[0].number, 1);
    // 1500 bytes take two 1024-byte blocks, so 2048 are kept with the padding; the comparison
    // below covers the first 1500.
    EXPECT_EQ(module_.uploads()[0].data.size(), 2048U);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), module_.uploads()[0].data.begin()));
    EXPECT_TRUE(Reported("UPLOAD 1 bytes=2048 data=1500 sha256="));
    EXPECT_EQ(Send("AT\r"), "AT\r\r\nOK\r\n");  // back to commands after the EOT
}

TEST_F(ModuleTest, FailedUploadReturnsToCommands) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    Send(Block(1, Pattern(1024, 1)));
    // The block accepted before the cancel is counted in the report, but no upload is kept.
    Send(Bytes{kCan, kCan, kCan, kBs, kBs, kBs});  // a sender's cancel sequence
    EXPECT_EQ(module_.mode(), Mode::ComDirect);
    EXPECT_EQ(module_.failedUploads(), 1);
    EXPECT_TRUE(module_.uploads().empty());
    EXPECT_TRUE(Reported("UPLOAD FAILED cancelled by the sender blocks=1"));
}

TEST_F(ModuleTest, CompleteUpgradeBringsTheNewReleaseAndThePlugin) {
    Send(kToComDirect);
    // Uploads count from this removal: after the first and a reset the release is still R73, after
    // the second it is the upgraded one, and after the third the plugin is back.
    Send("AT+WOPEN=4\r");
    EXPECT_EQ(Send("AT+WIPCFG=3\r"), "AT+WIPCFG=3\r\r\nOK\r\n");
    const Bytes downloader = Pattern(300, 1), firmware = Pattern(5000, 2), plugin = Pattern(2000, 3);
    Upload(downloader);
    Send("AT+CFUN=1\r");
    EXPECT_EQ(module_.release(), "R73");
    Upload(firmware);
    Send("AT+CFUN=1\r");
    EXPECT_EQ(module_.release(), kUpgradedRelease);
    EXPECT_FALSE(module_.plugin());
    Upload(plugin);
    Send("AT+CFUN=1\r");
    EXPECT_TRUE(module_.plugin());
    EXPECT_NE(Send("ATE1;I3\r").find("\r\nR7.46.0 Q24 "), std::string::npos);
    EXPECT_NE(Send("AT+WIPCFG=3\r").find("WIPSoft"), std::string::npos);
}

TEST_F(ModuleTest, UploadsBeforeThePluginIsRemovedDoNotCount) {
    Send(kToComDirect);
    Upload(Pattern(100, 1));
    Upload(Pattern(100, 2));
    // One upload follows the removal, so the release stays. Had the two earlier ones counted,
    // there would be three and it would have changed.
    Send("AT+WOPEN=4\r");
    Upload(Pattern(100, 3));
    Send("AT+CFUN=1\r");
    EXPECT_EQ(module_.release(), "R73");
}

class SlowReset : public ModuleFixture, public ::testing::Test {
protected:
    SlowReset() : ModuleFixture({.resetDelay = Ms{300}}) {}
};

TEST_F(SlowReset, AnswersAfterTheDelayAndIsDeafMeanwhile) {
    Send(kToComDirect);
    EXPECT_EQ(Send("AT+CFUN=1\r"), "AT+CFUN=1\r");
    // The clock still stands at t0_, so the answer is due 300 ms later; until then the AT below
    // gets neither echo nor reply.
    EXPECT_EQ(module_.NextDeadline(), t0_ + Ms{300});
    EXPECT_EQ(Send("AT\r"), "");
    EXPECT_EQ(At(Ms{300}), "\r\nOK\r\n");
    EXPECT_EQ(Send("AT\r"), "AT\r\r\nOK\r\n");
}

class FlipBits : public ModuleFixture, public ::testing::Test {
protected:
    FlipBits() : ModuleFixture({.flipBitEvery = 2000}) {}
};

TEST_F(FlipBits, CorruptedBlockIsNakedAndItsRepetitionAccepted) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    // A block is 3 header bytes, 1024 of data and 2 of CRC, and counting starts with the upload,
    // not with the commands. Block 2 is bytes 1030 to 2058 and so contains byte 2000; its
    // repetition, 2059 to 3087, contains no multiple of 2000 and passes.
    EXPECT_EQ(Send(Block(1, Pattern(1024, 1))), Str({kAck}));  // bytes 1..1029
    EXPECT_EQ(Send(Block(2, Pattern(1024, 2))), Str({kNak}));  // byte 2000 flipped
    EXPECT_EQ(Send(Block(2, Pattern(1024, 2))), Str({kAck}));
    EXPECT_TRUE(Reported("FLIP byte 2000"));
}

// Bytes lost or doubled on the way in: the block is refused, at once when it came out long
// and garbled, after the line fell quiet when it came out short; then its repetition is taken.
struct LineFaultCase {
    const char* name;
    ModuleOptions options;
    std::vector<std::string> answersToBlock2;  // to the garbled block, then after the quiet spell
    const char* report;
};
void PrintTo(const LineFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class LineFaults : public ModuleFixture, public ::testing::TestWithParam<LineFaultCase> {
protected:
    // ModuleFixture is built before the TestWithParam base. GetParam() works this early because it
    // is static and the parameter is set before the fixture is created.
    LineFaults() : ModuleFixture(GetParam().options) {}
};

TEST_P(LineFaults, GarbledBlockIsNakedAndItsRepetitionAccepted) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    EXPECT_EQ(Send(Block(1, Pattern(1024, 1))), Str({kAck}));                       // bytes 1..1029
    // With byte 2000 dropped, 1028 of 1029 bytes arrive and the receiver keeps waiting, so the NAK
    // comes after the quiet spell. With it doubled, 1030 arrive and the NAK comes at once,
    // followed by another after the quiet.
    EXPECT_EQ(Send(Block(2, Pattern(1024, 2))), GetParam().answersToBlock2.at(0));  // byte 2000 hit
    EXPECT_EQ(At(ReceiverTiming{}.lineQuiet), GetParam().answersToBlock2.at(1));
    EXPECT_EQ(Send(Block(2, Pattern(1024, 2))), Str({kAck}));
    EXPECT_TRUE(Reported(GetParam().report));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LineFaults,
    ::testing::Values(
        LineFaultCase{"dropped", {.dropByteEvery = 2000}, {"", Str({kNak})}, "DROP byte 2000"},
        LineFaultCase{"duplicated", {.duplicateByteEvery = 2000}, {Str({kNak}), Str({kNak})}, "DUPLICATE byte 2000"}),
    [](const auto& param) { return std::string(param.param.name); });

class NakAlways : public ModuleFixture, public ::testing::Test {
protected:
    NakAlways() : ModuleFixture({.faults = {.nakAlways = true}}) {}
};

TEST_F(NakAlways, RefusesEveryBlockWithoutGivingUp) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    // Going to three times the receiver's error limit shows that the limit does not end an upload
    // under this option.
    for (int attempt = 0; attempt < 3 * XModemReceiver::kErrorLimit; ++attempt) {
        ASSERT_EQ(Send(Block(1, Pattern(1024, 1))), Str({kNak})) << attempt;
    }
    EXPECT_EQ(Send(Block(1, Pattern(128, 1), kSoh)), Str({kNak}));
    EXPECT_EQ(module_.mode(), Mode::Upload);
}

class SlowReceiver : public ModuleFixture, public ::testing::Test {
protected:
    SlowReceiver() : ModuleFixture({.faults = {.ackDelay = Ms{300}}}) {}
};

TEST_F(SlowReceiver, AcknowledgesEachBlockAfterTheDelay) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    EXPECT_EQ(Send(Block(1, Pattern(1024, 1))), "");
    EXPECT_EQ(At(Ms{299}), "");
    EXPECT_EQ(At(Ms{300}), Str({kAck}));
    // The last At moved the clock to 300 ms, so this block's acknowledgement is due at 600 ms.
    EXPECT_EQ(Send(Block(2, Pattern(1024, 2))), "");
    EXPECT_EQ(At(Ms{600}), Str({kAck}));
}

class NoiseLines : public ModuleFixture, public ::testing::Test {
protected:
    NoiseLines() : ModuleFixture({.noiseLines = true}) {}
    static std::string Letters(const std::string& text) {
        std::string letters;
        // Taken as unsigned char because std::isalpha is undefined for negative values, which a
        // junk byte could have as plain char.
        std::copy_if(text.begin(), text.end(), std::back_inserter(letters),
                     [](unsigned char c) { return std::isalpha(c) != 0; });
        return letters;
    }
};

TEST_F(NoiseLines, JunkWithoutLettersComesBeforeEveryAnswer) {
    const std::string toComDirect = Send(kToComDirect);
    EXPECT_TRUE(toComDirect.ends_with(kComDirectReply));
    EXPECT_GT(toComDirect.size(), kComDirectReply.size());
    const std::string version = Send("ATI3\r");
    EXPECT_TRUE(version.starts_with("ATI3\r"));
    EXPECT_NE(version.find("\r\nR73 Q24 2120724 041107 17:48\r\n"), std::string::npos);
    EXPECT_TRUE(version.ends_with("\r\nOK\r\n"));
    // ATI comes from the echo, R and Q from "R73 Q24" and OK from the final result; a letter in
    // the junk would show up here.
    EXPECT_EQ(Letters(version), "ATIRQOK");
    EXPECT_NE(version, "ATI3\r\r\nR73 Q24 2120724 041107 17:48\r\n\r\nOK\r\n");
}

class FaultOnSecondUpload : public ModuleFixture, public ::testing::Test {
protected:
    // With a limit of 0 blocks, the first block of the chosen upload is already answered with the
    // cancel.
    FaultOnSecondUpload() : ModuleFixture({.faults = {.cancelAfterBlocks = 0}, .faultUpload = 2}) {}
};

TEST_F(FaultOnSecondUpload, SparesTheOthers) {
    Send(kToComDirect);
    Upload(Pattern(100, 1));
    Send("AT+WDWL\r");
    EXPECT_EQ(Send(Block(1, Pattern(100, 2))), Str({kCan, kCan}));
    EXPECT_EQ(module_.failedUploads(), 1);
    // The cancelled attempt counted as the second upload, so this one is the third and is spared.
    Upload(Pattern(100, 3));
    EXPECT_EQ(module_.uploads().size(), 2U);
}

class Vanish : public ModuleFixture, public ::testing::Test {
protected:
    Vanish() : ModuleFixture({.faults = {.vanishAfterBlocks = 1}}) {}
};

TEST_F(Vanish, StopsListeningAfterTheBlocks) {
    Send(kToComDirect);
    Send("AT+WDWL\r");
    // The block that reaches the limit is itself left unanswered.
    EXPECT_EQ(Send(Block(1, Pattern(100, 1))), "");
    EXPECT_TRUE(module_.vanished());
    EXPECT_EQ(Send(Bytes{kEot}), "");
    EXPECT_FALSE(module_.NextDeadline());
}

}  // namespace
}  // namespace tqlsim

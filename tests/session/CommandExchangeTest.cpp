#include <gtest/gtest.h>

#include "codes/Exceptions.h"
#include "comms/InMemoryPort.h"
#include "session/CommandExchange.h"
#include "support/FakeClock.h"

namespace {

using session::TCommandExchange;

class CommandExchangeTest : public ::testing::Test {
protected:
    comms::InMemoryPort port;
    testsupport::FakeClock clock;
    std::string echoed;
    TCommandExchange exchange{port, clock, [this](std::uint8_t b) { echoed.push_back(static_cast<char>(b)); }};

    // Lets `ms` of silence pass in 1 ms polls; true once the exchange ended.
    bool PollFor(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            if (exchange.Poll()) return true;
            clock.Advance(1);
        }
        return exchange.Poll();
    }
};

TEST_F(CommandExchangeTest, SucceedsAtTheExpectedTextAndLeavesTheRestInThePort) {
    exchange.SendCommand("AT\r", "OK", 8000);
    port.Receive("AT\r\r\nOK\r\nmore");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());
    EXPECT_EQ(exchange.Reply(), "AT\r\r\nOK");
    EXPECT_EQ(echoed, "AT\r\r\nOK");
    EXPECT_EQ(std::string(port.input.begin(), port.input.end()), "\r\nmore");

    // The leftover bytes begin the next reply.
    exchange.SendCommand("AT+X\r", "OK", 8000);
    port.Receive("OK");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_EQ(exchange.Reply(), "\r\nmoreOK");
}

TEST_F(CommandExchangeTest, MatchesWithoutRegardToCaseAndInsideTheEcho) {
    exchange.SendCommand("AT\r", "OK", 8000);
    port.Receive("ok");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());

    exchange.SendCommand("AT+WOPEN=3\r", "WOPEN", 8000);
    port.Receive("AT+WOPEN=3\r");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());
}

TEST_F(CommandExchangeTest, ExpectedTextIsTestedBeforeError) {
    exchange.SendCommand("X\r", "ROR", 8000);
    port.Receive("ERROR");  // the last byte completes both texts
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());
}

TEST_F(CommandExchangeTest, ThreeErrorsSendThreeTimesAndKeepTheLastReply) {
    int sends = 0;
    port.onSend = [&](const std::string&) { port.Receive(++sends == 3 ? "third ERROR" : "ERROR"); };
    exchange.SendCommand("AT+WOPEN=0\r", "OK", 8000);
    EXPECT_TRUE(PollFor(10));
    EXPECT_FALSE(exchange.Succeeded());
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(exchange.Reply(), "third ERROR");
}

TEST_F(CommandExchangeTest, SilenceEndsEachAttemptAfterTheIdleTime) {
    exchange.SendCommand("\x01P\x04", "\x01\x03\x04", 8000);
    EXPECT_EQ(exchange.MsUntilSilence(), 8000u);
    EXPECT_FALSE(PollFor(7999));
    EXPECT_EQ(exchange.MsUntilSilence(), 1u);  // when its owner must look next at the latest
    EXPECT_EQ(port.sent, "\x01P\x04");
    EXPECT_FALSE(PollFor(1));
    EXPECT_EQ(port.sent.size(), 6u);  // the second attempt has begun
    EXPECT_FALSE(PollFor(8000));
    EXPECT_EQ(port.sent.size(), 9u);
    EXPECT_TRUE(PollFor(8000));
    EXPECT_FALSE(exchange.Succeeded());
    EXPECT_EQ(exchange.Reply(), "");
}

// Each later attempt is told of before its command goes again, so that a long wait on a silent
// unit shows as one; an answer to the first attempt tells of none.
TEST_F(CommandExchangeTest, EachLaterAttemptIsReportedBeforeItsSend) {
    std::vector<std::pair<int, std::size_t>> retries;  // attempt, bytes sent before it was told
    exchange.OnRetry([&](int attempt) { retries.emplace_back(attempt, port.sent.size()); });
    exchange.SendCommand("\x01P\x04", "\x01\x03\x04", 8000);
    EXPECT_FALSE(PollFor(8000));
    EXPECT_EQ(retries, (std::vector<std::pair<int, std::size_t>>{{2, 3}}));
    EXPECT_EQ(exchange.Attempt(), 2);
    EXPECT_FALSE(PollFor(8000));
    EXPECT_TRUE(PollFor(8000));
    EXPECT_EQ(retries, (std::vector<std::pair<int, std::size_t>>{{2, 3}, {3, 6}}));
    EXPECT_EQ(exchange.Attempt(), 3);

    retries.clear();
    exchange.SendCommand("AT\r", "OK", 8000);
    port.Receive("OK");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(retries.empty());
    EXPECT_EQ(exchange.Attempt(), 1);
}

TEST_F(CommandExchangeTest, EveryByteRestartsTheIdleTimeNulIncluded) {
    exchange.SendCommand("ATI\r", "OK", 8000);
    for (int i = 0; i < 5; ++i) {  // a byte every 5 s: the attempt does not end by itself
        EXPECT_FALSE(PollFor(5000));
        port.Receive(i == 2 ? std::string(1, '\0') : "x");
    }
    EXPECT_FALSE(exchange.Poll());
    EXPECT_EQ(exchange.MsUntilSilence(), 8000u);
    EXPECT_EQ(port.sent, "ATI\r");
    EXPECT_EQ(exchange.Reply(), "xxxx");
    EXPECT_EQ(echoed, std::string("xx\0xx", 5));
}

TEST_F(CommandExchangeTest, SingleNakByteIsExpectedAnywhere) {
    exchange.SendCommand("AT+WDWL\r", "\x15", 8000);
    port.Receive("AT+WDWL\r\r\n\x15");
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());
}

// A link that goes while the reply is awaited ends the exchange at once with the error a send
// would raise, so the caller learns that the link has gone, not that the module was silent;
// an answer that had arrived before still counts.
TEST_F(CommandExchangeTest, LinkGoneRaisesAtOnceButAnArrivedAnswerCounts) {
    exchange.SendCommand("AT\r", "OK", 8000);
    port.Close();
    EXPECT_THROW(exchange.Poll(), codes::EAPDException);
    EXPECT_FALSE(exchange.Running());
    EXPECT_THROW(exchange.SendCommand("AT\r", "OK", 8000), codes::EAPDException);

    port.Reopen();
    exchange.SendCommand("AT\r", "OK", 8000);
    port.Receive("AT\r\r\nOK\r\n");
    port.Close();
    EXPECT_TRUE(exchange.Poll());
    EXPECT_TRUE(exchange.Succeeded());
}

}  // namespace

#pragma once

// TCommandExchange: one command and its reply.
//
// One command/reply exchange with the module: send a command, collect the reply byte by byte,
// stop at the expected text, at "ERROR", or after a period of silence; up to three attempts.
//
// The exchange never blocks. Its owner calls Poll() when bytes have arrived and when the
// silence limit is due (MsUntilSilence); each call takes the bytes that have arrived, echoes
// every one of them, and may end the attempt. Bytes after the one that ended an attempt stay in
// the port for the next exchange.
//
// Rules of a reply:
//  - the reply is every byte the current attempt received, NUL bytes left out (they are echoed
//    and restart the idle time all the same);
//  - after each byte, the upper-cased reply is searched for the expected text first, then for
//    "ERROR"; so both match inside the module's echo of the command as well;
//  - the idle time-out measures silence: it restarts with every byte.
// Errors while reading or echoing a byte end the attempt quietly. An error of PutString (the
// link has gone) reaches the caller of SendCommand/Poll. A port that is no longer open ends the
// whole exchange at once, after the bytes it had received: Poll raises EAPDException(ecNotOpen),
// as the next attempt's send would, so the caller learns that the link has gone, not that the
// module gave no answer.
//
// Thread rules: a single-thread object, used on its owner's thread (the GUI thread); the port's
// own reading fills the input it takes bytes from.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "comms/PortInterface.h"
#include "platform/Clock.h"

namespace session {

class TCommandExchange {
public:
    using EchoFn = std::function<void(std::uint8_t byte)>;
    // Hears of each attempt after the first (2, 3), before its command is sent again.
    using RetryFn = std::function<void(int attempt)>;

    TCommandExchange(comms::TApdCustomComPort& port, const platform::Clock& clock, EchoFn echo);

    // SendCommand: starts attempt 1 by sending the command.
    void SendCommand(std::string command, std::string expected, std::uint32_t idleTimeoutMs);
    // Advances the exchange; true once it has ended (then Succeeded() and Reply() tell how).
    bool Poll();
    // Ends a running exchange where it is: a later Poll() changes nothing, and bytes still on
    // their way stay in the port.
    void Abandon() { running_ = false; }

    // `retrying` is told of every later attempt of every exchange from now on.
    void OnRetry(RetryFn retrying) { retrying_ = std::move(retrying); }

    bool Running() const { return running_; }
    // The attempt that runs, or that ended the exchange (1 to kAttempts).
    int Attempt() const { return attempt_; }
    // Milliseconds until the running attempt has been silent for its whole idle time-out (0
    // when it has).
    std::uint32_t MsUntilSilence() const;
    bool Succeeded() const { return succeeded_; }
    // What the last attempt received.
    const std::string& Reply() const { return reply_; }

    static constexpr int kAttempts = 3;

private:
    enum class AttemptEnd { None, Expected, Error, Silence };

    void StartAttempt();
    // WaitForReply for the bytes that are there now.
    AttemptEnd WaitForReply();
    AttemptEnd TakeByte(std::uint8_t byte);
    void Finish(bool succeeded);

    comms::TApdCustomComPort& port_;
    const platform::Clock& clock_;
    EchoFn echo_;
    RetryFn retrying_;
    std::string command_;
    std::string expected_;
    std::uint32_t idleTimeoutMs_ = 0;
    int attempt_ = 0;
    std::uint64_t lastActivityMs_ = 0;
    std::string reply_;
    std::string upperReply_;
    bool running_ = false;
    bool succeeded_ = false;
};

// The reply in upper case, ASCII letters only, same length.
std::string UpperCase(std::string_view text);

}  // namespace session

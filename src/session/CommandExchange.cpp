/*
 * Drives one command through repeated rounds of sending and listening: SendCommand sets the state
 * and sends, and each Poll drains the port through WaitForReply and TakeByte, then finishes, keeps
 * waiting or sends again. The reply is held twice, as received and in upper case, and both copies
 * grow together. Before the first SendCommand, Poll reports an ended exchange.
 */
#include "session/CommandExchange.h"

#include <utility>

#include "codes/Exceptions.h"

namespace session {

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

TCommandExchange::TCommandExchange(comms::TApdCustomComPort& port, const platform::Clock& clock, EchoFn echo)
    : port_(port), clock_(clock), echo_(std::move(echo)) {}

void TCommandExchange::SendCommand(std::string command, std::string expected, std::uint32_t idleTimeoutMs) {
    command_ = std::move(command);
    expected_ = std::move(expected);
    idleTimeoutMs_ = idleTimeoutMs;
    attempt_ = 1;
    running_ = true;
    succeeded_ = false;
    StartAttempt();
}

// Both copies of the reply start empty, so text from a failed attempt cannot complete a match in
// this one.
void TCommandExchange::StartAttempt() {
    reply_.clear();
    upperReply_.clear();
    lastActivityMs_ = clock_.NowMs();
    port_.PutString(command_);
}

bool TCommandExchange::Poll() {
    if (!running_) return true;
    // Bytes that arrived before the device went away still count.
    const AttemptEnd end = WaitForReply();
    if (end == AttemptEnd::Expected) {
        Finish(true);
        return true;
    }
    if (!port_.Open()) {
        // No answer can come any more: end as the next attempt's send would.
        Finish(false);
        throw codes::EAPDException(codes::ecNotOpen);
    }
    if (end == AttemptEnd::None) return false;
    // Failed attempts 1 and 2 lead to another send and a result of false; the third finishes the
    // exchange and gives true.
    if (attempt_ < kAttempts) {
        ++attempt_;
        if (retrying_) retrying_(attempt_);
        StartAttempt();
    } else {
        Finish(false);
    }
    return !running_;
}

// With a limit of 2000 ms and 500 ms of quiet this gives 1500; from 2000 ms on it gives 0, so the
// subtraction cannot wrap.
std::uint32_t TCommandExchange::MsUntilSilence() const {
    const std::uint64_t silent = clock_.NowMs() - lastActivityMs_;
    return silent >= idleTimeoutMs_ ? 0 : static_cast<std::uint32_t>(idleTimeoutMs_ - silent);
}

TCommandExchange::AttemptEnd TCommandExchange::WaitForReply() {
    try {
        while (port_.CharReady()) {
            const std::uint8_t byte = port_.GetChar();
            echo_(byte);
            lastActivityMs_ = clock_.NowMs();
            const AttemptEnd end = TakeByte(byte);
            if (end != AttemptEnd::None) return end;
        }
    } catch (...) {
        // A reading or display error ends this attempt as failed; the next attempt goes on.
        return AttemptEnd::Error;
    }
    // Judged only once the port is drained: bytes that waited for a late Poll restart the idle
    // time instead of counting as silence.
    return MsUntilSilence() == 0 ? AttemptEnd::Silence : AttemptEnd::None;
}

TCommandExchange::AttemptEnd TCommandExchange::TakeByte(std::uint8_t byte) {
    if (byte == 0) return AttemptEnd::None;
    const char c = static_cast<char>(byte);
    reply_.push_back(c);
    upperReply_.push_back(UpperCase(std::string_view(&c, 1))[0]);
    // The expected text is compared as given, so it must be in upper case. Testing it first lets
    // an expected "CME ERROR" succeed on the byte that also completes "ERROR".
    if (upperReply_.find(expected_) != std::string::npos) return AttemptEnd::Expected;
    if (upperReply_.find("ERROR") != std::string::npos) return AttemptEnd::Error;
    return AttemptEnd::None;
}

void TCommandExchange::Finish(bool succeeded) {
    running_ = false;
    succeeded_ = succeeded;
}

}  // namespace session

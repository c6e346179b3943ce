#pragma once

// TelnetCodec, TPurge: telnet with the COM-PORT-OPTION, as a client of a serial device server speaks it.
//
// The byte stream of an RFC 2217 connection both ways: data with every 0xFF (IAC) doubled, option
// negotiation (BINARY both ways and COM-PORT-OPTION are asked for and accepted, every other
// option refused), and the COM-PORT-OPTION subnegotiations that set the line, purge the server's
// buffers and tell the modem lines. The codec moves no bytes itself: the device that owns it
// sends what it returns and feeds it what arrives, so that every rule here is tested on bytes.
//
// A server that never answers a request is not an error: a serial server on a pseudo-terminal
// leaves some control requests unanswered, and the data flows all the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

inline constexpr std::uint8_t kTelnetIac = 0xFF;

// Which buffers of the server a purge empties.
enum class TPurge : std::uint8_t { Received = 1, ToSend = 2 };

class TelnetCodec {
public:
    // What a client says as it connects: the options it wants.
    std::string Greeting();

    // Whether the server has answered every option the greeting asked for.
    bool Settled() const;
    // Whether the server agreed to the COM-PORT-OPTION: only then do line settings reach it.
    bool ComPortAgreed() const { return comPort_.us; }

    // Takes `count` received bytes: writes their data bytes to `data` (room for `count` is
    // enough) and returns how many; appends the answers the server's requests need to `replies`.
    // A command split across two calls is completed by the second.
    std::size_t Decode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* data, std::string& replies);

    // `count` data bytes as they go on the wire, appended to `wire`.
    static void Encode(const std::uint8_t* bytes, std::size_t count, std::string& wire);

    // The requests that set the line (speed, data bits, parity, stop bits, flow control).
    static std::string LineRequests(const SerialSettings& settings);
    static std::string PurgeRequest(TPurge which);

    // The modem lines the server last told of (kModem... bits), nothing before it tells.
    std::optional<std::uint8_t> ModemState() const { return modemState_; }

private:
    struct Option {
        bool us = false;        // enabled on our side
        bool him = false;       // enabled on the server's side
        bool usAsked = false;   // we asked WILL and wait for the answer
        bool himAsked = false;  // we asked DO and wait for the answer
    };
    enum class State : std::uint8_t { Data, Iac, Verb, Sub, SubIac };

    Option* Known(std::uint8_t option);
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void SubnegotiationEnded();

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::string sub_;  // the subnegotiation being read, bounded
    Option binary_;
    Option suppressGoAhead_;
    Option comPort_;
    std::optional<std::uint8_t> modemState_;
};

}  // namespace platform

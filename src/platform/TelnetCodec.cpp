/*
 * Translates between telnet's wire format and plain serial data, keeping the parser's place and
 * the state of each option between calls. Decode walks a state machine byte by byte: data goes to
 * the caller's buffer, a verb with its option goes to Negotiate, which may append a reply, and a
 * finished subnegotiation goes to SubnegotiationEnded, which may update the modem lines. Greeting
 * marks the requests as pending, and Negotiate clears those marks as the answers arrive. The
 * encoding functions are independent of that state and only build bytes.
 */
#include "platform/TelnetCodec.h"

#include <utility>

namespace platform {

namespace {

constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the command plus 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kNotifyModemState = 7;

// A subnegotiation longer than any the option defines is read to its end and then ignored: one
// byte beyond this marks it.
constexpr std::size_t kLongestSubnegotiation = 16;

std::string Command(std::uint8_t verb, std::uint8_t option) {
    return std::string{static_cast<char>(kTelnetIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Frames one command as IAC SB 44 command value IAC SE. Only the value is scanned for IAC, since
// the fixed bytes before it are never 255.
std::string ComPortCommand(std::uint8_t command, std::initializer_list<std::uint8_t> value) {
    std::string text{static_cast<char>(kTelnetIac), static_cast<char>(kSb), static_cast<char>(kOptionComPort),
                     static_cast<char>(command)};
    for (const std::uint8_t byte : value) {
        text += static_cast<char>(byte);
        // A value byte of 255 is doubled, or the server would take it for the start of the closing
        // IAC SE.
        if (byte == kTelnetIac) text += static_cast<char>(kTelnetIac);
    }
    return text + static_cast<char>(kTelnetIac) + static_cast<char>(kSe);
}

std::uint8_t ParityValue(SerialParity parity) {
    switch (parity) {
        case SerialParity::Odd:
            return 2;
        case SerialParity::Even:
            return 3;
        case SerialParity::Mark:
            return 4;
        case SerialParity::Space:
            return 5;
        case SerialParity::None:
            // No parity leaves the switch and gets the value 1 below.
            break;
    }
    return 1;
}

// One value covers both directions: 1 no flow control, 2 XON/XOFF, 3 RTS/CTS.
std::uint8_t FlowValue(const SerialSettings& settings) {
    // Hardware flow control wins when both kinds are set, because the command carries a single
    // value.
    if (settings.rtsCts) return 3;
    if (settings.xonIn || settings.xonOut) return 2;
    return 1;
}

}  // namespace

std::string TelnetCodec::Greeting() {
    // These marks make Negotiate take the server's next word on each option as the answer to this
    // request and send nothing back.
    binary_.usAsked = binary_.himAsked = true;
    comPort_.usAsked = true;
    return Command(kWill, kOptionBinary) + Command(kDo, kOptionBinary) + Command(kWill, kOptionComPort);
}

// A refusal settles an option as much as an agreement does. Before Greeting nothing is pending, so
// this is true then as well.
bool TelnetCodec::Settled() const {
    return !binary_.usAsked && !binary_.himAsked && !comPort_.usAsked;
}

TelnetCodec::Option* TelnetCodec::Known(std::uint8_t option) {
    switch (option) {
        case kOptionBinary:
            return &binary_;
        case kOptionSuppressGoAhead:
            return &suppressGoAhead_;
        case kOptionComPort:
            return &comPort_;
        default:
            return nullptr;
    }
}

// A request that changes a side's state is answered; one that confirms it, or answers our own
// request, is not. So two peers never answer each other forever.
void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    const bool serverSide = verb == kWill || verb == kWont;
    const bool enable = verb == kWill || verb == kDo;
    // WILL and WONT speak of the server's side and are answered with DO or DONT; DO and DONT speak
    // of ours and are answered with WILL or WONT.
    const auto answer = [&](bool yes) {
        replies += Command(serverSide ? (yes ? kDo : kDont) : (yes ? kWill : kWont), option);
    };
    Option* known = Known(option);
    // The COM-PORT-OPTION's server role is the server's: this client never takes it on.
    if (!known || (serverSide && option == kOptionComPort)) {
        // Only an offer or a request needs refusing; WONT and DONT name a state that already holds
        // here.
        if (enable) answer(false);
        return;
    }
    bool& on = serverSide ? known->him : known->us;
    bool& asked = serverSide ? known->himAsked : known->usAsked;
    // The pending mark is cleared whether or not a reply follows. After the greeting, DO BINARY is
    // the awaited answer: nothing is sent and our side turns on. A later DONT BINARY finds no mark
    // and a changed state, so WONT goes out and the side turns off; the same DONT repeated gets no
    // reply.
    if (!std::exchange(asked, false) && on != enable) answer(enable);
    on = enable;
}

void TelnetCodec::SubnegotiationEnded() {
    // sub_ starts with the option byte, so a modem-state notice is 44, 107 and the state. Every
    // other subnegotiation, including the server's confirmations of line settings, is dropped
    // without effect.
    if (sub_.size() >= 3 && sub_.size() <= kLongestSubnegotiation &&
        static_cast<std::uint8_t>(sub_[0]) == kOptionComPort &&
        static_cast<std::uint8_t>(sub_[1]) == kNotifyModemState + kServerOffset) {
        // The option's modem-state bits are those of the engine: DCD, RI, DSR, CTS high to low.
        modemState_ = static_cast<std::uint8_t>(static_cast<std::uint8_t>(sub_[2]) & 0xF0);
    }
    // Emptied even when ignored, so that the next subnegotiation starts from its option byte.
    sub_.clear();
}

// state_, verb_ and sub_ outlive the call, which is how a command cut off at the end of one buffer
// goes on in the next. Each input byte yields at most one data byte, so out never runs ahead of i.
std::size_t TelnetCodec::Decode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* data,
                                std::string& replies) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data:
                if (byte == kTelnetIac) {
                    state_ = State::Iac;
                } else {
                    data[out++] = byte;
                }
                break;
            case State::Iac:
                // Data is the default way back, taken after a doubled IAC and after commands
                // without an argument; only the verbs and SB move on to another state.
                state_ = State::Data;
                if (byte == kTelnetIac) {
                    data[out++] = byte;
                } else if (byte >= kWill) {
                    // The check above has already taken 255, so the verb is one of 251 to 254. It
                    // is kept until its option byte comes, perhaps in a later call.
                    verb_ = byte;
                    state_ = State::Verb;
                } else if (byte == kSb) {
                    state_ = State::Sub;
                }  // every other command (NOP, GA, DM, ...) carries nothing for us
                break;
            case State::Verb:
                Negotiate(verb_, byte, replies);
                state_ = State::Data;
                break;
            case State::Sub:
                if (byte == kTelnetIac) {
                    state_ = State::SubIac;
                } else if (sub_.size() <= kLongestSubnegotiation) {
                    // sub_ stops growing at 17 bytes, one past the limit, so an endless
                    // subnegotiation uses no more memory and its length still shows that it was
                    // too long.
                    sub_ += static_cast<char>(byte);
                }
                break;
            case State::SubIac:
                if (byte == kTelnetIac) {
                    // A doubled IAC stands for one value byte of 255, under the same bound as any
                    // other byte, and the subnegotiation goes on.
                    if (sub_.size() <= kLongestSubnegotiation) sub_ += static_cast<char>(byte);
                    state_ = State::Sub;
                } else {
                    // SE, or a command where SE belongs: either way the subnegotiation is over.
                    SubnegotiationEnded();
                    state_ = State::Data;
                }
                break;
        }
    }
    return out;
}

void TelnetCodec::Encode(const std::uint8_t* bytes, std::size_t count, std::string& wire) {
    // Leaves room for one doubled byte in 64; with more of them the string simply grows.
    wire.reserve(wire.size() + count + count / 64);
    for (std::size_t i = 0; i < count; ++i) {
        wire += static_cast<char>(bytes[i]);
        if (bytes[i] == kTelnetIac) wire += static_cast<char>(kTelnetIac);
    }
}

std::string TelnetCodec::LineRequests(const SerialSettings& settings) {
    const auto baud = static_cast<std::uint32_t>(settings.baud);
    // The speed goes out as four bytes, highest first: 9600 is 0x2580 and becomes 0, 0, 0x25,
    // 0x80.
    return ComPortCommand(kSetBaudRate, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                         static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)}) +
           ComPortCommand(kSetDataSize, {static_cast<std::uint8_t>(settings.dataBits)}) +
           ComPortCommand(kSetParity, {ParityValue(settings.parity)}) +
           ComPortCommand(kSetStopSize, {static_cast<std::uint8_t>(settings.stopBits)}) +
           ComPortCommand(kSetControl, {FlowValue(settings)});
}

// The enumerator's number is sent as it stands, so the values of TPurge are part of the wire
// format and cannot be renumbered freely.
std::string TelnetCodec::PurgeRequest(TPurge which) {
    return ComPortCommand(kPurgeData, {static_cast<std::uint8_t>(which)});
}

}  // namespace platform

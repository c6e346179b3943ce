/*
 * Takes apart and rebuilds the names of ports on a network serial server. ParseNetworkPortName
 * strips the scheme, SplitHostPort separates and checks the host, and ParsePortNumber checks the
 * port; a failure at any step rejects the whole name. ServerAddress goes the other way and puts
 * back the brackets that parsing removed from an IPv6 host.
 */
#include "platform/NetworkPortName.h"

#include <algorithm>
#include <charconv>

namespace platform {

namespace {

constexpr std::string_view kRfc2217Prefix = "rfc2217://";
constexpr std::string_view kRawTcpPrefix = "tcp://";

// Letters, digits and the few signs of host names and addresses: nothing that could make the
// name mean something else to the resolver or to a message.
bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c == '%';
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view text) {
    // Digits only rules out signs and blanks, and at most five of them keeps the value at 99999 or
    // less, so the conversion below cannot overflow. Leading zeros pass within that length:
    // "00080" is 80.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "host:port" or "[v6]:port" into its parts.
bool SplitHostPort(std::string_view rest, std::string_view& host, std::string_view& port) {
    std::size_t colon = 0;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        // The bracket must be followed directly by the colon of the port. For "[fd00::7]:4000" the
        // closing bracket is at 8, the host is the 7 characters from 1, and the colon is at 9.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        host = rest.substr(1, close - 1);
        colon = close + 1;
        if (host.find(':') == std::string_view::npos) return false;  // brackets are for IPv6 only
    } else {
        // Searching from the end leaves any further colon in the host, where the next check finds
        // it: "fd00::7:4000" splits into "fd00::7" and "4000" and is refused.
        colon = rest.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = rest.substr(0, colon);
        if (host.find(':') != std::string_view::npos) return false;  // IPv6 needs its brackets
    }
    port = rest.substr(colon + 1);
    // Only the host is judged here. An empty port, as in "host:", passes and is refused by
    // ParsePortNumber.
    return !host.empty() && std::all_of(host.begin(), host.end(), IsHostCharacter);
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
    return name.starts_with(kRfc2217Prefix) || name.starts_with(kRawTcpPrefix);
}

std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name) {
    // The scheme starts as Rfc2217 by default, so only the tcp branch sets it.
    NetworkPortName result;
    if (name.starts_with(kRfc2217Prefix)) {
        name.remove_prefix(kRfc2217Prefix.size());
    } else if (name.starts_with(kRawTcpPrefix)) {
        result.scheme = NetworkScheme::RawTcp;
        name.remove_prefix(kRawTcpPrefix.size());
    } else {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!SplitHostPort(name, host, port)) return std::nullopt;
    const auto number = ParsePortNumber(port);
    if (!number) return std::nullopt;
    // The views point into the caller's text, so the host is copied to let the result outlive it.
    result.host = std::string(host);
    result.port = *number;
    return result;
}

std::string ServerAddress(const NetworkPortName& name) {
    // A parsed host holds a colon only when it came in brackets, so the colon alone marks IPv6:
    // "fd00::7" with port 4000 becomes "[fd00::7]:4000".
    const bool v6 = name.host.find(':') != std::string::npos;
    return (v6 ? "[" + name.host + "]" : name.host) + ":" + std::to_string(name.port);
}

}  // namespace platform

#pragma once

// NetworkPortName, ParseNetworkPortName, IsNetworkPortName: ports on a serial device server.
//
// A port can be a TCP connection to a serial device server (ser2net, a plant's device server):
//   rfc2217://HOST:PORT   telnet with the COM-PORT-OPTION: the line settings reach the device
//   tcp://HOST:PORT       raw bytes: the line settings are the server's own
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[fd00::7]"); PORT is 1 to
// 65535. Such a name is given on the command line or as the target of a port link COM<n>.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class NetworkScheme : std::uint8_t { Rfc2217, RawTcp };

struct NetworkPortName {
    NetworkScheme scheme = NetworkScheme::Rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;
    bool operator==(const NetworkPortName&) const = default;
};

// Whether `name` starts like a network port name (its scheme), well formed or not.
bool IsNetworkPortName(std::string_view name);

// The parts of a well-formed network port name; nothing for anything else.
std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name);

// "HOST:PORT", with an IPv6 address in brackets: how messages name the server.
std::string ServerAddress(const NetworkPortName& name);

}  // namespace platform

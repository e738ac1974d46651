// The client addresses that may connect to the Modbus server: single
// addresses ("192.168.1.20", "fd00::5") and networks in CIDR form
// ("192.168.1.0/24", "127.0.0.0/8", "fd00::/8"), as an allow-list's users
// expect to write them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvgate {

struct AllowedNetwork {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
    unsigned prefix = 0;              // leading bits that must match: 32 (128) for one address
};

// An entry as written, or the reason it is none.
struct AllowParse {
    std::optional<AllowedNetwork> network;
    std::string error;
};
AllowParse parse_allowed(const std::string& text);

// Whether `numeric_address` (as the server writes a peer: "127.0.0.1",
// "::1"; an IPv4 client on an IPv6 socket as IPv4) lies in `network`.
bool allows(const AllowedNetwork& network, const std::string& numeric_address);

}  // namespace kvgate

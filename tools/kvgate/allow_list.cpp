/*
 * Reads an allow-list entry into address bytes plus a prefix length, and tests a peer's address
 * against the result. Entries and peers go through the same numeric reader, so both are compared
 * in one form, and a peer text that is no numeric address matches nothing. An entry that cannot be
 * used comes back as an error text instead of a network.
 */
#include "allow_list.h"

#include <arpa/inet.h>

namespace kvgate {

namespace {

// The address's bytes, or nullopt when it is no numeric address.
std::optional<AllowedNetwork> numeric(const std::string& text) {
    AllowedNetwork address;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.prefix = 32;
        return address;
    }
    if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.v6 = true;
        address.prefix = 128;
        return address;
    }
    return std::nullopt;
}

// Counts bits from the top of byte 0: for 20 bits it compares two whole bytes and the upper half
// of the third. With 0 bits nothing is compared, so a /0 network takes every address of its
// family.
bool same_leading_bits(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, unsigned bits) {
    for (unsigned bit = 0; bit < bits; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

}  // namespace

AllowParse parse_allowed(const std::string& text) {
    AllowParse result;
    const size_t slash = text.find('/');
    std::optional<AllowedNetwork> network = numeric(text.substr(0, slash));
    if (!network) {
        result.error = "\"" + text +
                       "\" is not an address or a network (such as \"192.168.1.20\" or \"192.168.1.0/24\"): "
                       "names are not looked up";
        return result;
    }
    if (slash != std::string::npos) {
        const std::string bits = text.substr(slash + 1);
        const unsigned most = network->prefix;
        unsigned prefix = 0;
        bool digits = !bits.empty() && bits.size() <= 3;
        for (char ch : bits) {
            digits = digits && ch >= '0' && ch <= '9';
            // A character that is no digit may wrap this unsigned sum; digits is false by then, so
            // the value is not used.
            prefix = prefix * 10 + static_cast<unsigned>(ch - '0');
        }
        if (!digits || prefix > most) {
            result.error =
                "\"" + text + "\": the length of the network after / must be 0 to " + std::to_string(most);
            return result;
        }
        // Bits past the prefix set say that the entry is not what it means.
        AllowedNetwork base = *network;
        for (unsigned bit = prefix; bit < most; ++bit) {
            base.bytes[bit / 8] = static_cast<uint8_t>(base.bytes[bit / 8] & ~(0x80u >> (bit % 8)));
        }
        if (base.bytes != network->bytes) {
            char written[64] = {};
            ::inet_ntop(network->v6 ? AF_INET6 : AF_INET, base.bytes.data(), written, sizeof written);
            result.error = "\"" + text + "\" has bits set past its first " + std::to_string(prefix) +
                           ": the network is \"" + written + "/" + std::to_string(prefix) + "\"";
            return result;
        }
        network->prefix = prefix;
    }
    result.network = network;
    return result;
}

bool allows(const AllowedNetwork& network, const std::string& numeric_address) {
    const std::optional<AllowedNetwork> peer = numeric(numeric_address);
    // The family is compared as well, because the four bytes of an IPv4 address could equal the
    // first four of an IPv6 one.
    return peer && peer->v6 == network.v6 && same_leading_bits(peer->bytes, network.bytes, network.prefix);
}

}  // namespace kvgate

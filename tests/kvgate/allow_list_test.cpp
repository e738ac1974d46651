/*
 * Checks which peers an allow-list entry admits and which entries are refused. Each test walks a
 * table: parse_allowed turns the entry's text into a network or an error, and allows then matches
 * a peer's address, also given as text, against that network. The rows do not depend on one
 * another.
 */
#include "allow_list.h"

#include <gtest/gtest.h>

namespace kvgate {
namespace {

TEST(KvgateAllowList, AddressesAndNetworksInCidrForm) {
    struct Case {
        const char* entry;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.255.3.4", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.77", false},
        {"10.0.0.0/9", "10.127.0.1", true},
        {"10.0.0.0/9", "10.128.0.1", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "::1", false},  // an IPv4 network takes no IPv6 client
        {"::1", "::1", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"::/0", "2001:db8::1", true},
        {"::/0", "10.0.0.1", false},
        {"192.168.1.20/32", "192.168.1.20", true},
    };
    for (const Case& c : cases) {
        const AllowParse parsed = parse_allowed(c.entry);
        // This must stop the test on failure, since the next line dereferences the network.
        ASSERT_TRUE(parsed.network) << c.entry << ": " << parsed.error;
        EXPECT_EQ(allows(*parsed.network, c.peer), c.allowed) << c.entry << " " << c.peer;
    }
}

TEST(KvgateAllowList, NamesAndMalformedEntriesAreRefusedWithTheReason) {
    struct Case {
        const char* entry;
        const char* error;
    };
    const Case cases[] = {
        {"localhost",
         "\"localhost\" is not an address or a network (such as \"192.168.1.20\" or \"192.168.1.0/24\"): "
         "names "
         "are not looked up"},
        {"not an address", "\"not an address\" is not an address or a network"},
        {"", "\"\" is not an address or a network"},
        {"10.0.0.0/33", "\"10.0.0.0/33\": the length of the network after / must be 0 to 32"},
        {"fd00::/129", "\"fd00::/129\": the length of the network after / must be 0 to 128"},
        {"10.0.0.0/", "the length of the network after / must be 0 to 32"},
        {"10.0.0.0/x", "the length of the network after / must be 0 to 32"},
        {"10.0.0.1/8", "\"10.0.0.1/8\" has bits set past its first 8: the network is \"10.0.0.0/8\""},
        {"192.168.1.5/24", "the network is \"192.168.1.0/24\""},
        {"127.0.0.300", "is not an address or a network"},
    };
    for (const Case& c : cases) {
        const AllowParse parsed = parse_allowed(c.entry);
        EXPECT_FALSE(parsed.network) << c.entry;
        // The expected text may stand anywhere in the reason, so a row can give just the part that
        // matters.
        EXPECT_EQ(parsed.error.rfind(c.error, 0) == 0 || parsed.error.find(c.error) != std::string::npos,
                  true)
            << c.entry << ": " << parsed.error;
    }
}

}  // namespace
}  // namespace kvgate

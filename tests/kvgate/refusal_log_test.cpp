#include "refusal_log.h"

#include <gtest/gtest.h>

namespace kvgate {
namespace {

TEST(KvgateRefusalLog, EachAddressIsSaidAtMostOnceAMinuteWithTheRefusalsBetween) {
    RefusalLog log;
    const std::string why = "already 2 connection(s) from this address";
    EXPECT_EQ(log.refused("10.0.0.5", why, 1000), "Modbus client 10.0.0.5 refused: " + why);
    for (uint64_t at = 2000; at < 61000; at += 1000) {
        EXPECT_EQ(log.refused("10.0.0.5", why, at), std::nullopt) << at;
    }
    // Another address is said on its own clock.
    EXPECT_EQ(log.refused("10.0.0.6", "not in modbus.allow", 30000),
              "Modbus client 10.0.0.6 refused: not in modbus.allow");
    EXPECT_EQ(log.refused("10.0.0.5", why, 61000),
              "Modbus client 10.0.0.5 refused: " + why + " (and 59 more refusal(s) since it was last said)");
    EXPECT_EQ(log.refused("10.0.0.5", why, 62000), std::nullopt);
    EXPECT_EQ(log.refused("10.0.0.5", why, 125000),
              "Modbus client 10.0.0.5 refused: " + why + " (and 1 more refusal(s) since it was last said)");
    EXPECT_EQ(log.refused("10.0.0.5", why, 190000), "Modbus client 10.0.0.5 refused: " + why);
}

TEST(KvgateRefusalLog, AFloodFromManyAddressesStaysBounded) {
    RefusalLog log;
    size_t said = 0;
    for (uint32_t i = 0; i < 3 * RefusalLog::most_addresses; ++i) {
        said += log.refused("fd00::" + std::to_string(i), "not in modbus.allow", 5000).has_value() ? 1 : 0;
    }
    // One line per remembered address, then one for all the others.
    EXPECT_EQ(said, RefusalLog::most_addresses + 1);
    // A minute on, the old addresses make room again.
    EXPECT_TRUE(log.refused("fd00::new", "not in modbus.allow", 70000).has_value());
}

}  // namespace
}  // namespace kvgate

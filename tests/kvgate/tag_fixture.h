// Tags from TOML text, laid out, for the tests of the parts that use them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "gateway_file.h"
#include "line_thread.h"
#include "tag_map.h"

namespace kvgate {

struct TagFixture {
    Config config;
    TagMap map;

    explicit TagFixture(const std::string& text) {
        ConfigResult result = parse_config_text(text, "test.toml");
        if (!result.config) {
            ADD_FAILURE() << result.error.text();
            return;
        }
        // After a parse error the constructor has already returned, leaving config and map empty,
        // with the failure recorded.
        config = *result.config;
        TagMapError error;
        EXPECT_TRUE(map.build(config.tags, error)) << error.message;
    }

    std::vector<uint32_t> intervals() const { return poll_intervals(config); }
};

// One [[tag]] table; `extra`: more of its keys, a line each.
inline std::string tag_text(const std::string& name, const std::string& address, uint32_t reg,
                            uint32_t poll_ms, const std::string& extra = "") {
    return kvgate_test::Tag(name, address).at(reg).poll_ms(poll_ms).more(extra + "\n").text();
}

}  // namespace kvgate

// What a reload does for each kind of change between two files, and the
// values that tags kept across it take with them.
#include "generation.h"

#include <gtest/gtest.h>

namespace kvgate {
namespace {

const char* const base = R"(
[line]
port = "simulator"
baud = 115200
[modbus]
listen = "127.0.0.1:1502"
[mqtt]
broker = "127.0.0.1:1883"
prefix = "plant/kv1"
[http]
listen = "127.0.0.1:8080"
[[tag]]
name = "level"
address = "DM100"
count = 3
poll_ms = 100
register = 0
[[tag]]
name = "pumps"
address = "MR1000"
format = "bit"
count = 4
poll_ms = 100
register = 0
)";

Config parsed(const std::string& text) {
    const ConfigResult result = parse_config_text(text, "gw.toml");
    EXPECT_TRUE(result.config.has_value()) << result.error.text();
    return result.config ? *result.config : Config{};
}

std::string with(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(KvgateReloadPlan, EachKindOfChangeRestartsOnlyWhatItTouches) {
    struct Case {
        const char* what;
        std::string after;
        ReloadPlan expected;
    };
    const auto plan = [](bool line, bool modbus, bool mqtt, bool http, bool tags, std::vector<int> kept,
                         std::vector<std::string> removed = {}) {
        ReloadPlan out;
        out.line = line;
        out.modbus = modbus;
        out.mqtt = mqtt;
        out.http = http;
        out.tags = tags;
        out.kept = std::move(kept);
        out.removed = std::move(removed);
        return out;
    };
    const std::string extra = "[[tag]]\nname = \"extra\"\naddress = \"DM200\"\nregister = 30\n";
    const std::vector<Case> cases = {
        {"nothing", base, plan(false, false, false, false, false, {0, 1})},
        {"the rate", with(base, "baud = 115200", "baud = 38400"),
         plan(true, false, false, false, false, {0, 1})},
        {"the span of a merged read", with(base, "baud = 115200", "baud = 115200\nspan = 8"),
         plan(false, false, false, false, false, {0, 1})},
        {"an interval",
         with(base, "poll_ms = 100\nregister = 0\n[[tag]]", "poll_ms = 250\nregister = 0\n[[tag]]"),
         plan(false, false, false, false, true, {0, 1})},
        {"a register",
         with(base, "count = 3\npoll_ms = 100\nregister = 0", "count = 3\npoll_ms = 100\nregister = 10"),
         plan(false, false, false, false, true, {0, 1})},
        {"a new tag", std::string(base) + extra, plan(false, false, false, false, true, {0, 1, -1})},
        {"a tag gone",
         with(base,
              "[[tag]]\nname = \"pumps\"\naddress = \"MR1000\"\nformat = \"bit\"\ncount = 4\npoll_ms = "
              "100\nregister = 0\n",
              ""),
         plan(false, false, false, false, true, {0}, {"pumps"})},
        {"a tag renamed", with(base, "name = \"pumps\"", "name = \"valves\""),
         plan(false, false, false, false, true, {0, -1}, {"pumps"})},
        {"another address", with(base, "address = \"DM100\"", "address = \"DM101\""),
         plan(false, false, false, false, true, {-1, 1})},
        {"the Modbus address", with(base, "127.0.0.1:1502", "127.0.0.1:1503"),
         plan(false, true, false, false, false, {0, 1})},
        {"the MQTT prefix", with(base, "plant/kv1", "plant/kv2"),
         plan(false, false, true, false, false, {0, 1})},
        {"the page's address", with(base, "127.0.0.1:8080", "127.0.0.1:8081"),
         plan(false, false, false, true, false, {0, 1})},
        {"the page's refresh", with(base, "127.0.0.1:8080\"", "127.0.0.1:8080\"\nrefresh_ms = 500"),
         plan(false, false, false, false, false, {0, 1})},
        {"the log level", "log_level = \"debug\"\n" + std::string(base),
         plan(false, false, false, false, false, {0, 1})},
    };
    const Config before = parsed(base);
    for (const Case& c : cases) {
        const ReloadPlan got = plan_reload(before, parsed(c.after));
        EXPECT_EQ(got.line, c.expected.line) << c.what;
        EXPECT_EQ(got.modbus, c.expected.modbus) << c.what;
        EXPECT_EQ(got.mqtt, c.expected.mqtt) << c.what;
        EXPECT_EQ(got.http, c.expected.http) << c.what;
        EXPECT_EQ(got.tags, c.expected.tags) << c.what;
        EXPECT_FALSE(got.sparkplug) << c.what << ": no Sparkplug in either file";
        EXPECT_EQ(got.kept, c.expected.kept) << c.what;
        EXPECT_EQ(got.removed, c.expected.removed) << c.what;
    }
}

TEST(KvgateReloadPlan, SparkplugIsBornAgainWhenItsTagsChangeAndNotForThePage) {
    const std::string node =
        "[sparkplug]\ngroup_id = \"plant\"\nedge_node_id = \"kv1\"\ndevice_id = \"line1\"\n";
    const Config before = parsed(node + base);
    EXPECT_FALSE(plan_reload(before, parsed(node + with(base, "127.0.0.1:8080\"",
                                                        "127.0.0.1:8080\"\nrefresh_ms = 500")))
                     .sparkplug);
    EXPECT_TRUE(
        plan_reload(before, parsed(node + with(base, "name = \"pumps\"", "name = \"valves\""))).sparkplug);
    EXPECT_TRUE(plan_reload(before, parsed(with(node, "line1", "line2") + base)).sparkplug);
    EXPECT_TRUE(plan_reload(before, parsed(base)).sparkplug) << "Sparkplug switched off";
}

TEST(KvgateReloadPlan, KeptTagsTakeTheirValuesAgeAndQualityAndNewOnesStartUnread) {
    Generation before(parsed(base));
    before.store.store(0, {1, 2, 3}, 1000);
    before.store.store(1, {1, 0, 1, 0}, 1000);
    const std::string after_text = with(base, "name = \"pumps\"", "name = \"valves\"");
    Generation after(parsed(after_text));
    const ReloadPlan plan = plan_reload(before.config, after.config);
    after.store.adopt(before.store, plan.kept);
    const TagSnapshot level = after.store.snapshot(0, 1050);
    EXPECT_EQ(level.registers, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_FALSE(level.stale);
    EXPECT_EQ(level.read_ms, 1000u);
    const TagSnapshot valves = after.store.snapshot(1, 1050);
    EXPECT_TRUE(valves.stale);
    EXPECT_EQ(valves.read_ms, 0u);
    // The kept value is no news to a publisher; a new reading of it that differs is.
    struct Recorder : UpdateSink {
        std::vector<size_t> changed;
        void tag_changed(size_t tag) override { changed.push_back(tag); }
    } recorder;
    after.store.set_sink(&recorder);
    after.store.store(0, {1, 2, 3}, 1100);
    after.store.store(0, {1, 2, 4}, 1200);
    after.store.store(1, {0, 0, 0, 0}, 1200);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace kvgate

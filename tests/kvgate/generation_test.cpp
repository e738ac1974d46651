// What a reload does for each kind of change between two files, and the
// values that tags kept across it take with them.
#include "generation.h"

#include <gtest/gtest.h>

#include <functional>

#include "gateway_file.h"

namespace kvgate {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;

// Every front but Sparkplug, and two tags.
GatewayFile base() {
    // Nothing listens on these ports: the tests here parse the text and compare plans, so fixed
    // numbers cannot collide with a running service.
    GatewayFile file("simulator", 1502);
    file.mqtt = 1883;
    file.http = 8080;
    // Both tags can start at 0 because words and bits are numbered apart: level takes registers 0
    // to 2, pumps takes coils 0 to 3.
    file.tags = {Tag("level", "DM100").count(3).at(0), Tag("pumps", "MR1000").format("bit").count(4).at(0)};
    return file;
}

// A text that does not parse fails the test with the parser's own message, yet an empty Config is
// returned so that the caller can go on. ASSERT_TRUE would not compile here, as it returns without
// a value.
Config parsed(const std::string& text) {
    const ConfigResult result = parse_config_text(text, "gw.toml");
    EXPECT_TRUE(result.config.has_value()) << result.error.text();
    return result.config ? *result.config : Config{};
}

// The text of `file` with `change` made to it.
std::string with(GatewayFile file, const std::function<void(GatewayFile&)>& change) {
    // The file is a copy, so the caller's stays as it was for the next case. Comparing the two
    // texts catches a change that never reaches the file, which would otherwise pass as a case
    // where nothing restarts.
    const std::string before = file.text();
    change(file);
    EXPECT_NE(file.text(), before) << "the change changed nothing";
    return file.text();
}

TEST(KvgateReloadPlan, EachKindOfChangeRestartsOnlyWhatItTouches) {
    struct Case {
        const char* what;
        std::string after;
        ReloadPlan expected;
    };
    // kept has one entry per tag of the new file: its index in the old file, or -1 if it starts
    // afresh. removed lists the old names that are gone. Renaming pumps gives {0, -1} and removes
    // "pumps"; giving level another address gives {-1, 1} and removes nothing, because the name is
    // still there.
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
    const GatewayFile file = base();
    // The tags flag and kept are separate answers: a new interval or register sets tags but keeps
    // both values, since the same address is still read in the same form. The span, the page's
    // refresh and the log level set no flag at all.
    const std::vector<Case> cases = {
        {"nothing", file.text(), plan(false, false, false, false, false, {0, 1})},
        {"the rate", with(file, [](GatewayFile& f) { f.baud = 38400; }),
         plan(true, false, false, false, false, {0, 1})},
        {"the span of a merged read", with(file, [](GatewayFile& f) { f.line_extra = "span = 8\n"; }),
         plan(false, false, false, false, false, {0, 1})},
        {"an interval", with(file, [](GatewayFile& f) { f.tags[0].poll_ms(250); }),
         plan(false, false, false, false, true, {0, 1})},
        {"a register", with(file, [](GatewayFile& f) { f.tags[0].at(10); }),
         plan(false, false, false, false, true, {0, 1})},
        {"a new tag",
         with(file,
              [](GatewayFile& f) { f.tags.push_back(Tag("extra", "DM200").poll_ms(std::nullopt).at(30)); }),
         plan(false, false, false, false, true, {0, 1, -1})},
        {"a tag gone", with(file, [](GatewayFile& f) { f.tags.pop_back(); }),
         plan(false, false, false, false, true, {0}, {"pumps"})},
        {"a tag renamed", with(file, [](GatewayFile& f) { f.tags[1].name("valves"); }),
         plan(false, false, false, false, true, {0, -1}, {"pumps"})},
        {"another address", with(file, [](GatewayFile& f) { f.tags[0].address("DM101"); }),
         plan(false, false, false, false, true, {-1, 1})},
        {"the Modbus address", with(file, [](GatewayFile& f) { f.modbus = 1503; }),
         plan(false, true, false, false, false, {0, 1})},
        {"the MQTT prefix", with(file, [](GatewayFile& f) { f.prefix = "plant/kv2"; }),
         plan(false, false, true, false, false, {0, 1})},
        {"the page's address", with(file, [](GatewayFile& f) { f.http = 8081; }),
         plan(false, false, false, true, false, {0, 1})},
        {"the page's refresh", with(file, [](GatewayFile& f) { f.http_extra = "refresh_ms = 500\n"; }),
         plan(false, false, false, false, false, {0, 1})},
        {"the log level", with(file, [](GatewayFile& f) { f.head = "log_level = \"debug\"\n"; }),
         plan(false, false, false, false, false, {0, 1})},
    };
    // The old configuration is parsed once and serves as the starting point for all cases, so the
    // cases do not build on one another.
    const Config before = parsed(file.text());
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
    GatewayFile node = base();
    node.sparkplug = 1883;
    const Config before = parsed(node.text());
    EXPECT_FALSE(
        plan_reload(before, parsed(with(node, [](GatewayFile& f) { f.http_extra = "refresh_ms = 500\n"; })))
            .sparkplug);
    // The rename touches no key of [sparkplug], so the flag has to come from comparing the tags as
    // well as the section.
    EXPECT_TRUE(
        plan_reload(before, parsed(with(node, [](GatewayFile& f) { f.tags[1].name("valves"); }))).sparkplug);
    EXPECT_TRUE(
        plan_reload(before, parsed(with(node, [](GatewayFile& f) { f.device_id = "line2"; }))).sparkplug);
    // Here the new file has no [sparkplug]; the flag is still set, so it means that this front
    // changes, not that it will run afterwards.
    EXPECT_TRUE(plan_reload(before, parsed(base().text())).sparkplug) << "Sparkplug switched off";
}

TEST(KvgateReloadPlan, KeptTagsTakeTheirValuesAgeAndQualityAndNewOnesStartUnread) {
    Generation before(parsed(base().text()));
    // Both tags are read at 1000 ms in the old generation, so whatever the new one shows at that
    // time can only have been carried over.
    before.store.store(0, {1, 2, 3}, 1000);
    before.store.store(1, {1, 0, 1, 0}, 1000);
    const std::string after_text = with(base(), [](GatewayFile& f) { f.tags[1].name("valves"); });
    Generation after(parsed(after_text));
    const ReloadPlan plan = plan_reload(before.config, after.config);
    // The plan's kept is {0, -1} here: slot 0 takes over the old slot 0, and slot 1 gets nothing
    // although the old slot 1 held a reading of the same address under the name pumps.
    after.store.adopt(before.store, plan.kept);
    // Taken 50 ms after the old reading. read_ms has to stay 1000: a value stamped with the time
    // of the reload would look younger than it is.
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
    // The sink is attached after adopt, so the recorder holds what the three stores below report.
    // The first repeats 1 2 3 and reports nothing, the second turns 3 into 4 and reports tag 0.
    // The third reports tag 1 although its bits are all zero, because a first reading counts as a
    // change from unread.
    after.store.set_sink(&recorder);
    after.store.store(0, {1, 2, 3}, 1100);
    after.store.store(0, {1, 2, 4}, 1200);
    after.store.store(1, {0, 0, 0, 0}, 1200);
    EXPECT_EQ(recorder.changed, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace kvgate

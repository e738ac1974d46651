// kvgate reloading its file on SIGHUP with real parts around it: kv-sim,
// a mosquitto broker, a Modbus client that stays connected, a Sparkplug
// host, the page's JSON and the notify socket a service manager holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "gateway_file.h"
#include "kv_sim_process.h"
#include "live_parts.h"
#include "plant_parts.h"
#include "scratch_dir.h"
#include "sparkplug_host.h"

namespace kvgate_live {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;
using kvpty::Milliseconds;

// The simulator's memory at the start, from which the expected values come: level reads 11 22 33
// from DM100 to DM102, and extra reads 4242 from DM200.
const char* const memory = "DM00100 = 11 22 33\nDM00200 = 4242\nMR01000.U = 0x0005\n";

const Tag level_tag = Tag("level", "DM100").count(3).at(0).writable();
// Shares number 0 with level without a clash, because Modbus numbers bits and registers
// separately.
const Tag pumps_tag = Tag("pumps", "MR1000").format("bit").count(4).at(0);
// Register 30 lies outside level's 0 to 2, so a read of it cannot be answered with level's values.
const Tag extra_tag = Tag("extra", "DM200").at(30);

// The Modbus and page ports are picked when the fixture is built; the broker's stays 0 until SetUp
// has started it.
struct Ports {
    uint16_t modbus = free_port();
    uint16_t http = free_port();
    uint16_t broker = 0;
};

// One Modbus TCP connection kept open across the reload: FC3 reads over it.
class ModbusConnection {
  public:
    bool connect(uint16_t port) { return client_.connect(port); }
    // The registers, or nothing when the answer is an exception or missing.
    std::vector<uint16_t> read(uint16_t first, uint16_t count) {
        ++transaction_;
        // The bytes are transaction number, protocol 0, length 6, unit 1, function 3, first
        // register and count. The length covers what follows it: one byte each for unit and
        // function, two each for the other fields. read(30, 1) thus ends in 0, 30, 0, 1. The
        // count's high byte is fixed at 0, so `count` must fit in one byte.
        const std::string request{static_cast<char>(transaction_ >> 8),
                                  static_cast<char>(transaction_ & 0xFF),
                                  0,
                                  0,
                                  0,
                                  6,
                                  1,
                                  3,
                                  static_cast<char>(first >> 8),
                                  static_cast<char>(first & 0xFF),
                                  0,
                                  static_cast<char>(count)};
        if (!client_.send(request)) return {};
        std::string reply;
        const auto deadline = Clock::now() + Milliseconds(3000);
        // A full answer has 7 header bytes, the function, a byte count and two bytes per register:
        // 15 for three registers. An exception has 9 bytes in all, so it never fills the loop's
        // condition and the read ends at the deadline or when the peer closes.
        while (reply.size() < 9u + 2u * count && Clock::now() < deadline && !client_.closed()) {
            reply += client_.receive(Milliseconds(50));
        }
        // An exception carries function 0x83 instead of 3, and a partial answer has the wrong
        // size; both give an empty vector, which no expected reading equals.
        if (reply.size() != 9u + 2u * count || static_cast<uint8_t>(reply[7]) != 3) return {};
        std::vector<uint16_t> values;
        for (size_t i = 0; i < count; ++i) {
            // Each byte goes through uint8_t because a signed char would extend its sign. 4242
            // arrives as 0x10 0x92, and 0x10 << 8 | 0x92 gives it back; a sign-extended 0x92 would
            // turn it into 0xFF92.
            values.push_back(static_cast<uint16_t>(static_cast<uint8_t>(reply[9 + 2 * i]) << 8 |
                                                   static_cast<uint8_t>(reply[10 + 2 * i])));
        }
        return values;
    }
    bool closed() const { return client_.closed(); }

  private:
    RawClient client_;
    uint16_t transaction_ = 0;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on behind each match, so overlapping matches count once. `part` must not be
    // empty, or the search would find the same place for ever.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The names in the page's order, which the comparisons in the tests therefore check too. Without a
// 200 answer the array is empty, so the comparison fails instead of the parser throwing.
nlohmann::json tag_names(uint16_t http) {
    const HttpAnswer answer = http_get(http, "/api/tags");
    nlohmann::json names = nlohmann::json::array();
    if (answer.status != 200) return names;
    const nlohmann::json tags = nlohmann::json::parse(answer.body);
    for (const nlohmann::json& tag : tags["tags"]) names.push_back(tag["name"]);
    return names;
}

class KvgateReload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(notify_.ok());
        ASSERT_TRUE(sim_.start(memory, {})) << sim_.error();
        ASSERT_TRUE(broker_.start());
        // gateway_file() takes the broker's port from ports_, so this must come before a test
        // builds its file.
        ports_.broker = broker_.port();
    }
    bool start(const std::string& text) {
        // Must live across gateway_.start(), since the child gets its environment when it is
        // spawned. The 0 sets no watchdog interval.
        const NotifyEnvironment environment(notify_.path(), 0);
        if (!gateway_.start(text, ports_.modbus)) return false;
        // Each step depends on the one before: READY=1 first, then the connection, then polled
        // values, which may come later than READY=1 and are therefore retried. modbus_ stays open
        // afterwards, and the tests use it to see whether a reload drops clients.
        return !notify_.receive(Milliseconds(10000), "READY=1").empty() && modbus_.connect(ports_.modbus) &&
               eventually_true(
                   [&] {
                       return modbus_.read(0, 3) == std::vector<uint16_t>{11, 22, 33};
                   },
                   Milliseconds(10000));
    }
    // The file over `tags` with every front: Modbus, MQTT and the page.
    GatewayFile gateway_file(std::vector<Tag> tags) const {
        GatewayFile file(sim_.port(), ports_.modbus);
        file.timeout_ms = 300;
        file.retries = 0;
        file.figures_base = std::nullopt;
        file.mqtt = ports_.broker;
        file.reconnect_max_s = 1;
        file.http = ports_.http;
        file.tags = std::move(tags);
        return file;
    }
    // Writes the file anew and sends SIGHUP; the notify messages from
    // RELOADING=1 on until READY=1.
    std::vector<NotifySocket::Message> reload(const std::string& text) {
        // Without an `until` this listens for the full 100 ms and empties the socket, so that an
        // older READY=1 cannot end the wait below. The file is then written before the signal,
        // because the signal is what makes the gateway read it.
        notify_.receive(Milliseconds(100));  // the status updates of before
        kvpty::write_file(scratch_.file("kvgate.toml"), text);
        if (!gateway_.signal(SIGHUP)) return {};
        // Messages ahead of RELOADING=1 are dropped next. If it never comes nothing is left, so an
        // empty result means that no reload was announced, and callers assert against that first.
        std::vector<NotifySocket::Message> said = notify_.receive(Milliseconds(10000), "READY=1");
        while (!said.empty() && !has_field(said.front().text, "RELOADING=1")) said.erase(said.begin());
        return said;
    }
    // The order matters: the members below take their paths from scratch_, and destruction runs
    // backwards, so the gateway goes before the broker, simulator and socket it uses, and the
    // directory goes last.
    kvpty::ScratchDir scratch_;
    NotifySocket notify_{scratch_.file("notify")};
    kvpty::KvSimProcess sim_{scratch_.path()};
    Broker broker_{scratch_.path(), free_port()};
    Ports ports_;
    Gateway gateway_{scratch_.path()};
    ModbusConnection modbus_;
};

TEST_F(KvgateReload, AGoodFileTakesEffectOverTheOpenLineAndTheClientsConnections) {
    ASSERT_TRUE(start(gateway_file({level_tag, pumps_tag}).text())) << gateway_.log();
    // Waits until the broker holds all three topics, so that the subscription below starts from a
    // known state and later messages stem from the reload.
    ASSERT_EQ(mqtt_take(scratch_.path(), broker_.port(), "plant/kv1/+", 3, Milliseconds(5000)).size(), 3u);
    // What MQTT holds now (status, level, pumps) and says from now on.
    Subscription after(scratch_.path(), "after");
    ASSERT_TRUE(after.start(broker_.port(), "plant/kv1/+", 5, 6));

    // A new tag, a tag gone, an interval changed, the page's refresh.
    GatewayFile changed = gateway_file({Tag(level_tag).poll_ms(200), extra_tag});
    changed.http_extra = "refresh_ms = 700\n";
    const std::vector<NotifySocket::Message> said = reload(changed.text());
    ASSERT_FALSE(said.empty()) << gateway_.log();
    EXPECT_TRUE(has_field(said.front().text, "RELOADING=1")) << said.front().text;
    EXPECT_TRUE(has_field(said.front().text, "MONOTONIC_USEC=")) << said.front().text;
    EXPECT_TRUE(has_field(said.back().text, "READY=1")) << said.back().text;

    // The same connection reads the new tag's register; the line was not
    // opened again.
    EXPECT_TRUE(eventually_true([&] { return modbus_.read(30, 1) == std::vector<uint16_t>{4242}; },
                                Milliseconds(5000)))
        << gateway_.log();
    EXPECT_EQ(modbus_.read(0, 3), (std::vector<uint16_t>{11, 22, 33}));
    EXPECT_FALSE(modbus_.closed());
    // The log runs from the gateway's start, so a count of 1 is the first opening alone.
    EXPECT_EQ(count_of(gateway_.log(), " open at "), 1u) << gateway_.log();
    EXPECT_NE(gateway_.log().find("reloaded " + scratch_.file("kvgate.toml") + ": new tags and intervals"),
              std::string::npos)
        << gateway_.log();

    // MQTT: the new tag's value, the gone tag's retained topic cleared, and
    // the unchanged tag not published again.
    const std::string published = after.finish();
    EXPECT_NE(published.find("plant/kv1/extra 4242\n"), std::string::npos) << published;
    // In MQTT an empty retained message deletes the topic's retained value; the subscriber prints
    // the empty payload as (null).
    EXPECT_NE(published.find("plant/kv1/pumps (null)\n"), std::string::npos) << published;
    // The one line is the retained value handed over on subscribing. A second would mean that the
    // reload published level again.
    EXPECT_EQ(count_of(published, "plant/kv1/level "), 1u) << published;
    // A new subscriber gets what is retained now, so pumps must be absent here and extra present.
    EXPECT_EQ(
        mqtt_take(scratch_.path(), broker_.port(), "plant/kv1/+", 3, Milliseconds(3000)),
        (std::map<std::string, std::string>{
            {"plant/kv1/status", "online"}, {"plant/kv1/level", "11 22 33"}, {"plant/kv1/extra", "4242"}}));

    // The page shows the new tags and its new refresh period.
    EXPECT_EQ(tag_names(ports_.http), (nlohmann::json{"level", "extra"}));
    EXPECT_EQ(nlohmann::json::parse(http_get(ports_.http, "/api/status").body)["refresh_ms"], 700);
    EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
}

// The driver module opens one line per process: a changed line makes the
// same process start again (same pid, so the service manager keeps it).
TEST_F(KvgateReload, AChangedLineIsOpenedAgainByTheSameProcessStartingAgain) {
    GatewayFile file = gateway_file({level_tag});
    ASSERT_TRUE(start(file.text())) << gateway_.log();
    // The only change to the file is a setting of the line itself, not of a tag or the page.
    file.baud = 38400;
    const std::vector<NotifySocket::Message> said = reload(file.text());
    ASSERT_FALSE(said.empty()) << gateway_.log();
    EXPECT_TRUE(has_field(said.back().text, "READY=1"));
    // To the service manager the new start must look like a reload: RELOADING=1, later READY=1,
    // and no STOPPING=1 between them.
    for (const NotifySocket::Message& message : said) {
        EXPECT_FALSE(has_field(message.text, "STOPPING=1")) << message.text;
    }
    EXPECT_TRUE(gateway_.running());
    // The log keeps the lines from before the new start, so both openings are counted.
    EXPECT_EQ(count_of(gateway_.log(), " open at "), 2u) << gateway_.log();
    EXPECT_NE(gateway_.log().find("open at 38400 baud"), std::string::npos) << gateway_.log();
    // Fresh reads over the line opened anew, for a client that reconnects.
    uint64_t done = 0;
    EXPECT_TRUE(eventually_true(
        [&] {
            const HttpAnswer status = http_get(ports_.http, "/api/status");
            // The page may not answer while the process starts again; that gives status 0 and
            // another try, not a failure.
            if (status.status != 200) return false;
            const nlohmann::json figures = nlohmann::json::parse(status.body);
            // Kept outside the lambda so that a failure can print the last figure seen.
            done = figures["line"]["requests_done"].get<uint64_t>();
            return figures["line"]["baud"] == 38400 && done >= 3 && figures["line"]["stale_tags"] == 0;
        },
        Milliseconds(10000)))
        << done << "\n"
        << gateway_.log();
    ModbusConnection again;
    ASSERT_TRUE(again.connect(ports_.modbus));
    EXPECT_EQ(again.read(0, 3), (std::vector<uint16_t>{11, 22, 33}));
    EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
}

TEST_F(KvgateReload, AFileThatCheckRefusesIsLoggedWithItsLineAndChangesNothing) {
    const std::string good = gateway_file({level_tag}).text();
    ASSERT_TRUE(start(good)) << gateway_.log();
    struct Case {
        const char* what;
        std::string text;
        std::string logged;
    };
    const std::string path = scratch_.file("kvgate.toml");
    const std::vector<Case> cases = {
        {"a value of the wrong type",
         std::string(good).replace(good.find("baud = 115200"), 13, "baud = \"fast\""),
         path + ":3:8: line.baud: must be a whole number"},
        {"not TOML", good + "\n[[tag]\n", path + ":" + std::to_string(count_of(good, "\n") + 2) + ":"},
        {"a tag without its address", good + "\n[[tag]]\nname = \"lost\"\nregister = 40\n", path + ":"},
    };
    for (const Case& c : cases) {
        // The log grows over all cases, so each one is measured against the count before its own
        // reload.
        const size_t refusals = count_of(gateway_.log(), "reload refused: ");
        const std::vector<NotifySocket::Message> said = reload(c.text);
        ASSERT_FALSE(said.empty()) << c.what;
        // A refused reload ends with READY=1 as well; otherwise the service manager would go on
        // seeing a service that is reloading.
        EXPECT_TRUE(has_field(said.back().text, "READY=1")) << c.what;
        EXPECT_EQ(count_of(gateway_.log(), "reload refused: "), refusals + 1) << c.what << "\n"
                                                                              << gateway_.log();
        EXPECT_NE(gateway_.log().find("reload refused: " + c.logged), std::string::npos) << c.what << "\n"
                                                                                         << gateway_.log();
        EXPECT_TRUE(gateway_.running()) << c.what;
        EXPECT_EQ(modbus_.read(0, 3), (std::vector<uint16_t>{11, 22, 33})) << c.what;
    }
    // One opening after all the refused files: none of them touched the line.
    EXPECT_EQ(count_of(gateway_.log(), " open at "), 1u);
    EXPECT_EQ(tag_names(ports_.http), (nlohmann::json{"level"}));
    EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
}

TEST_F(KvgateReload, SparkplugIsBornAgainWithTheNewTagsAndKeptWhenTheyStay) {
    GatewayFile node = gateway_file({level_tag});
    node.sparkplug = broker_.port();
    node.figures_s = 0;
    SparkplugHost host("plant", "kv1", "line1");
    // The host listens before the gateway starts, so it does not miss the first births.
    ASSERT_TRUE(host.connect(broker_.port()));
    ASSERT_TRUE(start(node.text())) << gateway_.log();
    ASSERT_TRUE(host.wait_for("DBIRTH", 0, Milliseconds(10000))) << gateway_.log();
    // A node's NBIRTH comes before its device's DBIRTH, so it is counted by now. The checks below
    // are relative to this number.
    const size_t births = host.count("NBIRTH");

    // The page's refresh alone: the node stays as it was born.
    GatewayFile refreshed = node;
    // Set on a copy, so that `node` stays the base for the change of tags further down.
    refreshed.http_extra = "refresh_ms = 900\n";
    ASSERT_FALSE(reload(refreshed.text()).empty());
    // That nothing happens cannot be waited for, so an unwanted rebirth gets a second to show
    // itself before the counts are compared.
    std::this_thread::sleep_for(Milliseconds(1000));
    EXPECT_EQ(host.count("NBIRTH"), births);
    EXPECT_EQ(host.count("NDEATH"), 0u);

    // A new tag: the node dies and is born again with it.
    node.tags.push_back(extra_tag);
    ASSERT_FALSE(reload(node.text()).empty());
    // The DBIRTH from the start is already counted, so the wait is for the second one.
    EXPECT_TRUE(host.wait_for("DBIRTH", 0, Milliseconds(10000), 2)) << gateway_.log();
    EXPECT_EQ(host.count("NBIRTH"), births + 1);
    EXPECT_TRUE(host.metric("extra").has_value());
    // The page shows the node connected again, with the new tag.
    EXPECT_TRUE(eventually_true(
        [&] {
            // Asked repeatedly, because the page may show the new connection later than the host
            // sees the birth.
            const HttpAnswer status = http_get(ports_.http, "/api/status");
            return status.status == 200 &&
                   nlohmann::json::parse(status.body)["sparkplug"]["connected"] == true;
        },
        Milliseconds(5000)));
    EXPECT_EQ(tag_names(ports_.http), (nlohmann::json{"level", "extra"}));
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    EXPECT_EQ(gateway_.stop(), 0) << gateway_.log();
}

}  // namespace
}  // namespace kvgate_live

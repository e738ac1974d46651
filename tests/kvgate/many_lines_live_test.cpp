// The plant's shape: one kvgate per line, each with its own configuration,
// into one broker; and an edge broker bridged to a central one, the way a
// plant joins its buildings. Every part is started here on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "gateway_file.h"
#include "kv_sim_process.h"
#include "live_parts.h"
#include "plant_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {
namespace {

using kvgate_test::GatewayFile;
using kvgate_test::Tag;
using kvpty::Milliseconds;

// MQTT alone, under `prefix` and a client id of the line's own.
std::string line_config(const std::string& port, uint16_t broker, const std::string& prefix) {
    GatewayFile file;
    file.port = port;
    file.timeout_ms = 500;
    file.mqtt = broker;
    file.prefix = prefix;
    file.mqtt_extra = "client_id = \"kvgate-" + prefix.substr(prefix.rfind('/') + 1) + "\"\n";
    file.tags = {Tag("level", "DM100").count(2).poll_ms(200).writable()};
    return file.text();
}

struct Line {
    explicit Line(const std::string& root, int number)
        : folder(root + "/line" + std::to_string(number)), sim(folder), gateway(folder) {}
    std::string folder;
    kvpty::KvSimProcess sim;
    Gateway gateway;
};

TEST(KvgateManyLines, EightGatewaysOnEightLinesIntoOneBrokerAndOneConsumerSeesThemAll) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    Broker broker(scratch.path(), free_port());
    ASSERT_TRUE(broker.start());
    constexpr int lines = 8;
    std::vector<std::unique_ptr<Line>> plant;
    for (int number = 1; number <= lines; ++number) {
        plant.push_back(std::make_unique<Line>(scratch.path(), number));
        Line& line = *plant.back();
        ASSERT_EQ(::mkdir(line.folder.c_str(), 0700), 0);
        // Each controller holds values of its own: 100 + n, 200 + n.
        ASSERT_TRUE(line.sim.start(
            "DM00100 = " + std::to_string(100 + number) + " " + std::to_string(200 + number) + "\n", {}))
            << line.sim.error();
        ASSERT_TRUE(line.gateway.start(
            line_config(line.sim.port(), broker.port(), "plant/line" + std::to_string(number)), 0));
    }
    // One consumer of every line's values, retained on the broker.
    std::map<std::string, std::string> expected;
    for (int number = 1; number <= lines; ++number) {
        expected["plant/line" + std::to_string(number) + "/level"] =
            std::to_string(100 + number) + " " + std::to_string(200 + number);
    }
    std::map<std::string, std::string> seen;
    EXPECT_TRUE(eventually_true(
        [&] {
            seen = mqtt_take(scratch.path(), broker.port(), "plant/+/level", lines, Milliseconds(3000));
            return seen == expected;
        },
        Milliseconds(20000)));
    EXPECT_EQ(seen, expected);
    std::map<std::string, std::string> status =
        mqtt_take(scratch.path(), broker.port(), "plant/+/status", lines, Milliseconds(5000));
    EXPECT_EQ(status.size(), static_cast<size_t>(lines));
    for (const auto& [topic, payload] : status) EXPECT_EQ(payload, "online") << topic;

    // A set to one line reaches that line's controller alone.
    ASSERT_TRUE(mqtt_publish(scratch.path(), broker.port(), "plant/line5/level/set", "555 666"));
    expected["plant/line5/level"] = "555 666";
    EXPECT_TRUE(eventually_true(
        [&] {
            seen = mqtt_take(scratch.path(), broker.port(), "plant/+/level", lines, Milliseconds(3000));
            return seen == expected;
        },
        Milliseconds(10000)));
    EXPECT_EQ(seen, expected);
    for (std::unique_ptr<Line>& line : plant) {
        EXPECT_EQ(line->gateway.stop(), 0) << line->gateway.log();
    }
    EXPECT_NE(plant[4]->sim.log().find("555"), std::string::npos);
}

TEST(KvgateManyLines, AnEdgeBrokerBridgedToTheCentreCarriesValuesInAndSetsBack) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string central_folder = scratch.file("central");
    const std::string edge_folder = scratch.file("edge");
    ASSERT_EQ(::mkdir(central_folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(edge_folder.c_str(), 0700), 0);
    Broker central(central_folder, free_port());
    ASSERT_TRUE(central.start());
    // The edge broker of a building, bridged to the centre: the building's
    // topics go out, and sets for them come back in.
    Broker edge(edge_folder, free_port());
    ASSERT_TRUE(edge.start(
        "allow_anonymous true\nconnection central\naddress 127.0.0.1:" + std::to_string(central.port()) +
        "\nclientid edge-building-a\ncleansession true\ntopic plant/# out 1\n"
        "topic plant/+/+/set in 1\n"));
    kvpty::KvSimProcess sim(scratch.path());
    ASSERT_TRUE(sim.start("DM00100 = 1234 4321\n", {})) << sim.error();
    Gateway gateway(scratch.path());
    ASSERT_TRUE(gateway.start(line_config(sim.port(), edge.port(), "plant/kv1"), 0));

    std::map<std::string, std::string> seen;
    EXPECT_TRUE(eventually_true(
        [&] {
            seen = mqtt_take(scratch.path(), central.port(), "plant/kv1/level", 1, Milliseconds(2000));
            return seen["plant/kv1/level"] == "1234 4321";
        },
        Milliseconds(20000)))
        << "at the centre: " << (seen.empty() ? "nothing" : seen.begin()->second) << "\n"
        << kvpty::read_file(edge_folder + "/mosquitto.log");

    // A set published at the centre crosses the bridge to the line.
    Subscription result(scratch.path(), "result");
    ASSERT_TRUE(result.start(central.port(), "plant/kv1/level/result", 1, 15));
    ASSERT_TRUE(mqtt_publish(scratch.path(), central.port(), "plant/kv1/level/set", "77 88"));
    EXPECT_EQ(result.finish(), "plant/kv1/level/result ok\n") << gateway.log();
    EXPECT_TRUE(eventually_true(
        [&] {
            seen = mqtt_take(scratch.path(), central.port(), "plant/kv1/level", 1, Milliseconds(2000));
            return seen["plant/kv1/level"] == "77 88";
        },
        Milliseconds(10000)));
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.saved_memory().find("77"), std::string::npos) << sim.saved_memory();
}

}  // namespace
}  // namespace kvgate_live

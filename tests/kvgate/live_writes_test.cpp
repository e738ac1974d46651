// kvgate's writes on a live line, checked against what kv-sim carried out
// (its frame log) and holds: a client hears "ok" exactly when the
// controller holds what it asked, a write the client heard fail is never
// carried out, one front cannot starve the other, a retained set is never
// applied, and a stop answers what waits and ends in bounded time.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <thread>

#include "live_fixture.h"

namespace kvgate_live {
namespace {

std::string single_register_write(uint16_t reg, uint16_t value) {
    return std::string{0x06, static_cast<char>(reg >> 8), static_cast<char>(reg & 0xFF),
                       static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// The first value of each carried-out command that starts with `head`
// ("WR DM00101 " gives 1001 for "WR DM00101 01001").
std::vector<uint32_t> written_values(const std::vector<std::string>& commands, const std::string& head) {
    std::vector<uint32_t> values;
    for (const std::string& command : commands) {
        if (command.compare(0, head.size(), head) == 0) {
            values.push_back(static_cast<uint32_t>(std::stoul(command.substr(head.size()))));
        }
    }
    return values;
}

// Sets of level from `first` to `last` (its first word; the others 0), in
// one quick burst.
bool publish_level_sets(const std::string& scratch, uint16_t broker, int first, int last) {
    std::string burst;
    for (int i = first; i <= last; ++i) burst += std::to_string(i) + " 0 0\n";
    return mqtt_publish_lines(scratch, broker, "plant/kv1/level/set", burst);
}

// A controller that answers every command 100 ms after it came: a write
// takes the line about 310 ms.
class SlowLine : public KvgateLive {
  protected:
    std::vector<std::string> sim_options() const override { return {"--turnaround-us", "100000"}; }
};

TEST_F(SlowLine, AModbusWriteAnsweredFailedIsNeverCarriedOut) {
    GatewayFile file = gateway_file();
    file.timeout_ms = 300;
    file.modbus_extra = "max_clients = 32\nmax_clients_per_address = 32\n";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    // Sixteen clients write register 1 (DM101) at once. A Modbus write waits
    // 4 x 600 + 2000 ms for the line at most, and the line carries one
    // every 310 ms or so: the last ones are answered 0x04 while they wait.
    constexpr uint16_t clients = 16;
    std::array<RawClient, clients> writers;
    for (uint16_t i = 0; i < clients; ++i) {
        ASSERT_TRUE(writers[i].connect(modbus_));
        ASSERT_TRUE(writers[i].send(modbus_frame(i, single_register_write(1, 1000 + i))));
    }
    std::array<std::string, clients> answers;
    for (uint16_t i = 0; i < clients; ++i) answers[i] = writers[i].receive_frame(kvpty::Milliseconds(10000));
    // What a write answered 0x04 would still do, it would do by now.
    std::this_thread::sleep_for(kvpty::Milliseconds(1500));

    const std::vector<uint32_t> written = written_values(carried_out(sim_.log()), "WR DM00101 ");
    int ok = 0;
    int failed = 0;
    for (uint16_t i = 0; i < clients; ++i) {
        const bool echoed = answers[i] == modbus_frame(i, single_register_write(1, 1000 + i));
        const bool refused = answers[i] == modbus_frame(i, std::string("\x86\x04", 2));
        ASSERT_TRUE(echoed || refused) << "client " << i << " got " << answers[i].size() << " byte(s)";
        ok += echoed ? 1 : 0;
        failed += refused ? 1 : 0;
        EXPECT_EQ(std::count(written.begin(), written.end(), 1000u + i), echoed ? 1 : 0)
            << "client " << i << " was told " << (echoed ? "ok" : "0x04") << "\n"
            << gateway.log();
    }
    EXPECT_GT(ok, 0);
    EXPECT_GT(failed, 0) << "every write reached the line in time: the test shows nothing";
    EXPECT_NE(gateway.log().find("it was dropped"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

// A client that hangs up right after its write (a client that gave up, or
// crashed) can never hear the outcome, and may already have written again
// on a new connection, which kvgate may take first: carried out then, the
// old write would put an older value over the one the client was told is
// there. Its write is never carried out; a client that ended only its
// sending side still hears 0x04. The later write of the same register, on
// a new connection, is answered ok and carried out.
TEST_F(KvgateLive, AWriteWhoseClientHungUpIsNeverCarriedOut) {
    GatewayFile file = gateway_file();
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    struct Round {
        bool close;  // the whole connection, or only its sending side
        uint16_t left, then;
    };
    const Round rounds[] = {{true, 1111, 2222}, {false, 3333, 4444}, {true, 5555, 6666}};
    uint16_t transaction = 1;
    for (const Round& round : rounds) {
        RawClient leaving;
        ASSERT_TRUE(leaving.connect(modbus_));
        ASSERT_TRUE(leaving.send_and_hang_up(modbus_frame(transaction, single_register_write(1, round.left)),
                                             round.close));
        if (!round.close) {
            EXPECT_EQ(leaving.receive_frame(kvpty::Milliseconds(5000)),
                      modbus_frame(transaction, std::string("\x86\x04", 2)))
                << gateway.log();
        }
        ++transaction;
        RawClient again;
        ASSERT_TRUE(again.connect(modbus_));
        const std::string write = modbus_frame(transaction, single_register_write(1, round.then));
        ASSERT_TRUE(again.send(write));
        EXPECT_EQ(again.receive_frame(kvpty::Milliseconds(5000)), write) << gateway.log();
        ++transaction;
    }
    // What the writes that were left would do, they would do by now.
    std::this_thread::sleep_for(kvpty::Milliseconds(1000));
    EXPECT_EQ(written_values(carried_out(sim_.log()), "WR DM00101 "),
              (std::vector<uint32_t>{2222, 4444, 6666}))
        << gateway.log();
    EXPECT_NE(gateway.log().find("closed its connection before the write reached the line"),
              std::string::npos)
        << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

// Every reply 20 ms after its command: a write takes the line about 70 ms.
class BusyLine : public KvgateLive {
  protected:
    std::vector<std::string> sim_options() const override { return {"--turnaround-us", "20000"}; }
};

TEST_F(BusyLine, AFloodOfMqttSetsLeavesModbusWritesTheirShareOfTheQueue) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    GatewayFile file = gateway_file(broker.port());
    file.tags.push_back(Tag("setpoint", "DM300").at(30).writable());
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    // 200 sets in a burst: MQTT's share of the queue fills, and it keeps
    // the line busy for seconds.
    constexpr int sets = 200;
    Subscription results(scratch_.path(), "results");
    ASSERT_TRUE(results.start(broker.port(), "plant/kv1/level/result", sets, 20));
    ASSERT_TRUE(publish_level_sets(scratch_.path(), broker.port(), 0, sets - 1));
    // Modbus writes meanwhile are queued in their own share and taken in
    // turn with the sets: none is refused as busy (0x06).
    for (int value = 4001; value <= 4004; ++value) {
        const MbpollResult write = mbpoll_write(scratch_.path(), modbus_, 4, 30, {std::to_string(value)});
        EXPECT_EQ(write.exit_code, 0) << write.out << gateway.log();
    }
    const std::string outcomes = results.finish();
    EXPECT_GT(occurrences(outcomes, "error: too many MQTT sets waiting for the line"), 0u) << outcomes;
    EXPECT_GT(occurrences(outcomes, "result ok\n"), 0u) << outcomes;
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(sim_.saved_memory().find("DM00300 = 4004\n"), std::string::npos) << sim_.saved_memory();
}

// Every reply 150 ms after its command: a write of three words takes the
// line about 470 ms.
class SlowerLine : public KvgateLive {
  protected:
    std::vector<std::string> sim_options() const override { return {"--turnaround-us", "150000"}; }
};

TEST_F(SlowerLine, AStopAnswersTheWaitingSetsAndEndsWithinOneRequestsTime) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    GatewayFile file = gateway_file(broker.port());
    file.timeout_ms = 400;  // one request keeps the line 2 x 400 ms at most
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    constexpr int sets = 30;
    Subscription results(scratch_.path(), "results");
    ASSERT_TRUE(results.start(broker.port(), "plant/kv1/level/result", sets, 15));
    ASSERT_TRUE(publish_level_sets(scratch_.path(), broker.port(), 1, sets));
    ASSERT_TRUE(eventually([&] { return gateway.log().find("of tag level") != std::string::npos; },
                           kvpty::Milliseconds(5000)))
        << gateway.log();

    const auto asked = Clock::now();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    const auto took = Clock::now() - asked;
    // The write on the line (0.8 s at most), the stale values and
    // "offline" to the broker: well within 4 s, where carrying out every
    // waiting set would take ten.
    EXPECT_LT(took, kvpty::Milliseconds(4000)) << gateway.log();

    const std::string outcomes = results.finish();
    const size_t ok = occurrences(outcomes, "plant/kv1/level/result ok\n");
    const size_t stopping = occurrences(outcomes, "plant/kv1/level/result error: the gateway is stopping\n");
    EXPECT_EQ(ok + stopping, static_cast<size_t>(sets)) << outcomes;
    EXPECT_GT(stopping, static_cast<size_t>(sets) / 2) << outcomes;
    // The sets answered ok are exactly those carried out, the first ones in
    // the order they came; none answered "stopping" reached the controller.
    const std::vector<uint32_t> written = written_values(carried_out(sim_.log()), "WRS DM00100 3 ");
    std::vector<uint32_t> first(ok);
    for (size_t i = 0; i < ok; ++i) first[i] = static_cast<uint32_t>(i + 1);
    EXPECT_EQ(written, first) << outcomes;
    const std::string log = gateway.log();
    const size_t stop_at = log.find("stopping on SIGTERM");
    ASSERT_NE(stop_at, std::string::npos) << log;
    EXPECT_LE(occurrences(log.substr(stop_at), "of tag level"), 1u) << log;
}

// A line that drops or refuses some 15 in 100 replies, with one try per
// step: many writes fail, some after the controller carried them out.
class FaultyLine : public KvgateLive {
  protected:
    std::vector<std::string> sim_options() const override {
        return {"--fault-rate", "150000", "--fault-kinds", "drop,error", "--seed", "11"};
    }
};

TEST_F(FaultyLine, AMultiCoilWriteIsAnsweredOkExactlyWhenTheControllerHoldsIt) {
    GatewayFile file = gateway_file();
    file.timeout_ms = 150;
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    RawClient client;
    ASSERT_TRUE(client.connect(modbus_));
    // MR1000 to MR1003 as kv-sim started: MR01000.U = 5.
    std::array<bool, 4> held{true, false, true, false};
    size_t replayed = 0;
    int failures = 0;
    int unknown = 0;
    for (uint16_t write = 0; write < 12; ++write) {
        const uint8_t pattern = static_cast<uint8_t>((write * 7 + 3) % 16);
        const std::string pdu{0x0F, 0, 0, 0, 4, 1, static_cast<char>(pattern)};
        ASSERT_TRUE(client.send(modbus_frame(write, pdu)));
        const std::string answer = client.receive_frame(kvpty::Milliseconds(8000));
        const bool ok = answer == modbus_frame(write, pdu.substr(0, 5));
        const bool refused = answer == modbus_frame(write, std::string("\x8F\x04", 2));
        ASSERT_TRUE(ok || refused) << "write " << write << ": " << answer.size() << " byte(s)\n"
                                   << gateway.log();
        // What the controller holds now, from what it carried out.
        const std::vector<std::string> commands = carried_out(sim_.log());
        for (; replayed < commands.size(); ++replayed) {
            const std::string& command = commands[replayed];
            if (command.size() == 10 && command.compare(2, 7, " MR0100") == 0 && command[9] >= '0' &&
                command[9] <= '3') {
                held[static_cast<size_t>(command[9] - '0')] = command.compare(0, 2, "ST") == 0;
            }
        }
        bool as_asked = true;
        for (size_t coil = 0; coil < 4; ++coil)
            as_asked = as_asked && held[coil] == (((pattern >> coil) & 1) != 0);
        if (ok) {
            EXPECT_TRUE(as_asked) << "write " << write
                                  << " answered ok, the controller holds something else\n"
                                  << gateway.log();
        } else {
            ++failures;
            // 0x04 with the controller holding what was asked only when the
            // gateway could not read it back either, and says so.
            unknown += as_asked ? 1 : 0;
        }
    }
    EXPECT_GT(failures, 0) << "no write failed: the test shows nothing";
    EXPECT_LE(static_cast<size_t>(unknown), occurrences(gateway.log(), "reading it back failed too"))
        << gateway.log();
    // Every write left partly written is counted in the figures (16-17).
    const MbpollResult figures = mbpoll_read(scratch_.path(), modbus_, 3, 1016, 2);
    ASSERT_EQ(figures.exit_code, 0) << figures.out;
    EXPECT_EQ(figures.values.at(1016), std::to_string(occurrences(gateway.log(), "left partly written")))
        << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

TEST_F(KvgateLive, ARetainedSetIsRefusedAndNeverWrittenAgainAtAStart) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    // Left on the broker by a client that set the level with the retain flag.
    ASSERT_TRUE(mqtt_publish(scratch_.path(), broker.port(), "plant/kv1/level/set", "555 0 0", true));
    GatewayFile file = gateway_file(broker.port());
    file.payload = "json";
    for (int start = 0; start < 2; ++start) {
        Subscription result(scratch_.path(), "result" + std::to_string(start));
        ASSERT_TRUE(result.start(broker.port(), "plant/kv1/level/result", 1, 10));
        Gateway gateway(scratch_.path());
        ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
        EXPECT_NE(result.finish().find("{\"ok\":false,\"error\":\"a retained set is never carried out"),
                  std::string::npos)
            << gateway.log();
        ASSERT_TRUE(line_ready()) << gateway.log();
        const MbpollResult read = mbpoll_read(scratch_.path(), modbus_, 4, 0, 1);
        EXPECT_EQ(read.values.at(0), start == 0 ? "1234" : "100") << read.out;
        if (start == 0) {
            // Modbus sets the level; a restart must not undo it.
            ASSERT_EQ(mbpoll_write(scratch_.path(), modbus_, 4, 0, {"100"}).exit_code, 0) << gateway.log();
            MbpollResult written;
            ASSERT_TRUE(read_until(
                scratch_.path(), modbus_,
                [](const MbpollResult& r) { return r.values.count(0) && r.values.at(0) == "100"; },
                kvpty::Milliseconds(5000), written));
        }
        EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    }
    // A clean stop leaves every retained value marked stale: status is the
    // truth, and a consumer that reads the values alone can tell too.
    const std::map<std::string, std::string> retained =
        mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 7, kvpty::Milliseconds(3000));
    EXPECT_EQ(retained.at("plant/kv1/status"), "offline");
    EXPECT_EQ(retained.at("plant/kv1/level").rfind("{\"quality\":\"stale\",\"timestamp\":\"20", 0), 0u)
        << retained.at("plant/kv1/level");
    EXPECT_NE(retained.at("plant/kv1/level").find("\"value\":[100,65436,7]}"), std::string::npos)
        << retained.at("plant/kv1/level");
    EXPECT_NE(retained.at("plant/kv1/pumps").find("\"quality\":\"stale\""), std::string::npos);
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(sim_.saved_memory().find("DM00100 = 100 65436 7\n"), std::string::npos) << sim_.saved_memory();
}

}  // namespace
}  // namespace kvgate_live

// kvgate's places for Modbus clients under pressure, and what a second
// gateway on the same port is told.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "live_fixture.h"
#include "plant_parts.h"

namespace kvgate_live {
namespace {

TEST_F(KvgateLive, EachAddressHasItsShareOfPlacesAndTheSilentGiveWayWhenAllAreTaken) {
    GatewayFile file = gateway_file();
    file.modbus_extra = "max_clients = 4\nmax_clients_per_address = 2\n";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();
    // The reads that found the line ready must have left their places
    // first, or the last one may still hold one when the places are counted.
    ASSERT_TRUE(eventually_true(
        [&] {
            const std::string log = gateway.log();
            return occurrences(log, "Modbus client 127.0.0.1 connected") ==
                   occurrences(log, "Modbus client 127.0.0.1 disconnected");
        },
        kvpty::Milliseconds(5000)))
        << gateway.log();

    // One address takes its two places; its third and later tries are
    // turned away at once, and said once.
    RawClient crowd[2];
    for (RawClient& client : crowd) ASSERT_TRUE(client.connect(modbus_, "127.0.0.2"));
    for (int attempt = 0; attempt < 6; ++attempt) {
        RawClient more;
        ASSERT_TRUE(more.connect(modbus_, "127.0.0.2"));
        EXPECT_EQ(more.receive(kvpty::Milliseconds(1000)), "");
        EXPECT_TRUE(more.closed()) << attempt;
    }
    EXPECT_EQ(occurrences(gateway.log(),
                          "Modbus client 127.0.0.2 refused: already 2 connection(s) from this "
                          "address (modbus.max_clients_per_address)"),
              1u)
        << gateway.log();

    // Another address takes the last two places. Once all have been silent
    // a while, a newcomer gets the place of the one silent longest.
    RawClient others[2];
    for (RawClient& client : others) ASSERT_TRUE(client.connect(modbus_, "127.0.0.3"));
    std::this_thread::sleep_for(kvpty::Milliseconds(1200));
    const MbpollResult newcomer = mbpoll_read(scratch_.path(), modbus_, 4, 0, 3);
    EXPECT_EQ(newcomer.exit_code, 0) << newcomer.out << gateway.log();
    EXPECT_EQ(crowd[0].receive(kvpty::Milliseconds(1000)), "");
    EXPECT_TRUE(crowd[0].closed());
    EXPECT_NE(gateway.log().find("Modbus client 127.0.0.2 dropped to make room for 127.0.0.1"),
              std::string::npos)
        << gateway.log();
    // A client that keeps talking keeps its place.
    ASSERT_TRUE(others[1].send(modbus_frame(5, std::string("\x03\x00\x00\x00\x01", 5))));
    EXPECT_EQ(others[1].receive_frame(kvpty::Milliseconds(1000)).size(), 11u);
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

TEST_F(KvgateLive, APortInUseNamesTheGatewayThatHoldsIt) {
    Gateway first(scratch_.path());
    ASSERT_TRUE(first.start(gateway_file().text(), modbus_)) << first.log();
    ASSERT_TRUE(line_ready()) << first.log();
    // kv-sim keeps its own terminal open too: the message must name the
    // gateway that opened the port, not kv-sim.
    const std::string second = scratch_.file("second.toml");
    ASSERT_TRUE(kvpty::write_file(second, seeded_file(sim_.port(), free_port()).text()));
    const kvpty::RunResult refused =
        kvpty::run(KVGATE_PROGRAM, {"--config", second}, kvpty::Milliseconds(10000), scratch_.path());
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_NE(refused.err.find("cannot start: port failure: cannot open " + sim_.port() +
                               ": serial device in use by another program (held by process " +
                               std::to_string(first.pid()) + " (kvgate))"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(first.stop(), 0) << first.log();
}

}  // namespace
}  // namespace kvgate_live

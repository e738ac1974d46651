// kvgate with real parts around it: kv-sim on a pseudo-terminal with a
// seeded memory, a mosquitto broker, and clients no one here wrote
// (mbpoll, mosquitto_sub, mosquitto_pub), all on loopback and free ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "live_fixture.h"

namespace kvgate_live {
namespace {

TEST_F(KvgateLive, EveryTagThroughModbusAndMqttIsTheControllersMemoryAndWritesReachIt) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    const speed_t speed_before = terminal_speed(sim_.port());
    ASSERT_NE(speed_before, B115200);
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(gateway_file(broker.port()).text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    using Values = std::map<uint32_t, std::string>;
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 3).values,
              (Values{{0, "1234"}, {1, "65436"}, {2, "7"}}));
    // The float 3.14159274 is 0x40490FDB, low word first; T5 is 32 bits.
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 10, 2).values, (Values{{10, "4059"}, {11, "16457"}}));
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 20, 2).values, (Values{{20, "4242"}, {21, "0"}}));
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 0, 0, 4).values,
              (Values{{0, "1"}, {1, "0"}, {2, "1"}, {3, "0"}}));
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 0, 10, 1).values, (Values{{10, "1"}}));

    const std::map<std::string, std::string> retained =
        mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 6, kvpty::Milliseconds(10000));
    EXPECT_EQ(retained, (std::map<std::string, std::string>{{"plant/kv1/status", "online"},
                                                            {"plant/kv1/level", "1234 65436 7"},
                                                            {"plant/kv1/flow", "3.1415927"},
                                                            {"plant/kv1/timer", "4242"},
                                                            {"plant/kv1/pumps", "1 0 1 0"},
                                                            {"plant/kv1/door", "1"}}));

    // Writes: a register and a coil through Modbus, a value through MQTT.
    EXPECT_EQ(mbpoll_write(scratch_.path(), modbus_, 4, 1, {"4321"}).exit_code, 0);
    EXPECT_EQ(mbpoll_write(scratch_.path(), modbus_, 0, 1, {"1"}).exit_code, 0);
    EXPECT_EQ(set_and_result(broker.port(), "timer", "777"), "plant/kv1/timer/result ok\n");
    // A set that does not fit the tag is refused without touching the line.
    EXPECT_EQ(set_and_result(broker.port(), "level", "1 2"),
              "plant/kv1/level/result error: tag level takes 3 value(s), the payload has 2\n");

    // Read back through the line: the gateway re-reads a written tag.
    EXPECT_TRUE(eventually(
        [&] {
            return mqtt_take(scratch_.path(), broker.port(), "plant/kv1/level", 1,
                             kvpty::Milliseconds(2000)) ==
                       std::map<std::string, std::string>{{"plant/kv1/level", "1234 4321 7"}} &&
                   mqtt_take(scratch_.path(), broker.port(), "plant/kv1/pumps", 1,
                             kvpty::Milliseconds(2000)) ==
                       std::map<std::string, std::string>{{"plant/kv1/pumps", "1 1 1 0"}};
        },
        kvpty::Milliseconds(10000)));
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 20, 2).values, (Values{{20, "777"}, {21, "0"}}));

    EXPECT_EQ(terminal_speed(sim_.port()), B115200);
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    // A clean stop says "offline" and leaves no value looking live.
    EXPECT_EQ(mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 6, kvpty::Milliseconds(3000)),
              (std::map<std::string, std::string>{{"plant/kv1/status", "offline"},
                                                  {"plant/kv1/level", "stale"},
                                                  {"plant/kv1/flow", "stale"},
                                                  {"plant/kv1/timer", "stale"},
                                                  {"plant/kv1/pumps", "stale"},
                                                  {"plant/kv1/door", "stale"}}));
    // A clean stop closes the port and leaves its settings as they were.
    EXPECT_EQ(terminal_speed(sim_.port()), speed_before);
    ASSERT_EQ(sim_.stop(), 0);
    const std::string memory = sim_.saved_memory();
    EXPECT_NE(memory.find("DM00100 = 1234 4321 7\n"), std::string::npos) << memory;
    EXPECT_NE(memory.find("T0005 = 777\n"), std::string::npos) << memory;
    EXPECT_NE(memory.find("MR01000.U = 7\n"), std::string::npos) << memory;
}

TEST_F(KvgateLive, ExceptionCodesStalenessAndRecovery) {
    GatewayFile file = gateway_file();
    file.timeout_ms = 300;
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    const MbpollResult unmapped = mbpoll_read(scratch_.path(), modbus_, 4, 5, 1);
    EXPECT_NE(unmapped.exit_code, 0);
    EXPECT_NE(unmapped.out.find("Illegal data address"), std::string::npos) << unmapped.out;
    const MbpollResult read_only = mbpoll_write(scratch_.path(), modbus_, 4, 10, {"1", "2"});
    EXPECT_NE(read_only.out.find("Illegal data address"), std::string::npos) << read_only.out;
    const MbpollResult other_unit = mbpoll_read(scratch_.path(), modbus_, 4, 0, 1, 9);
    EXPECT_NE(other_unit.out.find("Gateway path unavailable"), std::string::npos) << other_unit.out;

    // The controller stops answering: reads turn stale (0x0B, which libmodbus
    // calls "target device failed to respond"), writes fail (0x04).
    ASSERT_EQ(::kill(sim_.pid(), SIGSTOP), 0);
    MbpollResult stale;
    EXPECT_TRUE(read_until(scratch_.path(), modbus_, refused_stale, kvpty::Milliseconds(10000), stale))
        << stale.out;
    const MbpollResult failed_write = mbpoll_write(scratch_.path(), modbus_, 4, 0, {"9"});
    EXPECT_NE(failed_write.out.find("Slave device or server failure"), std::string::npos) << failed_write.out;
    // The figures stay readable: five stale tags, failed requests counted.
    MbpollResult figures = mbpoll_read(scratch_.path(), modbus_, 3, 1000, 7);
    EXPECT_EQ(figures.values[1006], "5") << figures.out;
    EXPECT_NE(figures.values[1002], "0") << figures.out;

    // It answers again: the tags recover without a restart.
    ASSERT_EQ(::kill(sim_.pid(), SIGCONT), 0);
    MbpollResult back;
    EXPECT_TRUE(read_until(scratch_.path(), modbus_, answered, kvpty::Milliseconds(20000), back))
        << back.out << gateway.log();
    EXPECT_EQ(back.values[0], "1234");
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    // The failed write never reached the controller.
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(sim_.saved_memory().find("DM00100 = 1234"), std::string::npos) << sim_.saved_memory();
}

// SIGHUP asks a service to reload. It must never reach the driver as a
// close: the line would stay dead and its failed reads be served as zeros,
// and writes answered ok while nothing reaches the controller.
TEST_F(KvgateLive, SighupNeverTurnsLiveDataIntoZerosNorDropsWrites) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(gateway_file(broker.port()).text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();
    using Values = std::map<uint32_t, std::string>;
    ASSERT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 3).values,
              (Values{{0, "1234"}, {1, "65436"}, {2, "7"}}));

    ASSERT_TRUE(gateway.signal(SIGHUP));
    // Several poll intervals later the gateway runs and serves what the
    // controller holds, on every path.
    std::this_thread::sleep_for(kvpty::Milliseconds(600));
    ASSERT_TRUE(gateway.running()) << gateway.log();
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 3).values,
                  (Values{{0, "1234"}, {1, "65436"}, {2, "7"}}))
            << gateway.log();
        std::this_thread::sleep_for(kvpty::Milliseconds(150));
    }
    EXPECT_EQ(mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 6, kvpty::Milliseconds(5000)),
              (std::map<std::string, std::string>{{"plant/kv1/status", "online"},
                                                  {"plant/kv1/level", "1234 65436 7"},
                                                  {"plant/kv1/flow", "3.1415927"},
                                                  {"plant/kv1/timer", "4242"},
                                                  {"plant/kv1/pumps", "1 0 1 0"},
                                                  {"plant/kv1/door", "1"}}))
        << gateway.log();
    // Writes from both fronts reach the controller (checked in its memory
    // at the end), and are read back.
    EXPECT_EQ(mbpoll_write(scratch_.path(), modbus_, 4, 1, {"4321"}).exit_code, 0) << gateway.log();
    EXPECT_EQ(set_and_result(broker.port(), "timer", "777"), "plant/kv1/timer/result ok\n") << gateway.log();
    MbpollResult written;
    EXPECT_TRUE(read_until(
        scratch_.path(), modbus_,
        [](const MbpollResult& read) { return read.values.count(1) != 0 && read.values.at(1) == "4321"; },
        kvpty::Milliseconds(5000), written))
        << written.out;
    // The figures: requests done and none failed, two writes done.
    MbpollResult figures = mbpoll_read(scratch_.path(), modbus_, 3, 1000, 13);
    ASSERT_EQ(figures.exit_code, 0) << figures.out;
    EXPECT_NE(figures.values[1000], "0") << figures.out;
    EXPECT_EQ(figures.values[1002], "0") << figures.out;  // requests failed
    EXPECT_EQ(figures.values[1004], "0") << figures.out;  // status of the last failure
    EXPECT_EQ(figures.values[1006], "0") << figures.out;  // stale tags
    EXPECT_EQ(figures.values[1009], "2") << figures.out;  // writes done
    EXPECT_EQ(figures.values[1011], "0") << figures.out;  // writes failed
    EXPECT_NE(gateway.log().find("SIGHUP"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(sim_.saved_memory().find("DM00100 = 1234 4321 7\n"), std::string::npos) << sim_.saved_memory();
    EXPECT_NE(sim_.saved_memory().find("T0005 = 777\n"), std::string::npos) << sim_.saved_memory();
}

TEST(KvgateLiveRestart, AControllerThatGoesAwayGoesStaleAndComesBackWithoutARestart) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    // The port is a stable path: kv-sim's link to whichever terminal it has.
    const std::string link = scratch.file("kv1000");
    auto sim = std::make_unique<kvpty::KvSimProcess>(scratch.path());
    ASSERT_TRUE(sim->start(seeded_memory, {}, link)) << sim->error();
    const uint16_t modbus = free_port();
    GatewayFile file = seeded_file(link, modbus);
    file.timeout_ms = 300;
    Gateway gateway(scratch.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus)) << gateway.log();
    MbpollResult ready;
    ASSERT_TRUE(read_until(scratch.path(), modbus, answered, kvpty::Milliseconds(15000), ready))
        << gateway.log();

    // kv-sim ends: its terminal hangs up.
    ASSERT_EQ(sim->stop(), 0);
    MbpollResult stale;
    EXPECT_TRUE(read_until(scratch.path(), modbus, refused_stale, kvpty::Milliseconds(10000), stale))
        << stale.out << gateway.log();

    // A new kv-sim on the same link, with other values: the gateway reads them.
    sim = std::make_unique<kvpty::KvSimProcess>(scratch.path());
    ASSERT_TRUE(sim->start("DM00100 = 555 1 2\n", {}, link)) << sim->error();
    MbpollResult back;
    EXPECT_TRUE(read_until(scratch.path(), modbus, answered, kvpty::Milliseconds(20000), back))
        << back.out << gateway.log();
    EXPECT_EQ(back.values, (std::map<uint32_t, std::string>{{0, "555"}, {1, "1"}, {2, "2"}}));
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

TEST_F(KvgateLive, BrokerLateOrRestartedGetsEverythingRepublishedAndACrashLeavesTheWill) {
    // The broker is not there yet when kvgate starts.
    Broker broker(scratch_.path(), free_port());
    GatewayFile file = gateway_file(broker.port());
    file.payload = "json";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();
    ASSERT_TRUE(broker.start());
    std::map<std::string, std::string> before;
    EXPECT_TRUE(eventually(
        [&] {
            before = mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 6, kvpty::Milliseconds(3000));
            return before.size() == 6 &&
                   before["plant/kv1/door"].find("\"quality\":\"good\"") != std::string::npos;
        },
        kvpty::Milliseconds(10000)));
    EXPECT_EQ(before["plant/kv1/status"], "online");
    EXPECT_EQ(before["plant/kv1/flow"].rfind("{\"quality\":\"good\",\"timestamp\":\"20", 0), 0u)
        << before["plant/kv1/flow"];
    EXPECT_NE(before["plant/kv1/flow"].find("\"value\":3.1415927}"), std::string::npos)
        << before["plant/kv1/flow"];
    EXPECT_NE(before["plant/kv1/level"].find("\"value\":[1234,65436,7]"), std::string::npos);
    EXPECT_NE(before["plant/kv1/pumps"].find("\"value\":[true,false,true,false]"), std::string::npos);

    // A new broker keeps nothing (no persistence): all that comes is republished.
    broker.stop();
    ASSERT_TRUE(broker.start());
    std::map<std::string, std::string> after;
    EXPECT_TRUE(eventually(
        [&] {
            after = mqtt_take(scratch_.path(), broker.port(), "plant/kv1/#", 6, kvpty::Milliseconds(2000));
            return after.size() == 6;
        },
        kvpty::Milliseconds(15000)))
        << gateway.log();
    EXPECT_EQ(after["plant/kv1/status"], "online");
    EXPECT_NE(after["plant/kv1/level"].find("\"value\":[1234,65436,7]"), std::string::npos)
        << after["plant/kv1/level"];
    EXPECT_NE(gateway.log().find("MQTT connection lost"), std::string::npos) << gateway.log();

    // Gone without a clean stop: the broker publishes the last will.
    gateway.kill();
    EXPECT_TRUE(eventually(
        [&] {
            return mqtt_take(scratch_.path(), broker.port(), "plant/kv1/status", 1,
                             kvpty::Milliseconds(2000)) ==
                   std::map<std::string, std::string>{{"plant/kv1/status", "offline"}};
        },
        kvpty::Milliseconds(10000)));
}

// Read holding register 0, one register, unit 1: a whole request frame.
const std::string read_request("\x00\x07\x00\x00\x00\x06\x01\x03\x00\x00\x00\x01", 12);

TEST_F(KvgateLive, ClientsThatStallSendGarbageOrCrowdInHoldUpNoOneElse) {
    GatewayFile file = gateway_file();
    file.modbus_extra = "max_clients = 4\nidle_timeout_s = 2\n";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();

    {
        // A function the gateway does not serve, with data libmodbus cannot
        // frame (read device identification): "illegal function", and the
        // connection goes on.
        RawClient curious;
        ASSERT_TRUE(curious.connect(modbus_));
        ASSERT_TRUE(
            curious.send(std::string("\x00\x09\x00\x00\x00\x05\x01\x2B\x0E\x01\x00", 11) + read_request));
        std::string answers;
        for (int part = 0; part < 20 && answers.size() < 20; ++part)
            answers += curious.receive(kvpty::Milliseconds(100));
        EXPECT_EQ(answers, std::string("\x00\x09\x00\x00\x00\x03\x01\xAB\x01", 9) +
                               std::string("\x00\x07\x00\x00\x00\x05\x01\x03\x02\x04\xD2", 11));

        RawClient stalled;
        ASSERT_TRUE(stalled.connect(modbus_));
        ASSERT_TRUE(stalled.send(read_request.substr(0, 5)));  // half a header, then nothing
        RawClient garbage;
        ASSERT_TRUE(garbage.connect(modbus_));
        ASSERT_TRUE(garbage.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        // A slow client: one byte every 100 ms, 1.2 s for its request. A
        // frame must come whole within 0.5 s of its first byte: it is
        // dropped without an answer, and holds up no one meanwhile.
        RawClient slow;
        ASSERT_TRUE(slow.connect(modbus_));
        std::thread trickle([&] {
            for (char byte : read_request) {
                if (!slow.send(std::string(1, byte))) break;
                std::this_thread::sleep_for(kvpty::Milliseconds(100));
            }
        });
        std::this_thread::sleep_for(kvpty::Milliseconds(150));
        const auto start = Clock::now();
        const MbpollResult meanwhile = mbpoll_read(scratch_.path(), modbus_, 4, 0, 3);
        const auto took = Clock::now() - start;
        EXPECT_EQ(meanwhile.exit_code, 0) << meanwhile.out;
        EXPECT_LT(took, kvpty::Milliseconds(2000));
        EXPECT_EQ(slow.receive(kvpty::Milliseconds(1500)), "");
        EXPECT_TRUE(slow.closed());
        trickle.join();
        EXPECT_NE(gateway.log().find("no whole frame within 500 ms of its first byte"), std::string::npos)
            << gateway.log();
        // Both are dropped: the garbage at once, the half frame when the rest
        // does not follow; neither gets an answer.
        EXPECT_EQ(garbage.receive(kvpty::Milliseconds(3000)), "");
        EXPECT_TRUE(garbage.closed());
        EXPECT_EQ(stalled.receive(kvpty::Milliseconds(3000)), "");
        EXPECT_TRUE(stalled.closed());
    }
    // Their places are free again once the gateway has seen them go.
    std::this_thread::sleep_for(kvpty::Milliseconds(500));

    // Four clients that have just connected fill the places; a fifth is
    // turned away (none has been silent long enough to give its place
    // up), and a client gets its place once the silent ones are dropped.
    RawClient silent[4];
    const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(silent[i].connect(modbus_, addresses[i]));
    std::this_thread::sleep_for(kvpty::Milliseconds(300));
    RawClient fifth;
    ASSERT_TRUE(fifth.connect(modbus_, "127.0.0.6"));
    fifth.send(read_request);
    EXPECT_EQ(fifth.receive(kvpty::Milliseconds(1000)), "");
    EXPECT_TRUE(fifth.closed());
    EXPECT_NE(gateway.log().find("already 4 clients (modbus.max_clients)"), std::string::npos)
        << gateway.log();
    for (RawClient& client : silent) {
        client.receive(kvpty::Milliseconds(4000));
        EXPECT_TRUE(client.closed());
    }
    EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 1).exit_code, 0);
}

TEST_F(KvgateLive, OnlyAllowedAddressesMayConnect) {
    GatewayFile file = gateway_file();
    // One address, and a network of two (127.0.0.4 and 127.0.0.5).
    file.modbus_extra = "allow = [\"127.0.0.2\", \"127.0.0.4/31\"]\n";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    RawClient in_network;
    ASSERT_TRUE(in_network.connect(modbus_, "127.0.0.5"));
    RawClient allowed;
    ASSERT_TRUE(allowed.connect(modbus_, "127.0.0.2"));
    std::string answer;
    EXPECT_TRUE(eventually(
        [&] {
            allowed.send(read_request);
            answer = allowed.receive(kvpty::Milliseconds(300));
            return answer.size() == 11;  // header, function, byte count, one register
        },
        kvpty::Milliseconds(10000)))
        << gateway.log();
    EXPECT_EQ(answer, std::string("\x00\x07\x00\x00\x00\x05\x01\x03\x02\x04\xD2", 11));
    ASSERT_TRUE(in_network.send(read_request));
    EXPECT_EQ(in_network.receive_frame(kvpty::Milliseconds(2000)), answer);
    RawClient outside;
    ASSERT_TRUE(outside.connect(modbus_, "127.0.0.6"));
    outside.send(read_request);
    EXPECT_EQ(outside.receive(kvpty::Milliseconds(500)), "");
    EXPECT_TRUE(outside.closed());
    const MbpollResult refused = mbpoll_read(scratch_.path(), modbus_, 4, 0, 1);
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(gateway.log().find("Modbus client 127.0.0.1 refused: not in modbus.allow"), std::string::npos)
        << gateway.log();
}

TEST_F(KvgateLive, BrokerCredentialsComeFromAFileAndNeverReachTheLog) {
    const std::string secret = "s3cret-Pa55";
    const std::string passwords = scratch_.file("passwords");
    ASSERT_EQ(kvpty::run(MOSQUITTO_PASSWD_PROGRAM, {"-b", "-c", passwords, "kv1", secret},
                         kvpty::Milliseconds(5000), scratch_.path())
                  .exit_code,
              0);
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start("allow_anonymous false\npassword_file " + passwords + "\n"));
    const std::string credentials = scratch_.file("credentials");
    ASSERT_TRUE(kvpty::write_file(credentials,
                                  "# for the plant broker\nusername = kv1\npassword = " + secret + "\n"));
    ::chmod(credentials.c_str(), 0600);
    GatewayFile file = gateway_file(broker.port());
    file.mqtt_extra = "credentials_file = \"" + credentials + "\"\n";
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    kvpty::RunResult status;
    EXPECT_TRUE(eventually(
        [&] {
            status = kvpty::run(MOSQUITTO_SUB_PROGRAM,
                                {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-u", "kv1", "-P",
                                 secret, "-t", "plant/kv1/status", "-C", "1", "-W", "2"},
                                kvpty::Milliseconds(4000), scratch_.path());
            return status.out == "online\n";
        },
        kvpty::Milliseconds(10000)))
        << status.out << status.err << gateway.log();
    EXPECT_EQ(gateway.stop(), 0);
    const std::string log = gateway.log();
    EXPECT_NE(log.find("MQTT connected"), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(KvgateLive, TlsToTheBrokerWithItsCertificateChecked) {
    // A certificate authority of the test's own and a broker certificate
    // for 127.0.0.1 signed by it.
    const std::string dir = scratch_.path();
    ASSERT_TRUE(kvpty::write_file(dir + "/san.ext", "subjectAltName=IP:127.0.0.1\n"));
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=kvgate test CA"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         dir + "/broker.key", "-out", dir + "/broker.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", dir + "/broker.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
         "-CAcreateserial", "-out", dir + "/broker.pem", "-days", "2", "-extfile", dir + "/san.ext"},
    };
    for (const std::vector<std::string>& step : steps) {
        const kvpty::RunResult made = kvpty::run(OPENSSL_PROGRAM, step, kvpty::Milliseconds(10000), dir);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    Broker broker(dir, free_port());
    ASSERT_TRUE(broker.start("allow_anonymous true\ncafile " + dir + "/ca.pem\ncertfile " + dir +
                             "/broker.pem\nkeyfile " + dir + "/broker.key\n"));
    GatewayFile file = gateway_file(broker.port());
    file.mqtt_extra = "\n[mqtt.tls]\ncafile = \"" + dir + "/ca.pem\"\n";
    Gateway gateway(dir);
    ASSERT_TRUE(gateway.start(file.text(), modbus_)) << gateway.log();
    kvpty::RunResult level;
    EXPECT_TRUE(eventually(
        [&] {
            level = kvpty::run(MOSQUITTO_SUB_PROGRAM,
                               {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "--cafile",
                                dir + "/ca.pem", "-t", "plant/kv1/level", "-C", "1", "-W", "2"},
                               kvpty::Milliseconds(4000), dir);
            return level.out == "1234 65436 7\n";
        },
        kvpty::Milliseconds(10000)))
        << level.out << level.err << gateway.log();
    EXPECT_EQ(gateway.stop(), 0);

    // A gateway that trusts another authority does not talk to this broker.
    ASSERT_EQ(kvpty::run(OPENSSL_PROGRAM,
                         {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", dir + "/other.key", "-out", dir + "/other.pem", "-days", "2",
                          "-subj", "/CN=another CA"},
                         kvpty::Milliseconds(10000), dir)
                  .exit_code,
              0);
    file.mqtt_extra = "\n[mqtt.tls]\ncafile = \"" + dir + "/other.pem\"\n";
    Gateway doubting(dir);
    ASSERT_TRUE(doubting.start(file.text(), modbus_)) << doubting.log();
    EXPECT_TRUE(
        eventually([&] { return doubting.log().find("certificate verify failed") != std::string::npos; },
                   kvpty::Milliseconds(10000)))
        << doubting.log();
    EXPECT_EQ(doubting.log().find("MQTT connected"), std::string::npos) << doubting.log();
    EXPECT_EQ(doubting.stop(), 0);
}

TEST(KvgateProgram, BadFilesExitTwoNamingFileLineColumnAndKey) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    struct Case {
        const char* text;
        const char* error;  // after "PATH:"
    };
    const Case cases[] = {
        {"[line]\nbaud = 1\n", ":2:8: line.baud: \"1\" is not a rate a serial port takes (300, 600, 1200"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\nregister = 0\nwritable = \"yes\"\n",
         ":5:12: tag[0].writable: must be true or false"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM1\"\nregister = 0\n[[tag]]\nname = \"b\"\naddress = \"DM2\"\n"
         "register = 0\n",
         ":8:12: tag[1].register: register 0 is already tag \"a\""},
        {"[modbus\n", ":1:8:"},
        // Beyond the device, by its range: never a tag that would only be E0.
        {"[[tag]]\nname = \"a\"\naddress = \"DM70000\"\nregister = 0\n",
         ":3:11: tag[0].address: the controller has no DM70000 (DM is DM0 to DM65534)"},
        {"[[tag]]\nname = \"a\"\naddress = \"DM65530\"\ncount = 10\nregister = 0\n",
         ":4:9: tag[0].count: the tag takes DM65530 to DM65539, and the controller has no DM65535 to "
         "DM65539"},
        // A name that is the gateway's own topic; an allow entry that is a name.
        {"[[tag]]\nname = \"status\"\naddress = \"DM1\"\nregister = 0\n",
         ":2:8: tag[0].name: \"status\" is the gateway's own topic (PREFIX/status)"},
        {"[modbus]\nallow = [\"localhost\"]\n[[tag]]\nname = \"a\"\naddress = \"DM1\"\nregister = 0\n",
         ":2:10: modbus.allow: \"localhost\" is not an address or a network"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.file("bad.toml");
        ASSERT_TRUE(kvpty::write_file(path, c.text));
        const kvpty::RunResult run = kvpty::run(KVGATE_PROGRAM, {"--check", "--config", path},
                                                kvpty::Milliseconds(5000), scratch.path());
        EXPECT_EQ(run.exit_code, 2) << c.text;
        EXPECT_EQ(run.err.rfind("kvgate: " + path + c.error, 0), 0u) << run.err;
    }
    const kvpty::RunResult missing = kvpty::run(KVGATE_PROGRAM, {"--config", scratch.file("none.toml")},
                                                kvpty::Milliseconds(5000), scratch.path());
    EXPECT_EQ(missing.exit_code, 2);

    ASSERT_TRUE(kvpty::write_file(scratch.file("good.toml"), tables(tags())));
    const kvpty::RunResult check =
        kvpty::run(KVGATE_PROGRAM, {"--check", "--config", scratch.file("good.toml")},
                   kvpty::Milliseconds(5000), scratch.path());
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_NE(check.out.find(
                  "holding    0-2           level                    DM100        unsigned      3      100"
                  "  read/write"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("coil       10-10         door"), std::string::npos) << check.out;
    // level and flow are on DM but not neighbours: no read takes two tags.
    EXPECT_NE(check.out.find("5 read(s), 50.0 per second"), std::string::npos) << check.out;
}

// --check checks what it can without the line and the network, with the
// reason for what fails; a start that fails for any of it never touches
// the line.
TEST(KvgateProgram, CheckNamesWhatCannotStartAndAFailedStartLeavesTheLineAlone) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    // A folder for a file: the reason, not ":0:0".
    const kvpty::RunResult folder = kvpty::run(KVGATE_PROGRAM, {"--check", "--config", scratch.path()},
                                               kvpty::Milliseconds(5000), scratch.path());
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(folder.err,
              "kvgate: " + scratch.path() + ": cannot read the file: it is a folder, not a file\n");

    // No [line]: the built-in simulator, said at --check.
    ASSERT_TRUE(kvpty::write_file(scratch.file("tags.toml"), tables(tags())));
    const kvpty::RunResult simulated =
        kvpty::run(KVGATE_PROGRAM, {"--check", "--config", scratch.file("tags.toml")},
                   kvpty::Milliseconds(5000), scratch.path());
    EXPECT_EQ(simulated.exit_code, 0) << simulated.err;
    EXPECT_NE(
        simulated.err.find("kvgate warning: the file names no line (no line.port): kvgate runs the host "
                           "library's built-in simulator"),
        std::string::npos)
        << simulated.err;

    // A file it names that is not there: exit 1, as a start would.
    const std::string tls =
        "[line]\nport = \"simulator\"\n[mqtt]\n[mqtt.tls]\ncafile = \"none.pem\"\n" + tables(tags());
    ASSERT_TRUE(kvpty::write_file(scratch.file("tls.toml"), tls));
    const kvpty::RunResult missing =
        kvpty::run(KVGATE_PROGRAM, {"--check", "--config", scratch.file("tls.toml")},
                   kvpty::Milliseconds(5000), scratch.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "kvgate: " + scratch.file("tls.toml") + ":5:10: mqtt.tls.cafile: cannot read " +
                               scratch.file("none.pem") + ": No such file or directory\n");

    // The listening address is taken: the start fails before the port is
    // opened, so kv-sim never sees a break and its terminal keeps its rate.
    kvpty::KvSimProcess sim(scratch.path());
    ASSERT_TRUE(sim.start(seeded_memory, {})) << sim.error();
    const speed_t before = terminal_speed(sim.port());
    const uint16_t busy = free_port();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // the test's own, on that port
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(busy);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_TRUE(kvpty::write_file(scratch.file("busy.toml"), seeded_file(sim.port(), busy).text()));
    const kvpty::RunResult refused = kvpty::run(KVGATE_PROGRAM, {"--config", scratch.file("busy.toml")},
                                                kvpty::Milliseconds(5000), scratch.path());
    ::close(listener);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(
        refused.err.find("kvgate error: cannot start: cannot listen on 127.0.0.1:" + std::to_string(busy)),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(sim.log().find("break"), std::string::npos) << sim.log();
    EXPECT_EQ(terminal_speed(sim.port()), before);
}

// The simulator example runs as its comment says, and the mbpoll command in
// it reads the tags it names (on a free port instead of 1502).
TEST(KvgateExample, TheSimulatorExampleAndItsMbpollCommandWorkAsWritten) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const uint16_t port = free_port();
    std::string example = kvpty::read_file(KV_SOURCE_DIR "/examples/kvgate-simulator.toml");
    const std::string listen = "\"127.0.0.1:1502\"";
    ASSERT_NE(example.find(listen), std::string::npos) << example;
    example.replace(example.find(listen), listen.size(), "\"127.0.0.1:" + std::to_string(port) + "\"");
    ASSERT_TRUE(kvpty::write_file(scratch.file("kvgate-simulator-memory.txt"),
                                  kvpty::read_file(KV_SOURCE_DIR "/examples/kvgate-simulator-memory.txt")));
    Gateway gateway(scratch.path());
    ASSERT_TRUE(gateway.start(example, port)) << gateway.log();

    const std::string lead = "#   mbpoll ";
    const size_t at = example.find(lead);
    ASSERT_NE(at, std::string::npos) << example;
    std::istringstream words(example.substr(at + lead.size(), example.find('\n', at) - at - lead.size()));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word == "1502" ? std::to_string(port) : word);
    kvpty::RunResult run;
    EXPECT_TRUE(eventually(
        [&] {
            run = kvpty::run(MBPOLL_PROGRAM, args, kvpty::Milliseconds(5000), scratch.path());
            return run.exit_code == 0;
        },
        kvpty::Milliseconds(10000)))
        << run.out << run.err << gateway.log();
    // tank_level and both setpoints, from the example's memory file.
    EXPECT_NE(run.out.find("[1]: \t1234\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[2]: \t65436 (-100)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[3]: \t7\n"), std::string::npos) << run.out;
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

}  // namespace
}  // namespace kvgate_live

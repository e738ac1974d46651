// kvgate with real parts around it: kv-sim on a pseudo-terminal with a
// seeded memory, a mosquitto broker, and clients no one here wrote
// (mbpoll, mosquitto_sub, mosquitto_pub), all on loopback and free ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "kv_sim_process.h"
#include "live_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {
namespace {

using Clock = std::chrono::steady_clock;

const char* const seeded_memory = R"(DM00100 = 1234 65436 7
DM00110.D = 1078530011
T0005 = 4242
MR01000.U = 0x0005
DM00200 = 8
)";

// Tags over that memory; kv-sim's memory is the truth they are checked against.
std::string tags() {
    return R"(
[[tag]]
name = "level"
address = "DM100"
count = 3
poll_ms = 100
register = 0
writable = true

[[tag]]
name = "flow"
address = "DM110"
format = "float"
poll_ms = 100
register = 10

[[tag]]
name = "timer"
address = "T5"
poll_ms = 100
register = 20
writable = true

[[tag]]
name = "pumps"
address = "MR1000"
format = "bit"
count = 4
poll_ms = 100
register = 0
writable = true

[[tag]]
name = "door"
address = "DM200.3"
format = "bit"
poll_ms = 100
register = 10
)";
}

std::string config(const std::string& port, uint16_t modbus, uint16_t mqtt, const std::string& payload,
                   uint32_t timeout_ms = 1000) {
    std::string text = "[line]\nport = \"" + port +
                       "\"\nbaud = 115200\ntimeout_ms = " + std::to_string(timeout_ms) +
                       "\nretries = 1\n\n[modbus]\nlisten = \"127.0.0.1:" + std::to_string(modbus) +
                       "\"\nfigures_base = 1000\n";
    if (mqtt != 0) {
        text += "\n[mqtt]\nbroker = \"127.0.0.1:" + std::to_string(mqtt) +
                "\"\nprefix = \"plant/kv1\"\nrepublish_s = 0\nreconnect_min_s = 1\nreconnect_max_s = "
                "2\npayload = \"" +
                payload + "\"\n";
    }
    return text + tags();
}

// The output rate the terminal's settings hold, or 0.
speed_t terminal_speed(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? cfgetospeed(&settings) : 0;
}

// Repeats `probe` until it holds, at most `limit`.
template <typename Probe>
bool eventually(Probe probe, kvpty::Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (probe()) return true;
        std::this_thread::sleep_for(kvpty::Milliseconds(100));
    }
    return probe();
}

// Reads holding registers 0-2 until `done` holds for what came back, at
// most `limit`; `last` keeps the last read for the failure message.
template <typename Done>
bool read_until(const std::string& scratch, uint16_t port, Done done, kvpty::Milliseconds limit,
                MbpollResult& last) {
    return eventually(
        [&] {
            last = mbpoll_read(scratch, port, 4, 0, 3);
            return done(last);
        },
        limit);
}

bool answered(const MbpollResult& read) {
    return read.exit_code == 0;
}

// Exception 0x0B, which libmodbus calls "target device failed to respond".
bool refused_stale(const MbpollResult& read) {
    return read.out.find("Target device failed to respond") != std::string::npos;
}

class KvgateLive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(sim_.start(seeded_memory, {})) << sim_.error();
    }

    // Publishes a set and returns its result line. The result is not
    // retained, so a subscriber that came too late sees nothing: then the
    // (idempotent) set is tried again, a few times at most.
    std::string set_and_result(uint16_t broker_port, const std::string& tag, const std::string& payload) {
        std::string got;
        for (int attempt = 0; attempt < 4 && got.empty(); ++attempt) {
            Subscription result(scratch_.path(), "result" + std::to_string(attempt));
            if (!result.start(broker_port, "plant/kv1/" + tag + "/result", 1, 5)) break;
            mqtt_publish(scratch_.path(), broker_port, "plant/kv1/" + tag + "/set", payload);
            got = result.finish();
        }
        return got;
    }

    bool line_ready() {
        MbpollResult read;
        return read_until(scratch_.path(), modbus_, answered, kvpty::Milliseconds(15000), read);
    }

    kvpty::ScratchDir scratch_;
    kvpty::KvSimProcess sim_{scratch_.path()};
    uint16_t modbus_ = free_port();
};

TEST_F(KvgateLive, EveryTagThroughModbusAndMqttIsTheControllersMemoryAndWritesReachIt) {
    Broker broker(scratch_.path(), free_port());
    ASSERT_TRUE(broker.start());
    const speed_t speed_before = terminal_speed(sim_.port());
    ASSERT_NE(speed_before, B115200);
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_, broker.port(), "plain"), modbus_))
        << gateway.log();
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
    EXPECT_EQ(mqtt_take(scratch_.path(), broker.port(), "plant/kv1/status", 1, kvpty::Milliseconds(3000)),
              (std::map<std::string, std::string>{{"plant/kv1/status", "offline"}}));
    // A clean stop closes the port and leaves its settings as they were.
    EXPECT_EQ(terminal_speed(sim_.port()), speed_before);
    ASSERT_EQ(sim_.stop(), 0);
    const std::string memory = sim_.saved_memory();
    EXPECT_NE(memory.find("DM00100 = 1234 4321 7\n"), std::string::npos) << memory;
    EXPECT_NE(memory.find("T0005 = 777\n"), std::string::npos) << memory;
    EXPECT_NE(memory.find("MR01000.U = 7\n"), std::string::npos) << memory;
}

TEST_F(KvgateLive, ExceptionCodesStalenessAndRecovery) {
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_, 0, "", 300), modbus_)) << gateway.log();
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
// close: the line would stay dead and its failed reads be served as zeros.
TEST_F(KvgateLive, SighupNeverTurnsLiveDataIntoZerosNorDropsWrites) {
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_, 0, ""), modbus_)) << gateway.log();
    ASSERT_TRUE(line_ready()) << gateway.log();
    using Values = std::map<uint32_t, std::string>;
    ASSERT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 3).values,
              (Values{{0, "1234"}, {1, "65436"}, {2, "7"}}));

    ASSERT_TRUE(gateway.signal(SIGHUP));
    // Several poll intervals later the gateway runs and serves what the
    // controller holds, and a write reaches the controller.
    std::this_thread::sleep_for(kvpty::Milliseconds(600));
    ASSERT_TRUE(gateway.running()) << gateway.log();
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(mbpoll_read(scratch_.path(), modbus_, 4, 0, 3).values,
                  (Values{{0, "1234"}, {1, "65436"}, {2, "7"}}))
            << gateway.log();
        std::this_thread::sleep_for(kvpty::Milliseconds(150));
    }
    EXPECT_EQ(mbpoll_write(scratch_.path(), modbus_, 4, 1, {"4321"}).exit_code, 0) << gateway.log();
    MbpollResult written;
    EXPECT_TRUE(read_until(
        scratch_.path(), modbus_,
        [](const MbpollResult& read) { return read.values.count(1) != 0 && read.values.at(1) == "4321"; },
        kvpty::Milliseconds(5000), written))
        << written.out;
    EXPECT_NE(gateway.log().find("SIGHUP"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(sim_.saved_memory().find("DM00100 = 1234 4321 7\n"), std::string::npos) << sim_.saved_memory();
}

TEST(KvgateLiveRestart, AControllerThatGoesAwayGoesStaleAndComesBackWithoutARestart) {
    kvpty::ScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    // The port is a stable path: kv-sim's link to whichever terminal it has.
    const std::string link = scratch.file("kv1000");
    auto sim = std::make_unique<kvpty::KvSimProcess>(scratch.path());
    ASSERT_TRUE(sim->start(seeded_memory, {}, link)) << sim->error();
    const uint16_t modbus = free_port();
    Gateway gateway(scratch.path());
    ASSERT_TRUE(gateway.start(config(link, modbus, 0, "", 300), modbus)) << gateway.log();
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
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_, broker.port(), "json"), modbus_)) << gateway.log();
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
    Gateway gateway(scratch_.path());
    std::string text = config(sim_.port(), modbus_, 0, "");
    text.insert(text.find("figures_base"), "max_clients = 4\nidle_timeout_s = 2\n");
    ASSERT_TRUE(gateway.start(text, modbus_)) << gateway.log();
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
        // A slow client: one byte every 250 ms, 3 s for its request.
        RawClient slow;
        ASSERT_TRUE(slow.connect(modbus_));
        std::thread trickle([&] {
            for (char byte : read_request) {
                slow.send(std::string(1, byte));
                std::this_thread::sleep_for(kvpty::Milliseconds(250));
            }
        });
        std::this_thread::sleep_for(kvpty::Milliseconds(300));
        const auto start = Clock::now();
        const MbpollResult meanwhile = mbpoll_read(scratch_.path(), modbus_, 4, 0, 3);
        const auto took = Clock::now() - start;
        trickle.join();
        EXPECT_EQ(meanwhile.exit_code, 0) << meanwhile.out;
        EXPECT_LT(took, kvpty::Milliseconds(2000));
        // The slow client is served too, once its request is whole.
        EXPECT_EQ(slow.receive(kvpty::Milliseconds(1000)),
                  std::string("\x00\x07\x00\x00\x00\x05\x01\x03\x02\x04\xD2", 11));
        // Both are dropped: the garbage at once, the half frame when the rest
        // does not follow; neither gets an answer.
        EXPECT_EQ(garbage.receive(kvpty::Milliseconds(3000)), "");
        EXPECT_TRUE(garbage.closed());
        EXPECT_EQ(stalled.receive(kvpty::Milliseconds(3000)), "");
        EXPECT_TRUE(stalled.closed());
    }
    // Their places are free again once the gateway has seen them go.
    std::this_thread::sleep_for(kvpty::Milliseconds(500));

    // Four silent clients fill the places; a fifth is turned away, and
    // a client gets its place once the silent ones are dropped.
    RawClient silent[4];
    for (RawClient& client : silent) ASSERT_TRUE(client.connect(modbus_));
    std::this_thread::sleep_for(kvpty::Milliseconds(300));
    RawClient fifth;
    ASSERT_TRUE(fifth.connect(modbus_));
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
    Gateway gateway(scratch_.path());
    std::string text = config(sim_.port(), modbus_, 0, "");
    text.insert(text.find("figures_base"), "allow = [\"127.0.0.2\"]\n");
    ASSERT_TRUE(gateway.start(text, modbus_)) << gateway.log();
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
    std::string text = config(sim_.port(), modbus_, broker.port(), "plain");
    text.insert(text.find("republish_s"), "credentials_file = \"" + credentials + "\"\n");
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(text, modbus_)) << gateway.log();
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
    std::string text = config(sim_.port(), modbus_, broker.port(), "plain");
    text.insert(text.find("[[tag]]"), "[mqtt.tls]\ncafile = \"" + dir + "/ca.pem\"\n\n");
    Gateway gateway(dir);
    ASSERT_TRUE(gateway.start(text, modbus_)) << gateway.log();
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
    std::string distrust = text;
    distrust.replace(distrust.find(dir + "/ca.pem"), (dir + "/ca.pem").size(), dir + "/other.pem");
    Gateway doubting(dir);
    ASSERT_TRUE(doubting.start(distrust, modbus_)) << doubting.log();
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

    ASSERT_TRUE(kvpty::write_file(scratch.file("good.toml"), tags()));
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

}  // namespace
}  // namespace kvgate_live

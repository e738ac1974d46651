// kvgate as a Type=notify service: the test holds the notify socket, as
// systemd would, and reads what kvgate tells it, in order; a line that
// stalls stops the watchdog pings.
#include <gtest/gtest.h>
#include <signal.h>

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

std::string config(const std::string& port, uint16_t modbus) {
    GatewayFile file(port, modbus);
    file.timeout_ms = 1500;
    file.retries = 3;
    file.figures_base = std::nullopt;
    file.tags = {Tag("level", "DM100").count(3).at(0)};
    return file.text();
}

// The longest time between two watchdog pings among `messages`, from `from` on.
Milliseconds longest_silence(const std::vector<NotifySocket::Message>& messages, Clock::time_point from,
                             Clock::time_point to) {
    Clock::time_point last = from;
    Milliseconds longest{0};
    for (const NotifySocket::Message& message : messages) {
        if (!has_field(message.text, "WATCHDOG=1")) continue;
        longest = std::max(longest, std::chrono::duration_cast<Milliseconds>(message.at - last));
        last = message.at;
    }
    return std::max(longest, std::chrono::duration_cast<Milliseconds>(to - last));
}

size_t count_field(const std::vector<NotifySocket::Message>& messages, const std::string& field) {
    size_t n = 0;
    for (const NotifySocket::Message& message : messages) n += has_field(message.text, field) ? 1 : 0;
    return n;
}

class KvgateNotify : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(notify_.ok());
        ASSERT_TRUE(sim_.start("DM00100 = 11 22 33\n", {})) << sim_.error();
    }
    kvpty::ScratchDir scratch_;
    NotifySocket notify_{scratch_.file("notify")};
    kvpty::KvSimProcess sim_{scratch_.path()};
    uint16_t modbus_ = free_port();
};

TEST_F(KvgateNotify, ReadyOnceTheFrontsListenThenStatusAndPingsAndStoppingLast) {
    Gateway gateway(scratch_.path());
    {
        const NotifyEnvironment environment(notify_.path(), 1000000);
        ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_), 0));
    }
    std::vector<NotifySocket::Message> first = notify_.receive(Milliseconds(10000), "READY=1");
    ASSERT_FALSE(first.empty()) << gateway.log();
    // READY=1 is the first word, and the Modbus port takes clients by then.
    EXPECT_TRUE(has_field(first.front().text, "READY=1")) << first.front().text;
    EXPECT_TRUE(accepts(modbus_));
    EXPECT_TRUE(has_field(first.front().text, "STATUS=line " + sim_.port() + " at 115200 baud, 1 tag(s)"))
        << first.front().text;

    const std::vector<NotifySocket::Message> running = notify_.receive(Milliseconds(2000));
    // A quarter of the second asked for: about eight pings in two seconds.
    EXPECT_GE(count_field(running, "WATCHDOG=1"), 5u);
    EXPECT_LE(count_field(running, "WATCHDOG=1"), 10u);
    EXPECT_EQ(count_field(running, "READY=1"), 0u);
    EXPECT_EQ(count_field(running, "STOPPING=1"), 0u);

    ASSERT_TRUE(gateway.signal(SIGTERM));
    const std::vector<NotifySocket::Message> last = notify_.receive(Milliseconds(10000), "STOPPING=1");
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(has_field(last.back().text, "STOPPING=1")) << last.back().text;
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    // Nothing after STOPPING=1, not even a last ping.
    EXPECT_TRUE(notify_.receive(Milliseconds(300)).empty());
}

TEST_F(KvgateNotify, AStalledLineStopsThePingsAndTheyComeBackWithIt) {
    Gateway gateway(scratch_.path());
    {
        const NotifyEnvironment environment(notify_.path(), 1000000);
        ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_), modbus_)) << gateway.log();
    }
    ASSERT_FALSE(notify_.receive(Milliseconds(10000), "READY=1").empty()) << gateway.log();
    const auto steady_from = Clock::now();
    // A ping within every second the manager allows.
    const std::vector<NotifySocket::Message> steady = notify_.receive(Milliseconds(1500));
    EXPECT_LT(longest_silence(steady, steady_from, Clock::now()), Milliseconds(1000));

    // The controller stops answering in the middle of the polls: each
    // request now keeps the line thread 1.5 s per try, four tries.
    ASSERT_EQ(::kill(sim_.pid(), SIGSTOP), 0);
    const auto stalled_from = Clock::now();
    const std::vector<NotifySocket::Message> stalled = notify_.receive(Milliseconds(4000));
    ::kill(sim_.pid(), SIGCONT);
    // Well past the one second the manager allows: it would restart kvgate.
    EXPECT_GT(longest_silence(stalled, stalled_from, Clock::now()), Milliseconds(2500));

    // The line answers again, and the pings come at their pace.
    ASSERT_FALSE(notify_.receive(Milliseconds(8000), "WATCHDOG=1").empty());
    const auto again_from = Clock::now();
    const std::vector<NotifySocket::Message> again = notify_.receive(Milliseconds(1500));
    EXPECT_LT(longest_silence(again, again_from, Clock::now()), Milliseconds(1000)) << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

TEST_F(KvgateNotify, WithoutANotifySocketNothingChanges) {
    Gateway gateway(scratch_.path());
    ASSERT_TRUE(gateway.start(config(sim_.port(), modbus_), modbus_)) << gateway.log();
    EXPECT_TRUE(notify_.receive(Milliseconds(1000)).empty());
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

}  // namespace
}  // namespace kvgate_live

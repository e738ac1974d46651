// What kvgate's live tests share: kv-sim's seeded memory and the tags
// over it, the gateway's file, and the fixture that starts kv-sim.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gateway_file.h"
#include "kv_sim_process.h"
#include "live_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {

using Clock = std::chrono::steady_clock;
using kvgate_test::GatewayFile;
using kvgate_test::Tag;

// kv-sim's memory at the start of a test: the truth the tags are checked against.
extern const char* const seeded_memory;

// The tags over that memory: level (DM100, 3 words, registers 0-2,
// writable), flow (DM110 float, 10-11), timer (T5, 20-21, writable), pumps
// (MR1000 4 bits, coils 0-3, writable), door (DM200.3, coil 10).
std::vector<Tag> tags();

// A gateway's file for those tags: the line at `port`, Modbus on
// 127.0.0.1:`modbus`, no other front.
GatewayFile seeded_file(const std::string& port, uint16_t modbus);

// The output rate the terminal's settings hold, or 0.
speed_t terminal_speed(const std::string& path);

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

bool answered(const MbpollResult& read);

// Exception 0x0B, which libmodbus calls "target device failed to respond".
bool refused_stale(const MbpollResult& read);

// How often `part` stands in `text`.
size_t occurrences(const std::string& text, const std::string& part);

// The commands kv-sim carried out with "OK" (writes, sets and resets), in
// the order they came, without their CR LF, from its frame log: an error
// reply (injected or its own) means the controller refused the command; a
// reply lost on the way does not.
std::vector<std::string> carried_out(const std::string& frames);

class KvgateLive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(sim_.start(seeded_memory, sim_options())) << sim_.error();
    }
    // kv-sim's options beyond the memory: a slow or faulty line.
    virtual std::vector<std::string> sim_options() const { return {}; }

    // Publishes a set and returns its result line. The result is not
    // retained, so a subscriber that came too late sees nothing: then the
    // (idempotent) set is tried again, a few times at most.
    std::string set_and_result(uint16_t broker_port, const std::string& tag, const std::string& payload);

    bool line_ready();

    // The file over the seeded tags for this test's kv-sim and Modbus port,
    // and MQTT to `broker` when given.
    GatewayFile gateway_file(uint16_t broker = 0) const {
        GatewayFile file = seeded_file(sim_.port(), modbus_);
        file.mqtt = broker;
        return file;
    }

    kvpty::ScratchDir scratch_;
    kvpty::KvSimProcess sim_{scratch_.path()};
    uint16_t modbus_ = free_port();
};

}  // namespace kvgate_live

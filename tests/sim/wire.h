// A host on the simulator's line in virtual time: sends text at its rate
// and runs the clock until every queued reply byte is due.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace kv::sim::testing {

struct Wire {
    explicit Wire(Settings settings = {}) : sim(std::move(settings)) {}

    void send_only(std::string_view text) {
        sim.on_host_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), baud, now);
    }

    // Every byte that reaches the host at its rate until nothing is queued.
    std::string drain() {
        std::string got;
        while (sim.next_due_us() != Simulator::Never) {
            now = std::max(now, sim.next_due_us());
            uint8_t b;
            while (sim.next_byte(baud, now, &b)) got.push_back(static_cast<char>(b));
        }
        return got;
    }

    std::string send(std::string_view text) {
        send_only(text);
        return drain();
    }

    // One command with its CR LF; the reply.
    std::string command(std::string_view line) { return send(std::string(line) + "\r\n"); }

    Simulator sim;
    uint64_t now = 0;
    uint32_t baud = 9600;
};

}  // namespace kv::sim::testing

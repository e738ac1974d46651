/*
 * Puts a simulated controller behind the calls of a serial line. Bytes, breaks and memory texts
 * are handed to one simulator under one mutex, with times in microseconds since origin_. Waiting
 * is done with the mutex released, so other threads can use the line meanwhile.
 */
#include "hostlib/builtin_simulator/simulator_line.h"

#include <algorithm>
#include <thread>

#include "hostlib/builtin_simulator/simulator_settings.h"
#include "sim/memory_file.h"

namespace kv::builtin_sim {
namespace {

// std::this_thread::sleep_until sleeps once for a steady clock, and one
// sleep may end early (MinGW's comes up to a millisecond short): sleep again
// until the deadline has passed.
void sleep_until(std::chrono::steady_clock::time_point deadline) {
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(deadline - now);
    }
}

}  // namespace

SimulatorLine::SimulatorLine(const PelkorSimulatorSettings& settings)
    : origin_(Clock::now()),
      configured_baud_(settings.configured_baud),
      simulator_(simulator_settings(settings)),
      port_rate_(settings.configured_baud) {}

uint64_t SimulatorLine::now_us() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_).count());
}

void SimulatorLine::set_port_rate(uint32_t baud) {
    const std::lock_guard<std::mutex> lock(mutex_);
    port_rate_ = baud;
}

void SimulatorLine::write(const uint8_t* data, uint32_t length) {
    const std::lock_guard<std::mutex> lock(mutex_);
    simulator_.on_host_bytes(data, length, port_rate_, now_us());
}

// Returns at once with whatever is ready; otherwise waits once and tries again, so 0 means that
// nothing came in that time.
uint32_t SimulatorLine::read(uint8_t* data, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t now = now_us();
    size_t taken = simulator_.take_bytes(port_rate_, now, data, size);
    if (taken > 0) {
        return static_cast<uint32_t>(taken);
    }
    // Wakes at the simulator's next due time or after ReadWait, whichever is earlier. With now at
    // 5000 and, say, a 10 ms wait, a due time of 6200 wakes at 6200, one of 40000 at 15000.
    const uint64_t wake = std::min(simulator_.next_due_us(),
                                   now + static_cast<uint64_t>(std::chrono::microseconds(ReadWait).count()));
    lock.unlock();
    sleep_until(origin_ + std::chrono::microseconds(wake));
    lock.lock();
    // The clock and the port rate are read afresh, as both may have changed during the sleep.
    taken = simulator_.take_bytes(port_rate_, now_us(), data, size);
    return static_cast<uint32_t>(taken);
}

void SimulatorLine::send_break() {
    // Taken before the lock, so time spent waiting for the mutex counts towards BreakHold.
    const Clock::time_point start = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        simulator_.on_break(now_us());
    }
    sleep_until(start + BreakHold);
}

void SimulatorLine::drop_input() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // One fixed time for all passes: bytes that fall due while the loop runs are not dropped. A
    // pass that takes fewer than 64 bytes ends it.
    const uint64_t now = now_us();
    uint8_t dropped[64];
    while (simulator_.take_bytes(port_rate_, now, dropped, sizeof dropped) == sizeof dropped) {
    }
}

bool SimulatorLine::load_memory(std::string_view text, std::string* error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sim::load_memory_text(text, simulator_.memory(), error);
}

std::string SimulatorLine::save_memory() const {
    // The lock keeps host bytes from changing the memory while it is being written out.
    const std::lock_guard<std::mutex> lock(mutex_);
    return sim::save_memory_text(simulator_.memory());
}

}  // namespace kv::builtin_sim

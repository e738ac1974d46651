/*
 * Gives a test one simulator port for the length of a scope: construction opens it, destruction
 * closes it, and text goes out and comes back through the same host library calls a driver makes.
 * Failures are recorded in the running test instead of being thrown.
 */
#include "tests/builtin_simulator/simulator_client.h"

#include <gtest/gtest.h>

namespace kv::test {

PelkorSimulatorSettings defaults() {
    PelkorSimulatorSettings settings{};
    pelkor_default_simulator_settings(&settings);
    return settings;
}

// A constructor cannot use the ASSERT macros, which return a value-less result, so a failed open
// is recorded and the test goes on.
SimulatorClient::SimulatorClient(const PelkorSimulatorSettings& settings) {
    EXPECT_EQ(pelkor_open_simulator(&settings, &handle_), PELKOR_OK) << pelkor_last_error();
}

SimulatorClient::~SimulatorClient() {
    if (handle_ != 0) {
        EXPECT_EQ(pelkor_close_port(handle_), PELKOR_OK);
    }
}

bool SimulatorClient::send(const std::string& text) {
    uint32_t written = 0;
    const int32_t result =
        COMM_WriteData(handle_, text.data(), static_cast<uint32_t>(text.size()), &written, 500);
    return result == 0 && written == text.size();
}

std::string SimulatorClient::receive(size_t count, milliseconds wait) {
    std::string bytes;
    const Clock::time_point deadline = Clock::now() + wait;
    // An empty read just polls again until the deadline. Reading single bytes never takes more
    // than `count`; what follows stays for the next call.
    while (bytes.size() < count && Clock::now() < deadline) {
        char byte = 0;
        uint32_t received = 0;
        if (COMM_ReadData(handle_, &byte, 1, &received) != 0) {
            ADD_FAILURE() << "COMM_ReadData failed: " << pelkor_last_error();
            break;
        }
        if (received == 1) {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

std::string SimulatorClient::collect(milliseconds wait) {
    // SIZE_MAX is never reached, so this lasts the full `wait`.
    return receive(SIZE_MAX, wait);
}

std::string SimulatorClient::exchange(const std::string& text, size_t count, milliseconds wait) {
    if (!send(text)) {
        ADD_FAILURE() << "COMM_WriteData failed: " << pelkor_last_error();
        return {};
    }
    return receive(count, wait);
}

int32_t SimulatorClient::set_rate(uint32_t baud) {
    CommConfig config{};
    const int32_t got = COMM_GetConfig(handle_, &config);
    if (got != 0) {
        return got;
    }
    config.baud_rate = baud;
    return COMM_SetConfig(handle_, &config);
}

}  // namespace kv::test

// A test port: a fresh pseudo-terminal whose slave the library has opened.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pty_pair.h"
#include "vexon/pelkor_host.h"

namespace kv::test {

class OpenPtyPort : public ::testing::Test {
  protected:
    void SetUp() override { open_with(default_settings()); }
    void TearDown() override {
        if (handle_ != 0) {
            EXPECT_EQ(pelkor_close_port(handle_), PELKOR_OK);
        }
    }

    static PelkorPortSettings default_settings() {
        PelkorPortSettings settings;
        pelkor_default_settings(&settings);
        return settings;
    }

    // Replaces the port with one opened with settings on a new pty.
    void open_with(const PelkorPortSettings& settings) {
        if (handle_ != 0) {
            ASSERT_EQ(pelkor_close_port(handle_), PELKOR_OK);
            handle_ = 0;
        }
        pty_ = std::make_unique<PtyPair>();
        ASSERT_EQ(pelkor_open_port(pty_->slave_path().c_str(), &settings, &handle_), PELKOR_OK)
            << pelkor_last_error();
    }

    // Polls COMM_ReadData one byte at a time until count bytes came; a
    // read error or timeout_ms without all bytes ends it early.
    std::string read_port(size_t count, int timeout_ms) const {
        std::string got;
        const uint64_t deadline = now_ns() + uint64_t(timeout_ms) * 1'000'000;
        while (got.size() < count && now_ns() < deadline) {
            uint8_t byte = 0;
            uint32_t received = 99;
            const int32_t result = COMM_ReadData(handle_, &byte, 1, &received);
            EXPECT_EQ(result, 0) << pelkor_last_error();
            if (result != 0) {
                break;
            }
            EXPECT_LE(received, 1u);
            if (received == 1) {
                got.push_back(static_cast<char>(byte));
            }
        }
        return got;
    }

    PtyPair& pty() { return *pty_; }

    uint32_t handle_ = 0;
    std::unique_ptr<PtyPair> pty_;
};

// Every byte value once, in order: what a raw 8-bit line must carry
// unchanged (CR, LF, XON, XOFF, the interrupt characters, 0xFF among them).
inline std::string every_byte_value() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

}  // namespace kv::test

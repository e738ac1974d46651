// A bare TCP connection to kvgate's Modbus port for the clients that
// misbehave: say nothing, send half a frame or garbage, or never read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kvgatesoak {

class RawClient {
  public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // `small_buffer`: a receive buffer of a few KiB, so that answers it does
    // not read soon fill it.
    bool connect(uint16_t port, bool small_buffer);
    // Sends what the socket takes within a second.
    void send(const std::string& bytes);
    // Waits at most `limit_ms` for kvgate to close the connection. With
    // `read`, what arrives is read and dropped; without, nothing is read (a
    // client that never reads its answers).
    bool wait_closed(uint64_t limit_ms, const std::atomic<bool>& stop, bool read = true);

  private:
    int fd_ = -1;
};

}  // namespace kvgatesoak

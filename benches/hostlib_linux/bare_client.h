// The least a host can do on kv-sim's pseudo-terminal: no driver and no
// host library, a raw terminal, and for each text one write, then a wait
// for the terminal to become readable and a read of whatever is there,
// until the reply's length has come. Its wall time against kv-sim's
// schedule is the floor the pseudo-terminal and kv-sim leave any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::bench {

class BareClient {
  public:
    // Opens `path` raw at 9600 baud.
    explicit BareClient(const std::string& path);
    ~BareClient();
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool set_rate(uint32_t baud);
    // Writes `text` and reads until `reply_length` bytes have come; false
    // when the write failed or a second passed without a byte.
    bool exchange(const std::string& text, size_t reply_length);

  private:
    int fd_ = -1;
};

}  // namespace kv::bench

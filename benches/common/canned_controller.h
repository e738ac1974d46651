// A controller on the virtual line that answers at once and for nothing:
// the bracket, the speed command, writes and forces with their fixed
// replies, every read with one reply set beforehand. No turnaround, no
// parsing, no allocation per text, so that a benchmark on it times the
// driver and the virtual host, not a controller model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostlib/virtual/virtual_host.h"

namespace kv::bench {

class CannedController : public kv::test::Peer {
  public:
    // The reply to every "RD..." text, CR LF included.
    void set_read_reply(std::string reply) { read_reply_ = std::move(reply); }
    // Texts that got no answer (an unknown command): a benchmark that sees
    // any did not time what it meant to.
    uint64_t unanswered() const { return unanswered_; }

    void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) override;
    std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) override;

  private:
    const std::string* reply_ = nullptr;
    size_t next_ = 0;
    std::string read_reply_;
    uint64_t unanswered_ = 0;
};

}  // namespace kv::bench

// The controller at the other end of the virtual line during a fuzz run of
// the data exports. It hears each text the driver writes, works out what a
// well-behaved controller (the simulator's command layer) would answer, and
// then lets the fuzzer's bytes decide what actually comes back: that
// answer, the answer with its digits or bytes changed, the fuzzer's own
// bytes, an error reply, silence or endless noise, after a delay also taken
// from the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostlib/virtual/virtual_host.h"
#include "sim/controller.h"
#include "tests/fuzz/fuzz_input.h"

namespace kv::fuzz {

class FuzzPeer : public test::Peer {
  public:
    explicit FuzzPeer(FuzzInput& input) : input_(input) {}

    void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) override;
    std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) override;
    void on_break(uint64_t now_us) override;

  private:
    std::string choose_reply(const std::string& proper);
    uint64_t due_us(uint64_t index, uint32_t baud) const;

    FuzzInput& input_;
    sim::Controller controller_;
    std::string reply_;      // handed out one byte a poll
    std::string noise_;      // then repeated until the next text; empty: silence
    uint64_t start_us_ = 0;  // when the first byte of the reply is due
    uint64_t handed_ = 0;    // bytes handed out since the text
};

}  // namespace kv::fuzz

// The controller's command layer: one command line in, one reply out. It
// knows nothing of the line (rates, timing); the Simulator feeds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_text.h"
#include "sim/memory.h"

namespace kv::sim {

struct Answer {
    std::string text;       // the whole reply, CR LF included
    uint32_t new_rate = 0;  // an accepted "SP n": the rate to listen at once the reply is out
};

class Controller {
  public:
    // Most items one RDS, WRS or WSS may name.
    static constexpr uint32_t MaxItems = 1000;

    // Carries out one command, given without its closing CR.
    Answer execute(std::string_view line) { return run(line, true); }
    // The answer that execute would give now, without carrying the command
    // out: what a refused command's error reply stands in place of.
    Answer preview(std::string_view line) { return run(line, false); }

    // Numbers this controller does not have: every command that takes one
    // in is answered E0, as a number beyond the device's end.
    void set_absent(std::vector<AbsentRange> absent) { absent_ = std::move(absent); }

    bool bracket_open() const { return open_; }
    void close_bracket() { open_ = false; }

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }

  private:
    Answer run(std::string_view line, bool carry_out);

    bool absent(const DeviceRef& ref, uint32_t count) const;

    bool open_ = false;
    std::vector<AbsentRange> absent_;
    Memory memory_;
};

}  // namespace kv::sim

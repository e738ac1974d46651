// The controller's command layer: one command line in, one reply out. It
// knows nothing of the line (rates, timing); the Simulator feeds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

    bool bracket_open() const { return open_; }
    void close_bracket() { open_ = false; }

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }

  private:
    Answer run(std::string_view line, bool carry_out);

    bool open_ = false;
    Memory memory_;
};

}  // namespace kv::sim

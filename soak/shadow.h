// What the controller must hold, element by element. A write that failed
// may or may not have reached the controller (its command can have been
// carried out with the reply lost), so such an element holds one of a few
// candidate values until a read settles which. Shared by the soaks,
// kv-soak and kvgate-soak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvsoak {

class Shadow {
  public:
    // `size` elements, all known to be 0 (kv-sim starts with an empty memory).
    explicit Shadow(size_t size) : cells_(size) {}

    size_t size() const { return cells_.size(); }

    // A write of `value` succeeded.
    void written(size_t index, uint32_t value);
    // A write of `value` failed: the element holds `value` or what it held.
    void maybe_written(size_t index, uint32_t value);

    enum class Check : uint8_t {
        Match,     // the value is the known one
        Resynced,  // the element was unknown; the read settled it
        Mismatch,  // a value the element cannot hold
    };
    // A read gave `value`.
    Check check(size_t index, uint32_t value);

    // The value the element holds, if it is known for sure.
    bool known(size_t index, uint32_t* value) const;
    // The values the element may hold (one when it is known); empty when
    // too many writes failed in a row to keep track.
    const std::vector<uint32_t>& candidates(size_t index) const { return cells_[index].candidates; }

  private:
    // More failed writes than this in a row make an element fully unknown.
    static constexpr size_t MaxCandidates = 8;
    struct Cell {
        std::vector<uint32_t> candidates{0};
        bool any = false;  // fully unknown: the next read settles it
    };
    std::vector<Cell> cells_;
};

}  // namespace kvsoak

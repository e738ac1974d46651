// Every value each element may ever have held: its first value and every
// value a client asked to write to it. A value the gateway serves over
// Modbus or publishes over MQTT must be one of them; one that is not came
// from a damaged reply that the driver took as good. It is classed as
// kv-soak classes a read's silent corruption, from the value alone (the
// gateway shows no reply text): a digit changed into another digit, the
// value still in range, is the one class no check can see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "soak/corruption.h"

namespace kvgatesoak {

class ServedValues {
  public:
    // `relay`: which elements are single relays (0 or 1).
    ServedValues(const std::vector<uint32_t>& initial, const std::vector<bool>& relay);

    // A client is about to ask for `value` to be written to `element`.
    void may_hold(size_t element, uint32_t value);

    struct Verdict {
        bool held = true;
        kvsoak::Corruption kind = kvsoak::Corruption::Other;  // when not held
    };
    // `value` was served for `element`; `others` are the values served with
    // it in the same answer or message (a misaligned reply shows as one of
    // them).
    Verdict check(size_t element, uint32_t value, const std::vector<uint32_t>& others) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<uint32_t>> history_;  // sorted
    std::vector<bool> relay_;
};

}  // namespace kvgatesoak

// The shadow of the controller's memory, kept from the outcomes of the
// writes the clients asked for. A write answered without an exception (a
// Modbus answer, an MQTT result "ok") must be in the controller's memory;
// one that failed, or whose answer never came, may be or not. Each time
// kv-sim's memory is seen (it saves it when the line is pulled, and at the
// end) every element is checked and settled on what the memory holds.
//
// Each element has one writer at a time, which waits for a write's answer
// before the next one, so the order of an element's writes is the order in
// which they were asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "soak/shadow.h"

namespace kvgatesoak {

class MemoryLedger {
  public:
    explicit MemoryLedger(const std::vector<uint32_t>& initial);

    // A write of `values` to `elements` is about to be asked: until its
    // outcome is known each element may hold its value when the memory is
    // seen. The ticket names it.
    // `who` names the writer for the report.
    uint64_t begin(const std::vector<size_t>& elements, const std::vector<uint32_t>& values,
                   const std::string& who = "");
    // Answered without an exception: the controller holds the values.
    void acknowledged(uint64_t ticket);
    // Failed, or no answer: the controller may hold them or not.
    void unsure(uint64_t ticket, const char* why = "unsure");
    // Refused before it reached the line: nothing was written.
    void refused(uint64_t ticket);

    struct Settled {
        uint64_t elements = 0;                // compared
        uint64_t matched = 0;                 // known, and held
        uint64_t resolved = 0;                // one of several possible values
        uint64_t mismatched = 0;              // none of the values the element may hold
        std::vector<std::string> mismatches;  // the first few, with the element's last writes
    };
    // Compares every element with the memory (`held` gives an element's
    // value, false when the memory lacks it) and settles it there; writes
    // still waiting for their outcome stay possible. `name` names an
    // element for the report.
    Settled settle(const std::function<bool(size_t, uint32_t*)>& held,
                   const std::function<std::string(size_t)>& name);

    // Writes whose outcome is not known yet.
    size_t waiting() const;

  private:
    struct Write {
        std::vector<size_t> elements;
        std::vector<uint32_t> values;
    };
    Write take(uint64_t ticket);
    // What happened to an element lately, for the report of a mismatch.
    void note(size_t element, const std::string& event);
    void note_outcome(uint64_t ticket, const Write& write, const char* outcome);
    void possible_waiting();

    mutable std::mutex mutex_;
    kvsoak::Shadow shadow_;
    std::map<uint64_t, Write> waiting_;
    uint64_t next_ticket_ = 1;
    std::vector<std::deque<std::string>> history_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kvgatesoak

// Refused connections said at most once a minute per address, with how
// many were refused meanwhile: a client that retries in a loop must not
// fill the log, and the operator still learns how hard it knocked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kvgate {

class RefusalLog {
  public:
    static constexpr uint64_t period_ms = 60000;
    // Addresses remembered at most; a flood from more addresses than this
    // is counted and said together.
    static constexpr size_t most_addresses = 1024;

    // A connection from `address` was refused for `why` at `now_ms`: the
    // line to log, or nullopt while this address was said less than a
    // minute ago.
    std::optional<std::string> refused(const std::string& address, const std::string& why, uint64_t now_ms);

  private:
    struct Entry {
        uint64_t said_ms = 0;
        uint64_t unsaid = 0;  // refusals since it was last said
    };
    void forget_old(uint64_t now_ms);

    std::map<std::string, Entry> entries_;
    Entry others_;  // addresses beyond most_addresses
};

}  // namespace kvgate

// Faults on the controller's replies, on demand: at random from a seed and
// a rate, or forced for the next replies.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "sim/prng.h"

namespace kv::sim {

enum class FaultKind : uint8_t {
    None,
    Leading,   // 1 to 3 random bytes ahead of the reply
    Drop,      // the reply is lost on the line (the command was carried out)
    Truncate,  // only the first 1 to length-1 bytes of the reply are sent
    Corrupt,   // one byte of the reply is changed (XOR with a non-zero mask)
    Extra,     // 1 to 3 random bytes after the reply
    Delay,     // the reply comes `delay_us` later than it would
    Error,     // an error reply "E" digit CR LF instead; the command is not carried out
    Noise,     // 1 to 3 bits of one byte flipped on the line, as its parity check sees them
};
constexpr uint32_t FaultKindCount = 9;

// What a host reads in place of a byte that failed its parity check: a NUL.
// That is what a Linux terminal with input parity checking on (INPCK) and
// neither IGNPAR nor PARMRK delivers, the Linux host library's settings with
// parity on. A line with parity sees an odd number of flipped data bits;
// an even number passes the check and arrives as the changed byte.
constexpr uint8_t ParityErrorByte = 0x00;

constexpr uint32_t fault_bit(FaultKind kind) {
    return 1u << static_cast<uint32_t>(kind);
}
constexpr uint32_t AllFaultKinds = fault_bit(FaultKind::Leading) | fault_bit(FaultKind::Drop) |
                                   fault_bit(FaultKind::Truncate) | fault_bit(FaultKind::Corrupt) |
                                   fault_bit(FaultKind::Extra) | fault_bit(FaultKind::Delay) |
                                   fault_bit(FaultKind::Error) | fault_bit(FaultKind::Noise);

// "none", "leading", "drop", "truncate", "corrupt", "extra", "delay",
// "error", "noise".
const char* fault_name(FaultKind kind);
// The kind of a name, or false.
bool fault_from_name(std::string_view name, FaultKind* kind);
// Every kind a random fault can be, comma-separated: "leading,drop,...".
std::string fault_kind_names();
// The fault_bit mask of a comma-separated list of kinds ("corrupt,noise").
// False and *error (a phrase for a usage message) for an empty list, an
// empty name or a name of no kind ("none" included).
bool parse_fault_kinds(std::string_view list, uint32_t* kinds, std::string* error);

struct Fault {
    FaultKind kind = FaultKind::None;
    char error_digit = '1';  // Error only: any character; '0' to '5' are the controller's
};

struct FaultSettings {
    uint32_t per_million = 0;             // chance of a random fault per reply, in faults per million replies
    uint64_t seed = 1;                    // the random faults and every fault's details follow from it
    uint32_t kinds = AllFaultKinds;       // the kinds random faults choose from (fault_bit mask)
    uint32_t delay_us = 200'000;          // extra delay of a Delay fault
    std::string error_digits = "012345";  // the digits random Error faults choose from
};

// Decides the fault of each reply and applies it to the reply's bytes. One
// planner per simulator: the same settings and the same traffic give the
// same faults with the same details.
class FaultPlanner {
  public:
    explicit FaultPlanner(FaultSettings settings = {});

    // The next `replies` replies get `fault` (FaultKind::None keeps them
    // clean), after those already forced. Forced faults come before random
    // ones.
    void force(Fault fault, uint32_t replies = 1);
    void clear_forced() { forced_.clear(); }
    size_t forced_pending() const { return forced_.size(); }

    // The fault of the next reply.
    Fault next();

    // The bytes that go on the line for `reply` under `fault` (Delay and
    // None leave them as they are; Error has been turned into its reply by
    // the caller).
    std::string apply(const Fault& fault, std::string_view reply);

    const FaultSettings& settings() const { return settings_; }
    void set_rate(uint32_t per_million) { settings_.per_million = per_million; }

  private:
    FaultSettings settings_;
    SplitMix64 random_;
    std::deque<Fault> forced_;
};

}  // namespace kv::sim

// Numbers on kv-sim's command line, by the client library's one rule for
// them (client/decimal_number.h), as kvhost reads its own: decimal digits
// only, so that a value always means what it says ("010" is ten). A sign, a base prefix ("0x10" would be 16,
// "010" 8 to a C parser), an exponent, blanks, an empty value or a number
// out of range is refused rather than read some other way, wrapped or
// clamped.
#pragma once

#include <cstdint>
#include <string>

namespace kv::kvsim {

// Empty when `text` is decimal digits naming a number from `low` to
// `high`; else the reason, for a usage message.
std::string decimal_error(const std::string& text, uint64_t low, uint64_t high);

// The number `text` names, for a text decimal_error accepted.
uint64_t decimal_value(const std::string& text);

}  // namespace kv::kvsim

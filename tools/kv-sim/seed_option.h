// The --seed text: unsigned decimal, 0 to 18446744073709551615. A sign or a
// larger number is refused rather than wrapped or clamped, so that a seed
// always names the fault sequence the user asked for.
#pragma once

#include <cstdint>
#include <string>

namespace kv::kvsim {

bool parse_seed(const std::string& text, uint64_t* seed);

}  // namespace kv::kvsim

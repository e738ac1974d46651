/*
 * Parses a whole string as an unsigned 64-bit decimal, leaving *seed unchanged on failure.
 */
#include "seed_option.h"

#include <charconv>

namespace kv::kvsim {

bool parse_seed(const std::string& text, uint64_t* seed) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing text is refused: "12x" stops at the x, short of end.
    if (text.empty() || error != std::errc() || stop != end) return false;
    *seed = value;
    return true;
}

}  // namespace kv::kvsim

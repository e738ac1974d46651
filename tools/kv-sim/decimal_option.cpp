#include "decimal_option.h"

#include <charconv>

namespace kv::kvsim {

std::string decimal_error(const std::string& text, uint64_t low, uint64_t high) {
    const std::string range = "a decimal number from " + std::to_string(low) + " to " + std::to_string(high);
    if (text.empty()) return "empty value: expected " + range;
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (!digits || failure != std::errc() || stop != end || value < low || value > high)
        return "expected " + range + ", not \"" + text + "\"";
    return std::string();
}

uint64_t decimal_value(const std::string& text) {
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace kv::kvsim

#include "decimal_option.h"

#include "client/decimal_number.h"

namespace kv::kvsim {

// The client library's one rule for the numbers a user types, which kvhost
// follows too; the words are kv-sim's.
std::string decimal_error(const std::string& text, uint64_t low, uint64_t high) {
    const std::string range = "a decimal number from " + std::to_string(low) + " to " + std::to_string(high);
    if (text.empty()) return "empty value: expected " + range;
    if (!kvclient::parse_decimal(text, kvclient::DecimalRange{low, high, {}}).ok)
        return "expected " + range + ", not \"" + text + "\"";
    return std::string();
}

uint64_t decimal_value(const std::string& text) {
    return kvclient::parse_decimal(text, kvclient::DecimalRange{0, UINT64_MAX, {}}).value;
}

}  // namespace kv::kvsim

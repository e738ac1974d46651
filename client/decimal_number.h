// The one rule for the numbers a user types as counts and options (COUNT,
// --timeout, --retries, --polls, --watch, kv-sim's --fault-rate ...): decimal
// digits, nothing else. Leading zeros are allowed and stay decimal ("010" is
// ten, never eight); a sign, blanks, a base prefix ("0x10"), an exponent or
// an empty text are refused with a message that says so, rather than read
// some other way. Hexadecimal belongs only where a value's format is
// hexadecimal (--format hex values, W and B addresses, 0x in memory files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvclient {

// What a number counts, for the messages: "milliseconds", "attempts",
// "elements"; empty when it needs no unit.
struct DecimalRange {
    uint64_t low = 0;
    uint64_t high = 0;
    std::string_view unit;
};

struct DecimalParse {
    bool ok = false;
    uint64_t value = 0;
    std::string error;  // one line, set when !ok: "\"0x10\" is not a decimal number of ..."
};

// A whole number within the range.
DecimalParse parse_decimal(std::string_view text, const DecimalRange& range);

struct DecimalFractionParse {
    bool ok = false;
    double value = 0;
    std::string error;
};

// A number that may have a decimal fraction ("0.5", "2", "1.25", ".5"),
// within [low, high]: the same digits, and one point.
DecimalFractionParse parse_decimal_fraction(std::string_view text, double low, double high,
                                            std::string_view unit);

}  // namespace kvclient

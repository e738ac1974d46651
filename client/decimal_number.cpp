#include "client/decimal_number.h"

#include <charconv>
#include <cstdio>

#include "client/quoted_text.h"

namespace kvclient {

namespace {

bool all_digits(std::string_view text) {
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return true;
}

std::string of_unit(std::string_view unit) {
    return unit.empty() ? std::string() : " of " + std::string(unit);
}

// The shortest text of a bound: 3600, 0.1.
std::string bound_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

DecimalParse parse_decimal(std::string_view text, const DecimalRange& range) {
    DecimalParse result;
    const std::string span = std::to_string(range.low) + " to " + std::to_string(range.high);
    if (text.empty()) {
        result.error =
            "the value is empty: expected a decimal number" + of_unit(range.unit) + " (" + span + ")";
        return result;
    }
    if (!all_digits(text)) {
        result.error = quoted(text) + " is not a decimal number" + of_unit(range.unit) + " (" + span + ")";
        return result;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (char ch : text) {
        const auto digit = static_cast<uint64_t>(ch - '0');
        overflow = overflow || value > (UINT64_MAX - digit) / 10;
        value = overflow ? value : value * 10 + digit;
    }
    if (overflow || value < range.low || value > range.high) {
        // As connection_check's range_refusal says it, so that a setting is
        // refused in one set of words from a command line and from a file.
        result.error = std::string(text) + " is out of range (" + span + ")";
        return result;
    }
    result.ok = true;
    result.value = value;
    return result;
}

DecimalFractionParse parse_decimal_fraction(std::string_view text, double low, double high,
                                            std::string_view unit) {
    DecimalFractionParse result;
    const std::string span = bound_text(low) + " to " + bound_text(high);
    if (text.empty()) {
        result.error = "the value is empty: expected a decimal number" + of_unit(unit) + " (" + span + ")";
        return result;
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!all_digits(whole) || !all_digits(fraction) || (whole.empty() && fraction.empty()) ||
        whole.size() + fraction.size() > 15) {
        result.error = quoted(text) + " is not a decimal number" + of_unit(unit) + " (" + span + ")";
        return result;
    }
    // Digits and one point only, read without a locale: nothing else (no
    // hex, no exponent, no comma) gets here. ".5" is read as "0.5".
    const std::string digits = whole.empty() ? "0" + std::string(text) : std::string(text);
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value < low || value > high) {
        result.error = std::string(text) + " is out of range (" + span + ")";
        return result;
    }
    result.ok = true;
    result.value = value;
    return result;
}

}  // namespace kvclient

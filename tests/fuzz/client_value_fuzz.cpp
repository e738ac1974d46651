// The client library's value parser and printer. What must hold: a value
// that parses for a format and width prints as a text that parses back to
// the same bits; any bits of the width print as a text that parses back to them
// (a float that is not finite prints but is refused as input); a refusal
// says why in one line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/value_format.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr kvclient::Format Formats[] = {kvclient::Format::Unsigned, kvclient::Format::Signed,
                                        kvclient::Format::Bits32, kvclient::Format::Hex,
                                        kvclient::Format::Float};
constexpr unsigned Widths[] = {16, 32, 1};

uint32_t mask(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

bool is_finite(uint32_t raw) {
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return std::isfinite(value);
}

void check_round_trip(uint32_t raw, kvclient::Format format, unsigned width) {
    const std::string shown = kvclient::format_value(raw, format, width);
    const kvclient::ValueParse parsed = kvclient::parse_value(shown, format, width);
    // An infinity or a NaN read from the controller can be shown but not
    // typed: a write takes finite numbers only.
    if (format == kvclient::Format::Float && !is_finite(raw)) {
        FUZZ_CHECK(!parsed.ok);
        return;
    }
    FUZZ_CHECK(parsed.ok);
    FUZZ_CHECK(parsed.raw == raw);
    FUZZ_CHECK(kvclient::format_value(parsed.raw, format, width) == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::FuzzInput input(data, size);
    const kvclient::Format format = input.pick(Formats);
    const unsigned width =
        format == kvclient::Format::Float || format == kvclient::Format::Bits32 ? 32u : input.pick(Widths);
    const uint32_t raw = input.u32() & mask(width);
    const std::string text = input.rest();

    check_round_trip(raw, format, width);
    const kvclient::ValueParse parsed = kvclient::parse_value(text, format, width);
    if (!parsed.ok) {
        FUZZ_CHECK(!parsed.error.empty());
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK((parsed.raw & ~mask(width)) == 0);
    check_round_trip(parsed.raw, format, width);
    return 0;
}

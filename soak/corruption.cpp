#include "soak/corruption.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kvsoak {
namespace {

constexpr const char* corruption_names[CorruptionKinds] = {
    "non_digit", "out_of_range", "relay_digit", "shifted", "bad_separator", "digit_in_range", "other"};

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t max_of(const ItemLayout& layout) {
    return layout.relay ? 1u : layout.field_length == 5 ? 65535u : 4294967295u;
}

// The value as the controller writes it: zero-padded to the field's width.
std::string field_text(uint32_t value, const ItemLayout& layout) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", static_cast<int>(layout.field_length), value);
    return text;
}

bool one_digit_apart(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return differ == 1;
}

}  // namespace

const char* corruption_name(Corruption kind) {
    return corruption_names[static_cast<uint32_t>(kind)];
}

std::string_view item_field(std::string_view reply, const ItemLayout& layout, uint32_t k) {
    size_t at = static_cast<size_t>(k) * (layout.width + 1) + layout.field_begin;
    if (at + layout.field_length > reply.size()) return std::string_view();
    return reply.substr(at, layout.field_length);
}

bool separators_intact(std::string_view reply, const ItemLayout& layout, uint32_t items) {
    const size_t h = layout.width + 1;
    if (reply.size() < static_cast<size_t>(items) * h) return false;
    for (uint32_t k = 0; k < items; ++k) {
        size_t item = static_cast<size_t>(k) * h;
        if (k + 1 < items && reply[item + layout.width] != ' ') return false;
        if (layout.width == TimerSetItem.width && (reply[item + 1] != ',' || reply[item + 12] != ','))
            return false;
    }
    return true;
}

Corruption classify(std::string_view field, uint32_t got, const std::vector<uint32_t>& candidates,
                    const std::vector<uint32_t>& others, const ItemLayout& layout) {
    if (!field.empty()) {
        if (layout.relay && field[0] != '0' && field[0] != '1')
            return field[0] >= '2' && field[0] <= '9' ? Corruption::RelayDigit : Corruption::NonDigit;
        if (!all_digits(field)) return Corruption::NonDigit;
        if (std::stoull(std::string(field)) > max_of(layout)) return Corruption::OutOfRange;
    }
    // A well-formed field one digit away from a value the element may hold
    // is that digit changed, whatever other elements hold: a misaligned
    // reply brings separators into the fields, which the checks above see.
    const std::string text = field.empty() ? field_text(got, layout) : std::string(field);
    for (uint32_t candidate : candidates)
        if (one_digit_apart(text, field_text(candidate, layout))) return Corruption::DigitInRange;
    // Relays hold 0 or 1 everywhere: another element's value says nothing.
    if (!layout.relay && std::find(others.begin(), others.end(), got) != others.end())
        return Corruption::Shifted;
    return Corruption::Other;
}

}  // namespace kvsoak

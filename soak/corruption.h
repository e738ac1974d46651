// Tells what kind of damage made a read succeed with a wrong value, from
// the reply text the driver accepted and the values the element may hold.
// Shared by the soaks, kv-soak and kvgate-soak.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kvsoak {

// Ways a read can succeed with a value other than the controller holds.
// All but DigitInRange are damage that a check of the reply's layout can
// see; a digit changed into another digit, with the value still in range,
// needs a checksum the protocol does not have.
enum class Corruption : uint8_t {
    NonDigit,      // a character of a decoded field was not "0" to "9"
    OutOfRange,    // all digits, but above 65535 (5 digits) or 4294967295 (10 digits): wrapped
    RelayDigit,    // a relay item that was a digit other than "0" or "1"
    Shifted,       // the value of another element of the same request: misaligned items
    BadSeparator,  // every value right, but a separator of the reply was damaged
    DigitInRange,  // one digit changed into another, the value in range: undetectable
    Other,         // none of the above (several digits changed, no reply text to look at)
};
constexpr uint32_t CorruptionKinds = 7;

// "non_digit", "out_of_range", ...: names for the report.
const char* corruption_name(Corruption kind);
// True for every class a reply check can see.
constexpr bool detectable(Corruption kind) {
    return kind != Corruption::DigitInRange;
}

// The layout of one read reply item: `width` characters, then a separator
// (a blank, or CR LF after the last). Timer items hold "d,cccccccccc,ssssssssss".
struct ItemLayout {
    uint32_t width;         // 1 (relay), 5 (16-bit word) or 23 (timer)
    uint32_t field_begin;   // the characters the read decodes
    uint32_t field_length;  // 1, 5 or 10
    bool relay;
};

constexpr ItemLayout WordItem{5, 0, 5, false};
constexpr ItemLayout TimerSetItem{23, 13, 10, false};
constexpr ItemLayout RelayItem{1, 0, 1, true};

// The taken field of item `k` of an accepted reply; empty if the reply is
// too short to hold it.
std::string_view item_field(std::string_view reply, const ItemLayout& layout, uint32_t k);

// True when every separator of a reply of `items` items is right: the
// blank after each item but the last, the commas inside a timer item.
bool separators_intact(std::string_view reply, const ItemLayout& layout, uint32_t items);

// The class of a wrong value `got`: `field` is the reply's text of the
// element (empty when unknown), `candidates` the values the element may
// hold, `others` the values other elements of the same request hold.
Corruption classify(std::string_view field, uint32_t got, const std::vector<uint32_t>& candidates,
                    const std::vector<uint32_t>& others, const ItemLayout& layout);

}  // namespace kvsoak

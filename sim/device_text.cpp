/*
 * Parses device texts into a DeviceRef and answers range questions about it. parse_device_text
 * finds the device and its number, and takes the view from a table by device kind and suffix. fits
 * and touches then turn a count of elements into device units, so the DeviceRef they get must have
 * its info set, as a successful parse leaves it.
 */
#include "sim/device_text.h"

namespace kv::sim {
namespace {

// Up to 12 digits are read; anything longer is out of every range anyway.
constexpr size_t MaxDigits = 12;

bool parse_number(std::string_view digits, bool hex, uint64_t* value) {
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (char ch : digits) {
        uint32_t d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<uint32_t>(ch - '0');
        else if (hex && ch >= 'A' && ch <= 'F')
            d = static_cast<uint32_t>(ch - 'A' + 10);
        else
            return false;
        // A long run of digits may wrap round the 64 bits. The wrapped value is never used:
        // parse_device_text refuses more than MaxDigits digits before it looks at the number, and
        // 12 hexadecimal digits need only 48 bits.
        v = v * (hex ? 16 : 10) + d;
    }
    *value = v;
    return true;
}

struct ViewRule {
    DeviceKind kind;
    bool takes_none, takes_u, takes_d;
    View none_view, u_view, d_view;
};

constexpr ViewRule view_rules[] = {
    {DeviceKind::Word, true, true, true, View::Word16, View::Word16, View::Word32},
    {DeviceKind::Register, true, true, true, View::Word16, View::Word16, View::Word32},
    {DeviceKind::Trimmer, true, false, false, View::Word32, View::Word32, View::Word32},
    {DeviceKind::HighSpeedCounter, true, false, false, View::Item, View::Item, View::Item},
    {DeviceKind::Comparator, true, false, false, View::Item, View::Item, View::Item},
    {DeviceKind::TimerCounter, true, false, false, View::Item, View::Item, View::Item},
    {DeviceKind::Relay, true, true, true, View::Bit, View::Word16, View::Word32},
    {DeviceKind::BitArea, true, true, true, View::Bit, View::Word16, View::Word32},
};

const ViewRule& rule_for(DeviceKind kind) {
    for (const ViewRule& rule : view_rules)
        if (rule.kind == kind) return rule;
    return view_rules[0];
}

// Device units (words, registers, values or bits) that one element of the
// view covers.
uint32_t units_per_element(const DeviceRef& ref) {
    bool bits = ref.info->kind == DeviceKind::Relay || ref.info->kind == DeviceKind::BitArea;
    switch (ref.view) {
        case View::Bit:
        case View::Item:
            return 1;
        case View::Word16:
            return bits ? 16 : 1;
        case View::Word32:
            // A Z register counts as one unit even with ".D", while a 32-bit view spans two
            // numbers of a Word device.
            return bits ? 32 : (ref.info->kind == DeviceKind::Word ? 2 : 1);
    }
    return 1;
}

}  // namespace

DeviceTextError parse_device_text(std::string_view text, DeviceRef* out) {
    std::string_view base = text, suffix;
    // Kept apart from the suffix text so that a bare trailing dot, as in "DM100.", ends as
    // Malformed and is not taken for a text without a suffix.
    bool has_suffix = false;
    if (size_t dot = text.find('.'); dot != std::string_view::npos) {
        base = text.substr(0, dot);
        suffix = text.substr(dot + 1);
        has_suffix = true;
    }
    size_t mnemonic_length = 0;
    const DeviceInfo* info = match_mnemonic(base, &mnemonic_length);
    if (info == nullptr) return DeviceTextError::UnknownDevice;
    std::string_view digits = base.substr(mnemonic_length);
    uint64_t number = 0;
    if (!parse_number(digits, info->hex, &number)) return DeviceTextError::Malformed;

    const ViewRule& rule = rule_for(info->kind);
    View view;
    if (!has_suffix) {
        view = rule.none_view;
    } else if (suffix == "U") {
        if (!rule.takes_u) return DeviceTextError::BadSuffix;
        view = rule.u_view;
    } else if (suffix == "D") {
        if (!rule.takes_d) return DeviceTextError::BadSuffix;
        view = rule.d_view;
    } else {
        return DeviceTextError::Malformed;
    }

    // Checked only after the digits and the suffix, so a text that is wrong in both ways is
    // reported as Malformed or BadSuffix, not OutOfRange.
    if (digits.size() > MaxDigits) return DeviceTextError::OutOfRange;
    uint32_t start;
    if (info->kind == DeviceKind::Relay) {
        // The last two decimal digits are the bit. 105 gives channel 1, bit 5 and start 1 x 16 + 5
        // = 21; 116 would be bit 16 and is refused.
        uint64_t channel = number / 100, bit = number % 100;
        if (bit > 15 || channel < info->first || channel > info->last) return DeviceTextError::OutOfRange;
        start = static_cast<uint32_t>(channel * 16 + bit);
    } else {
        if (number < info->first || number > info->last) return DeviceTextError::OutOfRange;
        start = static_cast<uint32_t>(number);
    }
    out->info = info;
    out->start = start;
    out->view = view;
    return DeviceTextError::None;
}

uint32_t item_width(View view) {
    switch (view) {
        case View::Bit:
            return 1;
        case View::Word16:
            return 5;
        case View::Word32:
            return 10;
        case View::Item:
            return 23;
    }
    return 0;
}

bool fits(const DeviceRef& ref, uint32_t count) {
    bool bits = ref.info->kind == DeviceKind::Relay || ref.info->kind == DeviceKind::BitArea;
    uint64_t last_unit = bits ? last_bit_index(*ref.info) : ref.info->last;
    uint64_t end = static_cast<uint64_t>(ref.start) + static_cast<uint64_t>(count) * units_per_element(ref);
    // end is one past the last unit: three 32-bit elements from DM100 give 100 + 3 x 2 = 106, so
    // unit 105 must exist. A count of 0 passes, and is tested first because end - 1 would wrap for
    // a start of 0.
    return count == 0 || end - 1 <= last_unit;
}

bool touches(const DeviceRef& ref, uint32_t count, const AbsentRange& absent) {
    if (ref.info != absent.info) return false;
    const uint64_t first = ref.start;
    // A count of 0 is taken as 1, so that the number named in the text is still checked. Two
    // inclusive ranges overlap when each starts no later than the other ends.
    const uint64_t last = first + static_cast<uint64_t>(count == 0 ? 1 : count) * units_per_element(ref) - 1;
    return first <= absent.last && last >= absent.first;
}

bool parse_absent_range(std::string_view text, AbsentRange* out) {
    const size_t dash = text.find('-');
    DeviceRef first;
    DeviceRef last;
    if (parse_device_text(text.substr(0, dash), &first) != DeviceTextError::None) return false;
    if (dash == std::string_view::npos) {
        last = first;
    } else if (parse_device_text(text.substr(dash + 1), &last) != DeviceTextError::None) {
        return false;
    }
    // Relay ends are compared as bit indexes, so "CR0115-CR0200" is 31 to 32, two neighbouring
    // relays.
    if (text.find('.') != std::string_view::npos || first.info != last.info || last.start < first.start) {
        return false;
    }
    *out = AbsentRange{first.info, first.start, last.start};
    return true;
}

}  // namespace kv::sim

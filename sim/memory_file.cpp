/*
 * Reads and writes controller memory as text lines of the form DEVICE = VALUES. Loading has two
 * phases: the whole text is first parsed into a list of assignments, with device, suffix, value
 * range and run length checked, and then the list is applied in line order. Saving walks the
 * device table and writes runs of non-zero elements under names the parser accepts. Errors travel
 * up as phrases, to which the outer parser adds the line number.
 */
#include "sim/memory_file.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "sim/device_text.h"
#include "sim/element_access.h"

namespace kv::sim {
namespace {

using Target = MemoryTarget;
using Assignment = MemoryAssignment;

// The result is a view into the caller's text, so it lives no longer than that text. Stripping the
// carriage return as well lets files with CR LF line ends parse like those with LF.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const char* device_text_message(DeviceTextError e) {
    switch (e) {
        case DeviceTextError::UnknownDevice:
            return "unknown device";
        case DeviceTextError::OutOfRange:
            return "device number out of range";
        case DeviceTextError::Malformed:
            return "malformed device text";
        case DeviceTextError::BadSuffix:
            return "the device does not take this suffix";
        case DeviceTextError::None:
            break;
    }
    return "";
}

// A decimal value (a leading minus allowed) or 0x hexadecimal, within
// [min, max]; a negative value is kept as its two's complement.
bool parse_value(std::string_view text, int64_t min, int64_t max, uint32_t* out) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // The prefix counts as hexadecimal if something follows it; a bare 0x is read as decimal and
    // fails on the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    // Counted after the sign and prefix. Twelve digits need at most 48 bits even in hexadecimal,
    // so the sum below cannot overflow and the range check sees the true value.
    if (text.empty() || text.size() > 12) return false;
    int64_t v = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + d;
    }
    if (negative) v = -v;
    // The range is checked on the 64-bit value, before the cast cuts it to 32 bits; otherwise
    // 4294967296 would pass as 0. A -5 that passes is stored as 0xFFFFFFFB.
    if (v < min || v > max) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// The left side is resolved first, because the device and its view decide which values the right
// side may hold. On failure the assignment may be half filled, and the caller drops it.
bool parse_line(std::string_view line, Assignment* a, std::string* why) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        *why = "expected DEVICE = VALUE";
        return false;
    }
    std::string_view left = trim(line.substr(0, eq));
    std::string_view right = trim(line.substr(eq + 1));

    a->target = Target::Element;
    for (auto [suffix, target] : {std::pair{std::string_view(".set"), Target::Set},
                                  std::pair{std::string_view(".contact"), Target::Contact}}) {
        // The suffix is removed here, before the device text is parsed, and the name must be
        // longer than it: a line with just .set on the left goes to the device parser unchanged.
        if (left.size() > suffix.size() && left.substr(left.size() - suffix.size()) == suffix) {
            left.remove_suffix(suffix.size());
            a->target = target;
        }
    }
    if (DeviceTextError e = parse_device_text(left, &a->ref); e != DeviceTextError::None) {
        *why = device_text_message(e);
        return false;
    }
    DeviceKind kind = a->ref.info->kind;
    bool has_set = kind == DeviceKind::TimerCounter || kind == DeviceKind::Comparator;
    if (a->target != Target::Element && !has_set) {
        *why = "only T, C and CTC have a set value and a contact";
        return false;
    }
    if (a->target == Target::Element && kind == DeviceKind::Comparator) {
        *why = "a CTC's current value is its CTH's: set the CTH";
        return false;
    }

    // The widest range takes both readings of 32 bits, signed from -2147483648 and unsigned up to
    // 4294967295. Set values keep this range, whatever the view of the device; bits and 16-bit
    // words narrow it below.
    int64_t min = -2147483648LL, max = 4294967295LL;
    if (a->target == Target::Contact || (a->target == Target::Element && a->ref.view == View::Bit))
        min = 0, max = 1;
    else if (a->target == Target::Element && a->ref.view == View::Word16)
        min = -32768, max = 65535;

    a->values.clear();
    size_t pos = 0;
    while (pos < right.size()) {
        size_t end = right.find_first_of(" \t", pos);
        std::string_view token = right.substr(pos, end == std::string_view::npos ? end : end - pos);
        // Two blanks in a row give an empty token, which is skipped, so values may be lined up in
        // columns.
        if (!token.empty()) {
            uint32_t v = 0;
            if (!parse_value(token, min, max, &v)) {
                *why = "bad value \"" + std::string(token) + "\"";
                return false;
            }
            a->values.push_back(v);
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (a->values.empty()) {
        *why = "no value";
        return false;
    }
    // The whole run is checked here because apply writes without looking for errors; a run found
    // too long there would leave the memory half changed.
    if (!fits(a->ref, static_cast<uint32_t>(a->values.size()))) {
        *why = "the values run past the end of the device";
        return false;
    }
    return true;
}

// Value i goes to the element i places after the named one, in the unit of its view. Suffix, range
// and length were settled by parse_line, so nothing is checked again.
void apply(const Assignment& a, Memory& memory) {
    for (uint32_t i = 0; i < a.values.size(); ++i) {
        switch (a.target) {
            case Target::Element:
                write_element(memory, a.ref, i, a.values[i]);
                break;
            case Target::Set:
                write_set_value(memory, a.ref, i, a.values[i]);
                break;
            case Target::Contact:
                write_contact(memory, a.ref, i, a.values[i] != 0);
                break;
        }
    }
}

// The device text of number n in the canonical form (R with its letter).
std::string device_text(const DeviceInfo& info, uint32_t n, const char* suffix = "") {
    char text[40];
    // The star takes the field width from info.digits: with 4 digits, number 5 becomes 0005, and
    // 42 in a hexadecimal device becomes 002A.
    std::snprintf(text, sizeof text, info.hex ? "%s%0*X%s" : "%s%0*u%s", info.mnemonic,
                  static_cast<int>(info.digits), static_cast<unsigned>(n), suffix);
    return text;
}

// Lines of runs of non-zero values: at most 8 values a line.
template <typename Get, typename Name>
void save_runs(uint32_t first, uint32_t last, Get get, Name name, std::string* out) {
    constexpr uint32_t PerLine = 8;
    uint32_t n = first;
    // Both ends are included. A zero ends a run and is not written: the values 5 6 0 7 from
    // element 0 on give one line for element 0 with 5 6 and another for element 3 with 7.
    while (n <= last) {
        if (get(n) == 0) {
            ++n;
            continue;
        }
        std::string line = name(n) + " =";
        uint32_t k = 0;
        // The first pass always succeeds, since the value at n was just found non-zero; k is
        // therefore at least 1 and the outer loop moves on. The bound is tested before the read,
        // so nothing past last is fetched.
        for (; k < PerLine && n + k <= last && get(n + k) != 0; ++k) line += " " + std::to_string(get(n + k));
        *out += line + "\n";
        n += k;
    }
}

}  // namespace

// The output list is replaced after the last line has parsed, so a failed call leaves the caller's
// list as it was.
bool parse_memory_text(std::string_view text, std::vector<MemoryAssignment>* out, std::string* error) {
    // A UTF-8 byte-order mark, which some Windows editors put first, is no
    // part of the first line.
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark) text.remove_prefix(ByteOrderMark.size());
    std::vector<Assignment> assignments;
    size_t line_number = 0, pos = 0;
    // The position may equal the size: a text that ends in a newline has one more, empty line, and
    // an empty text gives an empty list and success.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        ++line_number;
        // The comment goes before the trim, so blanks between a value and its # disappear too, and
        // a line with nothing but a comment counts as blank.
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (!line.empty()) {
            Assignment a;
            a.line = line_number;
            std::string why;
            if (!parse_line(line, &a, &why)) {
                if (error) *error = "line " + std::to_string(line_number) + ": " + why;
                return false;
            }
            assignments.push_back(std::move(a));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    *out = std::move(assignments);
    return true;
}

// Nothing is written until the whole text has parsed. Assignments then go in line order, so where
// two lines name the same element the later one wins.
bool load_memory_text(std::string_view text, Memory& memory, std::string* error) {
    std::vector<Assignment> assignments;
    if (!parse_memory_text(text, &assignments, error)) return false;
    for (const Assignment& a : assignments) apply(a, memory);
    return true;
}

std::string save_memory_text(const Memory& memory) {
    std::string out = "# controller memory: every element that is not 0\n";
    for (size_t d = 0; d < DeviceCount; ++d) {
        const DeviceInfo& info = device_info(static_cast<Device>(d));
        Device device = info.device;
        switch (info.kind) {
            case DeviceKind::Word:
                save_runs(
                    info.first, info.last, [&](uint32_t n) { return uint32_t{memory.word(device, n)}; },
                    [&](uint32_t n) { return device_text(info, n); }, &out);
                break;
            case DeviceKind::Register:
                // The .D suffix is needed for the round trip: the bare name of a register would
                // load its low half alone.
                save_runs(
                    info.first, info.last, [&](uint32_t n) { return memory.value(device, n); },
                    [&](uint32_t n) { return device_text(info, n, ".D"); }, &out);
                break;
            case DeviceKind::Trimmer:
            case DeviceKind::HighSpeedCounter:
                save_runs(
                    info.first, info.last, [&](uint32_t n) { return memory.value(device, n); },
                    [&](uint32_t n) { return device_text(info, n); }, &out);
                break;
            case DeviceKind::TimerCounter:
            case DeviceKind::Comparator:
                // A comparator's current value is left out, as parse_line refuses to load one; its
                // counter's own lines carry it.
                if (info.kind == DeviceKind::TimerCounter)
                    save_runs(
                        info.first, info.last, [&](uint32_t n) { return memory.value(device, n); },
                        [&](uint32_t n) { return device_text(info, n); }, &out);
                save_runs(
                    info.first, info.last, [&](uint32_t n) { return memory.set_value_of(device, n); },
                    [&](uint32_t n) { return device_text(info, n, ".set"); }, &out);
                save_runs(
                    info.first, info.last, [&](uint32_t n) { return memory.contact(device, n) ? 1u : 0u; },
                    [&](uint32_t n) { return device_text(info, n, ".contact"); }, &out);
                break;
            case DeviceKind::Relay:
                // The run counts channels while the text names relays, so channel 3 is written as
                // relay 300 with .U, and consecutive values are consecutive channels.
                save_runs(
                    info.first, info.last, [&](uint32_t ch) { return uint32_t{memory.word(device, ch)}; },
                    [&](uint32_t ch) { return device_text(info, ch * 100, ".U"); }, &out);
                break;
            case DeviceKind::BitArea:
                // The run counts words and the name takes the first bit of the word: word 2 starts
                // at bit 32, which prints in hexadecimal as 20.
                save_runs(
                    0, last_bit_index(info) / 16,
                    [&](uint32_t w) { return uint32_t{memory.word(device, w)}; },
                    [&](uint32_t w) { return device_text(info, w * 16, ".U"); }, &out);
                break;
        }
    }
    return out;
}

}  // namespace kv::sim

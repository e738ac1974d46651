#include "sim/controller.h"

#include <vector>

#include "sim/device_text.h"
#include "sim/element_access.h"
#include "sim/error_replies.h"
#include "sim/line_rates.h"

namespace kv::sim {
namespace {

enum class Verb : uint8_t { Read, Write, WriteSet, Set, Reset, Speed };

struct CommandForm {
    const char* letters;
    Verb verb;
    bool multi;  // carries an item count after the device
};

// find_command compares the whole first field, so "RD" does not catch "RDS" and the order of the
// rows is free.
constexpr CommandForm commands[] = {
    {"RD", Verb::Read, false},  {"RDS", Verb::Read, true},     {"WR", Verb::Write, false},
    {"WRS", Verb::Write, true}, {"WS", Verb::WriteSet, false}, {"WSS", Verb::WriteSet, true},
    {"ST", Verb::Set, false},   {"RS", Verb::Reset, false},    {"SP", Verb::Speed, false},
};

const CommandForm* find_command(std::string_view letters) {
    for (const CommandForm& form : commands)
        if (letters == form.letters) return &form;
    return nullptr;
}

Answer error(ErrorDigit digit) {
    return {error_reply(digit), 0};
}
Answer ok() {
    return {"OK\r\n", 0};
}

// Fields separated by exactly one blank; an empty field (a doubled,
// leading or trailing blank) makes the command malformed.
bool split(std::string_view line, std::vector<std::string_view>* tokens) {
    // The tokens are views into line, so they are valid only as long as its text. A line ending in
    // a blank leaves begin equal to the size, where substr still works and gives the empty token
    // that is refused.
    size_t begin = 0;
    while (true) {
        size_t blank = line.find(' ', begin);
        std::string_view token = line.substr(begin, blank == std::string_view::npos ? blank : blank - begin);
        if (token.empty()) return false;
        tokens->push_back(token);
        if (blank == std::string_view::npos) return true;
        begin = blank + 1;
    }
}

// Unsigned decimal digits only; more than 12 digits count as too large.
bool parse_digits(std::string_view text, uint64_t* value) {
    // Twelve digits stay below 10^12, so v cannot overflow 64 bits. Leading zeros count towards
    // the twelve.
    if (text.empty() || text.size() > 12) return false;
    uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<uint64_t>(ch - '0');
    }
    *value = v;
    return true;
}

bool parse_count(std::string_view text, uint32_t* count) {
    uint64_t v = 0;
    // A count of 0 is refused too, so later code can rely on 1 to MaxItems.
    if (!parse_digits(text, &v) || v == 0 || v > Controller::MaxItems) return false;
    *count = static_cast<uint32_t>(v);
    return true;
}

// A written value for the view: a bit 0 or 1; a 16-bit word 0 to 65535;
// a 32-bit value either unsigned (up to 4294967295) or signed with a minus
// sign (down to -2147483648), kept as its two's complement.
bool parse_value(std::string_view text, View view, uint32_t* value) {
    bool negative = !text.empty() && text[0] == '-';
    // Bits and 16-bit words take no minus sign, so "-1" for a Word16 view is an error and does not
    // become 65535.
    if (negative && view != View::Word32 && view != View::Item) return false;
    uint64_t v = 0;
    if (!parse_digits(negative ? text.substr(1) : text, &v)) return false;
    switch (view) {
        case View::Bit:
            if (v > 1) return false;
            break;
        case View::Word16:
            if (v > 0xFFFFu) return false;
            break;
        case View::Word32:
        case View::Item:
            if (negative ? v > 0x80000000u : v > 0xFFFFFFFFu) return false;
            // The negation is done in 64 bits and then cut to 32: "-1" gives 0xFFFFFFFF,
            // "-2147483648" gives 0x80000000 and "-0" gives 0.
            if (negative) v = (~v + 1) & 0xFFFFFFFFu;
            break;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// Device text errors as the controller reports them.
ErrorDigit digit_of(DeviceTextError e) {
    return e == DeviceTextError::UnknownDevice || e == DeviceTextError::OutOfRange ? ErrorDigit::DeviceNumber
                                                                                   : ErrorDigit::Command;
}

// The Item view alone does not decide this: CTH has that view as well, but no set value or
// contact.
bool has_set_value(const DeviceRef& ref) {
    return ref.view == View::Item &&
           (ref.info->kind == DeviceKind::TimerCounter || ref.info->kind == DeviceKind::Comparator);
}

// Reading is allowed everywhere; writing current values is not for AT
// (trimmers) nor for a CTC, whose current value is its counter's.
bool write_protected(const DeviceRef& ref) {
    return ref.info->kind == DeviceKind::Trimmer || ref.info->kind == DeviceKind::Comparator;
}

Answer read(const Memory& memory, const DeviceRef& ref, uint32_t count) {
    Answer answer;
    // Room for the items, the blanks between them and CR LF: two Word16 items need 2 x (5 + 1) + 1
    // = 13 characters, as in 5 + 1 + 5 + 2.
    answer.text.reserve(count * (item_width(ref.view) + 1) + 1);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) answer.text.push_back(' ');
        append_item(memory, ref, i, &answer.text);
    }
    answer.text.append("\r\n");
    return answer;
}

}  // namespace

bool Controller::absent(const DeviceRef& ref, uint32_t count) const {
    for (const AbsentRange& range : absent_)
        if (touches(ref, count, range)) return true;
    return false;
}

Answer Controller::run(std::string_view line, bool carry_out) {
    // The bracket commands are answered in every state, also when repeated.
    if (line == "CR") {
        if (carry_out) open_ = true;
        return {"CC\r\n", 0};
    }
    if (line == "CQ") {
        if (carry_out) open_ = false;
        return {"CF\r\n", 0};
    }
    if (!open_) return error(ErrorDigit::Command);

    std::vector<std::string_view> tokens;
    if (!split(line, &tokens)) return error(ErrorDigit::Command);
    const CommandForm* form = find_command(tokens[0]);
    if (form == nullptr) return error(ErrorDigit::Command);

    if (form->verb == Verb::Speed) {
        uint32_t rate = tokens.size() == 2 && tokens[1].size() == 1 ? rate_of_speed_digit(tokens[1][0]) : 0;
        if (rate == 0) return error(ErrorDigit::Command);
        return {"OK\r\n", rate};
    }

    // Shape: letters, device, [count], values.
    bool writes = form->verb == Verb::Write || form->verb == Verb::WriteSet;
    size_t fixed = 2 + (form->multi ? 1 : 0);
    if (tokens.size() < fixed) return error(ErrorDigit::Command);
    uint32_t count = 1;
    if (form->multi && !parse_count(tokens[2], &count)) return error(ErrorDigit::Command);
    if (tokens.size() != fixed + (writes ? count : 0)) return error(ErrorDigit::Command);

    DeviceRef ref;
    if (DeviceTextError e = parse_device_text(tokens[1], &ref); e != DeviceTextError::None)
        return error(digit_of(e));

    switch (form->verb) {
        case Verb::Read:
            if (!fits(ref, count) || absent(ref, count)) return error(ErrorDigit::DeviceNumber);
            return read(memory_, ref, count);

        case Verb::Write:
        case Verb::WriteSet: {
            bool set_values = form->verb == Verb::WriteSet;
            if (set_values && !has_set_value(ref)) return error(ErrorDigit::Command);
            if (!fits(ref, count) || absent(ref, count)) return error(ErrorDigit::DeviceNumber);
            if (!set_values && write_protected(ref)) return error(ErrorDigit::WriteProtected);
            // All values are checked before any is stored.
            std::vector<uint32_t> values(count);
            for (uint32_t i = 0; i < count; ++i)
                if (!parse_value(tokens[fixed + i], ref.view, &values[i])) return error(ErrorDigit::Command);
            for (uint32_t i = 0; carry_out && i < count; ++i) {
                if (set_values)
                    write_set_value(memory_, ref, i, values[i]);
                else
                    write_element(memory_, ref, i, values[i]);
            }
            return ok();
        }

        case Verb::Set:
        case Verb::Reset: {
            bool on = form->verb == Verb::Set;
            if (ref.view != View::Bit && !has_set_value(ref)) return error(ErrorDigit::Command);
            if (absent(ref, 1)) return error(ErrorDigit::DeviceNumber);
            if (!carry_out) return ok();
            if (ref.view == View::Bit)
                write_element(memory_, ref, 0, on ? 1 : 0);
            else
                write_contact(memory_, ref, 0, on);
            return ok();
        }

        case Verb::Speed:
            break;
    }
    return error(ErrorDigit::Command);
}

}  // namespace kv::sim

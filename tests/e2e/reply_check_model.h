// A reference of how the driver judges the bytes of one reply, from the
// documented frame rules: a fixed frame of two letters and CR LF (noise
// ahead of it skipped), a data reply of a known length ending in CR LF, or
// an error reply "E", a digit, CR LF; and, for a data reply whose item
// layout is given, the items themselves: the taken field all decimal digits
// within its range, the commas inside an item and the blanks between items.
// Tests use it to tell what a reply that a fault changed must do to a
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::test {

// One item text of a data reply: '#' a digit of the field the read takes,
// ',' a comma, '.' a character nobody looks at; the field's largest value.
struct ItemPattern {
    const char* text;
    uint64_t largest;
};
constexpr ItemPattern WordItems{"#####", 65535};
constexpr ItemPattern ValueItems{"##########", 4294967295u};
constexpr ItemPattern DigitItems{"#", 1};
constexpr ItemPattern CurrentValueItems{".,##########,..........", 4294967295u};
constexpr ItemPattern SetValueItems{".,..........,##########", 4294967295u};
constexpr ItemPattern StateItems{"#,..........,..........", 1};

struct ExpectedFrame {
    bool fixed;  // a fixed frame, else a data reply
    char first;  // fixed: the two letters
    char second;
    size_t length;             // data reply: its whole length, CR LF included
    const ItemPattern* items;  // data reply: its items, or null to judge the frame only
};

constexpr ExpectedFrame fixed_frame(char first, char second) {
    return ExpectedFrame{true, first, second, 4, nullptr};
}
constexpr ExpectedFrame data_frame(size_t length, const ItemPattern* items = nullptr) {
    return ExpectedFrame{false, 0, 0, length, items};
}

// The result the driver gives for these bytes, all of them arrived and
// then silence: 0 complete, 2 bad frame (a broken frame, or a complete data
// reply whose items do not fit the pattern), 3 timed out (incomplete), 6, 7
// or 63 an error reply by its digit.
uint8_t judge_reply(const std::string& bytes, const ExpectedFrame& frame);

}  // namespace kv::test

// A reference of how the driver judges the bytes of one reply, from the
// documented frame rules: a fixed frame of two letters and CR LF (noise
// ahead of it skipped), a data reply of a known length ending in CR LF, or
// an error reply "E", a digit, CR LF. Tests use it to tell what a reply
// that a fault changed must do to a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::test {

struct ExpectedFrame {
    bool fixed;  // a fixed frame, else a data reply
    char first;  // fixed: the two letters
    char second;
    size_t length;  // data reply: its whole length, CR LF included
};

constexpr ExpectedFrame fixed_frame(char first, char second) {
    return ExpectedFrame{true, first, second, 4};
}
constexpr ExpectedFrame data_frame(size_t length) {
    return ExpectedFrame{false, 0, 0, length};
}

// The result the receiver gives for these bytes, all of them arrived and
// then silence: 0 complete, 2 bad frame, 3 timed out (incomplete), 6, 7 or
// 63 an error reply by its digit.
uint8_t judge_reply(const std::string& bytes, const ExpectedFrame& frame);

}  // namespace kv::test

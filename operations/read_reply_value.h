// The value of one field of a read command's data reply.
#pragma once

#include <cstdint>

namespace kv {

// A character counts as a digit by its byte value: up to '9' it is ch - '0',
// above it ch - 55, so 'A' counts 10 and 'F' 15. The read decodes only
// replies whose taken fields are all decimal digits within the field's range
// (read_reply_check.h), so only the first branch is reached there; the rule
// stays whole so that the value of any text is defined (a byte below '0'
// wraps in unsigned 32-bit arithmetic).
constexpr uint32_t reply_digit(char ch) {
    const uint32_t code = static_cast<unsigned char>(ch);
    return code <= static_cast<uint32_t>('9') ? code - static_cast<uint32_t>('0') : code - 55u;
}

// value = value x 10 + digit over the field's characters from the left,
// modulo 2 to the 32nd.
constexpr uint32_t reply_value(const char* field, uint32_t digits) {
    uint32_t value = 0;
    for (uint32_t index = 0; index < digits; ++index) {
        value = value * 10u + reply_digit(field[index]);
    }
    return value;
}

}  // namespace kv

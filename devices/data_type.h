// The unit in which a request's offset and count are given
// (IoRequest.data_type).
#pragma once

#include <cstdint>

namespace kv {

enum class DataType : uint8_t {
    Bit = 1,
    Word = 2,        // 16 bits
    DoubleWord = 3,  // 32 bits
    // Counted in 16-bit words like Word; the read refuses it for bit
    // devices, otherwise nothing tells it apart from Word.
    HostWord = 4,
    Byte = 5,
    QuadWord = 7,  // 64 bits
};

constexpr uint8_t value_of(DataType type) {
    return static_cast<uint8_t>(type);
}

constexpr bool is_valid_data_type(uint8_t type) {
    return (type >= value_of(DataType::Bit) && type <= value_of(DataType::Byte)) ||
           type == value_of(DataType::QuadWord);
}

}  // namespace kv

// The unit in which a request's offset and count are given
// (IoRequest.data_type).
#pragma once

#include <cstdint>

#include "vexon/kv1000_codes.h"

namespace kv {

enum class DataType : uint8_t {
    Bit = KV1000_DATA_TYPE_BIT,
    Word = KV1000_DATA_TYPE_WORD,               // 16 bits
    DoubleWord = KV1000_DATA_TYPE_DOUBLE_WORD,  // 32 bits
    // Counted in 16-bit words like Word; the read refuses it for bit
    // devices, otherwise nothing tells it apart from Word.
    HostWord = KV1000_DATA_TYPE_HOST_WORD,
    Byte = KV1000_DATA_TYPE_BYTE,
    QuadWord = KV1000_DATA_TYPE_QUAD_WORD,  // 64 bits
};

constexpr uint8_t value_of(DataType type) {
    return static_cast<uint8_t>(type);
}

constexpr bool is_valid_data_type(uint8_t type) {
    return (type >= value_of(DataType::Bit) && type <= value_of(DataType::Byte)) ||
           type == value_of(DataType::QuadWord);
}

}  // namespace kv

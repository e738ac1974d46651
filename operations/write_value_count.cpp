#include "operations/write_value_count.h"

namespace kv {
namespace {

// Indexed by data type 0 to 7; 0 marks a type the write refuses.
constexpr uint8_t words_per_element[] = {0, 0, 1, 2, 1, 0, 0, 4};
constexpr uint32_t TypedDataTypes = sizeof words_per_element / sizeof words_per_element[0];

}  // namespace

WriteAmount write_amount(uint8_t data_type, uint16_t count) {
    if (data_type >= TypedDataTypes || words_per_element[data_type] == 0) {
        return {false, 0};
    }
    return {true, static_cast<uint32_t>(count) * words_per_element[data_type]};
}

uint32_t write_value_count(const DeviceRow& row, uint32_t words) {
    return row.write_value == WriteValue::Value32 ? words / 2 + words % 2 : words;
}

}  // namespace kv

#include "operations/write_data_reader.h"

namespace kv {
namespace {

constexpr uint32_t WordBytes = 2;

uint32_t pair(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
}

}  // namespace

uint16_t WriteDataReader::word_at(uint32_t byte_index) const {
    return static_cast<uint16_t>(data_[byte_index] | (data_[byte_index + 1] << 8));
}

uint16_t WriteDataReader::next_word() {
    const uint16_t word = word_at(position_);
    position_ += WordBytes;
    return word;
}

uint32_t WriteDataReader::next_value32() {
    const uint16_t low = next_word();
    // The last value of an odd word count has only its low half in the data.
    if (position_ / WordBytes >= words_) {
        return low;
    }
    return pair(low, next_word());
}

uint32_t WriteDataReader::next_zd_pair(bool has_high_word) {
    const uint16_t low = word_at(position_);
    const uint16_t high = has_high_word ? word_at(position_ + WordBytes) : 0;
    position_ += 2 * WordBytes;
    return pair(low, high);
}

}  // namespace kv

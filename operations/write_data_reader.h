// Takes a write's values out of the caller's data, one after the other.
#pragma once

#include <cstdint>

namespace kv {

// The caller's data: `words` 16-bit words, least significant byte first,
// read strictly in order from byte 0. The position is never set back, so
// the commands of one request take the caller's bytes one after the other.
// Nothing outside the first `words` words is ever read.
class WriteDataReader {
  public:
    WriteDataReader(const void* data, uint32_t words)
        : data_(static_cast<const uint8_t*>(data)), words_(words) {}

    // One 16-bit value.
    uint16_t next_word();

    // One 32-bit value, low half first. When only one word of the request
    // is left it is the low half and the high half is 0.
    uint32_t next_value32();

    // One ZD register: the low word, and the high word when the command has
    // one for this pair (else 0). The position moves past both words either
    // way; only a command's last pair may lack its high word.
    uint32_t next_zd_pair(bool has_high_word);

  private:
    uint16_t word_at(uint32_t byte_index) const;

    const uint8_t* data_;
    uint32_t words_;
    uint32_t position_ = 0;  // byte index of the next unread byte
};

}  // namespace kv

// The bytes one system read took from the port and COMM_ReadData has not
// yet handed out: one read takes everything that is waiting, and the
// driver's byte-by-byte receiver is then served by copies, not system
// calls. Both host libraries keep one per serial port.
#pragma once

#include <cstdint>
#include <cstring>

namespace kv::hostlib {

class ReadBuffer {
  public:
    // Large enough for a burst of a whole short reply; a longer burst is
    // simply taken in several reads.
    static constexpr uint32_t capacity = 256;

    bool empty() const { return start_ == end_; }
    uint32_t size() const { return end_ - start_; }

    // Moves up to size buffered bytes to data; returns how many.
    uint32_t take(void* data, uint32_t size) {
        const uint32_t count = size < end_ - start_ ? size : end_ - start_;
        if (count > 0) {
            std::memcpy(data, bytes_ + start_, count);
        }
        start_ += count;
        if (start_ == end_) {
            start_ = end_ = 0;
        }
        return count;
    }

    // Where a read into the buffer goes (only when it is empty), and how
    // many bytes that read brought.
    uint8_t* space() { return bytes_; }
    void filled(uint32_t count) {
        start_ = 0;
        end_ = count <= capacity ? count : capacity;
    }

    void clear() { start_ = end_ = 0; }

  private:
    uint8_t bytes_[capacity] = {};
    uint32_t start_ = 0;
    uint32_t end_ = 0;
};

}  // namespace kv::hostlib

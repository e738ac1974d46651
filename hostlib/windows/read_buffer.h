// The bytes one ReadFile took from the port beyond what the caller asked
// for: the driver reads a reply a byte at a time, and each of those reads
// is then a copy, not a system call.
#pragma once

#include <cstdint>
#include <cstring>

namespace pelkor {

class ReadBuffer {
  public:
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

}  // namespace pelkor

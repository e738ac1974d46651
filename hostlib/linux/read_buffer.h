// The bytes one read() took from the line and COMM_ReadData has not yet
// handed out. One system call takes everything that is waiting, and the
// driver's byte-by-byte receiver is served from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::hostlib {

class ReadBuffer {
  public:
    // Large enough for a burst of a whole short reply; a longer burst is
    // simply taken in several reads.
    static constexpr size_t Capacity = 256;

    bool empty() const { return start_ == end_; }

    // Where a read() may put up to Capacity bytes; only when empty().
    uint8_t* space() { return bytes_; }
    void filled(size_t count) {
        start_ = 0;
        end_ = count;
    }

    // Moves up to size bytes to data; the count moved.
    size_t take(uint8_t* data, size_t size) {
        const size_t count = size < end_ - start_ ? size : end_ - start_;
        std::memcpy(data, bytes_ + start_, count);
        start_ += count;
        return count;
    }

    void clear() { start_ = end_ = 0; }

  private:
    uint8_t bytes_[Capacity] = {};
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace kv::hostlib

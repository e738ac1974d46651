// The fuzzer's bytes read as a stream of choices. Once the bytes run out
// every read gives 0, so a short input still makes a complete, plain run
// (and the fuzzer reaches the unusual paths by adding bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    size_t remaining() const { return empty() ? 0 : size_ - position_; }

    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    bool flag() { return (byte() & 1u) != 0; }

    // One of the table's entries.
    template <typename T, size_t N>
    const T& pick(const T (&table)[N]) {
        return table[byte() % N];
    }

    // A length byte (at most `most`), then that many bytes.
    std::string text(size_t most) {
        const size_t length = byte() % (most + 1);
        return take(length);
    }
    // The next `length` bytes, or fewer at the end.
    std::string take(size_t length) {
        std::string out;
        while (length-- > 0 && !empty()) {
            out.push_back(static_cast<char>(byte()));
        }
        return out;
    }
    // Every byte left.
    std::string rest() { return take(remaining()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A broken promise: say which and stop, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace kv::fuzz

#define FUZZ_CHECK(condition)                                 \
    do {                                                      \
        if (!(condition)) {                                   \
            ::kv::fuzz::fail(#condition, __FILE__, __LINE__); \
        }                                                     \
    } while (0)

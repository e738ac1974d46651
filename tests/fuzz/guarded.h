// Caller memory with guard bytes on both sides. Under AddressSanitizer the
// guards are also poisoned, so a read or write of them stops at the faulty
// access itself; in every build a changed guard shows when the call is
// over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_FUZZ_ASAN 1
#endif
#ifdef KV_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kv::fuzz {

constexpr size_t GuardSize = 32;
constexpr uint8_t GuardByte = 0xC3;

inline void poison(const void* address, size_t size) {
#ifdef KV_FUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}
inline void unpoison(const void* address, size_t size) {
#ifdef KV_FUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

// `size` bytes between guards; the caller's bytes start aligned as a
// host's buffer would.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : size_(size), bytes_(GuardSize + size + GuardSize, GuardByte) {}
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { open(); }

    uint8_t* data() { return bytes_.data() + GuardSize; }
    size_t size() const { return size_; }
    std::vector<uint8_t> contents() const {
        return std::vector<uint8_t>(bytes_.begin() + GuardSize, bytes_.begin() + GuardSize + size_);
    }

    // Guards poisoned (for the call) and open again (to check them).
    void close() {
        poison(bytes_.data(), GuardSize);
        poison(bytes_.data() + GuardSize + size_, GuardSize);
    }
    void open() { unpoison(bytes_.data(), bytes_.size()); }

    bool guards_intact() const {
        const auto guard = [](uint8_t byte) { return byte == GuardByte; };
        return std::all_of(bytes_.begin(), bytes_.begin() + GuardSize, guard) &&
               std::all_of(bytes_.end() - GuardSize, bytes_.end(), guard);
    }

  private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// One record of the host's between guards.
template <typename T>
class Guarded {
  public:
    explicit Guarded(const T& value) : buffer_(sizeof(T)) { std::memcpy(buffer_.data(), &value, sizeof(T)); }

    T* get() { return reinterpret_cast<T*>(buffer_.data()); }
    // The record's bytes now equal `value`'s.
    bool same_as(const T& value) { return std::memcmp(buffer_.data(), &value, sizeof(T)) == 0; }
    void close() { buffer_.close(); }
    void open() { buffer_.open(); }
    bool guards_intact() const { return buffer_.guards_intact(); }

  private:
    GuardedBuffer buffer_;
};

}  // namespace kv::fuzz

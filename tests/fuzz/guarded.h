// Caller memory with guard bytes on both sides. Under AddressSanitizer the
// guards are also poisoned, so a read or write of them stops at the faulty
// access itself; in every build a changed guard shows when the call is
// over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/guarded_bytes.h"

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

// `size` bytes between guards (the tests' guarded buffer, whose guards
// this one poisons for the call); the caller's bytes start aligned as a
// host's buffer would.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : bytes_(size) {}
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { open(); }

    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t> contents() const { return bytes_.contents(); }

    // Guards poisoned (for the call) and open again (to check them).
    void close() {
        poison(bytes_.bytes().data(), GuardSize);
        poison(bytes_.bytes().data() + GuardSize + size(), GuardSize);
    }
    void open() { unpoison(bytes_.bytes().data(), bytes_.bytes().size()); }

    bool guards_intact() const { return bytes_.guards_intact(); }

  private:
    test::GuardedBytes<GuardSize, GuardByte> bytes_;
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

// A caller's buffer with `Guards` guard bytes on both sides, so that a store
// outside the caller's bytes shows. Every byte starts as the marker, so that
// a store of any value but the marker shows as well.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::test {

template <size_t Guards, uint8_t MarkerValue = 0xC3>
class GuardedBytes {
  public:
    static constexpr size_t GuardSize = Guards;
    static constexpr uint8_t Marker = MarkerValue;

    explicit GuardedBytes(size_t size = 0) { resize(size); }

    // `size` caller's bytes, all of them and the guards the marker.
    void resize(size_t size) {
        size_ = size;
        bytes_.assign(GuardSize + size + GuardSize, Marker);
    }
    // The caller's bytes are `contents`, between guards of the marker.
    void fill(const std::vector<uint8_t>& contents) {
        resize(contents.size());
        std::copy(contents.begin(), contents.end(), data());
    }

    uint8_t* data() { return bytes_.data() + GuardSize; }
    size_t size() const { return size_; }
    // The caller's bytes.
    std::vector<uint8_t> contents() const {
        return std::vector<uint8_t>(bytes_.begin() + GuardSize, bytes_.begin() + GuardSize + size_);
    }
    // Every byte: the guards, the caller's bytes, the guards.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // True when no byte before or after the caller's bytes has changed.
    bool guards_intact() const {
        const auto marker = [](uint8_t byte) { return byte == Marker; };
        return std::all_of(bytes_.begin(), bytes_.begin() + GuardSize, marker) &&
               std::all_of(bytes_.end() - GuardSize, bytes_.end(), marker);
    }
    // True when every byte, guards and caller's, is still the marker.
    bool untouched() const {
        return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t byte) { return byte == Marker; });
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

}  // namespace kv::test

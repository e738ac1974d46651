// Memory whose end is followed by an inaccessible page, so that a read past
// the end crashes the test instead of passing unseen.
#pragma once

#include <cstddef>

namespace kv::test {

class GuardedMemory {
  public:
    GuardedMemory();
    ~GuardedMemory();
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    // The address `size` bytes before the inaccessible page.
    void* tail(size_t size) const;

  private:
    char* base_ = nullptr;
    size_t page_ = 0;
};

}  // namespace kv::test

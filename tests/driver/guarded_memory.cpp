/*
 * Maps two adjacent pages, takes all access away from the second, and hands out addresses counted
 * back from the boundary between them. The constructor aborts if either step fails, so a
 * constructed object has its guard page in place. The destructor releases both pages together.
 */
#include "tests/driver/guarded_memory.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kv::test {

GuardedMemory::GuardedMemory() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection = 0;
    if (base_ == nullptr || !VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old_protection)) {
        std::abort();
    }
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED || mprotect(static_cast<char*>(memory) + page_, page_, PROT_NONE) != 0) {
        std::abort();
    }
    base_ = static_cast<char*>(memory);
#endif
}

GuardedMemory::~GuardedMemory() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
}

void* GuardedMemory::tail(size_t size) const {
    // The size must not exceed page_, or the address falls before the mapping.
    return base_ + page_ - size;
}

}  // namespace kv::test

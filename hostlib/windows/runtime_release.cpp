// Pelkor.dll carries its own copy of the C and C++ runtimes and of the
// threads library under them. Two things they take at load are never given
// back, and a host that loads and unloads the DLL over and over (an HMI
// reloading its drivers) would run out of them:
// - the C++ runtime's reserve for exceptions thrown when memory is short
//   (tens of KiB a load);
// - the thread-local storage slot the threads library allocates for itself
//   (Windows has 1088 a process; the load after the last one aborts).
// Both are given back here as the DLL unloads, after everything else of it
// has ended. The slots are caught as they are allocated: this DLL's own
// import of TlsAlloc is pointed at a wrapper that notes each slot, before
// anything in the DLL runs.
#include <windows.h>

#include <atomic>

#include "hostlib/windows/last_error.h"

namespace __gnu_cxx {
void __freeres();
}

// The import address table's entry for TlsAlloc in this DLL.
extern "C" DWORD(WINAPI* tls_alloc_import)() __asm__("__imp__TlsAlloc@0");

namespace {

DWORD(WINAPI* system_tls_alloc)() = nullptr;
constexpr int most_slots = 8;
DWORD slots[most_slots];
std::atomic<int> slot_count{0};

DWORD WINAPI noting_tls_alloc() {
    const DWORD slot = system_tls_alloc();
    if (slot != TLS_OUT_OF_INDEXES) {
        const int index = slot_count.fetch_add(1);
        if (index < most_slots) {
            slots[index] = slot;
        }
    }
    return slot;
}

void NTAPI on_tls_event(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH) {
        pelkor::release_thread_error_text();
        return;
    }
    if (reason != DLL_PROCESS_ATTACH || system_tls_alloc != nullptr) {
        return;
    }
    DWORD old_protection = 0;
    if (VirtualProtect(&tls_alloc_import, sizeof tls_alloc_import, PAGE_READWRITE, &old_protection)) {
        system_tls_alloc = tls_alloc_import;
        tls_alloc_import = noting_tls_alloc;
        VirtualProtect(&tls_alloc_import, sizeof tls_alloc_import, old_protection, &old_protection);
    }
}

struct RuntimeRelease {
    RuntimeRelease() = default;
    RuntimeRelease(const RuntimeRelease&) = delete;
    RuntimeRelease& operator=(const RuntimeRelease&) = delete;
    ~RuntimeRelease() {
        __gnu_cxx::__freeres();
        const int count = slot_count.load();
        for (int index = 0; index < count && index < most_slots; ++index) {
            TlsFree(slots[index]);
        }
    }
};

// Constructed before the library's other static objects, so destroyed
// after them.
const RuntimeRelease release [[gnu::init_priority(101)]];

}  // namespace

// Run by the loader before any other code of the DLL (the runtime's own
// callbacks come later, in .CRT$XLC and after).
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK pelkor_tls_watch =
    on_tls_event;

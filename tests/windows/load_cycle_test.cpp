// A host that loads and unloads the DLLs over and over (an HMI runtime
// reloading its drivers) must not grow with each cycle, although both keep
// their static C and C++ runtimes: neither in memory nor in thread-local
// storage slots, of which a process has only 1088. Each cycle also uses the DLL, so that
// what a use allocates (the last error's per-thread text, a port, the
// driver's link state) is part of what must go with the unload.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace {

template <typename Function>
Function entry(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct Memory {
    double working_set_mb;
    double private_mb;
};

// Private bytes: the committed memory of the process's own (not mapped
// from files), as Windows counts it, summed over its address space; Wine's
// process counters leave that figure at 0.
double private_mb() {
    double total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += static_cast<double>(region.RegionSize);
        }
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize < address) {
            break;  // the top of the address space
        }
    }
    return total / 1048576.0;
}

Memory memory_now() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {counters.WorkingSetSize / 1048576.0, private_mb()};
}

// Loads, uses and unloads the DLL `cycles` times; false as soon as a cycle fails.
bool cycle(const char* dll, int cycles, const std::function<bool(HMODULE)>& use) {
    for (int index = 0; index < cycles; ++index) {
        HMODULE module = LoadLibraryA(dll);
        if (module == nullptr) {
            ADD_FAILURE() << "LoadLibrary(" << dll << ") failed in cycle " << index << ", error "
                          << GetLastError();
            return false;
        }
        const bool used = use(module);
        FreeLibrary(module);
        if (!used) {
            ADD_FAILURE() << dll << " failed its use in cycle " << index;
            return false;
        }
    }
    // Nothing of it stays loaded between the cycles.
    return GetModuleHandleA(dll) == nullptr;
}

// The lowest free thread-local storage slot.
DWORD free_tls_slot() {
    const DWORD slot = TlsAlloc();
    TlsFree(slot);
    return slot;
}

void expect_no_growth(const char* dll, const std::function<bool(HMODULE)>& use) {
    // The first few cycles set up what the process keeps once (the loader's
    // own tables, the heap's first blocks).
    ASSERT_TRUE(cycle(dll, 50, use)) << dll << " stayed loaded";
    const Memory before = memory_now();
    const DWORD slot_before = free_tls_slot();
    ASSERT_TRUE(cycle(dll, 1000, use)) << dll << " stayed loaded";
    const Memory after = memory_now();
    EXPECT_EQ(free_tls_slot(), slot_before) << dll << " keeps thread-local storage slots after unloading";
    std::printf("%s: 1000 cycles: working set %.2f -> %.2f MB, private bytes %.2f -> %.2f MB\n", dll,
                before.working_set_mb, after.working_set_mb, before.private_mb, after.private_mb);
    EXPECT_LT(after.working_set_mb - before.working_set_mb, 1.0) << dll << ": working set";
    EXPECT_LT(after.private_mb - before.private_mb, 1.0) << dll << ": private bytes";
}

TEST(LoadCycle, PelkorDllGrowsLessThan1MbIn1000LoadsAndUnloads) {
    expect_no_growth("Pelkor.dll", [](HMODULE module) {
        auto defaults =
            entry<void (*)(PelkorSimulatorSettings*)>(module, "pelkor_default_simulator_settings");
        auto open =
            entry<int32_t (*)(const PelkorSimulatorSettings*, uint32_t*)>(module, "pelkor_open_simulator");
        auto close = entry<int32_t (*)(uint32_t)>(module, "pelkor_close_port");
        auto last_error = entry<const char* (*)()>(module, "pelkor_last_error");
        if (defaults == nullptr || open == nullptr || close == nullptr || last_error == nullptr) {
            return false;
        }
        PelkorSimulatorSettings settings{};
        defaults(&settings);
        uint32_t handle = 0;
        if (open(&settings, &handle) != PELKOR_OK) {
            return false;
        }
        // A refusal writes this thread's last-error text.
        return close(handle) == PELKOR_OK && close(handle) == PELKOR_NO_HANDLE && last_error()[0] != '\0';
    });
}

TEST(LoadCycle, TheDriverDllGrowsLessThan1MbIn1000LoadsAndUnloads) {
    expect_no_growth("vexon_Keyence_KV1000.dll", [](HMODULE module) {
        auto version = entry<void (*)(char*)>(module, "get_DLL_version");
        auto close = entry<int32_t (*)()>(module, "notify_communication_close");
        if (version == nullptr || close == nullptr) {
            return false;
        }
        char text[64] = {};
        version(text);
        close();
        return text[0] != '\0';
    });
}

struct ThreadUse {
    int32_t (*close)(uint32_t);
    const char* (*last_error)();
    bool refused;
};

DWORD WINAPI refuse_once(LPVOID parameter) {
    auto* use = static_cast<ThreadUse*>(parameter);
    use->refused = use->close(77) == PELKOR_NO_HANDLE && use->last_error()[0] != '\0';
    return 0;
}

// A host's threads come and go while the DLL stays loaded: each thread's
// last-error text goes with its thread.
TEST(ThreadTexts, EndWithTheirThreads) {
    HMODULE module = LoadLibraryA("Pelkor.dll");
    ASSERT_NE(module, nullptr);
    auto close = entry<int32_t (*)(uint32_t)>(module, "pelkor_close_port");
    auto last_error = entry<const char* (*)()>(module, "pelkor_last_error");
    ASSERT_TRUE(close != nullptr && last_error != nullptr);
    auto run_threads = [&](int count) {
        for (int index = 0; index < count; ++index) {
            ThreadUse use{close, last_error, false};
            HANDLE thread = CreateThread(nullptr, 0, refuse_once, &use, 0, nullptr);
            ASSERT_NE(thread, nullptr);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            ASSERT_TRUE(use.refused) << "thread " << index;
        }
    };
    run_threads(50);
    const double before = private_mb();
    run_threads(4000);  // 1 MB of texts if they stayed
    const double after = private_mb();
    std::printf("4000 threads with a last-error text each: private bytes %.2f -> %.2f MB\n", before, after);
    EXPECT_LT(after - before, 0.5);
    FreeLibrary(module);
}

}  // namespace

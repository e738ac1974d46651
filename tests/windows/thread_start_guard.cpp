// Linked into every Windows test program: at exit, waits until each thread
// the program created has started.
//
// Wine 8 (i386) can crash the whole process with SIGSEGV when the process
// ends while one of its threads is still starting: the thread takes the
// termination signal before its own set-up is done. GoogleTest on Windows
// starts a thread of its own (the watcher of its thread-local values) on
// the first test, and a program whose cases are quick ends a few
// milliseconds later, so under parallel load some runs died after every
// case had passed. A thread has started once it runs its attach
// notifications (the TLS callback below); the program's exit waits for
// that, at most a few seconds, so a thread that never starts cannot hang
// it. Faults of the program itself are not touched: they still end it.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>

namespace {

// Threads past their attach notification and not yet detached; the main
// thread is not counted (it gets the process attach instead).
std::atomic<int> started_threads{0};

void NTAPI on_thread_event(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        started_threads.fetch_add(1);
    } else if (reason == DLL_THREAD_DETACH) {
        started_threads.fetch_sub(1);
    }
}

// The loader calls every callback between the CRT's .CRT$XLA and .CRT$XLZ
// markers for each thread's attach and detach.
extern "C" __attribute__((section(".CRT$XLK"), used)) const PIMAGE_TLS_CALLBACK kv_thread_start_callback =
    on_thread_event;

// Threads of this process the system knows, started or not; -1 if unknown.
int threads_of_this_process() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

struct WaitForStartingThreads {
    WaitForStartingThreads() = default;
    WaitForStartingThreads(const WaitForStartingThreads&) = delete;
    WaitForStartingThreads& operator=(const WaitForStartingThreads&) = delete;
    ~WaitForStartingThreads() {
        constexpr DWORD limit_ms = 5000;
        const DWORD begin = GetTickCount();
        for (;;) {
            const int threads = threads_of_this_process();
            if (threads < 0 || threads - 1 <= started_threads.load()) {
                return;
            }
            if (GetTickCount() - begin >= limit_ms) {
                std::fprintf(stderr, "thread start guard: %d of %d threads not started after %lu ms\n",
                             threads - 1 - started_threads.load(), threads - 1,
                             static_cast<unsigned long>(limit_ms));
                return;
            }
            Sleep(1);
        }
    }
};

// Destroyed when the program exits, before the process ends.
WaitForStartingThreads wait_for_starting_threads;

}  // namespace

#include "hostlib/windows/last_error.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace pelkor {

namespace {

// One text per thread, in a thread-local storage slot of the DLL's own
// rather than a C++ thread_local: the runtime never frees the storage of
// those while the thread lives, so each load and unload of the DLL by a
// host's long-lived thread would leave its copy behind. These are freed
// as their thread ends, and all at once as the DLL unloads.
struct ThreadText {
    char text[256];
    ThreadText* previous;
    ThreadText* next;
};

// When no text can be had (no slot, no memory): shared, but never lost.
char fallback[256] = "";

class ThreadTexts {
  public:
    ThreadTexts() : slot_(TlsAlloc()) { InitializeCriticalSection(&lock_); }
    ~ThreadTexts() {
        EnterCriticalSection(&lock_);
        while (first_ != nullptr) {
            ThreadText* const next = first_->next;
            HeapFree(GetProcessHeap(), 0, first_);
            first_ = next;
        }
        LeaveCriticalSection(&lock_);
        if (slot_ != TLS_OUT_OF_INDEXES) {
            TlsFree(slot_);
            slot_ = TLS_OUT_OF_INDEXES;
        }
        DeleteCriticalSection(&lock_);
    }
    ThreadTexts(const ThreadTexts&) = delete;
    ThreadTexts& operator=(const ThreadTexts&) = delete;

    // This thread's text; made when create is true and there is none yet.
    char* mine(bool create) {
        if (slot_ == TLS_OUT_OF_INDEXES) {
            return fallback;
        }
        auto* own = static_cast<ThreadText*>(TlsGetValue(slot_));
        if (own == nullptr && create) {
            own = static_cast<ThreadText*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadText)));
            if (own == nullptr) {
                return fallback;
            }
            EnterCriticalSection(&lock_);
            own->next = first_;
            if (first_ != nullptr) {
                first_->previous = own;
            }
            first_ = own;
            LeaveCriticalSection(&lock_);
            TlsSetValue(slot_, own);
        }
        return own != nullptr ? own->text : nullptr;
    }

    void release_mine() {
        if (slot_ == TLS_OUT_OF_INDEXES) {
            return;
        }
        auto* own = static_cast<ThreadText*>(TlsGetValue(slot_));
        if (own == nullptr) {
            return;
        }
        TlsSetValue(slot_, nullptr);
        EnterCriticalSection(&lock_);
        (own->previous != nullptr ? own->previous->next : first_) = own->next;
        if (own->next != nullptr) {
            own->next->previous = own->previous;
        }
        LeaveCriticalSection(&lock_);
        HeapFree(GetProcessHeap(), 0, own);
    }

  private:
    DWORD slot_;
    CRITICAL_SECTION lock_{};
    ThreadText* first_ = nullptr;
};

ThreadTexts thread_texts;

}  // namespace

int32_t fail(int32_t result, const char* format, ...) {
    char* const text = thread_texts.mine(true);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof ThreadText::text, format, arguments);
    va_end(arguments);
    return result;
}

const char* last_error_text() {
    const char* const text = thread_texts.mine(false);
    return text != nullptr ? text : "";
}

void release_thread_error_text() {
    thread_texts.release_mine();
}

}  // namespace pelkor

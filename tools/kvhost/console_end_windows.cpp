// The Windows console's ways of ending a program from outside (Ctrl-C,
// Ctrl-Break, closing the window, logoff, shutdown) end it without running
// its destructors: the open port is released first, so that it gets back
// the settings it had before kvhost opened it.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "tools/kvhost/terminal.h"

namespace kvhost::terminal {

namespace {

std::atomic<void (*)()> release_action{nullptr};

// Whether the C runtime has a handler of the program's own for the signal
// it makes of this event (--watch takes Ctrl-C to stop after its poll, and
// closes the port on its way out).
bool program_takes(int signal_number) {
    void (*const previous)(int) = std::signal(signal_number, SIG_DFL);
    std::signal(signal_number, previous);
    return previous != SIG_DFL && previous != SIG_ERR;
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT && program_takes(SIGINT)) {
        return FALSE;
    }
    if (event == CTRL_BREAK_EVENT && program_takes(SIGBREAK)) {
        return FALSE;
    }
    if (void (*const release)() = release_action.exchange(nullptr)) {
        release();
    }
    // The next handler, in the end the system's, ends the process.
    return FALSE;
}

}  // namespace

void release_before_forced_end(void (*release)()) {
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)installed;
    release_action = release;
}

}  // namespace kvhost::terminal

// Ctrl-C or SIGTERM ends a soak early rather than killing it: the process
// lives on with the flag set, to stop its run and report what it saw.
#include "soak/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

namespace kvsoak {
namespace {

TEST(Interrupt, CtrlCAndTermSetTheFlagAndLeaveTheProcessRunning) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        // In a child of its own: without the handler the signal ends it.
        EXPECT_EXIT(
            {
                const std::atomic<bool>& interrupted = stop_on_interrupt();
                const bool before = interrupted.load();
                ::raise(signal_number);
                std::_Exit(!before && interrupted.load() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "signal " << signal_number;
    }
}

}  // namespace
}  // namespace kvsoak

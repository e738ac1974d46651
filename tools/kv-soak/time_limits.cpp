#include "time_limits.h"

#include <cstdio>
#include <cstring>

namespace kvsoak {
namespace {

// Results that make the driver send the same step again: a bad frame or a
// time-out in any step, an error reply to the open or the close.
bool failed_attempt(const StepTime& step) {
    if (step.result >= 2 && step.result <= 5) return true;
    return step.kind != StepKind::Command && (step.result == 6 || step.result == 7 || step.result == 12);
}

// An error reply to the command: the driver closes the bracket and runs the
// cycle again.
bool refused(const StepTime& step) {
    return step.kind == StepKind::Command && (step.result == 6 || step.result == 7 || step.result == 12);
}

// The text's line time in whole milliseconds. The open, the close and the
// speed command (6 bytes at most) may go at 9600 during the speed change.
uint64_t line_ms(const StepTime& step, const RequestLimits& limits) {
    const uint64_t rate = step.sent_length <= 6 && limits.baud > 9600 ? 9600
                          : limits.baud == 0                          ? 1
                                                                      : limits.baud;
    return (uint64_t{step.sent_length} * 10'000 + rate - 1) / rate;
}

template <typename... Args>
std::string text(const char* format, Args... args) {
    char line[192];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

}  // namespace

StepTime step_of_text(const char* text, uint32_t length) {
    StepTime step;
    step.sent_length = length;
    if (length == 4 && std::memcmp(text, "CR\r\n", 4) == 0) step.kind = StepKind::Open;
    if (length == 4 && std::memcmp(text, "CQ\r\n", 4) == 0) step.kind = StepKind::Close;
    step.speed_command = length == 6 && std::memcmp(text, "SP ", 3) == 0;
    return step;
}

std::string time_limit_breach(const std::vector<StepTime>& steps, uint64_t elapsed_us,
                              const RequestLimits& limits) {
    uint64_t in_steps_ms = 0;
    uint32_t failures = 0, uncounted = 0, refusals = 0;
    // A speed change may be due until its bracket closes or a time-out ends
    // it; whether one was cannot be told from the trace, so the first
    // time-out is let off.
    bool pending = true, speed_accepted = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const StepTime& step = steps[i];
        const uint32_t took = step.reply_ms - step.sent_ms;
        const uint64_t allowed = limits.timeout_ms + line_ms(step, limits) + StepSlackMs;
        if (took > allowed)
            return text("step %zu took %u ms, more than its %u ms time-out allows (%llu ms)", i + 1, took,
                        limits.timeout_ms, static_cast<unsigned long long>(allowed));
        in_steps_ms += took;

        if ((i > 0 && step.kind != steps[i - 1].kind) || !failed_attempt(step)) failures = uncounted = 0;
        if (failed_attempt(step)) ++failures;
        if (pending && step.result == 3) {
            pending = false;
            uncounted = 1;
        }
        if (step.speed_command && step.result == 0) speed_accepted = true;
        if (speed_accepted && step.kind == StepKind::Close && step.result == 0) pending = false;
        if (failures > limits.retries + uncounted)
            return text("step %zu: %u failed attempts of one step in a row, with %u retries", i + 1, failures,
                        limits.retries);
        if (step.kind == StepKind::Command && step.result == 0) refusals = 0;
        if (refused(step) && ++refusals > limits.retries)
            return text("step %zu: %u error replies to one command, with %u retries", i + 1, refusals,
                        limits.retries);
    }
    // Beside the steps: the set-up's pause, and a millisecond of stamp
    // rounding for each step and at either end.
    const uint64_t allowed_us = (in_steps_ms + SetUpPauseMs + steps.size() + 2) * 1000;
    if (elapsed_us > allowed_us)
        return text("the request took %.1f ms, its %zu steps %llu ms",
                    static_cast<double>(elapsed_us) / 1000.0, steps.size(),
                    static_cast<unsigned long long>(in_steps_ms));
    return std::string();
}

}  // namespace kvsoak

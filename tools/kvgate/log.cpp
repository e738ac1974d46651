/*
 * Drops messages above a shared level threshold and writes the others to stderr under a mutex,
 * flushing after each line.
 */
#include "log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kvgate {

namespace {

std::atomic<int> threshold{static_cast<int>(LogLevel::Info)};
std::mutex output;

// Indexed by LogLevel, so the order must follow that enum.
constexpr const char* level_names[] = {"error", "warning", "info", "debug"};

}  // namespace

void set_log_level(LogLevel level) {
    threshold.store(static_cast<int>(level));
}

void log(LogLevel level, const std::string& message) {
    if (static_cast<int>(level) > threshold.load()) {
        return;
    }
    std::lock_guard<std::mutex> lock(output);
    std::fprintf(stderr, "kvgate %s: %s\n", level_names[static_cast<int>(level)], message.c_str());
    std::fflush(stderr);
}

}  // namespace kvgate

#include "service_notify.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace kvgate {

namespace {

// How often STATUS= is brought up to date when no watchdog sets the pace.
constexpr uint64_t status_period_us = 1000000;

}  // namespace

uint64_t monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

ServiceNotifier::ServiceNotifier(std::function<uint64_t()> progress, std::function<std::string()> status)
    : progress_(std::move(progress)), status_(std::move(status)) {
    uint64_t usec = 0;
    // 0 unsets nothing: a child the gateway starts sees the same
    // environment, and it starts none.
    if (sd_watchdog_enabled(0, &usec) > 0) {
        watchdog_us_ = usec;
    }
}

ServiceNotifier::~ServiceNotifier() {
    stopping();
}

bool ServiceNotifier::send(const std::string& message) {
    return sd_notify(0, message.c_str()) > 0;
}

void ServiceNotifier::ready() {
    std::string status = status_();
    send("READY=1\nSTATUS=" + status);
    std::lock_guard<std::mutex> lock(mutex_);
    last_status_ = std::move(status);
    if (!running_ && !stopping_) {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
}

void ServiceNotifier::reloading() {
    // MONOTONIC_USEC lets a manager tell this reload from an earlier one.
    send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(monotonic_us()) +
         "\nSTATUS=reloading the configuration");
}

void ServiceNotifier::stopping() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        ending = std::move(thread_);
    }
    wake_.notify_all();
    if (ending.joinable()) {
        ending.join();
    }
    send("STOPPING=1\nSTATUS=stopping");
}

void ServiceNotifier::tick() {
    const uint64_t progress = progress_();
    if (watchdog_us_ != 0 && (!have_progress_ || progress != last_progress_)) {
        send("WATCHDOG=1");
    }
    have_progress_ = true;
    last_progress_ = progress;
    std::string status = status_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (status != last_status_) {
        send("STATUS=" + status);
        last_status_ = std::move(status);
    }
}

void ServiceNotifier::run() {
    // A quarter of the interval: a stall is seen, and pings stop, well
    // before the manager's limit; the one ping of progress made in that
    // quarter is enough to keep it content.
    const uint64_t period_us =
        watchdog_us_ != 0 ? std::max<uint64_t>(watchdog_us_ / 4, 1000) : status_period_us;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::microseconds(period_us), [this] { return stopping_; });
        if (stopping_) {
            break;
        }
        lock.unlock();
        tick();
        lock.lock();
    }
}

}  // namespace kvgate

// What a service manager is told about the gateway over its notify socket
// (NOTIFY_SOCKET, as systemd's Type=notify gives it): READY=1 once the line
// is open and the fronts listen, STATUS= with the line's state, RELOADING=1
// and READY=1 around a reload, STOPPING=1, and WATCHDOG=1 while the line
// thread makes progress. A line thread stuck in a call makes no progress,
// the pings stop, and the manager restarts the service. Without a notify
// socket every call is a no-op.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvgate {

class ServiceNotifier {
  public:
    // `progress` is a figure that moves whenever the line thread goes round
    // its loop; `status` is the one-line state for STATUS=. Both are called
    // on the notifier's thread.
    ServiceNotifier(std::function<uint64_t()> progress, std::function<std::string()> status);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // The watchdog interval the manager asked for (WATCHDOG_USEC), 0 for none.
    uint64_t watchdog_us() const { return watchdog_us_; }

    // READY=1 with the current status; starts the thread that pings the
    // watchdog and keeps STATUS= up to date.
    void ready();
    // RELOADING=1, before a reload is tried; ready() again after it.
    void reloading();
    // STOPPING=1, then the thread ends.
    void stopping();

    // One round of the thread's work: a watchdog ping when the line
    // progressed since the round before, STATUS= when the status changed.
    // The thread calls it every quarter of the watchdog interval (every
    // second without a watchdog).
    void tick();

    // One notification; false without a notify socket or when it failed.
    static bool send(const std::string& message);

  private:
    void run();

    std::function<uint64_t()> progress_;
    std::function<std::string()> status_;
    uint64_t watchdog_us_ = 0;
    uint64_t last_progress_ = 0;
    bool have_progress_ = false;
    std::string last_status_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Microseconds of CLOCK_MONOTONIC, as MONOTONIC_USEC= wants them.
uint64_t monotonic_us();

}  // namespace kvgate

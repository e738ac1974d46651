// Real parts of the plant tests, each started by the test on loopback and
// stopped by it: the notify socket a service manager would hold, HTTP
// requests to kvgate's page server, and a Prometheus server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace kvgate_live {

using Clock = std::chrono::steady_clock;

// Repeats `probe` until it holds, at most `limit`.
template <typename Probe>
bool eventually_true(Probe probe, kvpty::Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (probe()) return true;
        std::this_thread::sleep_for(kvpty::Milliseconds(50));
    }
    return probe();
}

// A datagram socket the test owns, given to kvgate as NOTIFY_SOCKET, as
// systemd gives it to a Type=notify service.
class NotifySocket {
  public:
    struct Message {
        Clock::time_point at;
        std::string text;
    };
    explicit NotifySocket(const std::string& path);
    ~NotifySocket();
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Everything that arrives within `limit`, or until `until` holds for a message.
    std::vector<Message> receive(kvpty::Milliseconds limit, const std::string& until = std::string());

  private:
    std::string path_;
    int fd_ = -1;
};

// Whether `message` carries the assignment `field` ("READY=1", "STATUS=").
bool has_field(const std::string& message, const std::string& field);

// NOTIFY_SOCKET and WATCHDOG_USEC for the processes started while it lives.
class NotifyEnvironment {
  public:
    NotifyEnvironment(const std::string& socket, uint64_t watchdog_us);
    ~NotifyEnvironment();
};

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string header(const std::string& name) const;
};
HttpAnswer http_get(uint16_t port, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers = {},
                    const std::string& method = "GET");

// Prometheus on 127.0.0.1:port with its data in `scratch`, scraping
// 127.0.0.1:target/metrics every second.
class Prometheus {
  public:
    Prometheus(std::string scratch, uint16_t port) : scratch_(std::move(scratch)), port_(port) {}
    ~Prometheus() { stop(); }
    bool start(uint16_t target);
    void stop();
    // The value of an instant query's first sample, or nullopt-like NaN.
    double query(const std::string& expression);
    std::string log() const;

  private:
    std::string scratch_;
    uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace kvgate_live

// The live page, its JSON (/api/tags, /api/status) and the metrics
// (/metrics) over HTTP, read-only, served by cpp-httplib. Safe by default:
// on loopback unless configured, GET and HEAD only, no files from disk,
// bounded requests and a bounded number of connections served at once,
// security headers on every answer, and on loopback a Host header that
// names loopback (a page elsewhere cannot reach it by a name of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config.h"
#include "gateway_view.h"

namespace httplib {
class Server;
}

namespace kvgate {

class HttpFront {
  public:
    explicit HttpFront(const HttpConfig& config);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // What the answers are made of; a reload sets a new one.
    void set_view(std::shared_ptr<const GatewayView> view);
    // Binds the address; false with a reason.
    bool listen(std::string& error);
    void start();
    void stop();
    uint16_t bound_port() const { return bound_port_; }
    const HttpConfig& config() const { return config_; }

  private:
    std::shared_ptr<const GatewayView> view() const;
    bool host_allowed(const std::string& host) const;

    HttpConfig config_;
    std::unique_ptr<httplib::Server> server_;
    mutable std::mutex view_mutex_;
    std::shared_ptr<const GatewayView> view_;
    LineRates rates_;
    bool loopback_ = true;
    uint16_t bound_port_ = 0;
    std::thread thread_;
};

// Whether a request's Host header names a loopback address or localhost
// (with or without a port).
bool loopback_host(const std::string& host);

}  // namespace kvgate

/*
 * Serves the status page, its JSON and the metrics over HTTP, for reading only. listen() sets up
 * the routes and binds the port, start() runs the accepting loop on a thread of its own, and
 * stop() ends both; they are called in that order. Connections are handled by a bounded pool, and
 * each handler takes its own reference to the current view, so a reload can swap the view while
 * requests are running. The checks of method and Host come before the routes, and the headers
 * common to all answers are added around them.
 */
#include "http_front.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "line_thread.h"
#include "log.h"
#include "modbus_server.h"
#include "status_page.h"

namespace kvgate {

namespace {

// Limits of one connection: a request (which has no body) within a few
// seconds, a few requests on one connection before it is closed for the
// next client in line.
constexpr time_t read_timeout_s = 5;
constexpr time_t write_timeout_s = 5;
// An idle connection holds its worker this long, which is time a waiting client is not served.
constexpr time_t keep_alive_timeout_s = 2;
constexpr size_t keep_alive_requests = 20;
constexpr size_t max_body = 1024;

// `workers` connections are served at once and as many wait; while the
// queue is full the server accepts no more, so further clients wait in the
// kernel's short backlog and past it are refused. httplib's own pool would
// queue every connection without a bound.
class BoundedPool : public httplib::TaskQueue {
  public:
    // Threads start in the body, after all members are initialized, since work() uses them at
    // once. At least one worker is needed: with 0 the limit is 0 and enqueue would wait until
    // shutdown.
    explicit BoundedPool(size_t workers) : limit_(workers) {
        for (size_t i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~BoundedPool() override { shutdown(); }

    // Called on the server's accepting thread, so waiting here is what stops further accepts. With
    // 4 workers, 4 connections are served, 4 wait in jobs_, and the ninth holds that thread until
    // a place is free. The test of stopping_ lets it go on a shutdown.
    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < limit_ || stopping_; });
        jobs_.push_back(std::move(job));
        ready_.notify_one();
    }

    // Runs twice in normal use, once when the server's loop ends and again from the destructor;
    // the second call finds the threads gone and returns.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ && threads_.empty()) return;
            stopping_ = true;
        }
        // Notifying and joining happen without the mutex, because the workers need it to empty the
        // queue before they leave. stopping_ was set under it, so no worker can miss the change
        // between its test and its wait.
        ready_.notify_all();
        room_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
                // Queued connections are still served (and so closed) on a stop.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // One job taken frees one place, so one waiting enqueue is woken. The job then runs
            // without the lock, or the connections would be served one at a time.
            room_.notify_one();
            job();
        }
    }

    size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

std::string make_nonce() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string nonce;
    for (int i = 0; i < 2; ++i) {
        uint64_t bits = random();
        for (int d = 0; d < 16; ++d, bits >>= 4) nonce.push_back(digits[bits & 15]);
    }
    return nonce;
}

// Every answer: nothing from elsewhere, no framing, no sniffing, nothing kept.
const httplib::Headers security_headers = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

// Every answer but the page, which names its own script and style.
const char* const strict_policy =
    "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// The nonce must be the one written into the page's script and style tags, or the browser blocks
// them. connect-src 'self' is what lets the page's script fetch from /api.
std::string page_policy(const std::string& nonce) {
    return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
           "'; connect-src 'self'; img-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action "
           "'none'";
}

}  // namespace

// Takes the port off a Host header before judging the name: "localhost:8080" gives "localhost" and
// "[::1]:8080" gives "::1". Brackets are handled first, since an IPv6 address has colons of its
// own; one that is never closed is refused.
bool loopback_host(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name.front() == '[') {
        const size_t close = name.find(']');
        if (close == std::string::npos) return false;
        name = name.substr(1, close - 1);
    } else if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    return name == "localhost" || is_loopback(name);
}

HttpFront::HttpFront(const HttpConfig& config) : config_(config) {}

HttpFront::~HttpFront() {
    stop();
}

// Needed before start(), as the handlers use the view without testing for null. Requests already
// running keep the old view through their own reference.
void HttpFront::set_view(std::shared_ptr<const GatewayView> view) {
    std::lock_guard<std::mutex> lock(view_mutex_);
    view_ = std::move(view);
}

std::shared_ptr<const GatewayView> HttpFront::view() const {
    std::lock_guard<std::mutex> lock(view_mutex_);
    return view_;
}

// Restricts the Host just when the server listens on loopback; on another address each name is
// accepted.
bool HttpFront::host_allowed(const std::string& host) const {
    return !loopback_ || loopback_host(host);
}

bool HttpFront::listen(std::string& error) {
    loopback_ = config_.host == "localhost" || is_loopback(config_.host);
    server_ = std::make_unique<httplib::Server>();
    httplib::Server& server = *server_;
    const size_t workers = config_.max_clients;
    // The server takes ownership of the pool and deletes it, hence the plain new.
    server.new_task_queue = [workers] { return new BoundedPool(workers); };
    server.set_read_timeout(read_timeout_s, 0);
    server.set_write_timeout(write_timeout_s, 0);
    server.set_keep_alive_timeout(keep_alive_timeout_s);
    server.set_keep_alive_max_count(keep_alive_requests);
    server.set_payload_max_length(max_body);
    server.set_default_headers(security_headers);

    // Runs before routing; Handled ends the request with the answer set here, Unhandled passes it
    // on to the routes.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
            response.set_content("read-only: GET and HEAD only\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!host_allowed(request.get_header_value("Host"))) {
            // A name that resolves to loopback from a page elsewhere: not ours.
            response.status = 421;
            response.set_content("this gateway answers to a loopback address only\n",
                                 "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        const std::shared_ptr<const GatewayView> current = view();
        // New for each request, and used in both the header and the page.
        const std::string nonce = make_nonce();
        response.set_header("Content-Security-Policy", page_policy(nonce));
        response.set_content(status_page(nonce, current->config->http.refresh_ms),
                             "text/html; charset=utf-8");
    });
    server.Get("/api/tags", [this](const httplib::Request&, httplib::Response& response) {
        const std::shared_ptr<const GatewayView> current = view();
        response.set_content(tags_json(*current, steady_ms()), "application/json");
    });
    server.Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
        const std::shared_ptr<const GatewayView> current = view();
        // rates_ belongs to the front, not to the view, so the rates are shared by all clients and
        // carry on across a reload.
        response.set_content(status_json(*current, rates_, steady_ms()), "application/json");
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        const std::shared_ptr<const GatewayView> current = view();
        response.set_content(metrics_text(*current, steady_ms()), "text/plain; version=0.0.4; charset=utf-8");
    });
    // Runs after the handlers, so the page's own policy is already there and is left as it is.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.has_header("Content-Security-Policy")) {
            response.set_header("Content-Security-Policy", strict_policy);
        }
    });
    // Called for error statuses, including the 405 and 421 above; the test keeps the text they
    // have set.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            response.set_content(std::to_string(response.status) + "\n", "text/plain; charset=utf-8");
        }
    });
    // Answers with a bare 500, so the client does not see the exception's text.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content("500\n", "text/plain; charset=utf-8");
        });

    // Binding here rather than on the thread lets the caller learn of a failure through error.
    if (!server.bind_to_port(config_.host.c_str(), config_.port)) {
        error = "http.listen: cannot listen on " + config_.host + ":" + std::to_string(config_.port) +
                " (in use, or not an address of this machine)";
        // Without a server, start() does nothing and stop() has nothing to end.
        server_.reset();
        return false;
    }
    bound_port_ = config_.port;
    return true;
}

// To be called once after a successful listen(): assigning to a thread that is still running would
// end the program.
void HttpFront::start() {
    if (!server_) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    log_info("page, /api and /metrics on http://" + config_.host + ":" + std::to_string(bound_port_) + "/");
}

// Stops the loop, joins the thread and only then destroys the server, which that thread is using
// until it returns. A second call, as from the destructor, finds nothing left to do.
void HttpFront::stop() {
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

}  // namespace kvgate

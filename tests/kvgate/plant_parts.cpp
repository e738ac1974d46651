/*
 * Gives the live tests the surroundings of a running gateway: a datagram socket that collects
 * notify messages with their arrival times, loopback HTTP requests reduced to a plain answer, and
 * a Prometheus child process to query. The socket's path reaches the gateway through the process
 * environment, so the socket must be bound, and a NotifyEnvironment alive, when the gateway is
 * spawned. Connection and start failures come back as values (ok() false, status 0, NaN) for the
 * caller to check, not as test assertions.
 */
#include "plant_parts.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "live_parts.h"
#include "scratch_dir.h"

namespace kvgate_live {

NotifySocket::NotifySocket(const std::string& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing NUL: on Linux sun_path holds 108 bytes, so 107
    // characters fit. A longer path leaves fd_ at -1 and ok() false.
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    // bind() refuses a path that already exists, which is why a leftover socket file is unlinked
    // first.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

std::vector<NotifySocket::Message> NotifySocket::receive(kvpty::Milliseconds limit,
                                                         const std::string& until) {
    std::vector<Message> got;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        pollfd waiting{fd_, POLLIN, 0};
        // Short slices let the loop look at the deadline again about every 20 ms.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        got.push_back(Message{Clock::now(), std::string(buffer, static_cast<size_t>(n))});
        // The matching message is already in `got`, so a caller finds it at back(). With an empty
        // `until` the whole limit is waited out.
        if (!until.empty() && has_field(got.back().text, until)) break;
    }
    return got;
}

bool has_field(const std::string& message, const std::string& field) {
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        // Only the start of a line counts: "STATUS=" finds a status whatever its text. A line
        // shorter than the field compares unequal.
        if (line.compare(0, field.size(), field) == 0) return true;
    }
    return false;
}

NotifyEnvironment::NotifyEnvironment(const std::string& socket, uint64_t watchdog_us) {
    ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    if (watchdog_us != 0) ::setenv("WATCHDOG_USEC", std::to_string(watchdog_us).c_str(), 1);
}

// The variables are removed, not set back to earlier values. A child spawned before this keeps its
// own copy.
NotifyEnvironment::~NotifyEnvironment() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
}

std::string HttpAnswer::header(const std::string& name) const {
    // This multimap compares names with their case, unlike httplib's own headers, so `name` must
    // be spelled as the server sent it.
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

HttpAnswer http_get(uint16_t port, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& method) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(5, 0);
    httplib::Headers sent(headers.begin(), headers.end());
    httplib::Result result = method == "POST"   ? client.Post(path.c_str(), sent, "x", "text/plain")
                             : method == "HEAD" ? client.Head(path.c_str(), sent)
                                                : client.Get(path.c_str(), sent);
    HttpAnswer answer;
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
        answer.headers.insert(result->headers.begin(), result->headers.end());
    }
    return answer;
}

bool Prometheus::start(uint16_t target) {
    const std::string config = scratch_ + "/prometheus.yml";
    kvpty::write_file(config,
                      "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                      "scrape_configs:\n  - job_name: kvgate\n    static_configs:\n"
                      "      - targets: ['127.0.0.1:" +
                          std::to_string(target) + "']\n");
    const int log =
        ::open((scratch_ + "/prometheus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = kvpty::spawn(PROMETHEUS_PROGRAM,
                        {"--config.file=" + config, "--storage.tsdb.path=" + scratch_ + "/prometheus-data",
                         "--web.listen-address=127.0.0.1:" + std::to_string(port_)},
                        log, log);
    ::close(log);
    // When the port does not open in time pid_ stays set, so stop() still ends the child.
    return pid_ > 0 && wait_accepting(port_, kvpty::Milliseconds(15000));
}

void Prometheus::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (kvpty::wait_exit(pid_, kvpty::Milliseconds(5000)) == kvpty::StillRunning)
            kvpty::kill_and_reap(pid_);
        // Makes a second call do nothing, as when the destructor follows an explicit stop().
        pid_ = -1;
    }
}

double Prometheus::query(const std::string& expression) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(5, 0);
    httplib::Result result =
        client.Get(httplib::append_query_params("/api/v1/query", {{"query", expression}}).c_str());
    if (!result || result->status != 200) return std::nan("");
    const nlohmann::json reply = nlohmann::json::parse(result->body, nullptr, false);
    if (reply.is_discarded() || reply.value("status", "") != "success") return std::nan("");
    const nlohmann::json& samples = reply["data"]["result"];
    if (!samples.is_array() || samples.empty()) return std::nan("");
    // A sample's value is a pair of timestamp and text, such as [1700000000, "42"], hence index 1
    // and the conversion from a string.
    return std::stod(samples[0]["value"][1].get<std::string>());
}

std::string Prometheus::log() const {
    return kvpty::read_file(scratch_ + "/prometheus.log");
}

}  // namespace kvgate_live

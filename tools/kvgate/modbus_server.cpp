#include "modbus_server.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "line_thread.h"
#include "log.h"

namespace kvgate {

namespace {

// Bounds how long a quiet thread takes to notice stopping_, and how long a finished client waits
// to be reaped.
constexpr int poll_slice_ms = 200;
// Transaction id (2 bytes), protocol (2), length (2) and unit id (1); the function code comes
// right after.
constexpr size_t mbap_length = 7;

// The client whose request this thread is answering, for the writes it
// asks for (queue_and_wait).
thread_local int answering_fd = -1;

// Whether the client at `fd` has not ended its side of the connection: a
// peek finds more bytes, or none yet. Ended (an orderly close, or a reset),
// it can send nothing more.
bool client_still_sending(int fd) {
    char next = 0;
    const ssize_t got = ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// The text is compared with modbus.allow and tested for loopback, so it must have one form per
// host. An address of neither family gives an empty string.
std::string numeric_peer(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
        // A dual-stack socket reports an IPv4 peer as a mapped IPv6 address. Its last four bytes
        // are the IPv4 address, and printing just those lets an allow entry in dotted form match.
        if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
            ::inet_ntop(AF_INET, &six.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
        }
    }
    return text;
}

// Loops because send() may take only part of the data. A send that runs into the socket's send
// timeout returns false as well, and the caller then drops the client.
bool send_all(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by
        // default ends the whole process.
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// The rest of a frame whose header has come: it must follow within the
// frame's own time.
bool receive_rest(int fd, uint8_t* into, size_t length) {
    while (length > 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, frame_limit_ms) <= 0) return false;
        const ssize_t got = ::recv(fd, into, length, 0);
        if (got <= 0) return false;
        into += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Waits until a whole frame (as its header gives its length) is in the
// socket's buffer, at most frame_limit_ms from its first byte, so that a
// client that sends a byte now and then cannot hold its thread for long:
// Late when it does not come whole in time, Gone when the client has.
enum class FrameWait : uint8_t { Whole, Late, Gone };
FrameWait whole_frame_waiting(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frame_limit_ms);
    size_t needed = 6;  // the header up to its length field
    uint8_t peek[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        const ssize_t got = ::recv(fd, peek, needed, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return FrameWait::Gone;
        }
        if (got >= 6 && needed == 6) {
            const size_t stated = (size_t{peek[4]} << 8) | peek[5];
            // A length no frame can have is not waited for: the frame's
            // checks refuse it at once.
            if (stated < 2 || 6 + stated > sizeof peek) return FrameWait::Whole;
            needed = 6 + stated;
            continue;
        }
        if (got >= 0 && static_cast<size_t>(got) >= needed) return FrameWait::Whole;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return FrameWait::Late;
        // Wake when the rest has come, not at each byte.
        const int low = static_cast<int>(needed);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &low, sizeof low);
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
        if (ready < 0 && errno != EINTR) return FrameWait::Gone;
    }
}

}  // namespace

// rfind with position 0 can match only at the start, which makes it a prefix test. It expects
// numeric text as numeric_peer() writes it; a host name gives false.
bool is_loopback(const std::string& numeric_address) {
    return numeric_address.rfind("127.", 0) == 0 || numeric_address == "::1";
}

ModbusServer::ModbusServer(const ModbusConfig& config, ModbusAnswerer& answerer, GatewayFigures& figures)
    : config_(config), answerer_(&answerer, [](ModbusAnswerer*) {}), figures_(figures) {}

void ModbusServer::set_answerer(std::shared_ptr<ModbusAnswerer> answerer) {
    std::lock_guard<std::mutex> lock(answerer_mutex_);
    answerer_ = std::move(answerer);
}

std::vector<std::string> ModbusServer::peers() const {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    std::vector<std::string> out;
    for (const std::unique_ptr<Client>& client : clients_) {
        if (!client->finished.load()) out.push_back(client->peer);
    }
    return out;
}

std::shared_ptr<ModbusAnswerer> ModbusServer::answerer() const {
    std::lock_guard<std::mutex> lock(answerer_mutex_);
    return answerer_;
}

ModbusServer::~ModbusServer() {
    stop();
}

// Tries the resolved addresses in order and keeps the first that binds and listens. An address
// that fails may leave its message in error even if a later one succeeds, so go by the return
// value.
bool ModbusServer::listen(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(config_.port);
    if (const int rc = ::getaddrinfo(config_.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "modbus.listen " + config_.host + ": " + ::gai_strerror(rc);
        return false;
    }
    int fd = -1;
    std::string bound;
    for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            error = "cannot listen on " + config_.host + ":" + port + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
            continue;
        }
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
        bound = numeric_peer(local);
        // Asked back from the socket, because with port 0 configured the system picks the port.
        bound_port_ = ntohs(local.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(local).sin_port
                                                       : reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        return false;
    }
    listen_fd_ = fd;
    // Judged by the address really bound, not the configured text, which may be a host name.
    if (!is_loopback(bound)) {
        log_warning("Modbus TCP has no authentication and listens on " + bound + ":" + port +
                    ", beyond this machine: any host that reaches it can read" +
                    (config_.allow.empty()
                         ? " and write the writable tags; set modbus.allow to limit the clients"
                         : " and write the writable tags from the allowed addresses"));
    }
    log_info("Modbus TCP listening on " + config_.host + ":" + std::to_string(bound_port_) + ", unit id " +
             std::to_string(config_.unit_id));
    return true;
}

// Needs a successful listen() first, since the accept loop polls listen_fd_.
void ModbusServer::start() {
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: once the acceptor is joined no client can be added, so reap(true) gets them
// all, and only then is the socket the acceptor polled closed. A second call, as from the
// destructor, finds nothing left to do. stopping_ stays set, so the server cannot be started
// again.
void ModbusServer::stop() {
    stopping_.store(true);
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    reap(true);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

bool ModbusServer::allowed(const std::string& peer) const {
    return config_.allowed.empty() ||
           std::any_of(config_.allowed.begin(), config_.allowed.end(),
                       [&peer](const AllowedNetwork& network) { return allows(network, peer); });
}

// Shutting the socket down wakes a thread blocked on it; the descriptor is closed only after the
// join, or its number could be reused while the thread still uses it. Joining under clients_mutex_
// cannot deadlock because client threads never take that mutex.
void ModbusServer::reap(bool all) {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& client = **it;
        if (all && !client.finished.load()) {
            ::shutdown(client.fd, SHUT_RDWR);
        }
        if (all || client.finished.load()) {
            if (client.thread.joinable()) client.thread.join();
            ::close(client.fd);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    figures_.modbus_clients.store(static_cast<uint32_t>(clients_.size()));
}

void ModbusServer::refuse(const std::string& peer, const std::string& why, uint64_t now_ms) {
    if (const std::optional<std::string> text = refusals_.refused(peer, why, now_ms)) {
        log_warning(*text);
    }
}

bool ModbusServer::admit(const std::string& peer, uint64_t now_ms) {
    size_t here = 0;
    size_t from_peer = 0;
    Client* silent = nullptr;
    for (const std::unique_ptr<Client>& client : clients_) {
        if (client->evicted || client->finished.load()) continue;
        ++here;
        from_peer += client->peer == peer ? 1 : 0;
        const uint64_t heard = client->last_heard_ms.load();
        if (!client->busy.load() && now_ms - heard >= evictable_after_ms &&
            (silent == nullptr || heard < silent->last_heard_ms.load())) {
            silent = client.get();
        }
    }
    if (from_peer >= config_.max_clients_per_address) {
        refuse(peer,
               "already " + std::to_string(from_peer) +
                   " connection(s) from this address (modbus.max_clients_per_address)",
               now_ms);
        return false;
    }
    if (here < config_.max_clients) {
        return true;
    }
    if (silent == nullptr) {
        refuse(peer, "already " + std::to_string(here) + " clients (modbus.max_clients)", now_ms);
        return false;
    }
    // Every place is taken: the client silent longest gives its place up.
    log_info("Modbus client " + silent->peer + " dropped to make room for " + peer + ": silent for " +
             std::to_string((now_ms - silent->last_heard_ms.load()) / 1000) +
             " s while every place was taken");
    silent->evicted = true;
    ::shutdown(silent->fd, SHUT_RDWR);
    return true;
}

void ModbusServer::accept_loop() {
    while (!stopping_.load()) {
        reap(false);
        pollfd waiting{listen_fd_, POLLIN, 0};
        if (::poll(&waiting, 1, poll_slice_ms) <= 0) {
            continue;
        }
        sockaddr_storage peer_address{};
        socklen_t size = sizeof peer_address;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer_address), &size, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const std::string peer = numeric_peer(peer_address);
        const uint64_t now = steady_ms();
        if (!allowed(peer)) {
            refuse(peer, "not in modbus.allow", now);
            ::close(fd);
            continue;
        }
        reap(false);  // a client that just left no longer counts
        std::lock_guard<std::mutex> lock(clients_mutex_);
        if (!admit(peer, now)) {
            ::close(fd);
            continue;
        }
        // A client that stops reading its answers may hold up only its own thread.
        timeval send_limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        // Each answer is one small segment that should leave at once.
        const int no_delay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->peer = peer;
        client->last_heard_ms.store(now);
        Client& ref = *client;
        clients_.push_back(std::move(client));
        figures_.modbus_clients.store(static_cast<uint32_t>(clients_.size()));
        log_debug("Modbus client " + peer + " connected");
        ref.thread = std::thread([this, &ref] {
            serve(ref);
            ref.finished.store(true);
            // Said once its place is free: a client told of the disconnect
            // finds the place there to take.
            log_debug("Modbus client " + ref.peer + " disconnected");
        });
    }
}

void ModbusServer::serve(Client& client) {
    modbus_t* context = modbus_new_tcp(nullptr, 0);
    if (context == nullptr) {
        return;
    }
    modbus_set_socket(context, client.fd);
    // The rest of a frame whose start has come must follow promptly.
    modbus_set_byte_timeout(context, 0, frame_limit_ms * 1000);
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    auto last_heard = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        pollfd waiting{client.fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, poll_slice_ms);
        if (ready == 0) {
            if (std::chrono::steady_clock::now() - last_heard >
                std::chrono::seconds(config_.idle_timeout_s)) {
                log_debug("Modbus client " + client.peer + " dropped: silent for " +
                          std::to_string(config_.idle_timeout_s) + " s");
                break;
            }
            continue;
        }
        if (ready < 0 ||
            ((waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (waiting.revents & POLLIN) == 0)) {
            break;
        }
        const FrameWait frame = whole_frame_waiting(client.fd);
        if (frame == FrameWait::Gone) {
            break;
        }
        if (frame == FrameWait::Late) {
            log_debug("Modbus client " + client.peer + " dropped: no whole frame within " +
                      std::to_string(frame_limit_ms) + " ms of its first byte");
            break;
        }
        const int length = modbus_receive(context, request);
        if (length < 0) {
            if (errno != ECONNRESET && errno != 0) {
                log_debug("Modbus client " + client.peer + " dropped: " + modbus_strerror(errno));
            }
            break;
        }
        // libmodbus frames a request by its function code; the header must
        // agree (protocol 0, the length it states), or this is not a Modbus
        // TCP client and nothing it sends can be trusted to be framed.
        const size_t stated = (size_t{request[4]} << 8) | request[5];
        size_t framed = static_cast<size_t>(length);
        // A function libmodbus does not know it frames as the function code
        // alone: the header says how much follows, and that is taken too, so
        // that the client gets "illegal function" rather than a broken stream.
        if (framed >= mbap_length + 1 && request[2] == 0 && request[3] == 0 && stated > framed - 6 &&
            6 + stated <= sizeof request) {
            if (!receive_rest(client.fd, request + framed, 6 + stated - framed)) break;
            framed = 6 + stated;
        }
        if (framed < mbap_length + 1 || request[2] != 0 || request[3] != 0 || stated != framed - 6) {
            log_debug("Modbus client " + client.peer + " dropped: not a Modbus TCP frame");
            break;
        }
        last_heard = std::chrono::steady_clock::now();
        client.busy.store(true);
        client.last_heard_ms.store(steady_ms());
        answering_fd = client.fd;
        const std::optional<std::vector<uint8_t>> pdu =
            answerer()->answer(request[6], request + mbap_length, framed - mbap_length, steady_ms());
        answering_fd = -1;
        client.last_heard_ms.store(steady_ms());
        client.busy.store(false);
        if (!pdu) {
            continue;
        }
        std::vector<uint8_t> reply{request[0],
                                   request[1],
                                   0,
                                   0,
                                   static_cast<uint8_t>((pdu->size() + 1) >> 8),
                                   static_cast<uint8_t>(pdu->size() + 1),
                                   request[6]};
        reply.insert(reply.end(), pdu->begin(), pdu->end());
        if (!send_all(client.fd, reply.data(), reply.size())) {
            break;
        }
    }
    modbus_free(context);  // leaves the socket to its owner, who closes it
}

BlockingWrite queue_and_wait(WriteQueue& queue, uint32_t wait_ms) {
    return [&queue, wait_ms](WriteRequest request) -> std::optional<WriteOutcome> {
        auto promise = std::make_shared<std::promise<WriteOutcome>>();
        std::future<WriteOutcome> result = promise->get_future();
        request.front = WriteFront::Modbus;
        request.done = [promise](const WriteOutcome& outcome) { promise->set_value(outcome); };
        // A client that hangs up before its write reaches the line has given
        // it up: the line asks as it takes it. The socket stays open until
        // this thread is done waiting here, so the line may peek at it.
        if (const int fd = answering_fd; fd >= 0) {
            request.wanted = [fd] { return client_still_sending(fd); };
        }
        uint64_t ticket = 0;
        switch (queue.submit(std::move(request), &ticket)) {
            case SubmitResult::Queued:
                break;
            case SubmitResult::Full:
                return std::nullopt;
            case SubmitResult::Stopping:
                return WriteOutcome{false, "the gateway is stopping"};
        }
        if (result.wait_for(std::chrono::milliseconds(wait_ms)) != std::future_status::ready) {
            // The client hears that the write failed, so it must never be
            // carried out later: taken back while it still waits. One that
            // is on the line already is answered with what it did.
            if (queue.cancel(ticket)) {
                const std::string why = "the line did not take the write within " + std::to_string(wait_ms) +
                                        " ms; it was dropped";
                log_warning("Modbus write answered 0x04: " + why);
                return WriteOutcome{false, why};
            }
        }
        return result.get();
    };
}

}  // namespace kvgate

#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kvgatesoak {

namespace {

uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::connect(uint16_t port, bool small_buffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (small_buffer) {
        const int size = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void RawClient::send(const std::string& bytes) {
    const uint64_t until = now_ms() + 1000;
    size_t done = 0;
    while (done < bytes.size() && now_ms() < until) {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t sent =
            ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
        if (sent > 0) done += static_cast<size_t>(sent);
    }
}

bool RawClient::wait_closed(uint64_t limit_ms, const std::atomic<bool>& stop, bool read) {
    const uint64_t until = now_ms() + limit_ms;
    char sink[4096];
    while (!stop.load() && now_ms() < until) {
        pollfd ready{fd_, static_cast<short>((read ? POLLIN : 0) | POLLRDHUP), 0};
        const int n = ::poll(&ready, 1, 100);
        if (n <= 0) continue;
        if ((ready.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0 && !read) return true;
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0) {
            const ssize_t got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
    }
    return false;
}

}  // namespace kvgatesoak

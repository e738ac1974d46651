#include "serve_loop.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kv::kvsim {
namespace {

// The host's settings are looked at no less often than this.
constexpr uint64_t SampleIntervalUs = 5000;
// Reply bytes the host does not read pile up in the terminal; beyond this
// backlog they are dropped, as a line would lose them.
constexpr size_t MaxBacklog = 1 << 16;
// A wake-up from a sleep comes some tens of microseconds late, and a host
// waits for the last byte of each reply: kv-sim stays awake (polls without
// sleeping) for this long before the last hand-over of what is queued, so
// that it goes out on time, and for this long after it, so that the host's
// next command is taken the moment it comes, as a line would carry it.
constexpr uint64_t AwakeBeforeLastUs = 100;
constexpr uint64_t AwakeAfterLastUs = 300;

uint64_t monotonic_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

class Server {
  public:
    Server(PseudoTerminal& pty, sim::Simulator& simulator)
        : pty_(pty), sim_(simulator), start_(monotonic_us()), baud_(pty.host_baud()) {}

    uint64_t now() const { return monotonic_us() - start_; }

    // Takes the host's rate afresh; a step to the break rate is a break.
    // Bytes read at one rate are handed on together, before the rate
    // changes.
    void sample(uint64_t now_us) {
        uint32_t baud = pty_.host_baud();
        if (baud != baud_) hand_on_batch();
        if (baud == BreakBaud && baud_ != BreakBaud) sim_.on_break(now_us);
        baud_ = baud;
    }

    // Reads what the host has sent, a byte at a time, each byte with the
    // rate sampled as it is read. False on a read error.
    bool read_host() {
        while (true) {
            uint8_t byte;
            ssize_t n = ::read(pty_.master(), &byte, 1);
            if (n == 1) {
                uint64_t t = now();
                sample(t);
                if (batch_.empty()) batch_time_us_ = t;
                batch_.push_back(static_cast<char>(byte));
                continue;
            }
            hand_on_batch();
            // EIO: no host has the slave open (only ours); nothing to read.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EIO))
                return true;
            if (n == 0) return true;
            std::fprintf(stderr, "kv-sim: read: %s\n", std::strerror(errno));
            return false;
        }
    }

    void hand_on_batch() {
        if (batch_.empty()) return;
        sim_.on_host_bytes(reinterpret_cast<const uint8_t*>(batch_.data()), batch_.size(), baud_,
                           batch_time_us_);
        batch_.clear();
    }

    void write_host(uint64_t now_us) {
        uint8_t buffer[4096];
        size_t n;
        const bool last = sim_.last_due_us() <= now_us;
        while ((n = sim_.take_bytes(baud_, now_us, buffer, sizeof buffer)) > 0) {
            if (last) awake_until_us_ = now_us + AwakeAfterLastUs;
            size_t room = MaxBacklog > backlog_.size() ? MaxBacklog - backlog_.size() : 0;
            backlog_.append(reinterpret_cast<const char*>(buffer), std::min(n, room));
        }
        while (!backlog_.empty()) {
            ssize_t w = ::write(pty_.master(), backlog_.data(), backlog_.size());
            if (w <= 0) break;
            backlog_.erase(0, static_cast<size_t>(w));
        }
    }

    // Waits for host bytes, the next reply byte or the next sample; close
    // to the last hand-over, and just after it, only looks. The stop
    // signals are taken only here (`accept` unblocks them for the wait),
    // so one that comes between the loop's test of `stop` and the wait
    // ends the wait instead of waiting out its time.
    void wait(uint64_t now_us, const sigset_t* accept) {
        const uint64_t due = sim_.next_due_us();
        const uint64_t last = sim_.last_due_us();
        uint64_t wait_us = SampleIntervalUs;
        if (now_us < awake_until_us_ ||
            (last != sim::Simulator::Never && last <= now_us + AwakeBeforeLastUs && due == last)) {
            wait_us = 0;
        } else if (due != sim::Simulator::Never) {
            // Up to the hand-over, or to the time to stay awake before the last.
            const uint64_t wake = due == last && due > AwakeBeforeLastUs ? due - AwakeBeforeLastUs : due;
            wait_us = wake > now_us ? std::min(wait_us, wake - now_us) : 0;
        }
        pollfd fd{pty_.master(), static_cast<short>(POLLIN | (backlog_.empty() ? 0 : POLLOUT)), 0};
        timespec timeout{static_cast<time_t>(wait_us / 1'000'000),
                         static_cast<long>(wait_us % 1'000'000) * 1000};
        int r = ::ppoll(&fd, 1, &timeout, accept);
        // A terminal without a host reports a hang-up at once; do not spin on it.
        if (r > 0 && (fd.revents & POLLHUP) && !(fd.revents & POLLIN)) ::ppoll(nullptr, 0, &timeout, accept);
    }

  private:
    PseudoTerminal& pty_;
    sim::Simulator& sim_;
    uint64_t start_;
    uint32_t baud_;
    std::string backlog_;
    std::string batch_;  // bytes read at baud_, not yet handed on
    uint64_t batch_time_us_ = 0;
    uint64_t awake_until_us_ = 0;  // looks for the host's bytes without sleeping until then
};

}  // namespace

int serve(PseudoTerminal& pty, sim::Simulator& simulator, const std::atomic<bool>& stop,
          const sigset_t* accept) {
    Server server(pty, simulator);
    while (!stop.load()) {
        uint64_t t = server.now();
        server.sample(t);
        if (!server.read_host()) return 1;
        t = server.now();
        server.write_host(t);
        server.wait(t, accept);
    }
    return 0;
}

}  // namespace kv::kvsim

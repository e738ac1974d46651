// The Modbus TCP server: one thread accepts, one thread per client (up to
// a configured number) frames its requests with libmodbus and answers them
// from the value store, so a client that stalls or sends garbage holds up
// only itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus_answer.h"
#include "refusal_log.h"

namespace kvgate {

// True for 127.0.0.0/8 and ::1.
bool is_loopback(const std::string& numeric_address);

// How long a client must have been silent before it may lose its place to
// a newcomer when every place is taken: a client that polls more often
// than this keeps its place.
constexpr uint64_t evictable_after_ms = 1000;

// A frame must arrive whole within this time of its first byte.
constexpr int frame_limit_ms = 500;

class ModbusServer {
  public:
    ModbusServer(const ModbusConfig& config, ModbusAnswerer& answerer, GatewayFigures& figures);
    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    bool listen(std::string& error);
    // A reload: the requests from now on are answered by `answerer`, over
    // the connections the clients have.
    void set_answerer(std::shared_ptr<ModbusAnswerer> answerer);
    void start();
    void stop();
    uint16_t bound_port() const { return bound_port_; }
    // The connected clients' addresses, for the page.
    std::vector<std::string> peers() const;

  private:
    struct Client {
        int fd = -1;
        std::string peer;
        std::thread thread;
        std::atomic<bool> finished{false};
        std::atomic<uint64_t> last_heard_ms{0};  // its last whole frame, or its connection
        std::atomic<bool> busy{false};           // a request of it is being answered
        bool evicted = false;                    // dropped to make room; gone once reaped
    };
    void accept_loop();
    void serve(Client& client);
    bool allowed(const std::string& peer) const;
    void reap(bool all);
    // Whether a client from `peer` gets a place now, dropping the client
    // silent longest when every place is taken; the clients' lock is held.
    bool admit(const std::string& peer, uint64_t now_ms);
    void refuse(const std::string& peer, const std::string& why, uint64_t now_ms);

    std::shared_ptr<ModbusAnswerer> answerer() const;

    const ModbusConfig config_;  // its own: a reload that keeps it frees the file it came from
    mutable std::mutex answerer_mutex_;
    std::shared_ptr<ModbusAnswerer> answerer_;
    GatewayFigures& figures_;
    int listen_fd_ = -1;
    uint16_t bound_port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex clients_mutex_;
    std::list<std::unique_ptr<Client>> clients_;
    RefusalLog refusals_;  // the acceptor's alone
};

}  // namespace kvgate

namespace kvgate {
// A BlockingWrite that queues the write for the line thread and waits for
// its outcome, at most `wait_ms`.
BlockingWrite queue_and_wait(WriteQueue& queue, uint32_t wait_ms);
}  // namespace kvgate

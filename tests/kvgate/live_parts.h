// The real parts of a live test, each started by the test on loopback and
// stopped by it: a mosquitto broker on a free port, kvgate with a file of
// the test's own, and runs of mbpoll and the mosquitto clients.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace kvgate_live {

using kvpty::Milliseconds;

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t free_port();
// Whether something accepts connections on 127.0.0.1:port.
bool accepts(uint16_t port);
// Waits until it does, at most `limit`.
bool wait_accepting(uint16_t port, Milliseconds limit);

// A raw TCP connection to 127.0.0.1:port, optionally from another
// loopback address (127.0.0.2 ...), for clients that misbehave.
class RawClient {
  public:
    ~RawClient();
    bool connect(uint16_t port, const char* from = nullptr);
    bool send(const std::string& bytes);
    // Sends `bytes` and the end of this side's stream in one segment, as a
    // client that hangs up right after a request: with `close`, the
    // connection is closed; else only this side's sending ends, and the
    // answer can still be read.
    bool send_and_hang_up(const std::string& bytes, bool close);
    // Reads what arrives within `limit`; closed() tells whether the other
    // side closed the connection meanwhile.
    std::string receive(Milliseconds limit);
    // Reads until one whole Modbus TCP frame has come (its header says how
    // long it is), at most `limit`; what came, whole or not.
    std::string receive_frame(Milliseconds limit);
    bool closed() const { return closed_; }

  private:
    // Appends what arrives within 20 ms to `got`; notes a close.
    void take_some(std::string& got);

    int fd_ = -1;
    bool closed_ = false;
};

class Broker {
  public:
    Broker(std::string scratch, uint16_t port) : scratch_(std::move(scratch)), port_(port) {}
    ~Broker() { stop(); }
    // `extra`: more lines for its configuration file.
    bool start(const std::string& extra = "");
    void stop();
    uint16_t port() const { return port_; }

  private:
    std::string scratch_;
    uint16_t port_;
    pid_t pid_ = -1;
};

class Gateway {
  public:
    explicit Gateway(std::string scratch) : scratch_(std::move(scratch)) {}
    ~Gateway();
    // Writes `config` to a file and starts kvgate on it; waits until its
    // Modbus port (when given) accepts.
    bool start(const std::string& config, uint16_t modbus_port);
    // SIGTERM; the exit status, or -1.
    int stop();
    // SIGKILL: gone without a word, as in a crash or a power cut.
    void kill();
    // Sends `signal_number`; whether the process was there to take it.
    bool signal(int signal_number);
    // Whether it is still running (not exited, not a zombie).
    bool running();
    pid_t pid() const { return pid_; }
    std::string log() const;

  private:
    std::string scratch_;
    pid_t pid_ = -1;
};

// A Modbus TCP request: header with `transaction` and unit 1, then `pdu`.
std::string modbus_frame(uint16_t transaction, const std::string& pdu);

// mbpoll against 127.0.0.1:port with 0-based references: `type` is 0
// (coils), 3 (input registers) or 4 (holding registers).
struct MbpollResult {
    int exit_code = -1;
    std::map<uint32_t, std::string> values;  // reference -> value text as printed
    std::string out;                         // everything it printed
};
MbpollResult mbpoll_read(const std::string& scratch, uint16_t port, int type, uint32_t first, uint32_t count,
                         uint8_t unit = 1);
MbpollResult mbpoll_write(const std::string& scratch, uint16_t port, int type, uint32_t first,
                          const std::vector<std::string>& values, uint8_t unit = 1);

// The retained messages under `filter`, as topic -> payload, from a
// mosquitto_sub that takes `count` messages (at most `limit`).
std::map<std::string, std::string> mqtt_take(const std::string& scratch, uint16_t port,
                                             const std::string& filter, int count, Milliseconds limit);
bool mqtt_publish(const std::string& scratch, uint16_t port, const std::string& topic,
                  const std::string& payload, bool retain = false);
// Every line of `lines` as a message of its own, in one quick run of mosquitto_pub.
bool mqtt_publish_lines(const std::string& scratch, uint16_t port, const std::string& topic,
                        const std::string& lines);

// A mosquitto_sub started now and read later: for the messages that follow
// an action.
class Subscription {
  public:
    Subscription(std::string scratch, std::string name)
        : scratch_(std::move(scratch)), name_(std::move(name)) {}
    ~Subscription();
    bool start(uint16_t port, const std::string& filter, int count, int seconds);
    // Waits for it to end (bounded by its own -W), then its lines.
    std::string finish();

  private:
    std::string scratch_;
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace kvgate_live

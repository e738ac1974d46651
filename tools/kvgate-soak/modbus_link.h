// One Modbus TCP connection of a soak client to kvgate, on libmodbus, with
// each request's outcome said as the soak counts it.
#pragma once

#include <cstdint>
#include <vector>

struct _modbus;

namespace kvgatesoak {

enum class AnswerKind : uint8_t {
    Normal,     // a normal answer
    Exception,  // an exception answer; code says which
    Lost,       // no answer: a time-out, the connection closed or refused
};

struct Answer {
    AnswerKind kind = AnswerKind::Lost;
    uint8_t code = 0;
};

class ModbusLink {
  public:
    ModbusLink() = default;
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Connects to 127.0.0.1:port; each answer is waited for at most
    // `answer_ms`.
    bool connect(uint16_t port, uint32_t answer_ms);
    void close();
    bool connected() const { return context_ != nullptr; }

    Answer read_holding(uint32_t first, uint32_t count, std::vector<uint16_t>& out);
    Answer read_coils(uint32_t first, uint32_t count, std::vector<uint16_t>& out);
    Answer read_inputs(uint32_t first, uint32_t count, std::vector<uint16_t>& out);
    Answer write_holding(uint32_t first, const std::vector<uint16_t>& values);  // FC6 for one, FC16
    Answer write_coils(uint32_t first, const std::vector<uint16_t>& values);    // FC5 for one, FC15
    // Sends a write and closes the connection without waiting for its
    // answer: the client is gone while its write waits.
    bool abandon_write(bool coils, uint32_t first, const std::vector<uint16_t>& values);

  private:
    Answer outcome(int rc);

    _modbus* context_ = nullptr;
};

}  // namespace kvgatesoak

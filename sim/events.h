// What the simulator reports as it runs: frames both ways, lost bytes,
// breaks and rate changes. Front ends log them; tests watch them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/faults.h"

namespace kv::sim {

enum class EventKind : uint8_t {
    Received,     // a command line, at the arrival of its CR; text without the CR
    Sent,         // a reply, at the start of its first byte; text as it goes on the line
    Lost,         // host bytes sent at a rate the controller is not listening at
    Break,        // a break: rate reset (unless fixed), bracket closed
    RateChanged,  // the controller now listens at `baud`
};

struct Event {
    EventKind kind = EventKind::Received;
    uint64_t time_us = 0;
    uint32_t baud = 0;  // Received, Lost: the host's rate; Sent, RateChanged, Break: the controller's
    std::string text;   // Received, Sent, Lost: the bytes
    // Sent: the reply before its fault; for an error fault, the refused command's reply
    std::string intended;
    Fault fault;  // Sent: the fault applied to the reply
};

using EventSink = std::function<void(const Event&)>;

// Text for logs: printable ASCII as it is, \r \n \t \\ \" escaped, any
// other byte as \xNN.
std::string escape_text(const std::string& bytes);

}  // namespace kv::sim
